#include "driver/text_results.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "base/errors.h"

namespace {

// Buffered text output to one file; a file that cannot be created or
// written ends the run naming the routine.
class ResultFile {
public:
    ResultFile(const std::string &path, const char *routine)
        : path_(path), routine_(routine), file_(std::fopen(path.c_str(), "w"))
    {
        if (!file_)
            FailRun("Cannot open file " + path_ + " - " + routine_);
    }
    ~ResultFile() { Close(); }
    ResultFile(const ResultFile &) = delete;
    ResultFile &operator=(const ResultFile &) = delete;

    void Text(const char *s, size_t n)
    {
        if (used_ + n > kCapacity)
            Flush();
        if (n > kCapacity) {
            Write(s, n);
            return;
        }
        std::memcpy(buffer_.get() + used_, s, n);
        used_ += n;
    }
    void Text(const char *s) { Text(s, std::strlen(s)); }
    void Text(const std::string &s) { Text(s.data(), s.size()); }

    // Decimal integer right-aligned in width characters, padded with '0' on
    // the left (what a stream with setw and setfill('0') gives).
    void Padded(long long value, int width)
    {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        PadLeft(digits, static_cast<size_t>(end - digits), width);
    }

    // Fixed point with 15 decimals, right-aligned in 17 characters with '0'.
    void Probability(double value)
    {
        char digits[400];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 15).ptr;
        PadLeft(digits, static_cast<size_t>(end - digits), 17);
    }

    void Close()
    {
        if (!file_)
            return;
        Flush();
        const bool failed = std::ferror(file_) != 0;
        const bool closeFailed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (failed || closeFailed)
            FailRun("Cannot write file " + path_ + " - " + routine_);
    }

private:
    static constexpr size_t kCapacity = size_t{1} << 20;

    void PadLeft(const char *digits, size_t n, int width)
    {
        static const char zeros[] = "0000000000000000000000000000000000000000";
        if (n < static_cast<size_t>(width))
            Text(zeros, static_cast<size_t>(width) - n);
        Text(digits, n);
    }

    void Flush()
    {
        if (used_ > 0)
            Write(buffer_.get(), used_);
        used_ = 0;
    }

    void Write(const char *s, size_t n)
    {
        if (std::fwrite(s, 1, n, file_) != n) {
            std::fclose(file_);
            file_ = nullptr;
            FailRun("Cannot write file " + path_ + " - " + routine_);
        }
    }

    std::string path_;
    const char *routine_;
    std::FILE *file_;
    std::unique_ptr<char[]> buffer_{new char[kCapacity]};
    size_t used_ = 0;
};

}  // namespace

void WriteTextResults(const std::string &path, const Vctr2DDbl &ClusteringProb, const Vctr3DDbl &AlleleFreq,
                      const Vctr1DDbl &MixingProp, const Vctr2DInt &AlleleValues)
{
    ResultFile out(path, "WriteTextResults");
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
            out.Probability(p);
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
                out.Padded(AlleleValues[l][j], 3);
                out.Text("\t");
                out.Probability(freq[j]);
                out.Text("\n");
            }
            out.Text("\n");
        }
        out.Text("\n");
    }
    out.Text("\n");

    out.Text("Estimated Mixing Proportions\n");
    for (const double m : MixingProp) {
        out.Probability(m);
        out.Text("\n");
    }
    out.Text("\n\n\n");
    out.Close();
}

void WriteAverageLogLikelihood(const std::string &path, double averageLogLik)
{
    ResultFile out(path, "WriteAverageLogLikelihood");
    std::ostringstream text;
    text << averageLogLik << '\n';
    out.Text(text.str());
    out.Close();
}
