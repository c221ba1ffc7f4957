#include "data/file_digest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "base/errors.h"
#include "io/input_file.h"

namespace {

constexpr const char *kRoutine = " - DigestFile";

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

struct FileClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

FileDigest DigestFile(const std::string &path)
{
    // The file was read a moment ago; a pipe or device put in its place
    // since must not keep the run waiting.
    InputFile input(path);
    if (!input.Ok())
        FailRun(CannotOpenMessage(path, input) + kRoutine);
    std::unique_ptr<std::FILE, FileClose> file(fdopen(input.Fd(), "rb"));
    if (!file)
        FailRun("Cannot open file " + path + kRoutine);
    input.Release();
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        FailRun("Cannot compute the SHA-256 digest of " + path + kRoutine);

    FileDigest digest;
    std::vector<unsigned char> chunk(size_t{1} << 16);
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        if (EVP_DigestUpdate(context.get(), chunk.data(), n) != 1)
            FailRun("Cannot compute the SHA-256 digest of " + path + kRoutine);
        digest.Bytes += n;
    }
    if (std::ferror(file.get()))
        FailRun("Cannot read file " + path + ": " + std::strerror(errno) + kRoutine);

    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &length) != 1)
        FailRun("Cannot compute the SHA-256 digest of " + path + kRoutine);
    static const char hex[] = "0123456789abcdef";
    for (unsigned int b = 0; b < length; ++b) {
        digest.Sha256 += hex[value[b] >> 4];
        digest.Sha256 += hex[value[b] & 0x0f];
    }
    return digest;
}
