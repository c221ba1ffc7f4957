/*
 * Gives the reader targets one scratch folder and the checks that turn a wrong result into a
 * crash. A target places or links its input under FuzzFolder() and runs the reader, then passes an
 * accepted result to CheckInfo() and CheckArray(). For a refusal it passes the message to
 * IsReaderMessage(), which returns a verdict for the caller to hand to Require().
 */
#include "fuzz_checks.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "io/shown_text.h"

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string &FuzzFolder()
{
    // In memory where there is a tmpfs for it: a disk's file system may
    // write a file truncated and written again through to the disk at once.
    static const std::string folder = [] {
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        // mkdtemp() writes the unique name over the six X's in place, so the pattern must be a
        // modifiable string and is the folder's path afterwards.
        std::string pattern = (base / "kelmara-fuzz-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    // Registered once folder is constructed, so at exit the removal runs before folder's
    // destructor and can still read the path.
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

std::string LinkWithEnding(const std::string &target, const std::string &name)
{
    const std::string link = FuzzFolder() + "/" + name;
    // symlink() fails if the name exists, so an older link goes first; having none to remove is
    // fine.
    unlink(link.c_str());
    Require(symlink(target.c_str(), link.c_str()) == 0);
    return link;
}

bool IsReaderMessage(const std::string &message, std::initializer_list<const char *> routines)
{
    for (unsigned char ch : message)
        if (ch < 0x20 || ch >= 0x7f)
            return false;
    // The message must be longer than the ending: " - ReadGenotypeFile" alone, 19 characters, is
    // refused, as is an empty message.
    for (const std::string routine : routines)
        if (message.size() > routine.size() &&
            message.compare(message.size() - routine.size(), routine.size(), routine) == 0)
            return true;
    return false;
}

void CheckInfo(const GenotypeFileInfo &info, GenotypeFormat format)
{
    Require(info.Format == format);
    Require(info.N >= 1 && info.A >= 1 && info.L >= 1);
    Require(info.A <= kMaxPloidy);
    Require(info.SampleNames.size() == static_cast<size_t>(info.N));
    for (const std::string &name : info.SampleNames)
        Require(!name.empty() && !HasControlCharacter(name));
}

void CheckArray(const GenotypeArray &X, const GenotypeFileInfo &info, int maxAlleles)
{
    Require(X.IsShaped(info.N, info.A, info.L));
    for (int i = 0; i < X.N(); ++i)
        for (int a = 0; a < X.A(); ++a)
            for (int l = 0; l < X.L(); ++l) {
                // A packed row holds two-bit genotypes, not one code per copy;
                // Value() decodes those through the locus's genotype table.
                if (!X.Wide() && !X.Packed())
                    Require(X.Codes(i, a)[l] < X.Table(l).size());
                const int32_t value = X.Value(i, a, l);
                // maxAlleles is exclusive: with 2, the values 0, 1 and kMissingAllele pass.
                Require(value == kMissingAllele || (value >= 0 && value < maxAlleles));
            }
}
