// The writer under every result file: its number formats against the
// standard ones they replace, output larger than its buffer, and failures
// reported under the name the caller gave, in the routine's form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_file.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

std::string Printf(const char *format, double value)
{
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(FileWriter, FormatsAsPrintfAndPaddedStreams)
{
    TempDir dir;
    const std::string path = dir.File("f.txt");
    const double values[] = {0.0, 1.0, 0.123456789012345678, 1.0 / 3, 5e-16, 2.5e-16, 123456.5, -0.0, -1e-20,
                             1e300, std::numeric_limits<double>::quiet_NaN()};
    std::string expected;
    {
        FileWriter out(CreateOutputFile(path, "Test"), "Test");
        for (double v : values) {
            out.Fixed(v, 15);
            out.Char('\n');
            expected += Printf("%.15f", v) + "\n";
        }
        // Padding goes left of everything, sign included, as setfill('0')
        // with setw gives; a longer number is written in full.
        out.Padded(5, 3);
        out.Padded(1234, 3);
        out.Padded(-5, 4);
        out.Padded(7, 60);
        out.Fixed(0.5, 15, 17);
        out.Fixed(1.0, 15, 20);
        out.Integer(-2147483648LL);
        out.Text("|end");
        out.Close();
        expected += "005" "1234" "00-5" + std::string(59, '0') + "7" + "0.500000000000000" + "0001.000000000000000" +
                    "-2147483648|end";
    }
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(FileWriter, TextLargerThanTheBufferArrivesWhole)
{
    TempDir dir;
    const std::string path = dir.File("big.txt");
    std::string chunk(3 << 20, 'x');
    for (size_t i = 0; i < chunk.size(); i += 1000)
        chunk[i] = static_cast<char>('a' + i / 1000 % 26);
    {
        FileWriter out(CreateOutputFile(path, "Test"), "Test");
        out.Text("head ");
        out.Text(chunk);
        for (int i = 0; i < 300000; ++i)
            out.Integer(i);
        out.Close();
    }
    std::string expected = "head " + chunk;
    for (int i = 0; i < 300000; ++i)
        expected += std::to_string(i);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(FileWriter, FailuresNameTheShownFileAndTheRoutine)
{
    // The bytes go to a full device, the message names the result.
    const ProcessResult full = RunInChild([] {
        const int fd = open("/dev/full", O_WRONLY);
        FileWriter out({fd, "out/dataTR.txt"}, "WriteTextResults");
        out.Text("x");
        out.Close();
    });
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "Cannot write file out/dataTR.txt: No space left on device - WriteTextResults\n");

    TempDir dir;
    const std::string missing = dir.File("missing/AL.txt");
    const ProcessResult unopened = RunInChild([&] { CreateOutputFile(missing, "WriteAverageLogLikelihood"); });
    EXPECT_EQ(unopened.exitCode, 1);
    EXPECT_EQ(unopened.err, "Cannot open file " + missing + " - WriteAverageLogLikelihood\n");
}

}  // namespace
