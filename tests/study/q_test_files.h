/*
 * Gives a test a uniquely numbered folder under the system's temporary directory, with the
 * folder's lifetime tied to a QTestFolder object.
 */
#pragma once
// Files for the alignment tests: a fresh folder removed at the end, and whole
// files written and read.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class QTestFolder {
public:
    QTestFolder()
    {
        std::random_device device;
        path_ = (std::filesystem::temp_directory_path() / ("kelmara-align-test-" + std::to_string(device()))).string();
        std::filesystem::create_directories(path_);
    }
    ~QTestFolder()
    {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, perhaps while the other object still uses
    // it.
    QTestFolder(const QTestFolder &) = delete;
    QTestFolder &operator=(const QTestFolder &) = delete;

    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadText(const std::string &path)
{
    // Binary mode keeps line ends as they are, so texts can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}
