#include "base/random_source.h"

#include <ctime>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

RandomSource::RandomSource(unsigned long seed)
    : rng_(gsl_rng_alloc(gsl_rng_ranlxs2))
{
    gsl_rng_set(rng_, GeneratorSeed(seed));
}

unsigned long RandomSource::GeneratorSeed(unsigned long seed)
{
    // ranlxs2 builds its state from the seed's low 31 bits: any larger seed
    // already acts as seed mod 2^31, except that 2^31 itself leaves an
    // all-zero state whose every draw is 0. Taking the 31 bits here keeps
    // every other seed's stream and gives 2^31 the stream of 0 (that of 1).
    return seed & 0x7FFFFFFFUL;
}

RandomSource::~RandomSource()
{
    gsl_rng_free(rng_);
}

unsigned long RandomSource::CalendarSeed()
{
    return static_cast<unsigned long>(std::time(nullptr));
}

double RandomSource::Uniform()
{
    return gsl_rng_uniform(rng_);
}

unsigned long RandomSource::UniformInt(unsigned long n)
{
    return gsl_rng_uniform_int(rng_, n);
}

void RandomSource::Choose(int32_t *dest, size_t k, const int32_t *src, size_t n)
{
    gsl_ran_choose(rng_, dest, k, const_cast<int32_t *>(src), n, sizeof(int32_t));
}

void RandomSource::Shuffle(double *base, size_t n)
{
    gsl_ran_shuffle(rng_, base, n, sizeof(double));
}

void RandomSource::Dirichlet(size_t K, const double *alpha, double *theta)
{
    gsl_ran_dirichlet(rng_, K, alpha, theta);
}

double RandomSource::Gaussian(double sigma)
{
    return gsl_ran_gaussian(rng_, sigma);
}

int CategoryOfDraw(double u, const double *p, size_t n)
{
    double c = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (c < u && u <= c + p[i])
            return static_cast<int>(i);
        c += p[i];
    }
    for (size_t i = n; i-- > 0;)
        if (p[i] > 0.0)
            return static_cast<int>(i);
    return n > 0 ? static_cast<int>(n - 1) : 0;
}

int DrawCategory(RandomSource &rng, const double *p, size_t n)
{
    return CategoryOfDraw(rng.Uniform(), p, n);
}

int DrawCategory(RandomSource &rng, const std::vector<double> &p)
{
    return DrawCategory(rng, p.data(), p.size());
}
