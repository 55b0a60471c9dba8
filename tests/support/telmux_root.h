// A TELMUX_ROOT of its own for one test: a fresh temporary directory that
// every stand-in path resolves under, removed again afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace libctel::test {

class TelmuxRoot {
public:
    TelmuxRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ctel-root-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        setenv("TELMUX_ROOT", path_.c_str(), 1);
    }
    ~TelmuxRoot() {
        unsetenv("TELMUX_ROOT");
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TelmuxRoot(const TelmuxRoot &) = delete;
    TelmuxRoot &operator=(const TelmuxRoot &) = delete;

    const std::string &Path() const { return path_; }
    // An absolute stand-in path (e.g. "/var/lib/telmux/phonebook.db") in this root.
    std::string Resolve(const std::string &absolute) const { return path_ + absolute; }
    // Puts a file at an absolute stand-in path, making its directories.
    void Put(const std::string &absolute, const std::string &contents) const {
        std::filesystem::path file = Resolve(absolute);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    }

private:
    std::string path_;
};

}  // namespace libctel::test
