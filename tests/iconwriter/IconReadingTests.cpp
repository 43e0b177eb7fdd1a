// The tests' own icon reader (tests/common/IconReading.h), on which most
// checks of the writer's output rest: a file with one thing damaged must fail
// the test that reads it, with a message that names the damage, and must
// never make the reader run past the bytes it was given.

#include "Convert_func.h"
#include "IconFile.h"
#include "IconTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace icontest;

namespace {

// A 16 x 16 bitmap image and a 32 x 32 PNG image, as the writer lays them
// out: the PNG's data first, then the bitmap's.
Bytes TwoImageFile() {
    const TBitmap source = MakeBitmap(5, 4, pf24bit, PatternColor);
    return IconFileBytes({BmpEntry(RenderIconEx(source, 16, 16, false, clWhite, pf24bit)),
                          PngEntry(RenderIconEx(source, 32, 32, false, clWhite, pf32bit))});
}

constexpr std::size_t kBitmapRecord = 6, kPngRecord = 22;

std::size_t DataOf(const Bytes& file, std::size_t record) { return U32(file, record + 12); }

void PutU16(Bytes& file, std::size_t at, std::uint16_t value) {
    file.at(at) = std::uint8_t(value);
    file.at(at + 1) = std::uint8_t(value >> 8);
}

void PutU32(Bytes& file, std::size_t at, std::uint32_t value) {
    PutU16(file, at, std::uint16_t(value));
    PutU16(file, at + 2, std::uint16_t(value >> 16));
}

// The messages of the failures `read` reports, one a line, kept from the
// running test.
std::string FailuresOf(const std::function<void()>& read) {
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        read();
    }
    std::string messages;
    for (int i = 0; i < results.size(); ++i) messages += results.GetTestPartResult(i).message() + std::string("\n");
    return messages;
}

TEST(IconReading, ReadsTheWritersFileWithoutAComplaint) {
    std::vector<iconread::TImage> images;
    EXPECT_EQ(FailuresOf([&images] { images = iconread::ReadIcon(TwoImageFile()); }), "");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0].Png);
    EXPECT_EQ(images[0].Width, 16);
    EXPECT_EQ(images[0].BitCount, 24);
    EXPECT_EQ(images[0].Mask, Bytes(16 * 4, 0));
    EXPECT_TRUE(images[1].Png);
    EXPECT_EQ(images[1].Height, 32);
    EXPECT_EQ(images[1].BitCount, 32);
    EXPECT_EQ(images[1].Pixels.size(), 32u * 32);
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* complaint;  // words one failure's message must hold
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedIcon : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedIcon, FailsTheTestThatReadsIt) {
    const Damage c = GetParam();
    Bytes file = TwoImageFile();
    c.damage(file);
    const std::string failures = FailuresOf([&file] { iconread::ReadIcon(file); });
    EXPECT_NE(failures.find(c.complaint), std::string::npos) << failures;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIcon,
    ::testing::Values(
        Damage{"ShorterThanItsHeader", [](Bytes& f) { f.resize(4); }, "shorter than its 6-byte header"},
        Damage{"DirectoryPastTheEnd", [](Bytes& f) { PutU16(f, 4, 65535); }, "a directory of 65535 images runs past"},
        Damage{"LastImageCutShort", [](Bytes& f) { f.pop_back(); }, "image 0 lies beyond the file"},
        Damage{"BytesAfterTheLastImage", [](Bytes& f) { f.push_back(0); }, "bytes after the last image"},
        Damage{"GapAfterTheDirectory",
               [](Bytes& f) {
                   f.insert(f.begin() + 38, 0);
                   for (const std::size_t record : {kBitmapRecord, kPngRecord})
                       PutU32(f, record + 12, std::uint32_t(DataOf(f, record) + 1));
               },
               "a gap or an overlap between images"},
        Damage{"WidthInTheDirectory", [](Bytes& f) { f[kPngRecord] = 31; }, "width of image 1 in the directory"},
        Damage{"BitCountInTheDirectory", [](Bytes& f) { PutU16(f, kBitmapRecord + 6, 32); },
               "bit count of image 0 in the directory"},
        Damage{"NotABitmapHeader", [](Bytes& f) { PutU32(f, DataOf(f, kBitmapRecord), 12); },
               "whose header is 12 bytes long, not 40"},
        Damage{"BitmapRowsMissing", [](Bytes& f) { PutU32(f, DataOf(f, kBitmapRecord) + 4, 17); },
               "bytes of a 17 x 16 bitmap image"},
        Damage{"BitmapWithAPalette", [](Bytes& f) { PutU16(f, DataOf(f, kBitmapRecord) + 14, 8); },
               "a colour table of 256 entries at 8 bits"},
        Damage{"BitmapHeightNotDoubled", [](Bytes& f) { PutU32(f, DataOf(f, kBitmapRecord) + 8, 17); },
               "doubled height 17"},
        Damage{"PngHeaderDamaged", [](Bytes& f) { f[DataOf(f, kPngRecord) + 18] ^= 1; }, "libpng refuses"},
        Damage{"PngPixelsDamaged", [](Bytes& f) { f[DataOf(f, kBitmapRecord) - 20] ^= 0x55; }, "libpng cannot decode"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
