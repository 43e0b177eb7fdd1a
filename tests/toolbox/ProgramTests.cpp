// gloxen-ico as scripts and people use it: its subcommands run as a child
// process on small written fixtures, exit statuses, JSON, and the files fix
// and extract write, read back by Pillow and icotool.

#include "FindingCases.h"
#include "IcoRun.h"
#include "IconCheck.h"
#include "IconFileReader.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace icotest;

// Writes the program's JSON output to a file named ".json" in cwd, overwriting it on each call,
// and pipes it on stdin to the ICOJSON_SCRIPT Python script with `kind` as its argument. It
// expects exit status 0, reporting the output, error text and JSON otherwise, and returns only the
// script's first output line, a compact summary the tests compare as a string.
std::string Json(const fs::path& cwd, const std::string& kind, const std::string& json) {
    const fs::path input = cwd / ".json";
    WriteBytes(input, Bytes(json.begin(), json.end()));
    const TRun run =
        RunShell(cwd, "/usr/bin/python3 " + Quote(ICOJSON_SCRIPT) + " " + kind + " <" + Quote(input.string()));
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err << "\n" << json;
    // With no newline, find gives npos and substr returns the whole output.
    return run.Out.substr(0, run.Out.find('\n'));
}

// One image as another reader gives it: RGBA, top-down.
struct TPicture {
    // Both start at zero, so an IMAGE line that fails to parse leaves a 0x0 picture.
    int Width = 0, Height = 0;
    // One packed 0xRRGGBBAA value per pixel, row after row, so pixel (x, y) is at y * Width + x.
    std::vector<std::uint32_t> Rgba;
};

// icoread.py --all: FILE, IMAGE w h, run-length rows of RRGGBBAA[*N].
std::vector<TPicture> ReadWith(const fs::path& cwd, const std::string& reader, const fs::path& file) {
    // Runs icoread.py with --all for the named reader ("pillow" or "icotool" below) and parses
    // what it prints into one TPicture per image.
    const TRun run =
        RunShell(cwd, "/usr/bin/python3 " + Quote(ICOREAD_SCRIPT) + " --all " + reader + " " + Quote(file.string()));
    EXPECT_EQ(run.Status, 0) << reader << ": " << run.Err;
    std::vector<TPicture> pictures;
    std::istringstream lines(run.Out);
    std::string line;
    // An IMAGE line starts a new picture, FILE lines are skipped, and every other line after the
    // first IMAGE adds pixels to the last picture. A REFUSED line fails the test, but parsing goes
    // on.
    while (std::getline(lines, line)) {
        if (line.rfind("REFUSED ", 0) == 0) ADD_FAILURE() << reader << " refuses " << file << ": " << line;
        if (line.rfind("IMAGE ", 0) == 0) {
            pictures.emplace_back();
            // substr(6) drops the "IMAGE " prefix, leaving "w h".
            std::istringstream(line.substr(6)) >> pictures.back().Width >> pictures.back().Height;
        } else if (line.rfind("FILE ", 0) != 0 && !pictures.empty()) {
            std::istringstream tokens(line);
            std::string token;
            while (tokens >> token) {
                const std::size_t star = token.find('*');
                // The first eight hex digits are the pixel and an optional "*N" repeats it:
                // "FF000080*3" appends three copies of 0xFF000080, while a bare token appends one.
                const std::uint32_t pixel = std::uint32_t(std::stoul(token.substr(0, 8), nullptr, 16));
                pictures.back().Rgba.insert(pictures.back().Rgba.end(),
                                            star == std::string::npos ? 1 : std::stoul(token.substr(star + 1)), pixel);
            }
        }
    }
    return pictures;
}

// The pixels as our reader shows them: transparent pixels compare by their
// opacity alone.
void ExpectSamePixels(const TPicture& got, const TRgbaImage& meant, const std::string& what) {
    // ASSERT returns from this void function, so the loop below never indexes past a size
    // mismatch.
    ASSERT_EQ(got.Width, meant.Width) << what;
    ASSERT_EQ(got.Height, meant.Height) << what;
    // meant.Pixels holds four bytes per pixel, so its size over 4 is the pixel count.
    ASSERT_EQ(got.Rgba.size(), meant.Pixels.size() / 4) << what;
    int wrong = 0;
    for (int y = 0; y < meant.Height; ++y)
        for (int x = 0; x < meant.Width; ++x) {
            // Our reader's bytes are repacked into the other reader's RRGGBBAA layout, with p[2]
            // as red and p[0] as blue. The bytes {0x10, 0x20, 0x30, 0x40} pack to 0x30201040.
            const std::uint8_t* p = meant.Row(y) + 4 * x;
            const std::uint32_t m =
                std::uint32_t(p[2]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 8 | p[3];
            const std::uint32_t g = got.Rgba[std::size_t(y) * std::size_t(meant.Width) + std::size_t(x)];
            // A fully transparent expected pixel matches any pixel whose alpha is 0, whatever
            // colour the other reader reports. All other pixels must match in all four channels.
            const bool same = p[3] == 0 ? (g & 0xFF) == 0 : g == m;
            // wrong is counted only for mismatches, and only the first three per call are
            // reported.
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << what << " (" << x << ", " << y << "): " << std::hex << g << " for " << m;
        }
}

// Adds nothing to ScratchTest; the tests write their fixtures into root_ and run the program
// there.
class Program : public ScratchTest {};

TEST_F(Program, ListShowsEveryImageAndWindowsChoice) {
    using namespace fixture;
    TEntry hot = BitmapEntry({});
    hot.HotX = 4;
    hot.HotY = 9;
    // Image 0 is 48x48, image 1 a default-sized bitmap and image 2 a 256 PNG, so the choices below
    // name all three indices.
    Put("app.ico", File({BitmapEntry({.Width = 48, .Height = 48}), BitmapEntry({}), PngEntry(256)}));
    Put("pointer.cur", File({hot}, true));
    Put("logo.ico", Png(8, 8));

    const TRun text = RunIco(root_, {"list", "app.ico"});
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("app.ico: icon, 3 images"), std::string::npos) << text.Out;
    // Each pair is a standard size and the index of the image Windows would show at it.
    EXPECT_NE(text.Out.find("16:#1 20:#1 24:#1 32:#0 40:#0 48:#0 64:#0 96:#0 256:#2"), std::string::npos) << text.Out;

    const TRun json = RunIco(root_, {"list", "--json", "app.ico", "pointer.cur"});
    EXPECT_EQ(json.Status, 0) << json.Err;
    // Each summary item is file:kind:image count:chosen index per standard size. The cursor's one
    // image is index 0 for all nine sizes.
    EXPECT_EQ(Json(root_, "list", json.Out), "app.ico:icon:3:1,1,1,0,0,0,0,0,2 pointer.cur:cursor:1:0,0,0,0,0,0,0,0,0");
    EXPECT_NE(json.Out.find("\"hotspot\": [4, 9]"), std::string::npos) << json.Out;

    // A picture named .ico is said to be one, and fails the listing.
    const TRun picture = RunIco(root_, {"list", "logo.ico", "app.ico"});
    // Exit 1 comes from logo.ico alone; app.ico is still listed after it.
    EXPECT_EQ(picture.Status, 1);
    EXPECT_NE(picture.Out.find("logo.ico: a PNG picture, not an icon"), std::string::npos) << picture.Out;
    EXPECT_NE(picture.Out.find("app.ico: icon"), std::string::npos) << picture.Out;
}

// The cases map statuses as follows: 0 for clean files or warnings alone; 1 for an error, a
// missing file or a warning under --strict; 2 for an unknown --for target, an unknown option, no
// file, or an unknown subcommand.
TEST_F(Program, CheckExitStatusFollowsTheWorstFinding) {
    using namespace fixture;
    std::vector<TEntry> full;
    // One bitmap per standard size up to 96 plus a 256 PNG, so clean.ico passes even with
    // --strict.
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96}) full.push_back(BitmapEntry({.Width = size, .Height = size}));
    full.push_back(PngEntry(256));
    Put("clean.ico", File(full));
    full.push_back(PngEntry(128));  // a small PNG: a warning
    Put("warning.ico", File(full));
    // A 24-bit bitmap without a mask gives the missing-mask error.
    Put("error.ico", File({BitmapEntry({.Bits = 24, .WithMask = false})}));

    struct TCase {
        std::vector<std::string> Args;
        int Status;
    } cases[] = {
        {{"check", "clean.ico"}, 0},
        {{"check", "--strict", "clean.ico"}, 0},
        {{"check", "warning.ico"}, 0},
        {{"check", "--strict", "warning.ico"}, 1},
        {{"check", "error.ico", "clean.ico"}, 1},
        {{"check", "missing.ico"}, 1},
        {{"check", "--for", "favicon", "clean.ico"}, 0},
        {{"check", "--for", "browser", "clean.ico"}, 2},
        {{"check", "--bogus", "clean.ico"}, 2},
        {{"check"}, 2},
        {{"frobnicate", "clean.ico"}, 2},
    };
    for (const TCase& c : cases) {
        const TRun run = RunIco(root_, c.Args);
        std::string line;
        // Rebuilds the command line for the failure message.
        for (const std::string& a : c.Args) line += a + " ";
        EXPECT_EQ(run.Status, c.Status) << line << "\n" << run.Out << run.Err;
    }

    const TRun json = RunIco(root_, {"check", "--json", "error.ico", "warning.ico"});
    EXPECT_EQ(json.Status, 1);
    // Each finding is code/severity/image index, with None when it concerns no single image. The
    // small PNG is image 9, after the nine images of the clean set.
    EXPECT_EQ(Json(root_, "check", json.Out),
              "error.ico:scaled-size/note/None,missing-mask/error/0 warning.ico:small-png/warning/9");
    const TRun text = RunIco(root_, {"check", "error.ico"});
    // The text form is "file: severity [code] image N: message".
    EXPECT_NE(text.Out.find("error.ico: error [missing-mask] image 0: "), std::string::npos) << text.Out;
}

// fix on every damaged fixture that can be mended: the result passes check
// without an error and keeps every kept image's pixels, as Pillow and
// icotool read them.
TEST_F(Program, FixMendsAndKeepsThePixels) {
    // Each case supplies a damaged file, its finding code and whether fix can mend it.
    for (const fixture::TFindingCase& c : fixture::FindingCases()) {
        SCOPED_TRACE(c.Code);
        const std::string in = std::string(c.Code) + ".ico", out = std::string(c.Code) + "-fixed.ico";
        Put(in, c.Damaged);
        const TRun run = RunIco(root_, {"fix", in, "-o", out});
        // An unmendable file gives exit 1, a reason on stderr and no output file.
        if (!c.Fixable) {
            EXPECT_EQ(run.Status, 1) << run.Out;
            EXPECT_NE(run.Err.find("Cannot fix the file: "), std::string::npos) << run.Err;
            EXPECT_FALSE(fs::exists(root_ / out));
            continue;
        }
        ASSERT_EQ(run.Status, 0) << run.Err;
        const Bytes fixed = ReadBytes(root_ / out);
        const toolbox::TIconFile icon = toolbox::ReadIconFile(fixed);
        const std::vector<toolbox::TFinding> findings = toolbox::CheckIconFile(icon);
        // The result is checked twice for errors: in process through the library, then through the
        // program's own check.
        for (const toolbox::TFinding& f : findings) EXPECT_NE(f.Severity, toolbox::TSeverity::Error) << f.Message;
        const TRun check = RunIco(root_, {"check", out});
        EXPECT_EQ(check.Status, 0) << check.Out;
        // What fix changed beyond the layout is said on stdout.
        if (c.Code == std::string("duplicate-image")) {
            EXPECT_NE(run.Out.find("image 1 (16 x 16, 32 bits) dropped: image 0 has the same size"), std::string::npos)
                << run.Out;
        }
        if (c.Code == std::string("hotspot-outside")) {
            EXPECT_NE(run.Out.find("hot spot (20, 3) moved inside the image, to (15, 3)"), std::string::npos)
                << run.Out;
            EXPECT_EQ(icon.Kind, toolbox::TFileKind::Cursor);
            // In a cursor entry, Planes and BitCount hold the hot spot's x and y, so these confirm
            // the move to (15, 3).
            EXPECT_EQ(icon.Entries[0].Planes, 15);
            EXPECT_EQ(icon.Entries[0].BitCount, 3);
        }

        // The pixels of the original as our reader shows them, by size.
        std::map<std::pair<int, int>, TRgbaImage> meant;
        // Expected pixels are keyed by size: the first image of a size is kept unless a later one
        // has 32 bits, so each size yields one expectation.
        const toolbox::TIconFile original = toolbox::ReadIconFile(c.Damaged);
        if (original.IsIconOrCursor()) {
            for (const toolbox::TImageData& d : original.Images)
                if (!meant.count({d.Width, d.Height}) || d.BitCount == 32) meant[{d.Width, d.Height}] = d.Pixels;
        } else {
            // A damaged case that is a plain picture is decoded whole and gives one expected
            // image.
            const TRgbaImage picture = toolbox::DecodePicture(c.Damaged, original.Kind);
            meant[{picture.Width, picture.Height}] = picture;
        }
        // The fixed file must hold exactly one image per distinct size of the original.
        ASSERT_EQ(icon.Images.size(), meant.size());
        if (icon.Kind == toolbox::TFileKind::Cursor) continue;  // Pillow and icotool read icons here
        for (const char* reader : {"pillow", "icotool"}) {
            const std::vector<TPicture> pictures = ReadWith(root_, reader, root_ / out);
            EXPECT_EQ(pictures.size(), meant.size()) << reader;
            for (const TPicture& p : pictures) {
                // Every size a reader reports must be one of the original's sizes.
                ASSERT_TRUE(meant.count({p.Width, p.Height})) << reader << " reads " << p.Width << "x" << p.Height;
                ExpectSamePixels(p, meant.at({p.Width, p.Height}), reader);
            }
        }
    }
}

TEST_F(Program, FixWritesInPlaceOnlyWhenAskedAndWholly) {
    using namespace fixture;
    const Bytes sloppy = File({BitmapEntry({.Bits = 24, .WithMask = false})});
    Put("app.ico", sloppy);
    // Neither -o nor --in-place, or both: a wrong command line.
    EXPECT_EQ(RunIco(root_, {"fix", "app.ico"}).Status, 2);
    EXPECT_EQ(RunIco(root_, {"fix", "app.ico", "-o", "x.ico", "--in-place"}).Status, 2);
    EXPECT_EQ(RunIco(root_, {"fix", "app.ico", "--png", "300"}).Status, 2);
    EXPECT_EQ(RunIco(root_, {"fix", "app.ico", "-o", "./app.ico"}).Status, 2);
    // None of the refused command lines changed the input.
    EXPECT_EQ(ReadBytes(root_ / "app.ico"), sloppy);

    // --png all stores every image as PNG, which the check on Png below confirms.
    const TRun run = RunIco(root_, {"fix", "--in-place", "--png", "all", "app.ico"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const toolbox::TIconFile fixed = toolbox::ReadIconFile(ReadBytes(root_ / "app.ico"));
    ASSERT_EQ(fixed.Images.size(), 1u);
    EXPECT_TRUE(fixed.Images[0].Png);
    // The first and only entry in root_ is app.ico, so the in-place write left no temporary file
    // behind.
    EXPECT_EQ(fs::directory_iterator(root_)->path().filename(), "app.ico");  // no temporary file left

    // A file that cannot be mended stays as it was.
    const Bytes broken = Cut(File({BitmapEntry({}), BitmapEntry({.Width = 32, .Height = 32})}), 6 + 32 + 1128 + 100);
    Put("broken.ico", broken);
    const TRun refused = RunIco(root_, {"fix", "--in-place", "broken.ico"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("broken.ico: Cannot fix the file: image 1 cannot be read"), std::string::npos)
        << refused.Err;
    // A refused in-place fix leaves the file byte for byte as it was.
    EXPECT_EQ(ReadBytes(root_ / "broken.ico"), broken);
}

TEST_F(Program, ExtractWritesEachImageAsPng) {
    using namespace fixture;
    // Image 0 is a 4-bit Keyed bitmap; images 1 and 2 share the same size and depth.
    Put("app.ico", File({BitmapEntry({.Bits = 4, .Paint = Keyed}), BitmapEntry({.Width = 32, .Height = 32}),
                         BitmapEntry({.Width = 32, .Height = 32})}));
    fs::create_directory(root_ / "out");
    const TRun all = RunIco(root_, {"extract", "app.ico", "-o", "out"});
    ASSERT_EQ(all.Status, 0) << all.Err;
    // Names follow base-WxH-bits, with the image index appended when two images share size and
    // depth. One path is printed per line, in index order.
    EXPECT_EQ(all.Out, "out/app-16x16-4.png\nout/app-32x32-32-1.png\nout/app-32x32-32-2.png\n");
    const toolbox::TIconFile icon = toolbox::ReadIconFile(ReadBytes(root_ / "app.ico"));
    const Bytes png = ReadBytes(root_ / "out/app-16x16-4.png");
    const TRgbaImage extracted = toolbox::DecodePicture(png, toolbox::TFileKind::Png);
    TPicture asRead{extracted.Width, extracted.Height, {}};
    for (int y = 0; y < extracted.Height; ++y)
        for (int x = 0; x < extracted.Width; ++x) {
            const std::uint8_t* p = extracted.Row(y) + 4 * x;
            // Repacked into ReadWith's RRGGBBAA form so that ExpectSamePixels can compare the
            // extracted PNG with the icon's own pixels.
            asRead.Rgba.push_back(std::uint32_t(p[2]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 8 |
                                  p[3]);
        }
    ExpectSamePixels(asRead, icon.Images[0].Pixels, "extracted 16x16");

    const TRun one = RunIco(root_, {"extract", "app.ico", "--index", "1"});
    // Without -o, files land in the current directory and are printed with a "./" prefix.
    EXPECT_EQ(one.Out, "./app-32x32-32-1.png\n") << one.Err;
    const TRun sized = RunIco(root_, {"extract", "app.ico", "--size", "16"});
    EXPECT_EQ(sized.Out, "./app-16x16-4.png\n") << sized.Err;
    // No image of the requested size gives exit 1, while index 3 of three images is a command-line
    // error giving exit 2.
    EXPECT_EQ(RunIco(root_, {"extract", "app.ico", "--size", "20"}).Status, 1);
    EXPECT_EQ(RunIco(root_, {"extract", "app.ico", "--index", "3"}).Status, 2);
}

// sheet writes a PNG where the build has Qt, and says it cannot elsewhere.
TEST_F(Program, SheetIsDrawnOrSaidUnavailable) {
    Put("app.ico", fixture::File({fixture::BitmapEntry({})}));
    const TRun run = RunIco(root_, {"sheet", "app.ico", "-o", "sheet.png"});
#ifdef GLOXEN_ICO_HAS_SHEET
    // With the drawing library, the sheet is written silently and reads back as a PNG.
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const toolbox::TIconFile sheet = toolbox::ReadIconFile(ReadBytes(root_ / "sheet.png"));
    EXPECT_EQ(sheet.Kind, toolbox::TFileKind::Png);
#else
    // Without it, the program gives exit 1 and a message and writes no file.
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("sheet: this build has no drawing library"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(root_ / "sheet.png"));
#endif
    EXPECT_EQ(RunIco(root_, {"sheet", "app.ico"}).Status, 2);  // -o is required
}

}  // namespace
