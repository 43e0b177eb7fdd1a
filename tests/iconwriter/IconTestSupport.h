#pragma once
// Shared helpers of the icon writer tests: a private scratch folder, file
// reading, bitmap builders, and our single-image icon files read back through
// the tests' own icon reader, which shares no code with the writer but the
// little-endian field reads that tests/core holds to bytes written out by
// hand.

#include "Graphics.h"
#include "../common/ByteFields.h"
#include "../common/IconReading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace icontest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// `text` as one word for /bin/sh.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` through /bin/sh; its standard output goes to `output`.
// Returns the exit status, or -1 when the command could not be run or was
// killed by a signal.
inline int RunCapture(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A fresh folder for each test, removed with everything in it afterwards.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "gloxen-iconwriter-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path Path(const std::string& name) const { return folder_ / name; }

    std::filesystem::path folder_;
};

// A true-colour bitmap whose pixel (x, y) is colour(x, y).
inline TBitmap MakeBitmap(int width, int height, TPixelFormat format, const std::function<TColor(int, int)>& color) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.Canvas().SetPixel(x, y, color(x, y));
    return bitmap;
}

inline TBitmap MakeSolid(int width, int height, TColor color) {
    return MakeBitmap(width, height, pf24bit, [color](int, int) { return color; });
}

// A busy deterministic colour for (x, y); its green channel is odd, so it is
// never black, white, magenta or any other colour with an even green.
inline TColor PatternColor(int x, int y) {
    const unsigned r = unsigned(x * 37 + y * 11) & 0xFF;
    const unsigned g = (unsigned(x * 13 ^ y * 29) & 0xFE) | 1;
    const unsigned b = unsigned(x * 5 + y * 3 + 17) & 0xFF;
    return RGBColor(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
}

using testfields::I32;
using testfields::U16;
using testfields::U32;

// One of our single-image icon files read back by the tests' own reader
// (which also checks its directory), with the pixels as colours.
struct ReadIcon {
    Bytes file;
    iconread::TImage image;
    int width = 0, height = 0, bits = 0;
    std::size_t maskStride = 0;

    explicit ReadIcon(Bytes bytes) : file(std::move(bytes)) {
        std::vector<iconread::TImage> images = iconread::ReadIcon(file);
        EXPECT_EQ(images.size(), 1u) << "images in a single-image icon file";
        if (!images.empty()) image = std::move(images.front());
        width = image.Width;
        height = image.Height;
        bits = image.BitCount;
        maskStride = image.MaskStride;
    }
    TColor Pixel(int x, int y) const {
        const iconread::TPixel& p = image.At(x, y);
        return RGBColor(p.R, p.G, p.B);
    }
    int Alpha(int x, int y) const { return image.At(x, y).A; }
    // x may reach into the padding of the mask row.
    bool Masked(int x, int y) const { return image.MaskBit(x, y); }
    std::set<TColor> Colors() const {
        std::set<TColor> colors;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) colors.insert(Pixel(x, y));
        return colors;
    }
    Bytes MaskBytes() const { return image.Mask; }
};

}  // namespace icontest
