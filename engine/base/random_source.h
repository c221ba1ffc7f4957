#pragma once
// The run's one random generator: GSL's ranlxs2 (single-precision RANLUX,
// luxury level 2), seeded once: by the run's -s option, or else from the
// calendar second. ranlxs2 takes seed 0 as its default seed 1, so seeds 0
// and 1 give the same stream. Every random decision of a run draws from it
// in the order the run sequence calls the routines, so the number and order
// of draws decide every later result. The engine installs no GSL error
// handler: library errors abort through GSL's default handler.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gsl/gsl_rng.h>

class RandomSource {
public:
    // gsl_rng_alloc(gsl_rng_ranlxs2) followed by gsl_rng_set with
    // GeneratorSeed(seed).
    explicit RandomSource(unsigned long seed);
    ~RandomSource();
    RandomSource(const RandomSource &) = delete;
    RandomSource &operator=(const RandomSource &) = delete;

    // Seed of a run: the current calendar time in whole seconds since 1970.
    static unsigned long CalendarSeed();

    // The value handed to gsl_rng_set: the seed's low 31 bits, which is all
    // the generator uses. So s and s + 2^31 give the same stream (and 0 the
    // same as 1); no seed gives the degenerate all-zero stream.
    static unsigned long GeneratorSeed(unsigned long seed);

    double Uniform();                               // gsl_rng_uniform: [0, 1)
    unsigned long UniformInt(unsigned long n);      // gsl_rng_uniform_int: 0..n-1
    // gsl_ran_choose of k out of n 4-byte elements, in their array order.
    void Choose(int32_t *dest, size_t k, const int32_t *src, size_t n);
    void Shuffle(double *base, size_t n);           // gsl_ran_shuffle, 8-byte elements
    void Dirichlet(size_t K, const double *alpha, double *theta);  // gsl_ran_dirichlet
    double Gaussian(double sigma);                  // gsl_ran_gaussian

    gsl_rng *Raw() { return rng_; }

private:
    gsl_rng *rng_;
};

// Categorical draw: one uniform u, then the first index i with
// c < u <= c + p[i] (c = sum of p before i). When the walk finds none (u of
// exactly 0, or rounding leaves the total below u) it returns the last index
// whose probability is above 0, or the last index if none is.
int CategoryOfDraw(double u, const double *p, size_t n);
int DrawCategory(RandomSource &rng, const double *p, size_t n);
int DrawCategory(RandomSource &rng, const std::vector<double> &p);
