/*
 * Checks how a uniform draw is mapped to a category, and how the generator is seeded. The table of
 * cases pins the index at the edges of the intervals without any generator. The later tests run
 * equally seeded generators side by side, one of them driven directly through GSL, so a single
 * extra or missing draw shows as diverging sequences. Seeds are fixed, so results repeat, except
 * where the calendar seed is compared with the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <gsl/gsl_rng.h>

#include "base/random_source.h"

namespace {

// One case: with probabilities p, the draw u must give the index expected. The name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct DrawCase {
    const char *name;
    std::vector<double> p;
    double u;
    int expected;
};

class CategoryWalk : public testing::TestWithParam<DrawCase> {};

TEST_P(CategoryWalk, ReturnsFirstIndexWhoseIntervalHoldsTheDraw)
{
    const DrawCase &c = GetParam();
    EXPECT_EQ(CategoryOfDraw(c.u, c.p.data(), c.p.size()), c.expected);
}

const std::vector<double> k235 = {0.2, 0.3, 0.5};

// Draws are multiples of 2^-24, so 2^-24 is the smallest above zero and 1 - 2^-24 the largest.
// nextafter gives the very next double, which shows that an interval's upper end still belongs to
// it.
INSTANTIATE_TEST_SUITE_P(
    RandomSource, CategoryWalk,
    testing::Values(
        // Intervals (0, 0.2], (0.2, 0.5], (0.5, 1).
        DrawCase{"SmallestDrawAboveZero", k235, std::ldexp(1.0, -24), 0},
        DrawCase{"UpperEndOfFirstInterval", k235, 0.2, 0},
        DrawCase{"JustAboveFirstInterval", k235, std::nextafter(0.2, 1.0), 1},
        DrawCase{"UpperEndOfSecondInterval", k235, 0.5, 1},
        DrawCase{"JustAboveSecondInterval", k235, std::nextafter(0.5, 1.0), 2},
        DrawCase{"LargestDraw", k235, 1.0 - std::ldexp(1.0, -24), 2},
        DrawCase{"ZeroProbabilityNeverReturnedAboveZero", {0.0, 1.0}, std::ldexp(1.0, -24), 1},
        DrawCase{"ZeroProbabilitySkippedInTheMiddle", {0.5, 0.0, 0.5}, 0.5, 0},
        DrawCase{"ZeroProbabilitySkippedInTheMiddleAbove", {0.5, 0.0, 0.5}, 0.75, 2},
        // The walk finds nothing: a draw of 0, or a total below the draw.
        DrawCase{"DrawOfZeroGivesLastPositive", {0.5, 0.5, 0.0}, 0.0, 1},
        DrawCase{"DrawOfZeroSingleCategory", {1.0}, 0.0, 0},
        DrawCase{"TotalBelowDrawGivesLastPositive", {0.3, 0.3, 0.3, 0.0}, 0.95, 2},
        DrawCase{"AllZeroGivesLastIndex", {0.0, 0.0, 0.0}, 0.5, 2}),
    [](const testing::TestParamInfo<DrawCase> &info) { return std::string(info.param.name); });

TEST(RandomSource, GeneratorIsRanlxs2WithTwentyFourBitDraws)
{
    RandomSource rng(42);
    EXPECT_STREQ(gsl_rng_name(rng.Raw()), "ranlxs2");
    for (int n = 0; n < 1000; ++n) {
        const double u = rng.Uniform();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        // A multiple of 2^-24 scaled by 2^24 is a whole number, so floor must not change it.
        EXPECT_EQ(std::ldexp(u, 24), std::floor(std::ldexp(u, 24)));
    }
}

TEST(RandomSource, SameSeedSameSequence)
{
    RandomSource a(1709290800), b(1709290800), c(1709290801);
    bool differs = false;
    for (int n = 0; n < 100; ++n) {
        const double u = a.Uniform();
        EXPECT_EQ(u, b.Uniform());
        // One difference is enough. Once it is found, the short circuit stops drawing from c,
        // which no longer matters.
        differs = differs || u != c.Uniform();
    }
    EXPECT_TRUE(differs);
}

// ranlxs2 replaces seed 0 by its default seed 1: -s0 and -s1 are the same
// run. The largest seed -s accepts is a seed of its own.
TEST(RandomSource, SeedZeroIsTheDefaultSeedOne)
{
    RandomSource zero(0), one(1), two(2), largest(4294967295ul);
    bool twoDiffers = false, largestDiffers = false;
    for (int n = 0; n < 100; ++n) {
        const double u = zero.Uniform();
        EXPECT_EQ(u, one.Uniform());
        twoDiffers = twoDiffers || u != two.Uniform();
        largestDiffers = largestDiffers || u != largest.Uniform();
    }
    EXPECT_TRUE(twoDiffers);
    EXPECT_TRUE(largestDiffers);
}

// Each draw consumes exactly one uniform and maps it through the walk.
TEST(RandomSource, DrawCategoryIsTheWalkOfOneUniform)
{
    const std::vector<double> p = {0.1, 0.0, 0.25, 0.05, 0.6};
    RandomSource drawn(2024);
    // A bare GSL generator with the same seed supplies the uniforms that DrawCategory should have
    // used.
    gsl_rng *replay = gsl_rng_alloc(gsl_rng_ranlxs2);
    gsl_rng_set(replay, 2024);
    std::vector<int> counts(p.size(), 0);
    for (int n = 0; n < 20000; ++n) {
        const int k = DrawCategory(drawn, p);
        // Stops at the first mismatch, since after it the two sequences would be out of step.
        ASSERT_EQ(k, CategoryOfDraw(gsl_rng_uniform(replay), p.data(), p.size()));
        ++counts[k];
    }
    gsl_rng_free(replay);
    EXPECT_EQ(counts[1], 0);
    // The standard deviation of this share is about 0.0035, so 0.02 leaves almost six of them.
    EXPECT_NEAR(counts[4] / 20000.0, 0.6, 0.02);
}

TEST(RandomSource, CalendarSeedIsTheCurrentSecond)
{
    // The clock is read before and after, so a second that ticks over in between does no harm.
    const unsigned long before = static_cast<unsigned long>(std::time(nullptr));
    const unsigned long seed = RandomSource::CalendarSeed();
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, static_cast<unsigned long>(std::time(nullptr)));
}

}  // namespace

// The generator uses 31 bits of its seed; 2^31 itself would leave it with an
// all-zero state whose every draw is 0.
TEST(RandomSourceSeed, SeedsAboveThirtyOneBitsActAsTheirLowBitsAndNeverDegenerate)
{
    struct Row {
        unsigned long seed, sameAs;
    };
    // The low 31 bits of 3000000000 are 3000000000 - 2147483648 = 852516352. Those of 2147483648
    // are 0, which counts as seed 1.
    for (const Row &row : {Row{0, 1}, Row{2147483649UL, 1}, Row{2147483648UL, 1}, Row{3000000000UL, 852516352UL},
                           Row{4294967295UL, 2147483647UL}}) {
        RandomSource a(row.seed), b(row.sameAs);
        for (int k = 0; k < 20; ++k)
            ASSERT_EQ(a.Uniform(), b.Uniform()) << row.seed;
    }
    RandomSource high(2147483648UL);
    double sum = 0.0;
    for (int k = 0; k < 20; ++k)
        sum += high.Uniform();
    // Draws are never negative, so the sum is zero only if each of them was.
    EXPECT_GT(sum, 0.0);
}
