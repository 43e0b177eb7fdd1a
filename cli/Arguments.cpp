/*
 * Parses the converter's command line into a TCommandLine in two passes. CLI11 first gathers each
 * option's raw text. A second pass checks those texts and turns them into TConvertSettings in a
 * fixed order: sizes, then depths, then PNG and image options, because later checks read the
 * earlier results from the settings. A named preset fills in options not given after it. PlanIcons
 * then pairs pictures with icon files, refusing two jobs that reach one file or an icon that would
 * overwrite a picture. Every refusal is an EArgumentError that ParseCommandLine prints with a hint
 * and turns into ExitBadArguments.
 */
#include "Arguments.h"

#include "ConvertOptions.h"
#include "Libfunc.h"
#include "MemoryGate.h"
#include "TerminalText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <optional>
#include <string_view>
#include <utility>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* ProgramName = "gloxen-convert";

// A whole positive decimal number that fits the icon writer's int sizes:
// digits only, no sign, no blanks; nothing otherwise.
std::optional<std::int32_t> PositiveDecimal(std::string_view text) {
    // The digit filter comes first because from_chars on a signed type would accept a leading "-".
    // Leading zeros pass, so "007" gives 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "0" and "000" parse cleanly but are refused by value <= 0. "99999999999" fails with an
    // out-of-range error instead of wrapping.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// The depth list's texts without their "bit": "1", "4", ... "32".
std::string_view DepthNumber(const TDepthItem& item) {
    std::string_view text = item.Text;
    // "32bit" gives "32"; a text without the suffix comes back unchanged.
    if (text.ends_with("bit")) text.remove_suffix(3);
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The name an icon gets from a picture's name. Trailing slashes are dropped
// first, so that a folder given by mistake ("pics/") is planned as
// "pics.ico" and reported as a folder when its turn comes, rather than
// colliding with other such names at ".ico".
std::string IconNameFor(std::string picture, bool cursor) {
    while (picture.size() > 1 && picture.back() == '/') picture.pop_back();
    // The loop above stops at one character, so "/" stays "/" rather than becoming empty.
    std::string name = IconFileName(picture);
    // The last four characters of the icon name are swapped, so "pics.ico" becomes "pics.cur".
    if (cursor) name.replace(name.size() - 4, 4, ".cur");
    return name;
}

std::string FileNameOf(std::string picture) {
    while (picture.size() > 1 && picture.back() == '/') picture.pop_back();
    // Dropping trailing slashes first makes "dir/pics/" give "pics" rather than an empty file
    // name. The result is used to place the icon inside an -o folder.
    return fs::path(picture).filename().string();
}

// What a name reaches on the file system, for telling whether two names are
// one file: the device and inode of an existing file; otherwise the absolute
// path it would be created at, the symbolic links of its folders and of the
// name itself (a link to a file not yet there) followed.
struct TFileKey {
    // Tells the two kinds of key apart: Device and Inode are filled only for an existing file,
    // Path only for one not yet there.
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path;

    // The defaulted comparison compares members in declaration order. So an existing key never
    // equals a missing one, and keys can order the std::set and std::map in PlanIcons.
    friend auto operator<=>(const TFileKey&, const TFileKey&) = default;
};

TFileKey KeyOf(const std::string& name) {
    struct stat status {};
    // stat follows symbolic links, so a link and its target give the same device and inode and
    // compare equal.
    if (::stat(name.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
    std::error_code error;
    fs::path path = fs::absolute(fs::path(name), error);
    // As many links as the system itself follows before giving up (ELOOP).
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        // A relative link target is read against the link's own folder, not the working folder.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    path = path.lexically_normal();
    // weakly_canonical resolves links in the part of the folder that exists. If that fails, the
    // lexically normal folder is used as it is. For example, "self/a.ico" with self a link to "."
    // and no a.ico yet gives the same path as "a.ico".
    const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    return {false, 0, 0, ((error ? path.parent_path() : folder) / path.filename()).string()};
}

// hardware_concurrency returns 0 when the count is unknown; the max keeps the default at one job
// at least.
unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

namespace {

const char* const kSizeHelp =
    "give original, a side such as 16, 32, 48, 64, 128 or 256, or WIDTHxHEIGHT in pixels (for example 40x30)";

// One item of a size list: "original", N for a square of N pixels (the
// window's list has 16, 32, 48, 64, 128 and 256; icon sets also use 24, 20
// or 40), or WIDTHxHEIGHT; nothing for anything else.
std::optional<TSizeChoice> SizeItem(std::string_view text) {
    // A default TSizeChoice stands for "original"; ParseCommandLine compares against TSizeChoice{}
    // in the same sense.
    if (text == "original") return TSizeChoice{};
    if (const auto side = PositiveDecimal(text)) return TSizeChoice{false, {*side, *side}};
    // Only the first x or X splits the text. "40x30" gives 40 by 30. "40x30x2" fails because
    // "30x2" is not all digits, and "x30" fails on its empty width.
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string_view::npos) return std::nullopt;
    const auto width = PositiveDecimal(text.substr(0, cross));
    const auto height = PositiveDecimal(text.substr(cross + 1));
    if (!width || !height) return std::nullopt;
    return TSizeChoice{false, {*width, *height}};
}

// The items of a comma-separated list, empty ones included.
std::vector<std::string> ListItems(const std::string& text) {
    // "16,,32" gives three items, the middle one empty. An empty text gives one empty item, which
    // every item parser refuses, so no list is ever empty.
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(text.substr(start, comma - start));
    items.push_back(text.substr(start));
    return items;
}

// Used in the duplicate-size message, for example "32 x 32" or "original".
std::string SizeName(const TSizeChoice& size) {
    return size.Original ? "original" : std::to_string(size.Size.Width) + " x " + std::to_string(size.Size.Height);
}

// The value of `option` named `text` among `choices`; otherwise the error
// lists them ("give nearest, box or lanczos").
template <class T>
T OneOf(const char* option, const std::string& text, std::initializer_list<std::pair<const char*, T>> choices) {
    // The list of names is built while searching but is only read when no choice matched. The loop
    // then has run to its end, so every name is in it.
    std::string names;
    std::size_t index = 0;
    for (const auto& [name, value] : choices) {
        if (text == name) return value;
        // With three choices this builds "nearest", then ", box", then " or lanczos".
        if (index > 0) names += index + 1 == choices.size() ? " or " : ", ";
        names += name;
        ++index;
    }
    throw EArgumentError(std::string(option) + " " + Quoted(text) + ": give " + names);
}

// A colour given as #RRGGBB (hexadecimal digits in either case).
std::optional<TColor> HexColor(const std::string& text) {
    // Exactly '#' and six hexadecimal digits are accepted; "#fff" or "FF8000" give nothing.
    const bool hex = text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex) return std::nullopt;
    // Six hexadecimal digits always fit an unsigned long, so stoul cannot throw here.
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    // The first digit pair is passed as red, then green, then blue: "#FF8000" gives 255, 128, 0.
    return RGBColor(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
}

// A named set of options for a common job (--preset); options given after it
// override its values. Null: the preset leaves that option alone.
struct TPreset {
    // Each field is an option's text exactly as it would be typed; ParseCommandLine copies it into
    // that option's string before parsing.
    const char* Name;
    const char* Size;
    const char* Depth;
    const char* Alpha;
    const char* Png;
    const char* Filter;
    const char* Fit;
};

// windows: the sizes Windows shows from 100 % to 400 % scaling and in its
// large views; favicon: the sizes browsers ask for; legacy: small sizes at
// the depths of old systems and low-colour remote desktops.
constexpr TPreset kPresets[] = {
    {"windows", "16,20,24,32,40,48,64,96,256", "32", "keep", "256", "lanczos", "pad"},
    {"favicon", "16,32,48", "32", "keep", nullptr, "box", "pad"},
    {"legacy", "16,32,48", "32,8,4", nullptr, nullptr, nullptr, nullptr},
};

std::string PresetHelp() {
    // Lists each preset's non-null options only, so "legacy" shows just --size and --depth.
    std::string text = "A named set of options for a common job; options given after it override it:";
    for (const TPreset& preset : kPresets) {
        text += std::string("\n  ") + preset.Name + ":";
        const std::pair<const char*, const char*> options[] = {{"--size", preset.Size},     {"--depth", preset.Depth},
                                                               {"--alpha", preset.Alpha},   {"--png", preset.Png},
                                                               {"--filter", preset.Filter}, {"--fit", preset.Fit}};
        for (const auto& [name, value] : options)
            if (value != nullptr) text += std::string(" ") + name + " " + value;
    }
    return text;
}

}  // namespace

// Each item must parse, must stay within MaxIconSide unless allowLarge is set, and must not
// repeat. "32,32x32" repeats, since both parse to the same 32 by 32 choice.
void ApplySize(const std::string& text, bool allowLarge, TConvertSettings& settings) {
    std::vector<TSizeChoice> sizes;
    for (const std::string& item : ListItems(text)) {
        const std::optional<TSizeChoice> size = SizeItem(item);
        if (!size)
            throw EArgumentError("--size " + Quoted(text) + ": " + kSizeHelp + ", or several separated by commas");
        if (!size->Original && !allowLarge && NeedsSizeConfirmation(size->Size))
            throw EArgumentError("--size " + item + ": an icon larger than " + std::to_string(MaxIconSide) + " x " +
                                 std::to_string(MaxIconSide) + " is written only with --allow-large");
        if (std::find(sizes.begin(), sizes.end(), *size) != sizes.end())
            throw EArgumentError("--size " + Quoted(text) + ": " + SizeName(*size) +
                                 " is given twice; an icon holds one image of each size");
        sizes.push_back(*size);
    }
    // The sizes replace Settings.Sizes only after every item has passed, so a refused list leaves
    // the earlier sizes in place.
    settings.Sizes = sizes;
}

void ApplyPng(const std::string& text, TConvertSettings& settings, bool anySize) {
    // "all" sets only PngAll and leaves PngSizes alone.
    if (text == "all") {
        settings.PngAll = true;
        return;
    }
    for (const std::string& item : ListItems(text)) {
        const std::optional<TSizeChoice> size = SizeItem(item);
        if (!size)
            throw EArgumentError("--png " + Quoted(text) +
                                 ": give all, or sizes of the --size list separated by commas");
        // Needs ApplySize to have run, since it checks against Settings.Sizes. anySize skips that
        // check for combined pictures at their own sizes, whose sizes are not known yet.
        if (!anySize && std::find(settings.Sizes.begin(), settings.Sizes.end(), *size) == settings.Sizes.end())
            throw EArgumentError("--png " + item + ": the icon has no image of that size (see --size)");
        // Items are appended to PngSizes, not written over it.
        settings.PngSizes.push_back(*size);
    }
}

void ApplyImageOptions(const std::string& alpha, const std::string& filter, const std::string& fit,
                       const std::string& background, bool backgroundGiven, TConvertSettings& settings) {
    settings.KeepAlpha = OneOf<bool>("--alpha", alpha, {{"keep", true}, {"off", false}});
    // Depth is checked as well as DepthList, because a single depth leaves DepthList empty. This
    // needs ApplyDepth to have run first.
    const bool has32 = settings.Depth == pf32bit || std::find(settings.DepthList.begin(), settings.DepthList.end(),
                                                              pf32bit) != settings.DepthList.end();
    if (settings.KeepAlpha && !has32)
        throw EArgumentError("--alpha keep needs --depth 32: only 32-bit images carry an opacity for each pixel");
    settings.Filter = OneOf<TResampleFilter>(
        "--filter", filter,
        {{"nearest", TResampleFilter::Nearest}, {"box", TResampleFilter::Box}, {"lanczos", TResampleFilter::Lanczos3}});
    settings.Fit = OneOf<TFit>("--fit", fit, {{"stretch", TFit::Stretch}, {"pad", TFit::Pad}, {"crop", TFit::Crop}});

    // The background check comes after Fit is parsed, since it only applies to padding.
    if (backgroundGiven) {
        if (settings.Fit != TFit::Pad)
            throw EArgumentError("--background colours the space around a padded picture; give it with --fit pad");
        const std::optional<TColor> color = HexColor(background);
        if (!color) throw EArgumentError("--background " + Quoted(background) + ": give a colour as #RRGGBB");
        settings.UseBackground = true;
        settings.Background = *color;
    }
}

TPixelFormat ParseDepth(const std::string& text) {
    std::string accepted;
    for (const TDepthItem& item : DepthItems) {
        // The user's text is compared whole to each item's number, so "24bit" matches nothing.
        if (DepthNumber(item) == text) return item.Format;
        accepted += (accepted.empty() ? "" : ", ") + std::string(DepthNumber(item));
    }
    throw EArgumentError("--depth " + Quoted(text) + ": give one of " + accepted + " (bits per pixel)");
}

void ApplyDepth(const std::string& text, TConvertSettings& settings) {
    std::vector<TPixelFormat> depths;
    for (const std::string& item : ListItems(text)) {
        const TPixelFormat depth = ParseDepth(item);
        // Duplicates are compared as pixel formats after parsing.
        if (std::find(depths.begin(), depths.end(), depth) != depths.end())
            throw EArgumentError("--depth " + Quoted(text) + ": " + item +
                                 " is given twice; an icon holds one image of each size and depth");
        const auto stored24 = [](TPixelFormat f) { return f == pf15bit || f == pf16bit || f == pf24bit; };
        // For example, "32,16,24" is refused at "24", because 16 is already in the list.
        if (stored24(depth) && std::any_of(depths.begin(), depths.end(), stored24))
            throw EArgumentError("--depth " + Quoted(text) +
                                 ": 15, 16 and 24 bits are all stored as 24-bit images; give one of them");
        depths.push_back(depth);
    }
    // ListItems always yields at least one item, and each is either pushed or throws, so front()
    // always has an element here.
    settings.Depth = depths.front();
    // A single depth leaves DepthList empty; only a true list of two or more is kept.
    settings.DepthList = depths.size() > 1 ? depths : std::vector<TPixelFormat>{};
}

void ApplyHotspot(const std::string& text, TConvertSettings& settings) {
    const std::vector<std::string> items = ListItems(text);
    const auto number = [](const std::string& item) -> std::optional<std::int32_t> {
        // Zero needs its own case because PositiveDecimal refuses it. Leading zeros such as "07"
        // are refused below, unlike in sizes.
        if (item == "0") return 0;
        if (item.size() > 1 && item[0] == '0') return std::nullopt;
        return PositiveDecimal(item);
    };
    // Anything other than exactly two items, such as "3" or "1,2,3", leaves both empty and is
    // refused below. "3,0" gives 3 and 0.
    const std::optional<std::int32_t> x = items.size() == 2 ? number(items[0]) : std::nullopt;
    const std::optional<std::int32_t> y = items.size() == 2 ? number(items[1]) : std::nullopt;
    if (!x || !y)
        throw EArgumentError("--hotspot " + Quoted(text) +
                             ": give X,Y, the hot spot's pixel in the picture counted from its top left (such as 0,0)");
    settings.HotspotX = *x;
    settings.HotspotY = *y;
}

void ApplyTransparency(const std::string& text, TConvertSettings& settings) {
    if (text == "off") {
        settings.Transparency = TTransparencyChoice::Off;
        return;
    }
    if (text == "top-left") {
        settings.Transparency = TTransparencyChoice::TopLeft;
        return;
    }
    // Any text other than the two words must be a #RRGGBB colour.
    const std::optional<TColor> color = HexColor(text);
    if (!color) throw EArgumentError("--transparent " + Quoted(text) + ": give off, top-left or a colour as #RRGGBB");
    settings.Transparency = TTransparencyChoice::Color;
    settings.Color = *color;
}

std::vector<TIconJob> PlanIcons(const std::vector<std::string>& pictures, const std::string& output, bool combine,
                                bool cursor) {
    if (pictures.empty()) throw EArgumentError("no picture given");
    // An empty name is reported by its place in the list, for example "picture 2 of 3".
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].empty())
            throw EArgumentError("picture " + std::to_string(i + 1) + " of " + std::to_string(pictures.size()) +
                                 " is an empty name; give a file name");
    std::vector<TIconJob> jobs;
    jobs.reserve(pictures.size());
    // Combining makes a single job that carries every picture. The icon is named after the first
    // picture, or placed in an existing -o folder, or given -o itself as a file name.
    if (combine) {
        std::error_code error;
        std::string icon;
        if (output.empty())
            icon = IconNameFor(pictures.front(), cursor);
        else if (fs::is_directory(output, error))
            icon = (fs::path(output) / IconNameFor(FileNameOf(pictures.front()), cursor)).string();
        else if (output.back() == '/')
            throw EArgumentError("-o " + output + ": no such folder");
        else
            icon = output;
        // The icon is compared as a file with each picture, so a link or another path to a picture
        // is caught too.
        const TFileKey iconKey = KeyOf(icon);
        for (const std::string& picture : pictures)
            if (KeyOf(picture) == iconKey)
                throw EArgumentError(picture + ": the combined icon " + icon +
                                     " would replace this picture; name another icon with -o");
        // The same file given twice, under any of its names, is refused through the set of keys.
        std::set<TFileKey> seen;
        for (const std::string& picture : pictures)
            if (!seen.insert(KeyOf(picture)).second)
                throw EArgumentError(picture + " is given twice; each picture gives its own images");
        jobs.push_back({pictures.front(), icon, pictures});
        // The combined job returns before the checks below; the two loops above cover its single
        // icon.
        return jobs;
    }
    if (output.empty()) {
        // Without -o, each icon goes beside its own picture.
        for (const std::string& picture : pictures) jobs.push_back({picture, IconNameFor(picture, cursor), {}});
    } else {
        std::error_code error;
        const bool isFolder = fs::is_directory(output, error);
        if (output.back() == '/' && !isFolder) {
            // "file/" does not exist as such; ask about "file".
            const bool exists = fs::exists(fs::path(output).parent_path(), error);
            throw EArgumentError("-o " + output + ": " + (exists ? "not a folder" : "no such folder"));
        }
        if (isFolder) {
            for (const std::string& picture : pictures)
                jobs.push_back({picture, (fs::path(output) / IconNameFor(FileNameOf(picture), cursor)).string(), {}});
        } else {
            // One plain file name cannot take several icons; only a folder can.
            if (pictures.size() > 1)
                throw EArgumentError("-o " + output + " names one icon, but " + std::to_string(pictures.size()) +
                                     " pictures were given; end the name with \"/\" for a folder");
            jobs.push_back({pictures.front(), output, {}});
        }
    }

    // Two pictures writing one icon would leave the user with whichever
    // finished last; refuse that before anything is converted. Names are
    // compared as files: "a.png" and "self/a.jpg" with self a link to "."
    // write one a.ico.
    std::vector<TFileKey> iconKeys;
    std::map<TFileKey, const TIconJob*> planned;
    for (const TIconJob& job : jobs) {
        iconKeys.push_back(KeyOf(job.Icon));
        // A failed emplace means an earlier job reaches the same file; both pictures are named in
        // the refusal.
        const auto [at, added] = planned.emplace(iconKeys.back(), &job);
        if (!added)
            throw EArgumentError(at->second->Picture + " and " + job.Picture + " would both be written to " + job.Icon);
    }
    // An icon written over a picture of the list (photo.ico converted beside
    // itself, or through a link or another name of that file) would lose the
    // picture; the user names another icon with -o.
    std::map<TFileKey, const TIconJob*> sources;
    // emplace keeps the first job when two pictures share a key.
    for (const TIconJob& job : jobs) sources.emplace(KeyOf(job.Picture), &job);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const TIconJob& job = jobs[i];
        const auto source = sources.find(iconKeys[i]);
        if (source == sources.end()) continue;
        // The message differs for an icon that would overwrite its own picture and one that would
        // overwrite another picture of the list.
        if (source->second == &job)
            throw EArgumentError(job.Picture +
                                 ": its icon would replace the picture itself; name another icon with -o");
        throw EArgumentError(job.Picture + ": its icon " + job.Icon + " would replace the picture " +
                             source->second->Picture + "; name another icon with -o");
    }
    return jobs;
}

// Returns -1 when conversion should go on. Otherwise it returns the exit code to end with:
// ExitBadArguments for refused input, or CLI11's code after --help or --version.
int ParseCommandLine(int argc, const char* const* argv, TCommandLine& line) {
    CLI::App app{"Turns pictures (BMP, JPEG, PNG, GIF, ICO, WebP) into Windows icons (.ico) and cursors (.cur).",
                 ProgramName};
    std::vector<std::string> pictures;
    // These defaults are the values used when an option is absent; a preset can replace them
    // below.
    std::string output, size = "original", depth = "24", transparent, png, alpha = "off", filter = "nearest",
                        fit = "stretch", background;
    std::string memory, hotspot, preset;
    bool allowLarge = false, fullDecode = false, combine = false, cursor = false, noEnlarge = false;
    // The default is the processor count, capped at 1024.
    int jobs = int(std::min(DefaultJobs(), 1024u));

    app.add_option("PICTURE", pictures, "The pictures to convert")->type_name("");
    app.add_option("-o,--output", output,
                   "The icon's file name (one picture), or a folder for all icons (ends in /, or exists); "
                   "by default each icon is written beside its picture as NAME.ico")
        ->type_name("FILE|DIR/");
    app.add_option("--size", size,
                   "original (the picture's size, default), a side (16, 24, 32, 48, 64, 128, 256...) or WxH; "
                   "several, separated by commas, make an icon of several images")
        ->type_name("SIZE");
    app.add_option("--depth", depth,
                   "Colour depth in bits per pixel: 1, 4, 8, 15, 16, 24 (default) or 32; several, separated by "
                   "commas (32,8,4), make each size at each depth, 1, 4 and 8 bits as palette images")
        ->type_name("BITS");
    app.add_flag("--combine", combine,
                 "One icon from all the pictures: each gives an image at its own size, or with --size each size "
                 "comes from the picture that suits it best (its own size, else the smallest larger one)");
    app.add_flag("--no-enlarge", noEnlarge, "Refuse an image larger than the picture it is drawn from");
    app.add_flag("--cursor", cursor, "Write a cursor (.cur) instead of an icon");
    app.add_option("--hotspot", hotspot,
                   "With --cursor: the hot spot, a pixel of the picture counted from its top left (default 0,0), "
                   "carried into each image")
        ->type_name("X,Y");
    app.add_option("--preset", preset, PresetHelp())->type_name("windows|favicon|legacy");
    app.add_option("--transparent", transparent,
                   "off, top-left (the picture's top-left colour) or #RRGGBB; by default black is transparent "
                   "when the top-left pixel is black")
        ->type_name("COLOUR");
    app.add_flag("--allow-large", allowLarge, "Write icons larger than 256 x 256");
    app.add_option("--png", png, "Store these sizes of the --size list (or all) PNG-compressed, as 32-bit RGBA")
        ->type_name("SIZES|all");
    app.add_option("--alpha", alpha,
                   "keep: 32-bit images keep the picture's own opacity (needs --depth 32); off (default): it is "
                   "composed over white")
        ->type_name("keep|off");
    app.add_option("--filter", filter,
                   "nearest (default, as the window), box or lanczos: smooth scaling in linear light")
        ->type_name("NAME");
    app.add_option("--fit", fit,
                   "stretch (default, as the window), pad (whole picture centred, the rest transparent) or crop "
                   "(the centred part of the icon's aspect)")
        ->type_name("HOW");
    app.add_flag("--full-decode", fullDecode,
                 "With box or lanczos: read JPEG pictures at their full size (by default one of 4 megapixels or "
                 "more is read at the smallest of libjpeg's scales that keeps four times each image's size, "
                 "three with lanczos; "
                 "slower, for comparisons)");
    app.add_option("--background", background, "With --fit pad: this colour around the picture instead of transparency")
        ->type_name("#RRGGBB");
    app.add_option("-j,--jobs", jobs, "Pictures converted at the same time (default: the number of processors)")
        ->type_name("N");
    app.add_option("--memory", memory,
                   "The most memory the conversions may use at once, such as 512M or 4G (default: three quarters "
                   "of the memory available); a large icon waits for others to finish, and one that needs more "
                   "is refused")
        ->type_name("SIZE");
    app.add_flag("-v,--verbose", line.Verbose, "One line per icon written, on standard output");
    app.set_version_flag("--version", [] {
        // The version is read from the running program's own file.
        std::string version = GetShortVersion("/proc/self/exe");
        if (version.empty()) throw Exception("the program's version record cannot be read");
        return version;
    });

    const std::string hint = std::string("Run ") + ProgramName + " --help for the options.\n";
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 ends parsing with a success-coded ParseError for --help and --version; app.exit
        // prints that text and returns its code.
        if (e.get_exit_code() == int(CLI::ExitCodes::Success)) return app.exit(e);  // --help, --version
        std::cerr << ProgramName << ": " << Escaped(e.what()) << "\n" << hint;
        return ExitBadArguments;
    }

    try {
        if (jobs < 1) throw EArgumentError("-j " + std::to_string(jobs) + ": give 1 or more jobs");
        // Catches an -o given but left empty, such as -o "".
        if (app.count("--output") > 0 && output.empty()) throw EArgumentError("-o: give a file or folder name");
        bool pngGiven = app.count("--png") > 0;
        // The preset's values stand in for the options not given after it.
        bool presetAlpha = false, presetPng = false;
        if (app.count("--preset") > 0) {
            const TPreset* chosen = nullptr;
            std::string names;
            for (std::size_t i = 0; i < std::size(kPresets); ++i) {
                if (preset == kPresets[i].Name) chosen = &kPresets[i];
                names += std::string(i == 0 ? "" : i + 1 == std::size(kPresets) ? " or " : ", ") + kPresets[i].Name;
            }
            if (chosen == nullptr) throw EArgumentError("--preset " + Quoted(preset) + ": give " + names);
            // parse_order holds an entry each time an option was parsed, in command-line order.
            // lastAt gives the last position of an option, or -1 if it never appeared.
            const std::vector<CLI::Option*>& order = app.parse_order();
            const auto lastAt = [&](const std::string& name) {
                std::ptrdiff_t at = -1;
                for (std::size_t i = 0; i < order.size(); ++i)
                    if (order[i]->check_lname(name)) at = std::ptrdiff_t(i);
                return at;
            };
            const std::ptrdiff_t presetAt = lastAt("preset");
            const auto take = [&](const char* name, const char* value, std::string& target) {
                // A preset value is taken unless the option appears after the preset. So "--size
                // 32 --preset favicon" ends with 16,32,48, but "--preset favicon --size 32" keeps
                // 32.
                if (value == nullptr || lastAt(name) > presetAt) return false;
                target = value;
                return true;
            };
            take("size", chosen->Size, size);
            take("depth", chosen->Depth, depth);
            presetAlpha = take("alpha", chosen->Alpha, alpha);
            presetPng = take("png", chosen->Png, png);
            pngGiven = pngGiven || presetPng;
            take("filter", chosen->Filter, filter);
            take("fit", chosen->Fit, fit);
        }
        ApplySize(size, allowLarge, line.Settings);
        ApplyDepth(depth, line.Settings);
        // This runs after ApplyDepth so that it sees the final depth list.
        if (presetAlpha && line.Settings.Depth != pf32bit &&
            std::find(line.Settings.DepthList.begin(), line.Settings.DepthList.end(), pf32bit) ==
                line.Settings.DepthList.end())
            alpha = "off";  // the preset's opacity needs its 32 bits, which a later --depth took away
        // For example, --preset windows followed by --size 16,32 drops the preset's "256", leaves
        // kept empty, and so asks for no PNG images at all.
        if (presetPng) {
            // The preset's PNG size only where a later --size kept it.
            std::string kept;
            for (const std::string& item : ListItems(png))
                if (const std::optional<TSizeChoice> choice = SizeItem(item);
                    choice && std::find(line.Settings.Sizes.begin(), line.Settings.Sizes.end(), *choice) !=
                                  line.Settings.Sizes.end())
                    kept += (kept.empty() ? "" : ",") + item;
            png = kept;
            pngGiven = !kept.empty();
        }
        // The largest images of a depth list are its 32-bit ones.
        const bool list32 = std::find(line.Settings.DepthList.begin(), line.Settings.DepthList.end(), pf32bit) !=
                            line.Settings.DepthList.end();
        // Each fixed size is checked at the depth of its largest images: 32-bit when the list has
        // it, otherwise the single depth.
        for (const TSizeChoice& choice : line.Settings.Sizes)
            if (const std::string problem = IconSizeProblem(choice.Size, list32 ? pf32bit : line.Settings.Depth);
                !choice.Original && !problem.empty())
                throw EArgumentError("--size " + std::to_string(choice.Size.Width) + "x" +
                                     std::to_string(choice.Size.Height) + ": " + problem);
        if (app.count("--memory") > 0) {
            const std::optional<std::uint64_t> bytes = ParseMemorySize(memory);
            if (!bytes) throw EArgumentError("--memory " + Quoted(memory) + ": give a size such as 512M or 4G");
            line.MemoryLimit = *bytes;
        }
        if (app.count("--transparent") > 0) ApplyTransparency(transparent, line.Settings);
        line.Settings.AllowLarge = allowLarge;
        // Combined pictures at their own sizes: the sizes are the pictures'.
        if (pngGiven)
            ApplyPng(png, line.Settings, combine && line.Settings.Sizes == std::vector<TSizeChoice>{TSizeChoice{}});
        ApplyImageOptions(alpha, filter, fit, background, app.count("--background") > 0, line.Settings);
        line.Settings.ShrinkOnLoad = !fullDecode;
        // Checked before ApplyHotspot, so a hot spot without --cursor is refused whatever its
        // text.
        if (app.count("--hotspot") > 0 && !cursor)
            throw EArgumentError("--hotspot is the hot spot of a cursor; give --cursor");
        line.Settings.Cursor = cursor;
        if (app.count("--hotspot") > 0) ApplyHotspot(hotspot, line.Settings);
        line.Settings.NoEnlarge = noEnlarge;
        line.Settings.ReadByContent = true;
        // "original" alone is allowed with --combine; mixing it with fixed sizes is not.
        if (combine && line.Settings.Sizes.size() > 1 &&
            std::find(line.Settings.Sizes.begin(), line.Settings.Sizes.end(), TSizeChoice{}) !=
                line.Settings.Sizes.end())
            throw EArgumentError("--size " + Quoted(size) +
                                 ": combined pictures each give their own size; give fixed sizes, or no --size");
        line.Jobs = PlanIcons(pictures, output, combine, cursor);
        // No more threads than jobs: -j 8 with three pictures gives 3, and a combined icon gives
        // 1.
        line.Threads = unsigned(std::min<std::size_t>(std::size_t(jobs), line.Jobs.size()));
    } catch (const EArgumentError& e) {
        std::cerr << ProgramName << ": " << Escaped(e.Message()) << "\n" << hint;
        return ExitBadArguments;
    }
    // -1 tells the caller that the arguments were accepted and conversion should go on.
    return -1;
}
