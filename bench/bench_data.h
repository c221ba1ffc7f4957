#pragma once
// Synthetic genotypes for the benchmarks: populations with their own
// biallelic frequencies (alleles 1 and 2), individual i in population
// i mod populations, a share of missing copies (-9). Structure like SNP data,
// ties included.

#include <random>
#include <vector>

#include "clustering/genotype_model.h"

inline GenotypeArray StructuredGenotypes(int N, int A, int L, int populations, unsigned seed, double missing = 0.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<double>> freq(static_cast<size_t>(populations), std::vector<double>(static_cast<size_t>(L)));
    for (auto &pop : freq)
        for (double &f : pop)
            f = 0.05 + 0.9 * unit(gen);
    GenotypeArray X(N, A, L);
    GenotypeFiller filler(X);
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a)
            for (int l = 0; l < L; ++l) {
                if (missing > 0.0 && unit(gen) < missing)
                    filler.Put(i, a, l, -9);
                else
                    filler.Put(i, a, l, unit(gen) < freq[i % populations][l] ? 1 : 2);
            }
    filler.Finish();
    return X;
}
