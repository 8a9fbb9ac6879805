#pragma once
// Scratch folders and current-directory guards for the core tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace core_test {

inline std::string current_directory()
{
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "skarvel-core-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a scratch folder";
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

    // Writes `bytes` to the file `name` inside the folder; gives its full path.
    std::string write_file(const std::string& name, const std::string& bytes) const
    {
        const std::string full = path_ + "/" + name;
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << full;
        return full;
    }

    std::string read_file(const std::string& name) const
    {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// The helpers under test change the current directory; every test gets its
// own back.
class KeepCurrentDirectory {
public:
    KeepCurrentDirectory() : saved_(current_directory()) {}
    ~KeepCurrentDirectory()
    {
        if (::chdir(saved_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << saved_;
    }
    KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
    KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;

private:
    std::string saved_;
};

} // namespace core_test
