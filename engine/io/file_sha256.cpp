/*
 * Hashes a file in one pass, feeding each chunk to OpenSSL as it is read, then spells the result
 * in hexadecimal. Failures set problem and return false, and the digest context is freed on every
 * way out.
 */
#include "io/file_sha256.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <unistd.h>

#include "io/input_file.h"

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool ReadFileDigest(const std::string &path, FileDigest &digest, std::string &problem)
{
    // Bytes and Sha256 are only added to below, so an earlier result must be cleared first. After
    // a failed read Bytes may hold a partial count, while Sha256 is still empty.
    digest = FileDigest();
    // A pipe or device at the name must not keep the reader waiting.
    InputFile input(path);
    if (!input.Ok()) {
        problem = CannotOpenMessage(path, input);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        problem = "Cannot compute the SHA-256 digest of " + path;
        return false;
    }
    std::vector<unsigned char> chunk(size_t{1} << 16);
    for (;;) {
        const ssize_t n = read(input.Fd(), chunk.data(), chunk.size());
        if (n == 0)
            break;
        if (n < 0) {
            // A read interrupted by a signal is simply tried again.
            if (errno == EINTR)
                continue;
            problem = "Cannot read file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(n)) != 1) {
            problem = "Cannot compute the SHA-256 digest of " + path;
            return false;
        }
        // Counting what was read keeps size and digest about the same bytes, even if the file
        // grows meanwhile.
        digest.Bytes += static_cast<uint64_t>(n);
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &length) != 1) {
        problem = "Cannot compute the SHA-256 digest of " + path;
        return false;
    }
    static const char hex[] = "0123456789abcdef";
    // High half first: 0xa7 gives a, then 7. SHA-256 sets length to 32, hence 64 digits.
    for (unsigned int b = 0; b < length; ++b) {
        digest.Sha256 += hex[value[b] >> 4];
        digest.Sha256 += hex[value[b] & 0x0f];
    }
    return true;
}
