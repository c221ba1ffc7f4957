/*
 * Formats a fit's results as two text files, one holding three tables and the other a single
 * average. Each writer has two forms: the path form creates the file and hands the target to the
 * other form, which does all the formatting. Table sizes come from the vectors themselves, and
 * samples, clusters and loci are numbered from 1.
 */
#include "driver/text_results.h"

#include <sstream>
#include <utility>

namespace {

const char *const kTextRoutine = "WriteTextResults";
const char *const kAverageRoutine = "WriteAverageLogLikelihood";

// Fixed point with 15 decimals, right-aligned in 17 characters with '0'.
void Probability(FileWriter &out, double value)
{
    // 0.25 comes out as 0.250000000000000, which already fills the 17 characters: one digit, the
    // point and 15 decimals.
    out.Fixed(value, 15, 17);
}

}  // namespace

void WriteTextResults(const std::string &path, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues)
{
    WriteTextResults(CreateOutputFile(path, kTextRoutine), ClusteringProb, AlleleFreq, MixingProp, AlleleValues);
}

void WriteTextResults(OutputTarget target, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues)
{
    FileWriter out(std::move(target), kTextRoutine);
    // K sets only the header columns; a sample's row prints as many values as it holds, so the two
    // must agree for the columns to line up.
    const size_t K = MixingProp.size();

    out.Text("Estimated Clustering Probabilities for Samples\n");
    out.Text("Sample\t");
    for (size_t k = 0; k < K; ++k) {
        out.Text("***Cluster  ");
        out.Padded(static_cast<long long>(k + 1), 2);
        out.Text("***\t");
    }
    out.Text("\n");
    for (size_t i = 0; i < ClusteringProb.size(); ++i) {
        out.Padded(static_cast<long long>(i + 1), 6);
        out.Text("\t");
        for (const double p : ClusteringProb[i]) {
            Probability(out, p);
            out.Text("\t");
        }
        out.Text("\n");
    }
    out.Text("\n\n\n");

    out.Text("Estimated Allele Frequencies\n");
    for (size_t k = 0; k < AlleleFreq.size(); ++k) {
        out.Text("Cluster ");
        out.Padded(static_cast<long long>(k + 1), 2);
        out.Text("\n");
        for (size_t l = 0; l < AlleleFreq[k].size(); ++l) {
            out.Text("Locus ");
            out.Padded(static_cast<long long>(l + 1), 3);
            out.Text("\n");
            const Vctr1DDbl &freq = AlleleFreq[k][l];
            for (size_t j = 0; j < freq.size(); ++j) {
                out.Text("Allele ");
                // The label is the allele's value, not its position: with AlleleValues[l] = {3,
                // 7}, freq[1] is labelled 7. The lookup ignores the cluster, so all clusters must
                // list a locus's frequencies in this order.
                out.Padded(AlleleValues[l][j], 3);
                out.Text("\t");
                Probability(out, freq[j]);
                out.Text("\n");
            }
            out.Text("\n");
        }
        out.Text("\n");
    }
    out.Text("\n");

    out.Text("Estimated Mixing Proportions\n");
    for (const double m : MixingProp) {
        Probability(out, m);
        out.Text("\n");
    }
    out.Text("\n\n\n");
    out.Close();
}

void WriteAverageLogLikelihood(const std::string &path, double averageLogLik)
{
    WriteAverageLogLikelihood(CreateOutputFile(path, kAverageRoutine), averageLogLik);
}

void WriteAverageLogLikelihood(OutputTarget target, double averageLogLik)
{
    FileWriter out(std::move(target), kAverageRoutine);
    // Default stream formatting keeps six significant digits, so -1234.5678 is written as
    // -1234.57.
    std::ostringstream text;
    text << averageLogLik << '\n';
    out.Text(text.str());
    out.Close();
}
