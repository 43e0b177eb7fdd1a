#pragma once
// Running gloxen-ico as a child process in a scratch folder, and reading
// what it wrote; for the program's tests.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace icotest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct TRun {
    int Status = -1;  // exit status; -1 when the program did not exit normally
    std::string Out, Err;
};

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const fs::path& path) {
    const Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Runs `command` (a shell command line) in `cwd`, stdout and stderr apart.
inline TRun RunShell(const fs::path& cwd, const std::string& command) {
    const fs::path out = cwd / ".run-stdout", err = cwd / ".run-stderr";
    const std::string line =
        "cd " + Quote(cwd.string()) + " && " + command + " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(line.c_str());
    TRun run;
    run.Status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.Out = ReadText(out);
    run.Err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

inline TRun RunIco(const fs::path& cwd, const std::vector<std::string>& args) {
    std::string command = Quote(GLOXEN_ICO_EXE);
    for (const std::string& a : args) command += " " + Quote(a);
    return RunShell(cwd, command);
}

// A fresh scratch folder for each test, removed afterwards.
class ScratchTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gloxen-ico-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Put(const std::string& name, const Bytes& bytes) {
        WriteBytes(root_ / name, bytes);
        return root_ / name;
    }
    fs::path root_;
};

}  // namespace icotest
