// Writes a simulated PLINK 1 file set of SNPs in K populations for the
// benchmarks at biobank scale: per locus an ancestral frequency p drawn
// uniformly from [0.05, 0.95], per population a frequency from the
// Balding-Nichols model, Beta(p (1 - F) / F, (1 - p)(1 - F) / F) with F the
// populations' Fst, and Hardy-Weinberg genotypes from it. Individual i
// belongs to population i K / N (blocks of equal size).
//
//   bench_snp_set PREFIX N L K [FST] [SEED] [MISSING]
//
// writes PREFIX.bed (SNP-major), PREFIX.bim, PREFIX.fam and PREFIX.labels
// (each individual's population, one per line, for the adjusted Rand index).
// FST defaults to 0.05, SEED to 1, MISSING (the share of missing genotypes)
// to 0. The same arguments always give the same files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

namespace {

// xoshiro256**: 64 random bits a nanosecond, for billions of genotypes.
class FastBits {
public:
    explicit FastBits(uint64_t seed)
    {
        for (uint64_t &word : s_) {
            seed += 0x9e3779b97f4a7c15u;  // splitmix64 fills the state
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
            word = z ^ (z >> 31);
        }
    }
    uint64_t operator()()
    {
        const uint64_t result = Rotate(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotate(s_[3], 45);
        return result;
    }

private:
    static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

bool WriteLines(const std::string &path, size_t count, const std::string &(*line)(size_t, std::string &))
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::string text;
    for (size_t i = 0; i < count; ++i)
        std::fputs(line(i, text).c_str(), f);
    return std::fclose(f) == 0;
}

size_t gN = 0, gK = 0;

size_t Population(size_t i)
{
    return i * gK / gN;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_snp_set PREFIX N L K [FST] [SEED] [MISSING]\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const size_t N = std::strtoull(argv[2], nullptr, 10), L = std::strtoull(argv[3], nullptr, 10);
    const size_t K = std::strtoull(argv[4], nullptr, 10);
    const double fst = argc > 5 ? std::atof(argv[5]) : 0.05;
    const unsigned long seed = argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 1;
    const double missing = argc > 7 ? std::atof(argv[7]) : 0.0;
    if (N == 0 || L == 0 || K == 0 || K > N || !(fst > 0 && fst < 1) || !(missing >= 0 && missing < 1)) {
        std::fprintf(stderr, "bench_snp_set: N, L, K >= 1, K <= N, 0 < FST < 1, 0 <= MISSING < 1\n");
        return 2;
    }
    gN = N;
    gK = K;

    const bool names =
        WriteLines(prefix + ".fam", N,
                   [](size_t i, std::string &text) -> const std::string & {
                       text = "pop" + std::to_string(Population(i)) + " ind" + std::to_string(i + 1) + " 0 0 0 -9\n";
                       return text;
                   }) &&
        WriteLines(prefix + ".labels", N,
                   [](size_t i, std::string &text) -> const std::string & {
                       text = std::to_string(Population(i)) + "\n";
                       return text;
                   }) &&
        WriteLines(prefix + ".bim", L, [](size_t l, std::string &text) -> const std::string & {
            text = "1 snp" + std::to_string(l + 1) + " 0 " + std::to_string(1000 * (l + 1)) + " A G\n";
            return text;
        });
    if (!names) {
        std::perror(prefix.c_str());
        return 1;
    }

    // Frequencies of A1 (the .bim's fifth column) per population and locus,
    // as thresholds on 32 random bits: below `homozygous` both copies A1,
    // below `carrier` one.
    gsl_rng *rng = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(rng, seed);
    std::vector<uint32_t> homozygous(K * L), carrier(K * L);
    const double scale = 4294967296.0;
    for (size_t l = 0; l < L; ++l) {
        const double p = 0.05 + 0.9 * gsl_rng_uniform(rng);
        for (size_t k = 0; k < K; ++k) {
            const double f = gsl_ran_beta(rng, p * (1 - fst) / fst, (1 - p) * (1 - fst) / fst);
            const double both = f * f, one = 2 * f * (1 - f);
            homozygous[k * L + l] = static_cast<uint32_t>(std::min(both * scale, scale - 1));
            carrier[k * L + l] = static_cast<uint32_t>(std::min((both + one) * scale, scale - 1));
        }
    }
    gsl_rng_free(rng);

    std::FILE *bed = std::fopen((prefix + ".bed").c_str(), "wb");
    if (!bed) {
        std::perror((prefix + ".bed").c_str());
        return 1;
    }
    const unsigned char magic[3] = {0x6c, 0x1b, 0x01};
    std::fwrite(magic, 1, 3, bed);
    const size_t blockBytes = (N + 3) / 4;
    // A missing genotype where 32 further bits fall below this.
    const auto missingBelow = static_cast<uint32_t>(missing * scale);
    std::vector<size_t> population(N);
    for (size_t i = 0; i < N; ++i)
        population[i] = Population(i);
    FastBits bits(seed * 0x2545f4914f6cdd1du + 1);
    std::vector<unsigned char> block(blockBytes);
    for (size_t l = 0; l < L; ++l) {
        std::fill(block.begin(), block.end(), 0);
        for (size_t i = 0; i < N; ++i) {
            const size_t at = population[i] * L + l;
            const uint64_t r = bits();
            const auto u = static_cast<uint32_t>(r);
            // .bed codes: 00 A1/A1, 10 A1/A2, 11 A2/A2, 01 missing.
            unsigned code = u < homozygous[at] ? 0u : u < carrier[at] ? 2u : 3u;
            if (missingBelow > 0 && static_cast<uint32_t>(r >> 32) < missingBelow)
                code = 1u;
            block[i / 4] |= static_cast<unsigned char>(code << (2 * (i % 4)));
        }
        if (std::fwrite(block.data(), 1, blockBytes, bed) != blockBytes) {
            std::perror((prefix + ".bed").c_str());
            return 1;
        }
    }
    if (std::fclose(bed) != 0) {
        std::perror((prefix + ".bed").c_str());
        return 1;
    }
    std::printf("%s.bed: %zu individuals x %zu SNPs in %zu populations (Fst %.3g, seed %lu), %.1f MB\n",
                prefix.c_str(), N, L, K, fst, seed, static_cast<double>(3 + blockBytes * L) / 1e6);
    return 0;
}
