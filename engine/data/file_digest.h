#pragma once
// The digest of the run's data file for its record (io/file_sha256.h), as a
// routine of the run: a file that cannot be read ends the run.

#include <string>

#include "io/file_sha256.h"

// Reads the whole file through OpenSSL's SHA-256. A file that cannot be
// opened or read ends the run naming the path (" - DigestFile").
FileDigest DigestFile(const std::string &path);
