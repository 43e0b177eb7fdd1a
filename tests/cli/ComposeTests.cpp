// gloxen-convert composing icons: several pictures in one icon (--combine),
// several depths as palette images, cursors with hot spots, presets and
// pictures whose names lie about their format. Icons are read back with the
// tests' own reader; the independent readers are run in ReaderTests.cpp.

#include "CliTestSupport.h"
#include "PngFixtureWriter.h"
#include "../common/IconReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using namespace clitest;
using namespace iconread;

namespace {

// A picture of `side` pixels whose every pixel tells which picture it is
// (`tag`) and where it lies, with a few levels of opacity and a hole.
Bytes Tagged(int side, std::uint8_t tag) {
    // Red is the tag, while green and blue encode x and y through the uint8 cast, so 7 * 40 + 1 =
    // 281 wraps to 25; any output pixel tells which picture and which pixel it came from.
    return PngRgba(side, side, [=](int x, int y) -> std::array<std::uint8_t, 4> {
        // Opacity is 0 wherever x + y is a multiple of 5, else 255, 215, 175 or 135 by (3x + y)
        // mod 4; for x = 1, y = 2 that is 5 mod 4 = 1, giving 215.
        const std::uint8_t alpha = (x + y) % 5 == 0 ? 0 : std::uint8_t(255 - 40 * ((x * 3 + y) % 4));
        return {tag, std::uint8_t(7 * x + 1), std::uint8_t(11 * y + 2), alpha};
    });
}

// ReadIcon takes the file's bytes and the resource type to expect: icons use the default 1, the
// cursor tests pass 2.
std::vector<TImage> Icon(const fs::path& file, unsigned type = 1) { return ReadIcon(ReadFile(file), type); }

// The image bytes of an icon file holding exactly one image.
Bytes OnlyImage(const fs::path& file) {
    const std::vector<TImage> images = Icon(file);
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(images.size(), 1u);
    // With no image the caller gets empty bytes, so its comparison fails instead of touching an
    // empty vector.
    return images.empty() ? Bytes{} : images.front().Data;
}

using Compose = ScratchTest;

}  // namespace

TEST_F(Compose, CombinedPicturesGiveTheirOwnSizesInOrderWithTheirPixels) {
    // The sides are not in size order: the icon must keep the command line's order rather than
    // sort its images by size.
    const int sides[] = {32, 16, 48};
    std::vector<std::string> args{"--combine", "--depth", "32", "--alpha", "keep", "-v", "-o", "c.ico"};
    for (const int side : sides) {
        // The tag is the side itself, so the red channel of each image names its source picture.
        Put("p" + std::to_string(side) + ".png", Tagged(side, std::uint8_t(side)));
        args.push_back("p" + std::to_string(side) + ".png");
    }
    const TRun run = RunConvert(Root(), args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // With -v the program reports, in order, which picture gave each image.
    EXPECT_NE(run.Out.find("32 x 32 from p32.png, 16 x 16 from p16.png, 48 x 48 from p48.png"), std::string::npos)
        << run.Out;
    const std::vector<TImage> images = Icon(Path("c.ico"));
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const int side = sides[i];
        ASSERT_EQ(images[i].Width, side);
        // Unscaled: each pixel is the picture's own, opacity and all.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const TPixel& p = images[i].At(x, y);
                const std::uint8_t alpha = (x + y) % 5 == 0 ? 0 : std::uint8_t(255 - 40 * ((x * 3 + y) % 4));
                // The hole pixels must be masked and no others; the colours of masked pixels are
                // not compared.
                ASSERT_EQ(p.Masked, alpha == 0) << side << " at " << x << "," << y;
                if (alpha == 0) continue;
                const std::array<int, 4> got{p.R, p.G, p.B, p.A},
                    want{side, (7 * x + 1) & 0xFF, (11 * y + 2) & 0xFF, alpha};
                ASSERT_EQ(got, want) << side << " at " << x << "," << y;
            }
    }
}

TEST_F(Compose, EachSizeOfAListComesFromThePictureThatSuitsIt) {
    Put("small.png", Tagged(16, 1));
    Put("mid.png", Tagged(40, 2));
    Put("big.png", Tagged(64, 3));
    // The pictures are listed largest first, so the choice of picture per size cannot come from
    // their order on the command line.
    const TRun run = RunConvert(Root(), {"--combine", "--size", "16,24,40,48,96", "--depth", "32", "--filter", "box",
                                         "-v", "-o", "c.ico", "big.png", "small.png", "mid.png"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Exact sizes unscaled; otherwise the smallest larger picture; beyond
    // every picture, the largest.
    const std::pair<int, const char*> expected[] = {
        {16, "small.png"}, {24, "mid.png"}, {40, "mid.png"}, {48, "big.png"}, {96, "big.png"}};
    // Traced: 24 has no exact picture and takes 40, the smallest larger one; 48 takes 64; 96 lies
    // beyond every picture and takes 64, enlarged.
    const std::vector<TImage> images = Icon(Path("c.ico"));
    ASSERT_EQ(images.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto [side, picture] = expected[i];
        SCOPED_TRACE(picture);
        // Each size must appear in the -v report with the picture it came from.
        EXPECT_NE(run.Out.find(std::to_string(side) + " x " + std::to_string(side) + " from " + picture),
                  std::string::npos)
            << run.Out;
        // The same image as converting that picture alone at that size.
        ASSERT_EQ(RunConvert(Root(), {"--size", std::to_string(side), "--depth", "32", "--filter", "box", "-o",
                                      "one.ico", picture})
                      .Status,
                  0);
        // one.ico is overwritten on each pass, so each image is compared with a single conversion
        // of its own picture at the same size, filter and depth.
        EXPECT_EQ(images[i].Data, OnlyImage(Path("one.ico"))) << side;
    }
}

TEST_F(Compose, CombiningMistakesAreRefusedAndWriteNothing) {
    Put("a.png", Tagged(16, 1));
    Put("b.png", Tagged(16, 2));
    Put("c.png", Tagged(32, 3));
    // Text under a .png name, so that it is refused while reading the pictures, not while parsing
    // the options.
    Put("text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        const char* Message;
    };
    // Status 1 marks failures found in the pictures themselves, status 2 a wrong command line: two
    // 16-pixel pictures would give one size twice, and ./a.png names the same file as a.png.
    const TCase cases[] = {
        {{"a.png", "b.png"}, 1, "a.png and b.png are both 16 x 16 pixels"},
        {{"--size", "16,64", "--no-enlarge", "a.png", "c.png"}, 1, "No picture is at least 64 x 64"},
        {{"--size", "original,16", "a.png", "c.png"}, 2, "combined pictures each give their own size"},
        {{"a.png", "./a.png"}, 2, "is given twice"},
        {{"a.png", "text.png"}, 1, "text.png"},
        {{"a.png", "missing.png"}, 1, "missing.png"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{"--combine", "-o", "out.ico"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        // The listing is taken afresh for each case, so a refused run that left a partial out.ico
        // or any other file shows as a change.
        const auto before = Listing(Root());
        const TRun run = RunConvert(Root(), args);
        EXPECT_EQ(run.Status, c.Status) << c.Message;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_EQ(Listing(Root()), before) << c.Message;
    }
    // The combined icon may not replace one of its pictures.
    EXPECT_EQ(RunConvert(Root(), {"--combine", "-o", "c.png", "a.png", "c.png"}).Status, 2);
    // Without -o, the icon takes the first picture's name.
    ASSERT_EQ(RunConvert(Root(), {"--combine", "c.png", "a.png"}).Status, 0);
    // c.png is 32 and a.png 16 pixels, so the icon named after c.png holds two images.
    EXPECT_EQ(Icon(Path("c.ico")).size(), 2u);
    // --no-enlarge holds for a single picture too.
    EXPECT_EQ(RunConvert(Root(), {"--size", "32", "--no-enlarge", "-o", "x.ico", "a.png"}).Status, 1);
    // c.png is 32 pixels, so a 16-pixel image only shrinks it and is allowed, where 32 from the
    // 16-pixel a.png was refused.
    EXPECT_EQ(RunConvert(Root(), {"--size", "16", "--no-enlarge", "-o", "x.ico", "c.png"}).Status, 0);
}

TEST_F(Compose, EachDepthOfAListIsARealImageOfThatDepthWithTheSingleDepthColours) {
    // Many colours, a black corner (keyed by default) and a smooth ramp, so
    // that every reduction has work to do.
    Put("p.bmp", Bmp24(37, 29, [](int x, int y) {
            // The single black pixel at the top left exercises the default keying of black at
            // every depth.
            if (x == 0 && y == 0) return clBlack;
            // The ramps stay within a byte: at the far corner 7 * 36 = 252, 9 * 28 = 252 and 255 -
            // 3 * 64 = 63, so no channel wraps.
            return RGBColor(std::uint8_t(7 * x), std::uint8_t(9 * y), std::uint8_t(255 - 3 * (x + y)));
        }));
    const char* const depths[] = {"32", "24", "8", "4", "1"};
    const int bitCounts[] = {32, 24, 8, 4, 1};
    // ColorCount is the directory entry's palette size: 16 and 2 at 4 and 1 bit, 0 with no palette
    // and also at 8 bits, since that byte field stores 256 as 0.
    const int colorCounts[] = {0, 0, 0, 16, 2};
    // Two sizes by five depths give ten images, ordered by size and then by the depth list, hence
    // the index s * 5 + d below.
    ASSERT_EQ(RunConvert(Root(), {"--size", "16,48", "--depth", "32,24,8,4,1", "-o", "all.ico", "p.bmp"}).Status, 0);
    const std::vector<TImage> images = Icon(Path("all.ico"));
    ASSERT_EQ(images.size(), 10u);
    for (std::size_t s = 0; s < 2; ++s) {
        const std::string side = s == 0 ? "16" : "48";
        for (std::size_t d = 0; d < 5; ++d) {
            SCOPED_TRACE(side + " at " + depths[d]);
            const TImage& image = images[s * 5 + d];
            EXPECT_EQ(image.Width, std::stoi(side));
            EXPECT_EQ(image.BitCount, bitCounts[d]);
            EXPECT_EQ(image.ColorCount, colorCounts[d]);
            // one.ico is rewritten for each size and depth, converting the same picture with that
            // depth alone.
            ASSERT_EQ(RunConvert(Root(), {"--size", side, "--depth", depths[d], "-o", "one.ico", "p.bmp"}).Status, 0);
            const std::vector<TImage> single = Icon(Path("one.ico"));
            ASSERT_EQ(single.size(), 1u);
            if (bitCounts[d] >= 24) {
                // At 24 and 32 bits the list's image must equal the single-depth image byte for
                // byte.
                EXPECT_EQ(image.Data, single.front().Data);
                continue;
            }
            // The single-depth icon stores the reduced colours at 24 bits.
            ASSERT_EQ(image.Pixels.size(), single.front().Pixels.size());
            for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
                const TPixel &a = image.Pixels[i], &b = single.front().Pixels[i];
                // Only colour and mask are compared, since the two images store them at different
                // depths.
                ASSERT_EQ(std::tie(a.R, a.G, a.B, a.Masked), std::tie(b.R, b.G, b.B, b.Masked)) << i;
            }
        }
    }
}

TEST_F(Compose, DepthListsWithoutTheirThirtyTwoBitsDropPngAndOpacity) {
    Put("a.png", Tagged(32, 9));
    // PNG and kept opacity go to the 32-bit images only.
    ASSERT_EQ(RunConvert(Root(),
                         {"--size", "32", "--depth", "8,32", "--png", "32", "--alpha", "keep", "-o", "a.ico", "a.png"})
                  .Status,
              0);
    const std::vector<TImage> images = Icon(Path("a.ico"));
    ASSERT_EQ(images.size(), 2u);
    // Images follow the depth list, so the 8-bit image comes first and gets neither PNG nor kept
    // opacity.
    EXPECT_FALSE(images[0].Png);
    EXPECT_EQ(images[0].BitCount, 8);
    EXPECT_TRUE(images[1].Png);
    // 24 and 16 would give two images stored alike, 8,4,8 names a depth twice, and the empty entry
    // of 8,,4 is no depth; each is a command-line error, status 2.
    const struct {
        const char* Depth;
        const char* Message;
    } wrong[] = {{"24,16", "15, 16 and 24 bits are all stored as 24-bit images"},
                 {"8,4,8", "8 is given twice"},
                 {"8,,4", "give one of"}};
    for (const auto& w : wrong) {
        const TRun run = RunConvert(Root(), {"--depth", w.Depth, "-o", "b.ico", "a.png"});
        EXPECT_EQ(run.Status, 2) << w.Depth;
        EXPECT_NE(run.Err.find(w.Message), std::string::npos) << run.Err;
    }
    // Unlike a preset's opacity, which a later depth list drops, an explicit --alpha keep with no
    // 32-bit depth is refused.
    EXPECT_EQ(RunConvert(Root(), {"--depth", "8,4", "--alpha", "keep", "a.png"}).Status, 2);
}

TEST_F(Compose, CursorsCarryTheirTypeAndAHotSpotScaledIntoEachImage) {
    Put("arrow.png", Tagged(24, 5));
    const TRun run =
        RunConvert(Root(), {"--cursor", "--hotspot", "5,23", "--size", "16,24,48", "--depth", "32", "-v", "arrow.png"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Without -o the cursor takes the picture's name with .cur; type 2 tells ReadIcon to expect a
    // cursor.
    const std::vector<TImage> images = Icon(Path("arrow.cur"), 2);
    ASSERT_EQ(images.size(), 3u);
    // The image pixel under the picture pixel's centre: 5.5 and 23.5 of 24.
    const std::array<int, 3> xs{3, 5, 11}, ys{15, 23, 47};
    // The hot spot scales from the centre of picture pixel 5,23 and is floored: in 16 pixels 5.5 *
    // 16 / 24 = 3.67 gives 3 and 23.5 * 16 / 24 = 15.67 gives 15; in 48 pixels 11 and 47.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].HotspotX, xs[i]) << images[i].Width;
        EXPECT_EQ(images[i].HotspotY, ys[i]) << images[i].Width;
        EXPECT_EQ(images[i].BitCount, 32);
    }
    EXPECT_NE(run.Out.find("16 x 16 hot spot 3,15"), std::string::npos) << run.Out;

    // The cursor's images are the icon's images.
    ASSERT_EQ(RunConvert(Root(), {"--size", "16,24,48", "--depth", "32", "arrow.png"}).Status, 0);
    const std::vector<TImage> icon = Icon(Path("arrow.ico"));
    ASSERT_EQ(icon.size(), 3u);
    // Only the hot spots set the cursor apart: each of its images is byte for byte the icon's.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(icon[i].Data, images[i].Data);

    // Without --hotspot the hot spot is the top-left pixel; a padded picture
    // carries it to where the picture lies.
    Put("wide.png", PngRgba(40, 20, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; }));
    // The 40 x 20 picture is centred in 40 x 40 with (40 - 20) / 2 = 10 rows above it, so its
    // top-left pixel, and with it the hot spot, sits at 0,10.
    ASSERT_EQ(RunConvert(Root(), {"--cursor", "--size", "40", "--fit", "pad", "wide.png"}).Status, 0);
    const std::vector<TImage> padded = Icon(Path("wide.cur"), 2);
    ASSERT_EQ(padded.size(), 1u);
    EXPECT_EQ(std::make_pair(padded[0].HotspotX, padded[0].HotspotY), std::make_pair(0, 10));

    // Pillow and icotool read the cursor back, with its hot spots.
    const std::string list = Path("list.txt").string();
    // The shell's exit status checks that icotool ran; index 1 is the 16-pixel image, with the hot
    // spot 3,15 traced above.
    ASSERT_EQ(std::system(("icotool -l '" + Path("arrow.cur").string() + "' > '" + list + "'").c_str()), 0);
    const Bytes listing = ReadFile(list);
    const std::string listed(listing.begin(), listing.end());
    EXPECT_NE(listed.find("--cursor --index=1 --width=16 --height=16 --bit-depth=32 --palette-size=0 --hotspot-x=3 "
                          "--hotspot-y=15"),
              std::string::npos)
        << listed;
    // The script exits nonzero if Pillow does not report CUR or the loaded image is not 48 x 48.
    const std::string pillow =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "assert im.format == 'CUR', im.format; im.load(); assert im.size == (48, 48), im.size\" '" +
        Path("arrow.cur").string() + "'";
    EXPECT_EQ(std::system(pillow.c_str()), 0);

    // A hot spot needs --cursor and two non-negative numbers; 24,0 parses but lies outside pixels
    // 0 to 23, so it is refused only once the picture is read, with status 1.
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Message;
    } wrong[] = {{{"--hotspot", "1,1", "arrow.png"}, 2, "give --cursor"},
                 {{"--cursor", "--hotspot", "1", "arrow.png"}, 2, "give X,Y"},
                 {{"--cursor", "--hotspot", "-1,2", "arrow.png"}, 2, "give X,Y"},
                 {{"--cursor", "--hotspot", "24,0", "-o", "x.cur", "arrow.png"}, 1, "outside the picture of 24 x 24"}};
    for (const auto& w : wrong) {
        const TRun bad = RunConvert(Root(), w.Args);
        EXPECT_EQ(bad.Status, w.Status) << w.Message;
        EXPECT_NE(bad.Err.find(w.Message), std::string::npos) << bad.Err;
    }
    // The refused out-of-range run must not have written its named output.
    EXPECT_FALSE(fs::exists(Path("x.cur")));
}

TEST_F(Compose, PresetsGiveTheirSizesDepthsAndPngAndLaterOptionsOverride) {
    Put("logo.png", Tagged(64, 4));
    struct TImageKind {
        int Side;
        int Bits;
        bool Png;
        bool operator==(const TImageKind&) const = default;
    };
    // Reduces an icon to side, depth and PNG flag per image, in file order.
    const auto kinds = [&](const std::string& file) {
        std::vector<TImageKind> out;
        for (const TImage& image : Icon(Path(file))) out.push_back({image.Width, image.BitCount, image.Png});
        return out;
    };
    // Appends the output and picture to each option list, so every call overwrites p.ico and
    // returns its image kinds.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-o", "p.ico", "logo.png"});
        const TRun result = RunConvert(Root(), args);
        EXPECT_EQ(result.Status, 0) << result.Err;
        return kinds("p.ico");
    };
    std::vector<TImageKind> windows;
    for (const int side : {16, 20, 24, 32, 40, 48, 64, 96}) windows.push_back({side, 32, false});
    // Only the 256-pixel image of the windows preset is stored as PNG.
    windows.push_back({256, 32, true});
    EXPECT_EQ(run({"--preset", "windows"}), windows);
    EXPECT_EQ(run({"--preset", "favicon"}),
              (std::vector<TImageKind>{{16, 32, false}, {32, 32, false}, {48, 32, false}}));
    std::vector<TImageKind> legacy;
    for (const int side : {16, 32, 48})
        for (const int bits : {32, 8, 4}) legacy.push_back({side, bits, false});
    EXPECT_EQ(run({"--preset", "legacy"}), legacy);

    // The windows preset is the options it stands for, byte for byte.
    run({"--preset", "windows"});
    const Bytes preset = ReadFile(Path("p.ico"));
    // Matching bytes also pin the preset's filter and fit, which the image kinds above cannot
    // show.
    run({"--size", "16,20,24,32,40,48,64,96,256", "--depth", "32", "--alpha", "keep", "--png", "256", "--filter",
         "lanczos", "--fit", "pad"});
    EXPECT_EQ(ReadFile(Path("p.ico")), preset);

    // Later options win; earlier ones give way to the preset. A later size
    // list without 256 drops the preset's PNG, a later depth without 32 its
    // opacity.
    EXPECT_EQ(run({"--preset", "windows", "--size", "16,32"}),
              (std::vector<TImageKind>{{16, 32, false}, {32, 32, false}}));
    // An option before the preset gives way: favicon's sizes replace 16,32.
    EXPECT_EQ(run({"--size", "16,32", "--preset", "favicon"}),
              (std::vector<TImageKind>{{16, 32, false}, {32, 32, false}, {48, 32, false}}));
    EXPECT_EQ(run({"--preset", "favicon", "--depth", "24"}),
              (std::vector<TImageKind>{{16, 24, false}, {32, 24, false}, {48, 24, false}}));
    // A single depth of 8 is stored as 24-bit images holding the reduced colours, hence 24 here.
    EXPECT_EQ(run({"--preset", "legacy", "--depth", "8"}),
              (std::vector<TImageKind>{{16, 24, false}, {32, 24, false}, {48, 24, false}}));
    // --png all after the preset turns PNG on for the lone 16-pixel image, which the preset's 256
    // alone would not.
    EXPECT_EQ(run({"--preset", "windows", "--png", "all", "--size", "16"}), (std::vector<TImageKind>{{16, 32, true}}));

    const TRun help = RunConvert(Root(), {"--help"});
    EXPECT_EQ(help.Status, 0);
    // The help must list each preset with the options it stands for.
    for (const char* line : {"windows: --size 16,20,24,32,40,48,64,96,256 --depth 32 --alpha keep --png 256",
                             "favicon: --size 16,32,48", "legacy: --size 16,32,48 --depth 32,8,4"})
        EXPECT_NE(help.Out.find(line), std::string::npos) << line << "\n" << help.Out;
    // An unknown preset is a command-line error that names the three known ones.
    const TRun unknown = RunConvert(Root(), {"--preset", "mac", "logo.png"});
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_NE(unknown.Err.find("give windows, favicon or legacy"), std::string::npos) << unknown.Err;
}

// A JPEG of 4 megapixels scaled smoothly is read smaller than it is stored
// (shrink-on-load); the hot spot stays a pixel of the stored picture.
TEST_F(Compose, ACursorsHotSpotCountsTheStoredPixelsOfAPictureReadSmaller) {
    const std::string jpeg = Path("big.jpg").string();
    // Pillow writes a 2000 x 2000 JPEG of one colour, a picture large enough to be read smaller
    // than stored.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (2000, 2000), (20, 90, 200))"
                           ".save('" +
                           jpeg + "', quality=90)\"")
                              .c_str()),
              0);
    // The first pass adds only --verbose, so its reading is the program's own choice; the second
    // forces --full-decode; both must give the same hot spot.
    for (const char* road : {"--verbose", "--full-decode"}) {
        const TRun run = RunConvert(Root(), {"--cursor", "--hotspot", "1999,1000", "--size", "32", "--depth", "32",
                                             "--filter", "lanczos", road, "-o", "big.cur", "big.jpg"});
        ASSERT_EQ(run.Status, 0) << road << "\n" << run.Err;
        const std::vector<TImage> images = Icon(Path("big.cur"), 2);
        // 1999.5 * 32 / 2000 = 31.99 floors to 31 and 1000.5 * 32 / 2000 = 16.008 to 16, both
        // counted in the 2000 pixels as stored.
        ASSERT_EQ(images.size(), 1u);
        // 1999.5 and 1000.5 of 2000, in 32 pixels.
        EXPECT_EQ(std::make_pair(images[0].HotspotX, images[0].HotspotY), std::make_pair(31, 16)) << road;
    }
}

TEST_F(Compose, PicturesAreReadAsWhatTheyAreWhenTheirNamesLie) {
    Put("real.png", Tagged(20, 6));
    // A JPEG made by a library we did not write.
    const std::string jpeg = Path("real.jpg").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (21, 13), (200, 30, 90))"
                           ".save('" +
                           jpeg + "', quality=90)\"")
                              .c_str()),
              0);
    // The copies give favicon.ico the bytes of a PNG and photo.png those of a JPEG.
    fs::copy_file(Path("real.png"), Path("favicon.ico"));
    fs::copy_file(Path("real.jpg"), Path("photo.png"));
    Put("notes.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'});
    const struct {
        const char* Liar;
        const char* Truth;
        const char* Said;
    } cases[] = {{"favicon.ico", "real.png", "read as PNG, not as the ICO its name says"},
                 {"photo.png", "real.jpg", "read as JPEG, not as the PNG its name says"}};
    for (const auto& c : cases) {
        // Both runs use the same options and fixed output names, so their files can be compared
        // byte for byte.
        const TRun run = RunConvert(Root(), {"--size", "16,32", "-v", "-o", "liar.out", c.Liar});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find(c.Said), std::string::npos) << run.Out;
        ASSERT_EQ(RunConvert(Root(), {"--size", "16,32", "-o", "truth.out", c.Truth}).Status, 0);
        // A misnamed picture must convert exactly as its correctly named copy does.
        EXPECT_EQ(ReadFile(Path("liar.out")), ReadFile(Path("truth.out"))) << c.Liar;
    }
    // An honest name says nothing more.
    EXPECT_EQ(RunConvert(Root(), {"-v", "-o", "x.ico", "real.png"}).Out.find("read as"), std::string::npos);
    // Content no decoder knows is refused as before, by its name's decoder.
    const TRun text = RunConvert(Root(), {"-o", "n.ico", "notes.png"});
    EXPECT_EQ(text.Status, 1);
    EXPECT_NE(text.Err.find("notes.png: PNG"), std::string::npos) << text.Err;
    EXPECT_FALSE(fs::exists(Path("n.ico")));
}
