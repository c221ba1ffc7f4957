#pragma once
// Size and SHA-256 digest of a file, so that a run record can say exactly
// which bytes a run analysed, and a sweep can tell that its data file is
// still the one its runs analysed.

#include <cstdint>
#include <string>

struct FileDigest {
    uint64_t Bytes = 0;
    std::string Sha256;  // 64 lowercase hexadecimal digits
};

// Reads the whole of a regular file (the formats library's input check)
// through OpenSSL's SHA-256. False when it cannot, with problem one line
// naming the path: "Cannot open file P", "Cannot open file P: not a regular
// file", "Cannot read file P: reason", "Cannot compute the SHA-256 digest
// of P".
bool ReadFileDigest(const std::string &path, FileDigest &digest, std::string &problem);
