#pragma once
// Size and SHA-256 digest of a file, so that a run record can say exactly
// which bytes a run analysed.

#include <cstdint>
#include <string>

struct FileDigest {
    uint64_t Bytes = 0;
    std::string Sha256;  // 64 lowercase hexadecimal digits
};

// Reads the whole file through OpenSSL's SHA-256. A file that cannot be
// opened or read ends the run naming the path.
FileDigest DigestFile(const std::string &path);
