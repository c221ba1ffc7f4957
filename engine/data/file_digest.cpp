#include "data/file_digest.h"

#include "base/errors.h"

FileDigest DigestFile(const std::string &path)
{
    // The file was read a moment ago; a pipe or device put in its place
    // since is refused rather than waited for.
    FileDigest digest;
    std::string problem;
    if (!ReadFileDigest(path, digest, problem))
        FailRun(problem + " - DigestFile");
    return digest;
}
