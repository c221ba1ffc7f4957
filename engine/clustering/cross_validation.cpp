/*
 * Estimates how well a fit predicts genotypes it has not seen. CrossValidate has DrawFolds give
 * each observed genotype a fold number, then for one fold at a time hides its genotypes with
 * MaskFold, refits with RefitFromMemberships, smooths with ScoringFrequencies and sums
 * LogPredictive over the hidden genotypes. The fold vector, indexed i * L + l, links these steps:
 * masking and scoring must read it the same way. Refitting sees the masked copy, while scoring
 * reads the true alleles from the untouched X.
 */
#include "clustering/cross_validation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <utility>

#include <gsl/gsl_rng.h>

namespace {

struct RngDeleter {
    void operator()(gsl_rng *r) const { gsl_rng_free(r); }
};

// Negative values mean missing. One observed copy is enough, so a partly missing genotype still
// takes part in a fold.
bool HasObservedCopy(const GenotypeArray &X, int i, int l)
{
    for (int a = 0; a < X.A(); ++a)
        if (X.Value(i, a, l) >= 0)
            return true;
    return false;
}

// The value a masked copy gets.
constexpr int32_t kMaskedValue = -9;

// A packed array as one byte per copy, on the same value tables: a packed
// row has no room for a genotype its locus does not show, and a masked one
// (every copy missing) is often such a genotype.
GenotypeArray Unpacked(const GenotypeArray &X)
{
    const int N = X.N(), A = X.A(), L = X.L();
    GenotypeArray out(N, A, L);
    // The values keep their order within each table, so X's codes stay valid in the new array;
    // only the table indices may differ.
    for (int l = 0; l < L; ++l)
        out.SetTable(l, out.AddTable(X.Table(l)));
    for (int i = 0; i < N; ++i) {
        const uint8_t *genotypes = X.Genotypes(i);
        for (int a = 0; a < A; ++a) {
            uint8_t *codes = out.MutableCodes(i, a);
            // A genotype code g owns A consecutive entries in its locus's table: with A = 2, copy
            // 1 of code 3 is entry 7.
            for (int l = 0; l < L; ++l)
                codes[l] = X.GenotypeTable(l)[GenotypeArray::GenotypeAt(genotypes, static_cast<size_t>(l)) *
                                                  static_cast<unsigned>(A) +
                                              static_cast<unsigned>(a)];
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> DrawFolds(const GenotypeArray &X, int folds, unsigned long seed)
{
    const int N = X.N(), L = X.L();
    std::vector<uint8_t> foldOf(static_cast<size_t>(N) * static_cast<size_t>(L), kInNoFold);
    // Fold numbers must fit a byte and stay clear of the kInNoFold marker. With zero folds,
    // order.size() - 1 below would wrap around.
    if (folds < 1 || folds >= kInNoFold)
        return foldOf;
    // A generator of its own: the run's ranlxs2 stream stays exactly as a
    // run without cross-validation draws it.
    const std::unique_ptr<gsl_rng, RngDeleter> rng(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(rng.get(), seed);
    std::vector<uint8_t> order(static_cast<size_t>(folds));
    // Starting as if a block were used up makes the first observed genotype shuffle a fresh one.
    size_t used = order.size();
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < L; ++l) {
            // A skipped genotype uses no place in the block, so fold sizes differ by at most one:
            // 7 observed genotypes in 3 folds give sizes 3, 2 and 2.
            if (!HasObservedCopy(X, i, l))
                continue;
            if (used == order.size()) {
                std::iota(order.begin(), order.end(), uint8_t{0});
                // Fisher-Yates shuffle: the draw is from 0 to j inclusive, so an element may stay
                // where it is and each order is equally likely.
                for (size_t j = order.size() - 1; j > 0; --j)
                    std::swap(order[j], order[gsl_rng_uniform_int(rng.get(), j + 1)]);
                used = 0;
            }
            foldOf[static_cast<size_t>(i) * static_cast<size_t>(L) + static_cast<size_t>(l)] = order[used++];
        }
    return foldOf;
}

GenotypeArray MaskFold(const GenotypeArray &X, const std::vector<uint8_t> &foldOf, int fold)
{
    GenotypeArray masked = X.Packed() ? Unpacked(X) : X;
    const int N = X.N(), A = X.A(), L = X.L();
    const auto inFold = [&](int i, int l) {
        return foldOf[static_cast<size_t>(i) * static_cast<size_t>(L) + static_cast<size_t>(l)] == fold;
    };
    if (!masked.Wide()) {
        // Each table needs a missing value for the masked copies to point
        // at; a table with room gets one, and a full table without one turns
        // the array wide. (The tables are the copy's: an unpacked copy
        // numbers them its own way.)
        std::vector<uint32_t> tableOf(static_cast<size_t>(L));
        // Remembers the original table indices, which key missingOf, because SetTable later points
        // the loci elsewhere.
        for (int l = 0; l < L; ++l)
            tableOf[l] = masked.TableIndex(l);
        std::map<uint32_t, std::pair<uint32_t, uint8_t>> missingOf;  // table -> its table with a missing value, code
        bool full = false;
        for (int l = 0; l < L && !full; ++l) {
            const uint32_t table = tableOf[l];
            if (missingOf.count(table))
                continue;
            // A copy, because its size is still read after AddTable has added to the array's
            // tables.
            const Vctr1DInt values = masked.Tables()[table];
            const auto negative = std::find_if(values.begin(), values.end(), [](int32_t v) { return v < 0; });
            if (negative != values.end()) {
                missingOf[table] = {table, static_cast<uint8_t>(negative - values.begin())};
            } else if (values.size() < GenotypeArray::kCodes) {
                // Appending leaves the existing codes unchanged, and the new code is the old size:
                // {1, 2, 4} becomes {1, 2, 4, -9} with code 3 for missing.
                Vctr1DInt withMissing = values;
                withMissing.push_back(kMaskedValue);
                missingOf[table] = {masked.AddTable(withMissing), static_cast<uint8_t>(values.size())};
            } else {
                full = true;
            }
        }
        // No locus is repointed until all tables are known to have a missing value, so if one is
        // full the array is widened with its original tables still in use.
        if (!full) {
            std::vector<uint8_t> code(static_cast<size_t>(L));
            for (int l = 0; l < L; ++l) {
                const auto &[table, missingCode] = missingOf.at(tableOf[l]);
                masked.SetTable(l, table);
                code[l] = missingCode;
            }
            for (int i = 0; i < N; ++i)
                for (int a = 0; a < A; ++a) {
                    uint8_t *codes = masked.MutableCodes(i, a);
                    for (int l = 0; l < L; ++l)
                        if (inFold(i, l))
                            codes[l] = code[l];
                }
            return masked;
        }
        masked.Widen();
    }
    // A wide array holds the allele values themselves, so the missing value is written directly
    // and needs no table.
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            int32_t *raw = masked.MutableRaw(i, a);
            for (int l = 0; l < L; ++l)
                if (inFold(i, l))
                    raw[l] = kMaskedValue;
        }
    return masked;
}

int RefitFromMemberships(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, int maxIterations,
                         EmEstimates &em, const EmOptions &options)
{
    // The plain variant draws nothing; the generator is only the EM's
    // argument.
    RandomSource unused(1);
    // Only the thread count and pseudo-count carry over; the run's other settings, such as its
    // audit and its iteration counter, must not be touched by refits.
    EmOptions blockOptions;
    blockOptions.threads = options.threads;
    blockOptions.pseudoCount = options.pseudoCount;
    int done = 0;
    // NaN marks that there is no earlier block, so the gain test cannot stop the loop after the
    // first one.
    double last = std::numeric_limits<double>::quiet_NaN();
    while (done < maxIterations) {
        // Blocks shorter than 100 iterations print no progress lines.
        const int block = std::min(kRefitBlock, maxIterations - done);
        int computed = block;
        blockOptions.iterationsComputed = &computed;
        // IterateEM writes one entry per iteration into this history, so it must already have the
        // block's length. The memberships stored in em carry the fit from block to block.
        em.LogLikHistory.assign(static_cast<size_t>(block), 0.0);
        IterateEM(X, AlleleValues, K, block, EmVariant::Plain, unused, em, blockOptions);
        // Counts the whole block even when a fixed point came sooner, since the remaining
        // iterations would only repeat it.
        done += block;
        const double logLik = em.LogLikHistory.back();
        if (computed < block || !std::isfinite(logLik))
            break;
        // At a log-likelihood of -50000 the threshold is 0.0005, so a block gaining 0.0003 ends
        // the refit. A block that lowers the log-likelihood ends it too.
        if (std::isfinite(last) && logLik - last <= kRefitGain * std::fabs(logLik))
            break;
        last = logLik;
    }
    return done;
}

void ScoringFrequencies(Vctr3DDbl &AlleleFreq, int largestAlleleCount)
{
    const bool few = largestAlleleCount < 100;
    const double low = few ? 0.001 : 0.0001;
    const double mean = few ? 0.01 : 0.001;
    for (auto &cluster : AlleleFreq)
        for (auto &locus : cluster) {
            double sum = 0.0;
            for (double &f : locus) {
                // With few alleles, {0.9995, 0.0005} becomes {0.9995, 0.01} and, divided by
                // 1.0095, about {0.9901, 0.0099}. A locus whose frequencies are all 0 in a cluster
                // comes out uniform.
                if (f < low)
                    f = mean;
                sum += f;
            }
            for (double &f : locus)
                f /= sum;
        }
}

double LogPredictive(const GenotypeArray &X, const Vctr2DInt &AlleleValues, const Vctr1DDbl &memberships,
                     const Vctr3DDbl &AlleleFreq, int i, int l)
{
    const int K = static_cast<int>(memberships.size());
    const Vctr1DInt &values = AlleleValues[static_cast<size_t>(l)];
    std::vector<size_t> alleles;
    for (int a = 0; a < X.A(); ++a) {
        const int32_t x = X.Value(i, a, l);
        if (x < 0)
            continue;
        // The search needs the locus's values sorted ascending and containing x; otherwise the
        // index would name another allele or run past the end. A homozygote adds its index twice,
        // squaring the frequency.
        alleles.push_back(static_cast<size_t>(std::lower_bound(values.begin(), values.end(), x) - values.begin()));
    }
    if (alleles.empty())
        return 0.0;
    // ln sum over k of Q_ik prod f, through the largest term.
    std::vector<double> terms(static_cast<size_t>(K));
    // Factoring out the largest term avoids underflow: for terms -800 and -801 both exponentials
    // are 0 in a double, but -800 + ln(1 + e^-1) gives about -799.69.
    double largest = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < K; ++k) {
        double t = std::log(memberships[k]);
        for (const size_t j : alleles)
            t += std::log(AlleleFreq[k][l][j]);
        terms[k] = t;
        largest = std::max(largest, t);
    }
    // When every term is -infinity, the subtraction below would give NaN instead of a log
    // probability of -infinity.
    if (!std::isfinite(largest))
        return largest;
    double sum = 0.0;
    for (const double t : terms)
        sum += std::exp(t - largest);
    return largest + std::log(sum);
}

CrossValidation CrossValidate(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int largestAlleleCount, int K,
                              int maxIterations, const EmEstimates &fit, int folds, unsigned long seed,
                              const EmOptions &options, const std::function<void(int)> &foldDone)
{
    CrossValidation result;
    result.folds = folds;
    const int N = X.N(), L = X.L();
    const std::vector<uint8_t> foldOf = DrawFolds(X, folds, seed);
    double sum = 0.0;
    for (int fold = 0; fold < folds; ++fold) {
        EmEstimates em;
        // Each fold restarts from the full fit, not from the previous fold's refit, so the result
        // of one fold does not depend on another.
        em.ClusteringProb = fit.ClusteringProb;
        em.AlleleFreq = fit.AlleleFreq;
        em.MixingProp = fit.MixingProp;
        bool any = false;
        // A fold can be empty when there are fewer observed genotypes than folds; it skips the
        // refit but still reports through foldDone.
        for (size_t at = 0; at < foldOf.size() && !any; ++at)
            any = foldOf[at] == fold;
        if (any) {
            const GenotypeArray masked = MaskFold(X, foldOf, fold);
            result.iterations += RefitFromMemberships(masked, AlleleValues, K, maxIterations, em, options);
            ScoringFrequencies(em.AlleleFreq, largestAlleleCount);
            for (int i = 0; i < N; ++i)
                for (int l = 0; l < L; ++l)
                    if (foldOf[static_cast<size_t>(i) * static_cast<size_t>(L) + static_cast<size_t>(l)] == fold) {
                        // Scoring must use X: in the masked array these genotypes have no observed
                        // copy, and LogPredictive would return 0 for them.
                        sum -= LogPredictive(X, AlleleValues, em.ClusteringProb[i], em.AlleleFreq, i, l);
                        ++result.masked;
                    }
        }
        if (foldDone)
            foldDone(fold + 1);
    }
    // The mean is taken over all masked genotypes pooled, not over per-fold means, so a larger
    // fold weighs more.
    result.error = result.masked > 0 ? sum / static_cast<double>(result.masked)
                                     : std::numeric_limits<double>::quiet_NaN();
    return result;
}
