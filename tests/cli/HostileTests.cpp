// gloxen-convert against a hostile user: names that reach one file through
// links, a reader of the output that goes away, pictures whose icons need
// more memory than there is, names that are not regular files, and names
// that carry terminal escape sequences.

#include "CliTestSupport.h"
#include "PictureConverter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

using namespace clitest;

namespace {

Bytes Picture(int width, int height, int seed = 0) {
    return Bmp24(width, height, [seed](int x, int y) {
        return RGBColor(std::uint8_t(31 * x + seed), std::uint8_t(17 * y + 3 * seed), std::uint8_t(x * y + 90));
    });
}

using Hostile = ScratchTest;

// Two names of one file, each case set up in the scratch folder before the
// run: the run must be refused as a wrong command line and change nothing.
struct LinkCase {
    const char* name;
    std::vector<std::string> links;  // "link=target" made with symlink, "link:target" with link
    std::vector<std::string> args;   // "$ROOT" stands for the scratch folder
    const char* message;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkedNames : public ScratchTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedNames, AreOneFileAndRefused) {
    const LinkCase& c = GetParam();
    Put("a.png", Picture(6, 6, 1));  // a BMP by its bytes: the name alone matters here
    Put("a.jpg", Picture(6, 6, 2));
    Put("z.bmp", Picture(48, 48, 3));
    // A three-image icon as a picture.
    ASSERT_EQ(RunConvert(Root(), {"--size", "16,32,48", "-o", "z.ico", "z.bmp"}).Status, 0);
    for (const std::string& link : c.links) {
        const std::size_t at = link.find_first_of("=:");
        const fs::path from = Path(link.substr(0, at));
        fs::create_directories(from.parent_path());
        if (link[at] == '=')
            fs::create_symlink(link.substr(at + 1), from);
        else
            fs::create_hard_link(Path(link.substr(at + 1)), from);
    }
    // Every name with its size, links as links (some of them lead nowhere).
    const auto listing = [&] {
        std::map<std::string, std::intmax_t> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Root()))
            entries[fs::relative(entry.path(), Root()).string()] = entry.is_symlink() ? -2
                                                                   : entry.is_directory()
                                                                       ? -1
                                                                       : std::intmax_t(entry.file_size());
        return entries;
    };
    const auto before = listing();
    const Bytes icon = ReadFile(Path("z.ico"));

    std::vector<std::string> args;
    for (std::string arg : c.args) {
        if (const std::size_t at = arg.find("$ROOT"); at != std::string::npos) arg.replace(at, 5, Root().string());
        args.push_back(arg);
    }
    const TRun run = RunConvert(Root(), args);
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(ReadFile(Path("z.ico")), icon);
}

INSTANTIATE_TEST_SUITE_P(Cli, LinkedNames,
                         ::testing::Values(LinkCase{"two_icons_through_a_folder_link",
                                                    {"self=."},
                                                    {"-v", "a.png", "self/a.jpg"},
                                                    "a.png and self/a.jpg would both be written to self/a.ico"},
                                           LinkCase{"two_icons_through_a_link_to_the_icon",
                                                    {"b.ico=a.ico", "b.jpg:a.jpg"},
                                                    {"a.png", "b.jpg"},
                                                    "a.png and b.jpg would both be written to b.ico"},
                                           LinkCase{"own_icon_through_a_folder_link",
                                                    {"self=."},
                                                    {"z.ico", "-o", "$ROOT/self/z.ico", "--size", "16"},
                                                    "z.ico: its icon would replace the picture itself"},
                                           LinkCase{"own_icon_through_a_file_link",
                                                    {"y.ico=z.ico"},
                                                    {"z.ico", "-o", "y.ico", "--size", "16"},
                                                    "z.ico: its icon would replace the picture itself"},
                                           LinkCase{"own_icon_through_a_hard_link",
                                                    {"h.ico:z.ico"},
                                                    {"z.ico", "-o", "h.ico", "--size", "16"},
                                                    "z.ico: its icon would replace the picture itself"},
                                           LinkCase{"own_icon_through_a_link_to_a_folder_of_it",
                                                    {"out=."},
                                                    {"-o", "out/", "z.ico"},
                                                    "z.ico: its icon would replace the picture itself"},
                                           LinkCase{"icon_over_another_picture_of_the_list",
                                                    {"out/c.ico=../z.ico"},
                                                    {"-o", "out/", "c.png", "z.ico"},
                                                    "c.png: its icon out/c.ico would replace the picture z.ico"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs gloxen-convert in `cwd` with its stdout on a pipe whose reader has
// already gone; returns the wait status.
int RunIntoClosedPipe(const fs::path& cwd, std::vector<std::string> args) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    ::close(pipe[0]);
    args.insert(args.begin(), GLOXEN_CONVERT_EXE);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST_F(Hostile, AClosedPipeStopsTheBatchWithNoTemporaryFile) {
    // Icons of several megabytes, so that a worker is still writing one when
    // the other first prints.
    constexpr int kPictures = 8;
    const fs::path first = Put("p0.bmp", Picture(1400, 1400));
    std::vector<std::string> args{"-v", "-j", "2", "--allow-large", "-o", "out/"};
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        if (i > 0) fs::create_hard_link(first, Path(name));
        args.push_back(name);
    }
    TConvertSettings settings;
    settings.AllowLarge = true;
    const Bytes expected = ConvertPicture(first.string(), settings).FileBytes();
    fs::create_directory(Path("out"));
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (const auto& entry : fs::directory_iterator(Path("out"))) fs::remove(entry.path());
        const int status = RunIntoClosedPipe(Root(), args);
        // Ended as a program of a pipeline does when its reader has gone.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        int icons = 0;
        for (const auto& entry : fs::directory_iterator(Path("out"))) {
            ASSERT_EQ(entry.path().extension(), ".ico") << "left behind: " << entry.path();
            EXPECT_EQ(ReadFile(entry.path()), expected) << entry.path();
            ++icons;
        }
        EXPECT_LT(icons, kPictures) << "the batch goes on as if the reader were there";
    }
}

// The settings a road's options give, for the budget.
struct RoadCase {
    const char* name;
    std::vector<std::string> args;
    TConvertSettings settings;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

TConvertSettings Road(TPixelFormat depth, TResampleFilter filter, TFit fit, bool keepAlpha, bool png) {
    TConvertSettings s;
    s.AllowLarge = true;
    s.Depth = depth;
    s.Filter = filter;
    s.Fit = fit;
    s.KeepAlpha = keepAlpha;
    s.PngAll = png;
    return s;
}

// The address sanitizer's shadow and red zones add about an eighth to what
// a program holds; its quarantine, which would keep freed memory held, is
// turned off for the children below.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMeasureSlack = 1.25;
#else
constexpr double kMeasureSlack = 1.02;
#endif

class MemoryRoads : public ScratchTest, public ::testing::WithParamInterface<RoadCase> {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::setenv("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0", 1);
    }
};

// What a run of `args` on the picture holds beyond the same run on a 1 x 1
// picture, in KiB: the conversion's own memory.
long ConversionPeakKiB(const fs::path& root, std::vector<std::string> args, const std::string& picture) {
    std::vector<std::string> tiny = args;
    tiny.insert(tiny.end(), {"-o", "tiny.ico", "tiny.bmp"});
    args.insert(args.end(), {"-o", "icon.ico", picture});
    const TRun baseline = RunConvert(root, tiny);
    const TRun run = RunConvert(root, args);
    EXPECT_EQ(baseline.Status, 0) << baseline.Err;
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.PeakKiB - baseline.PeakKiB;
}

TEST_P(MemoryRoads, StayWithinTheirBudget) {
    const RoadCase& c = GetParam();
    constexpr int kSide = 1500;
    Put("tiny.bmp", Picture(1, 1));
    Put("picture.bmp", Picture(kSide, kSide));
    TImageInfo info;
    info.Width = info.Height = kSide;
    info.Format = pf24bit;
    const double budgetKiB = double(ConversionBudget(c.settings, info)) / 1024;

    const long peakKiB = ConversionPeakKiB(Root(), c.args, "picture.bmp");
    EXPECT_LE(double(peakKiB), budgetKiB * kMeasureSlack) << "budget " << budgetKiB << " KiB";
    // A budget far above the real need would hold back a batch for nothing.
    // (How much the allocator hands back between steps varies with the
    // sizes, hence the wide margin.)
    EXPECT_GE(double(peakKiB), budgetKiB / 4) << "budget " << budgetKiB << " KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, MemoryRoads,
    ::testing::Values(RoadCase{"window_bitmap",
                               {"--allow-large"},
                               Road(pf24bit, TResampleFilter::Nearest, TFit::Stretch, false, false)},
                      RoadCase{"window_bitmap_32",
                               {"--allow-large", "--depth", "32"},
                               Road(pf32bit, TResampleFilter::Nearest, TFit::Stretch, false, false)},
                      RoadCase{"window_png",
                               {"--allow-large", "--png", "all"},
                               Road(pf24bit, TResampleFilter::Nearest, TFit::Stretch, false, true)},
                      RoadCase{"lanczos_32",
                               {"--allow-large", "--filter", "lanczos", "--depth", "32"},
                               Road(pf32bit, TResampleFilter::Lanczos3, TFit::Stretch, false, false)},
                      RoadCase{"box_kept_alpha_png",
                               {"--allow-large", "--filter", "box", "--depth", "32", "--alpha", "keep", "--png", "all"},
                               Road(pf32bit, TResampleFilter::Box, TFit::Stretch, true, true)},
                      RoadCase{"sampled_kept_alpha",
                               {"--allow-large", "--depth", "32", "--alpha", "keep"},
                               Road(pf32bit, TResampleFilter::Nearest, TFit::Stretch, true, false)},
                      RoadCase{"sampled_pad",
                               {"--allow-large", "--fit", "pad"},
                               Road(pf24bit, TResampleFilter::Nearest, TFit::Pad, false, false)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hostile, TheMemoryLimitIsHeld) {
    ::setenv("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0", 1);
    Put("tiny.bmp", Picture(1, 1));
    Put("a.bmp", Picture(1500, 1500, 1));
    Put("b.bmp", Picture(1500, 1500, 2));
    TConvertSettings settings = Road(pf32bit, TResampleFilter::Lanczos3, TFit::Stretch, false, false);
    TImageInfo info;
    info.Width = info.Height = 1500;
    const std::uint64_t budget = ConversionBudget(settings, info);

    // One icon over the limit is refused before its picture is decoded, and
    // its icon is not written.
    const std::string below = std::to_string(budget / 2 >> 20) + "M";
    TRun run =
        RunConvert(Root(), {"--allow-large", "--filter", "lanczos", "--depth", "32", "--memory", below, "a.bmp"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("gloxen-convert: a.bmp: The icon would need about "), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(" that conversions may use here (see --memory)"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Path("a.ico")));

    // Two such icons under a limit that holds one but not both are made one
    // after the other, though two jobs are allowed.
    const std::uint64_t limit = budget * 3 / 2;
    const std::vector<std::string> args{"-j",       "2",        "--allow-large",
                                        "--filter", "lanczos",  "--depth",
                                        "32",       "--memory", std::to_string(limit >> 20) + "M"};
    std::vector<std::string> both = args, tiny = args;
    both.insert(both.end(), {"a.bmp", "b.bmp"});
    tiny.insert(tiny.end(), {"tiny.bmp"});
    const TRun baseline = RunConvert(Root(), tiny);
    run = RunConvert(Root(), both);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadFile(Path("a.ico")), ConvertPicture(Path("a.bmp").string(), settings).FileBytes());
    EXPECT_TRUE(fs::exists(Path("b.ico")));
    EXPECT_LE(double(run.PeakKiB - baseline.PeakKiB), double(limit >> 10) * kMeasureSlack);
}

TEST_F(Hostile, NamesThatAreNoRegularFilesAreSaidSo) {
    ASSERT_EQ(::mkfifo(Path("fifo.png").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", Path("zero.bmp"));
    Put("good.bmp", Picture(4, 4));
    const TRun run = RunConvert(Root(), {"fifo.png", "zero.bmp", "good.bmp"});
    EXPECT_EQ(run.Status, 1);
    for (const char* name : {"fifo.png", "zero.bmp"})
        EXPECT_NE(run.Err.find(std::string("gloxen-convert: ") + name +
                               ": this is not a regular file (a FIFO, a device or a socket), not a picture"),
                  std::string::npos)
            << run.Err;
    EXPECT_TRUE(fs::exists(Path("good.ico")));
}

TEST_F(Hostile, ControlCharactersInNamesAreEscapedOnTheTerminal) {
    const std::string hostile = "esc\x1b[31mRED\x1b]0;TITLE\a.bmp";
    const std::string escaped = "esc\\033[31mRED\\033]0;TITLE\\a.bmp";
    Put(hostile, Picture(3, 3));
    const std::string missing =
        "line\nbreak\x9b"
        "2J.png";  // a newline, and a lone C1 byte (CSI)
    const std::string missingEscaped = "line\\nbreak\\2332J.png";

    // On a terminal: the progress line and the messages show the escapes.
    const TRun terminal = RunOnTerminal(Root(), {"-v", hostile, missing});
    EXPECT_EQ(terminal.Status, 1);
    EXPECT_EQ(terminal.Out.find('\x1b'), std::string::npos) << terminal.Out;
    EXPECT_EQ(terminal.Out.find('\a'), std::string::npos) << terminal.Out;
    EXPECT_EQ(terminal.Out.find('\x9b'), std::string::npos) << terminal.Out;
    EXPECT_NE(terminal.Out.find(escaped + " -> "), std::string::npos) << terminal.Out;
    EXPECT_NE(terminal.Out.find("gloxen-convert: " + missingEscaped + ": No such file or directory"), std::string::npos)
        << terminal.Out;

    // On a pipe: stderr still escapes, the -v lines keep the bytes for the
    // program that reads them.
    const TRun piped = RunConvert(Root(), {"-v", hostile, missing});
    EXPECT_EQ(piped.Status, 1);
    EXPECT_EQ(piped.Err, "gloxen-convert: " + missingEscaped + ": No such file or directory\n");
    EXPECT_NE(piped.Out.find(hostile + " -> "), std::string::npos) << piped.Out;

    // A wrong command line names them escaped too.
    const TRun wrong = RunConvert(Root(), {hostile, "./" + hostile});
    EXPECT_EQ(wrong.Status, 2);
    EXPECT_EQ(wrong.Err.find('\x1b'), std::string::npos) << wrong.Err;
    EXPECT_NE(wrong.Err.find(escaped + " and ./" + escaped + " would both be written"), std::string::npos) << wrong.Err;
}

}  // namespace
