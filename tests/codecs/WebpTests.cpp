// The WebP reader (command line only) against libwebp's own tools and
// Pillow: lossless pictures give exactly their pixels, lossy ones exactly
// what dwebp decodes, an animation its first frame; opacity premultiplied
// as the other readers give it, or straight on request; damaged files
// refused. Fixtures are made here with Pillow, which encodes through libwebp.

#include "CodecTestSupport.h"
#include "Exception.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// Runs a Python snippet with Pillow, `{dir}` replaced by the scratch folder.
void MakeWithPillow(std::string script) {
    for (std::size_t at; (at = script.find("{dir}")) != std::string::npos;)
        script.replace(at, 5, ScratchDir().string());
    const fs::path file = ScratchDir() / "make.py";
    std::ofstream(file) << "from PIL import Image\n" << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + file.string() + "'").c_str()), 0) << script;
}

// A picture with every kind of opacity, hidden colours under alpha 0 and a
// smooth part for the lossy coder.
const char* const kPattern = R"(
im = Image.new('RGBA', (37, 23))
for y in range(23):
    for x in range(37):
        im.putpixel((x, y), ((x * 7) % 256, (y * 11) % 256, (x * y) % 256, 0 if (x + y) % 6 == 0 else (x * 9 + y) % 256))
)";

// The RGBA pixels dwebp (libwebp's own tool) decodes from `webp`.
std::vector<Rgba> DecodeWithDwebp(const fs::path& webp, int& width, int& height) {
    const fs::path pam = webp.string() + ".pam";
    EXPECT_EQ(std::system(("dwebp -quiet -pam '" + webp.string() + "' -o '" + pam.string() + "'").c_str()), 0);
    const std::vector<std::uint8_t> bytes = ReadBytes(pam);
    std::string header(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 200)));
    const std::size_t end = header.find("ENDHDR\n");
    EXPECT_NE(end, std::string::npos);
    std::istringstream fields(header.substr(0, end));
    int depth = 0;
    for (std::string key; fields >> key;) {
        if (key == "WIDTH") fields >> width;
        if (key == "HEIGHT") fields >> height;
        if (key == "DEPTH") fields >> depth;
    }
    EXPECT_EQ(depth, 4);
    std::vector<Rgba> pixels;
    for (std::size_t p = end + 7; p + 3 < bytes.size(); p += 4)
        pixels.push_back({bytes[p], bytes[p + 1], bytes[p + 2], bytes[p + 3]});
    return pixels;
}

}  // namespace

TEST(Webp, LosslessAndLossyGiveWhatLibwebpDecodesStraightAndPremultiplied) {
    MakeWithPillow(std::string(kPattern) + R"(
im.save('{dir}/lossless.webp', lossless=True, exact=True)
im.save('{dir}/lossy-alpha.webp', quality=70)
im.convert('RGB').save('{dir}/lossy.webp', quality=70)
im.convert('RGB').save('{dir}/lossless-opaque.webp', lossless=True)
)");
    for (const char* name : {"lossless", "lossy-alpha", "lossy", "lossless-opaque"}) {
        SCOPED_TRACE(name);
        const fs::path file = ScratchDir() / (std::string(name) + ".webp");
        int width = 0, height = 0;
        const std::vector<Rgba> want = DecodeWithDwebp(file, width, height);
        const StraightPicture got = DecodeStraight(file, "WebP");
        ASSERT_EQ(got.info.Width, width);
        ASSERT_EQ(got.info.Height, height);
        const bool opaque = std::string(name) == "lossy" || std::string(name) == "lossless-opaque";
        EXPECT_EQ(got.info.Format, opaque ? pf24bit : pf32bit);
        EXPECT_EQ(got.info.HasAlpha, !opaque);
        EXPECT_EQ(CountDifferentPixels(got, want), 0);

        // The default sink: the same colours premultiplied as every reader here.
        const TBitmap premultiplied = Decode(file, "WebP");
        for (int y = 0; y < height && !opaque; ++y) {
            std::vector<std::uint8_t> row(got.bitmap.ScanLine(y), got.bitmap.ScanLine(y) + 4 * width);
            PremultiplyRow(row.data(), row.data(), width);
            ASSERT_TRUE(std::equal(row.begin(), row.end(), premultiplied.ScanLine(y))) << "row " << y;
        }
    }
    // Lossless with exact=True keeps even the colours under alpha 0.
    MakeWithPillow(std::string(kPattern) + "im.save('{dir}/source.png')\n");
    const ReferenceImage source = ReadWithPillow(ScratchDir() / "source.png");
    EXPECT_EQ(CountDifferentPixels(DecodeStraight(ScratchDir() / "lossless.webp", "WebP"), source.pixels), 0);
}

TEST(Webp, AnAnimationGivesItsFirstFrameAsPillowShowsIt) {
    MakeWithPillow(R"(
frames = [Image.new('RGBA', (30, 20), (200, 10, 10, 255)), Image.new('RGBA', (30, 20), (10, 200, 10, 128))]
frames[0].paste((0, 0, 255, 0), (5, 5, 15, 10))
frames[0].save('{dir}/anim.webp', save_all=True, append_images=frames[1:], lossless=True, duration=100)
)");
    const fs::path file = ScratchDir() / "anim.webp";
    const ReferenceImage want = ReadWithPillow(file);
    const StraightPicture got = DecodeStraight(file, "WebP");
    EXPECT_EQ(got.info.Width, 30);
    EXPECT_EQ(CountDifferentPixels(got, want.pixels), 0);
}

TEST(Webp, RowsArriveOnceInOrderAndDamageIsRefused) {
    MakeWithPillow(std::string(kPattern) + "im.save('{dir}/rows.webp', quality=50)\n");
    const std::vector<std::uint8_t> good = ReadBytes(ScratchDir() / "rows.webp");
    TRecordingSink sink;
    DecodeMemory(good.data(), good.size(), Format("WebP"), sink);
    ASSERT_EQ(sink.order.size(), 23u);
    for (int y = 0; y < 23; ++y) EXPECT_EQ(sink.order[std::size_t(y)], y);
    EXPECT_TRUE(sink.ended);

    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Message;
    };
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
    std::vector<std::uint8_t> broken = good;
    for (std::size_t i = 40; i < broken.size(); i += 7) broken[i] ^= 0x5A;
    std::vector<std::uint8_t> notWebp = good;
    notWebp[9] = 'X';
    const TCase cases[] = {{"truncated", truncated, "WebP: "},
                           {"header only", {good.begin(), good.begin() + 12}, "WebP: "},
                           {"broken", broken, "WebP: "},
                           {"not webp", notWebp, "WebP: not a WebP file"}};
    for (const TCase& c : cases) {
        TRecordingSink failing;
        try {
            DecodeMemory(c.Bytes.data(), c.Bytes.size(), Format("WebP"), failing);
            ADD_FAILURE() << c.Name << " was read";
        } catch (const EInvalidImage& e) {
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << c.Name << ": " << e.Message();
        }
        EXPECT_FALSE(failing.ended) << c.Name;
    }
}
