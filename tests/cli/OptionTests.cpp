// gloxen-convert's options: each choice reaches the conversion core as the
// settings it names, icons land under the documented names, and every wrong
// command line ends with status 2 before anything is written.

#include "CliTestSupport.h"
#include "PictureConverter.h"

#include <gtest/gtest.h>

using namespace clitest;

namespace {

// The blue of the stripes, also given as "#3366CC" in the transparent-colour cases, so keying it
// clears several pixels rather than one.
constexpr TColor kBlue = RGBColor(0x33, 0x66, 0xCC);
// A corner colour that is not black. Under the defaults it is left opaque, while top-left keying
// clears it, so those two cases give different icons.
constexpr TColor kOrange = RGBColor(0xE0, 0x70, 0x10);

// 7 x 5 with many colours and stripes of kBlue, so that every depth and every
// transparent colour changes the icon. The top-left pixel is `corner`.
Bytes Picture(TColor corner) {
    // The corner test comes first, so (0,0) takes `corner` even though 0 + 0 is a multiple of 3.
    // The other channels wrap in uint8_t. For example, (1,1) gives R = 37 + 11 = 48, G = 53 + 7 =
    // 60 and B = 29 * 0 + 3 = 3.
    return Bmp24(7, 5, [corner](int x, int y) -> TColor {
        if (x == 0 && y == 0) return corner;
        if ((x + y) % 3 == 0) return kBlue;
        return RGBColor(std::uint8_t(37 * x + 11), std::uint8_t(53 * y + 7), std::uint8_t(29 * (x ^ y) + 3));
    });
}

// Value-initialised settings. Every case's core output is compared against these to check its
// changesIcon flag.
TConvertSettings Defaults() { return {}; }
// One entry in the size list, as --size W or WxH produces. allowLarge stands for --allow-large,
// which only the cases above 256 pass.
TConvertSettings Sized(int w, int h, bool allowLarge = false) {
    TConvertSettings s;
    s.Sizes = {TSizeChoice{false, {w, h}}};
    s.AllowLarge = allowLarge;
    return s;
}
// Only the depth changes. The depth_24 case expects no change, because the defaults already write
// 24 bits (the verbose test prints "24 bits").
TConvertSettings Depth(TPixelFormat depth) {
    TConvertSettings s;
    s.Depth = depth;
    return s;
}
// Color stays clBlack for Off and TopLeft. The icons are compared byte for byte, so whatever the
// command line leaves in Color must give the same icon as this.
TConvertSettings Transparent(TTransparencyChoice choice, TColor color = clBlack) {
    TConvertSettings s;
    s.Transparency = choice;
    s.Color = color;
    return s;
}

// One option case: the arguments to run, the picture to run them on, and the core settings whose
// bytes the run must reproduce.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    // Lets the same arguments be tried on a black corner, which the default keys, and on kOrange,
    // which it does not.
    TColor corner;  // the picture's top-left pixel
    TConvertSettings settings;
    // Checked against the core. A case that names a non-default option but yields the default
    // bytes would pass even if the option were ignored.
    bool changesIcon;  // whether the icon differs from the one the defaults give
};

// GoogleTest prints a failing parameter with this, so a failure shows the case name instead of a
// byte dump of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// Each instance gets a fresh scratch folder from ScratchTest, plus its OptionCase as the
// parameter.
class Options : public ScratchTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, WriteTheBytesOfTheCoreWithTheSameSettings) {
    const OptionCase& c = GetParam();
    const fs::path picture = Put("picture.bmp", Picture(c.corner));
    // The bytes the conversion core writes for these settings. The command line must produce
    // exactly these.
    const Bytes expected = ConvertPicture(picture.string(), c.settings).FileBytes();
    // A case whose settings give the default icon could not tell an ignored
    // option from an honoured one.
    EXPECT_EQ(expected != ConvertPicture(picture.string(), Defaults()).FileBytes(), c.changesIcon);

    // The picture goes last, after every option, so an option taking a value never swallows the
    // picture name.
    std::vector<std::string> args = c.args;
    args.push_back("picture.bmp");
    // The run happens in the scratch root, so "picture.bmp" and the icon name beside it resolve
    // there.
    const TRun run = RunConvert(Root(), args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // A successful run writes nothing to stderr, warnings included.
    EXPECT_EQ(run.Err, "");
    // With no -o, the icon lands beside the picture, with the extension replaced by ".ico".
    EXPECT_EQ(ReadFile(Path("picture.ico")), expected);
}

// The case name also becomes the test name, so names may use only letters, digits and underscores.
// size_original and depth_24 expect no change because those values are already the defaults.
// all_together passes "-j 1", which has no field in TConvertSettings, so the job count must not
// alter the bytes.
INSTANTIATE_TEST_SUITE_P(
    Cli, Options,
    ::testing::Values(
        OptionCase{"defaults_black_corner", {}, clBlack, Defaults(), false},
        OptionCase{"defaults_coloured_corner", {}, kOrange, Defaults(), false},
        OptionCase{"size_original", {"--size", "original"}, clBlack, Defaults(), false},
        OptionCase{"size_16", {"--size", "16"}, clBlack, Sized(16, 16), true},
        OptionCase{"size_32", {"--size", "32"}, clBlack, Sized(32, 32), true},
        OptionCase{"size_48", {"--size", "48"}, clBlack, Sized(48, 48), true},
        OptionCase{"size_64", {"--size", "64"}, clBlack, Sized(64, 64), true},
        OptionCase{"size_128", {"--size", "128"}, clBlack, Sized(128, 128), true},
        OptionCase{"size_256", {"--size", "256"}, clBlack, Sized(256, 256), true},
        OptionCase{"size_w_by_h", {"--size", "40x3"}, clBlack, Sized(40, 3), true},
        OptionCase{"size_side_outside_the_window_list", {"--size", "24"}, clBlack, Sized(24, 24), true},
        OptionCase{"size_256_by_1_is_not_large", {"--size", "256x1"}, clBlack, Sized(256, 1), true},
        OptionCase{"size_large_allowed", {"--size", "300x20", "--allow-large"}, clBlack, Sized(300, 20, true), true},
        OptionCase{"depth_1", {"--depth", "1"}, clBlack, Depth(pf1bit), true},
        OptionCase{"depth_4", {"--depth", "4"}, clBlack, Depth(pf4bit), true},
        OptionCase{"depth_8", {"--depth", "8"}, clBlack, Depth(pf8bit), true},
        OptionCase{"depth_15", {"--depth", "15"}, clBlack, Depth(pf15bit), true},
        OptionCase{"depth_16", {"--depth", "16"}, clBlack, Depth(pf16bit), true},
        OptionCase{"depth_24", {"--depth", "24"}, clBlack, Depth(pf24bit), false},
        OptionCase{"depth_32", {"--depth", "32"}, clBlack, Depth(pf32bit), true},
        OptionCase{"transparent_off", {"--transparent", "off"}, clBlack, Transparent(TTransparencyChoice::Off), true},
        OptionCase{"transparent_colour",
                   {"--transparent", "#3366CC"},
                   clBlack,
                   Transparent(TTransparencyChoice::Color, kBlue),
                   true},
        OptionCase{"transparent_colour_lower_case",
                   {"--transparent", "#3366cc"},
                   kOrange,
                   Transparent(TTransparencyChoice::Color, kBlue),
                   true},
        OptionCase{"transparent_top_left",
                   {"--transparent", "top-left"},
                   kOrange,
                   Transparent(TTransparencyChoice::TopLeft),
                   true},
        OptionCase{"all_together",
                   {"--size", "20x30", "--depth", "8", "--transparent", "#3366CC", "-j", "1", "--allow-large"},
                   kOrange,
                   [] {
                       // Starts from Sized so that AllowLarge matches the "--allow-large" in the
                       // arguments, then sets the depth and the keyed colour the other options
                       // name.
                       TConvertSettings s = Sized(20, 30, true);
                       s.Depth = pf8bit;
                       s.Transparency = TTransparencyChoice::Color;
                       s.Color = kBlue;
                       return s;
                   }(),
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where icons are written: each case makes its pictures, runs in the scratch
// folder, and expects exactly the listed new files.
struct NameCase {
    // Appears in the generated test name and in failure output.
    const char* name;
    // Relative to the scratch root. Names may include subfolders, such as "sub/other.bmp".
    std::vector<std::string> pictures;  // written before the run
    // Created before the pictures are written. These are the folders -o refers to, since -o
    // requires an existing folder.
    std::vector<std::string> folders;   // made before the run
    std::vector<std::string> args;
    // Paths relative to the root. The first picture's default icon is the expected content of
    // every one of them.
    std::vector<std::string> icons;  // the new files the run leaves
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class Names : public ScratchTest, public ::testing::WithParamInterface<NameCase> {};

// Every file the run leaves, and its size, is checked, so a stray extra file fails just as a
// missing icon does.
TEST_P(Names, PutEachIconWhereTheRuleSays) {
    const NameCase& c = GetParam();
    for (const std::string& folder : c.folders) fs::create_directories(Path(folder));
    for (const std::string& picture : c.pictures) Put(picture, Picture(clBlack));
    // A map from each path to its size, taken before the run. The icons are added to it below, to
    // form the exact listing expected afterwards.
    std::map<std::string, std::intmax_t> expected = Listing(Root());

    const TRun run = RunConvert(Root(), c.args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Every picture is Picture(clBlack), so one default conversion of the first picture stands for
    // each icon's expected bytes.
    const Bytes icon = ConvertPicture(Path(c.pictures.front()).string(), Defaults()).FileBytes();
    for (const std::string& name : c.icons) {
        // Records the icon's size in the expected listing, so Listing must show it with exactly
        // that size.
        expected[name] = std::intmax_t(icon.size());
        EXPECT_EQ(ReadFile(Path(name)), icon) << name;
    }
    // Equal only if the run added the listed icons and changed no other file.
    EXPECT_EQ(Listing(Root()), expected);
}

// upper_case_extension keeps the base name's case but writes ".ico". folder_with_a_dot and
// output_folder_with_a_dot show that a dot in a folder name is not taken as an extension.
// output_file_keeps_its_name gets no ".ico" added. output_folder_without_slash treats an existing
// folder as a folder.
INSTANTIATE_TEST_SUITE_P(
    Cli, Names,
    ::testing::Values(
        NameCase{"beside_the_picture",
                 {"photo.bmp", "sub/other.bmp"},
                 {},
                 {"photo.bmp", "sub/other.bmp"},
                 {"photo.ico", "sub/other.ico"}},
        NameCase{"upper_case_extension", {"PHOTO.BMP"}, {}, {"PHOTO.BMP"}, {"PHOTO.ico"}},
        NameCase{"folder_with_a_dot", {"my.pics/photo.bmp"}, {}, {"my.pics/photo.bmp"}, {"my.pics/photo.ico"}},
        NameCase{"output_file", {"photo.bmp"}, {}, {"-o", "named.ico", "photo.bmp"}, {"named.ico"}},
        NameCase{
            "output_file_keeps_its_name", {"photo.bmp"}, {"out"}, {"photo.bmp", "--output", "out/icon"}, {"out/icon"}},
        NameCase{"output_folder",
                 {"a/one.bmp", "b/two.bmp"},
                 {"out"},
                 {"-o", "out/", "a/one.bmp", "b/two.bmp"},
                 {"out/one.ico", "out/two.ico"}},
        NameCase{"output_folder_without_slash", {"one.bmp"}, {"out"}, {"-o", "out", "one.bmp"}, {"out/one.ico"}},
        NameCase{"output_folder_with_a_dot",
                 {"x/one.BMP", "two.bmp"},
                 {"icons.d"},
                 {"-o", "icons.d", "x/one.BMP", "two.bmp"},
                 {"icons.d/one.ico", "icons.d/two.ico"}},
        NameCase{"same_base_name_in_two_folders",
                 {"a/photo.bmp", "b/photo.bmp"},
                 {},
                 {"a/photo.bmp", "b/photo.bmp"},
                 {"a/photo.ico", "b/photo.ico"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrong command lines: status 2, one clear line naming the problem, and
// nothing written, although every picture given is a good one.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // Matched as a substring, so a case may give only the start of a longer message.
    const char* message;  // expected in stderr after "gloxen-convert: "
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadArguments : public ScratchTest, public ::testing::WithParamInterface<BadCase> {};

// Every picture given is valid, so the only cause of failure is the command line itself.
TEST_P(BadArguments, EndWithStatus2AndWriteNothing) {
    const BadCase& c = GetParam();
    // a.png holds bitmap bytes, but the same_icon_beside case only needs its name, because both
    // a.bmp and a.png map to a.ico.
    Put("a.bmp", Picture(clBlack));
    Put("a.png", Picture(clBlack));
    Put("b.bmp", Picture(clBlack));
    // A plain file named "file", which output_folder_is_a_file passes as "file/".
    Put("file", Picture(clBlack));
    // Snapshot of the root before the run; it must be unchanged afterwards.
    const auto before = Listing(Root());

    const TRun run = RunConvert(Root(), c.args);
    // Status 2 marks a bad command line, as distinct from status 1 for a picture that fails to
    // convert (see the verbose test).
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(std::string("gloxen-convert: ") + c.message), std::string::npos) << run.Err;
    // Every usage error also points the user to --help.
    EXPECT_NE(run.Err.find("--help"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    // A rejected run writes no icon at all, not even for the pictures listed before the one at
    // fault.
    EXPECT_EQ(Listing(Root()), before);
}

// Messages quote the raw text when it does not parse ("big", "16x"), but when the value parses and
// is only out of range they show it unquoted and normalised. For example, "--size 65535" is
// reported as 65535x65535, because a single side means a square. In a list, only the offending
// item is named, as in "--size 300".
INSTANTIATE_TEST_SUITE_P(
    Cli, BadArguments,
    ::testing::Values(
        BadCase{"no_picture", {}, "no picture given"},
        BadCase{"no_picture_with_options", {"--size", "16", "-v"}, "no picture given"},
        BadCase{"unknown_option", {"--colour", "a.bmp"}, "The following argument was not expected: --colour"},
        BadCase{"option_without_value", {"a.bmp", "--size"}, "--size"},
        BadCase{"size_word", {"--size", "big", "a.bmp"}, "--size \"big\": give original, a side such as 16"},
        BadCase{"size_zero", {"--size", "0", "a.bmp"}, "--size \"0\": give original"},
        BadCase{"size_zero_width", {"--size", "0x16", "a.bmp"}, "--size \"0x16\""},
        BadCase{"size_negative", {"--size", "-16x16", "a.bmp"}, "--size \"-16x16\""},
        BadCase{"size_no_height", {"--size", "16x", "a.bmp"}, "--size \"16x\""},
        BadCase{"size_signed", {"--size", "+16x16", "a.bmp"}, "--size \"+16x16\""},
        BadCase{"size_hex", {"--size", "0x10x16", "a.bmp"}, "--size \"0x10x16\""},
        BadCase{"size_beyond_int", {"--size", "99999999999x1", "a.bmp", "--allow-large"}, "--size \"99999999999x1\""},
        BadCase{"size_too_wide",
                {"--size", "257x16", "a.bmp"},
                "--size 257x16: an icon larger than 256 x 256 is written only with --allow-large"},
        BadCase{"size_too_tall", {"--size", "16x300", "a.bmp"}, "--size 16x300: an icon larger than 256 x 256"},
        // Beyond the largest image that can be drawn and stored, whatever
        // memory there is: one message, never "out of memory".
        BadCase{"size_beyond_images",
                {"--size", "65535", "--allow-large", "a.bmp"},
                "--size 65535x65535: 65535 x 65535 pixels, more than an icon image can hold here"},
        BadCase{"size_beyond_images_int",
                {"--size", "2147483647", "--allow-large", "a.bmp"},
                "--size 2147483647x2147483647: 2147483647 x 2147483647 pixels, more than an icon image can hold here"},
        BadCase{"size_beyond_images_by_one_row",
                {"--size", "16384x16385", "--allow-large", "a.bmp"},
                "--size 16384x16385: 16384 x 16385 pixels, more than an icon image can hold here"},
        BadCase{"empty_picture_name", {"a.bmp", ""}, "picture 2 of 2 is an empty name; give a file name"},
        BadCase{"memory_word", {"--memory", "lots", "a.bmp"}, "--memory \"lots\": give a size such as 512M or 4G"},
        BadCase{"memory_zero", {"--memory", "0", "a.bmp"}, "--memory \"0\": give a size"},
        BadCase{"memory_unit", {"--memory", "4X", "a.bmp"}, "--memory \"4X\": give a size"},
        BadCase{"depth_unknown", {"--depth", "7", "a.bmp"}, "--depth \"7\": give one of 1, 4, 8, 15, 16, 24, 32"},
        BadCase{"depth_with_unit", {"--depth", "24bit", "a.bmp"}, "--depth \"24bit\""},
        BadCase{"transparent_word",
                {"--transparent", "red", "a.bmp"},
                "--transparent \"red\": give off, top-left or a colour as #RRGGBB"},
        BadCase{"transparent_short", {"--transparent", "#12345", "a.bmp"}, "--transparent \"#12345\""},
        BadCase{"transparent_not_hex", {"--transparent", "#12345G", "a.bmp"}, "--transparent \"#12345G\""},
        BadCase{"transparent_empty", {"--transparent", "", "a.bmp"}, "--transparent \"\""},
        BadCase{"jobs_zero", {"-j", "0", "a.bmp"}, "-j 0: give 1 or more jobs"},
        BadCase{"jobs_negative", {"-j", "-3", "a.bmp"}, "-j -3: give 1 or more jobs"},
        BadCase{"jobs_word", {"-j", "many", "a.bmp"}, "Could not convert: --jobs = many"},
        BadCase{"output_empty", {"-o", "", "a.bmp"}, "-o: give a file or folder name"},
        BadCase{"output_file_for_two",
                {"-o", "x.ico", "a.bmp", "b.bmp"},
                "-o x.ico names one icon, but 2 pictures were given"},
        BadCase{"output_folder_missing", {"-o", "missing/", "a.bmp"}, "-o missing/: no such folder"},
        BadCase{"output_folder_is_a_file", {"-o", "file/", "a.bmp"}, "-o file/: not a folder"},
        BadCase{"same_icon_beside", {"a.bmp", "a.png"}, "a.bmp and a.png would both be written to a.ico"},
        BadCase{"same_picture_twice", {"a.bmp", "b.bmp", "./a.bmp"}, "a.bmp and ./a.bmp would both be written"},
        BadCase{
            "same_icon_after_normalising", {"a.bmp", "sub/../a.png"}, "a.bmp and sub/../a.png would both be written"},
        BadCase{"same_icon_in_output_folder",
                {"-o", "./", "a.bmp", "sub/a.png"},
                "a.bmp and sub/a.png would both be written"},
        BadCase{"size_list_repeat", {"--size", "16,32,16", "a.bmp"}, "--size \"16,32,16\": 16 x 16 is given twice"},
        BadCase{"size_list_repeat_spelled_apart",
                {"--size", "16,16x16", "a.bmp"},
                "--size \"16,16x16\": 16 x 16 is given twice"},
        BadCase{"size_list_original_twice",
                {"--size", "original,16,original", "a.bmp"},
                "--size \"original,16,original\": original is given twice"},
        BadCase{"size_list_empty_item", {"--size", "16,,32", "a.bmp"}, "--size \"16,,32\": give original"},
        BadCase{"size_list_large", {"--size", "16,300", "a.bmp"}, "--size 300: an icon larger than 256 x 256"},
        BadCase{"size_list_large_square", {"--size", "257", "a.bmp"}, "--size 257: an icon larger than 256 x 256"},
        BadCase{"png_not_a_size",
                {"--size", "16,32", "--png", "128", "a.bmp"},
                "--png 128: the icon has no image of that size"},
        BadCase{"png_word", {"--png", "some", "a.bmp"}, "--png \"some\": give all, or sizes of the --size list"},
        BadCase{"alpha_below_32", {"--alpha", "keep", "a.bmp"}, "--alpha keep needs --depth 32"},
        BadCase{"alpha_word", {"--alpha", "yes", "--depth", "32", "a.bmp"}, "--alpha \"yes\": give keep or off"},
        BadCase{
            "filter_unknown", {"--filter", "bicubic", "a.bmp"}, "--filter \"bicubic\": give nearest, box or lanczos"},
        BadCase{"fit_unknown", {"--fit", "fill", "a.bmp"}, "--fit \"fill\": give stretch, pad or crop"},
        BadCase{"background_without_pad",
                {"--background", "#FF0000", "a.bmp"},
                "--background colours the space around a padded picture"},
        BadCase{"background_not_a_colour",
                {"--fit", "pad", "--background", "red", "a.bmp"},
                "--background \"red\": give a colour as #RRGGBB"},
        BadCase{"icon_over_its_picture",
                {"b.ico"},
                "b.ico: its icon would replace the picture itself; name another icon with -o"},
        BadCase{"icon_over_its_picture_by_name",
                {"-o", "./b.ico", "b.ico"},
                "b.ico: its icon would replace the picture itself"},
        BadCase{"icon_over_its_picture_in_folder",
                {"-o", "./", "b.ico"},
                "b.ico: its icon would replace the picture itself"}),
    [](const auto& info) { return std::string(info.param.name); });

using Informational = ScratchTest;

// stdout holds exactly the version string and a newline; nothing else is printed.
TEST_F(Informational, VersionIsTheShortVersionOfTheRecord) {
    const TRun run = RunConvert(Root(), {"--version"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "4.2.2\n");
    EXPECT_EQ(run.Err, "");
}

// --help wins over a picture: the options are listed, and a.bmp is not converted.
TEST_F(Informational, HelpListsEveryOptionAndWritesNothing) {
    Put("a.bmp", Picture(clBlack));
    const TRun run = RunConvert(Root(), {"--help", "a.bmp"});
    EXPECT_EQ(run.Status, 0);
    // Each name must appear somewhere in the help text, in any order.
    for (const char* option : {"--output", "--size", "--depth", "--transparent", "--allow-large", "--jobs", "--memory",
                               "--verbose", "--version", "PICTURE"})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    EXPECT_FALSE(fs::exists(Path("a.ico")));
}

// One line per icon written, on stdout, only with -v or --verbose.
TEST_F(Informational, VerboseGivesOneLinePerIconWritten) {
    Put("a.bmp", Picture(clBlack));
    Put("sub/b.bmp", Picture(clBlack));
    // A "BM" header followed by three stray bytes. The picture cannot be read, so it gets no line,
    // and the run ends with status 1 while the pictures around it are still written.
    Put("broken.bmp", Bytes{'B', 'M', 1, 2, 3});
    // Created for the second run, since "-o out/" is refused when the folder does not exist.
    fs::create_directory(Path("out"));
    // With -j 1, the lines are expected in command-line order.
    TRun run = RunConvert(Root(), {"-v", "-j", "1", "a.bmp", "broken.bmp", "sub/b.bmp"});
    EXPECT_EQ(run.Status, 1);
    // Each line names the icon's path, its size and its bit depth. The defaults give the picture's
    // own 7 x 5 at 24 bits.
    EXPECT_EQ(run.Out, "a.bmp -> a.ico (7 x 5, 24 bits)\nsub/b.bmp -> sub/b.ico (7 x 5, 24 bits)\n");

    // The line reports the requested 40 x 30 size, the 8-bit depth and the icon's path under out/.
    run = RunConvert(Root(), {"--verbose", "--size", "40x30", "--depth", "8", "-o", "out/", "a.bmp"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "a.bmp -> out/a.ico (40 x 30, 8 bits)\n");

    // A successful run without -v prints nothing to stdout or stderr.
    run = RunConvert(Root(), {"--size", "16", "a.bmp", "sub/b.bmp"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "") << "without -v nothing goes to stdout";
    EXPECT_EQ(run.Err, "");
}

}  // namespace
