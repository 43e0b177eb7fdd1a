// gloxen-ico: the icon toolbox. Lists the images of icon and cursor files
// with the one Windows shows at each standard size, checks them, repairs
// them, extracts their images and draws a sheet of them.
// Exit status: 0 done (check: nothing at error level, or warning level with
// --strict); 1 a file could not be read or written, or check found problems;
// 2 a wrong command line.

#include "IconCheck.h"
#include "IconFileReader.h"
#include "IconFix.h"
#include "IconReport.h"
#include "Libfunc.h"
#include "SafeFile.h"
#include "TerminalText.h"
#ifdef GLOXEN_ICO_SHEET
#include "IconSheet.h"
#endif

#include "Exception.h"
#include "IconFile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// This is the prefix of every message the program writes to standard error.
constexpr const char* kProgram = "gloxen-ico";
enum : int { ExitOk = 0, ExitFailed = 1, ExitBadArguments = 2 };

// This has its own type so that main can tell a bad option value (exit 2) apart from a file that
// failed (exit 1), even when it is thrown deep inside a command.
class EArgumentError : public Exception {
public:
    using Exception::Exception;
};

// Both the file name and the message go through Escaped before printing, so bytes taken from a
// file name or a file's contents reach the terminal only in escaped form.
void Fail(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Escaped(name).c_str(), Escaped(what).c_str());
}

// Commit runs only after the whole buffer has been written. If Write throws, the file is never
// committed.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    TSafeFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

// The base of `path`'s file name without its extension ("app" for
// "icons/app.ico").
std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Each file is handled on its own: a file that cannot be read is reported on standard error and
// the loop goes on. The listing is built in one string and written at the end, so a JSON array
// stays whole even when some files fail.
int RunList(const std::vector<std::string>& files, bool json) {
    int status = ExitOk;
    std::string out = json ? "[" : "";
    bool first = true;
    for (const std::string& name : files) {
        try {
            const std::vector<std::uint8_t> bytes = toolbox::LoadFileBytes(name);
            const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
            // A file that reads but is not an icon or cursor is still listed, yet it makes the
            // exit status 1.
            if (!icon.IsIconOrCursor()) status = ExitFailed;
            if (json) {
                // Objects after the first are joined by a comma and a newline, so the output is
                // one array with one object per line.
                out += std::string(first ? "" : ",\n ") + toolbox::ListJsonObject(name, icon);
                first = false;
            } else {
                out += toolbox::ListText(Escaped(name), icon);
            }
        } catch (const Exception& e) {
            Fail(name, e.Message());
            status = ExitFailed;
        }
    }
    if (json) out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}

// Only these three exact lower-case words are accepted. Anything else, an empty string included,
// is an argument error and gives exit 2.
toolbox::TIconUse ParseUse(const std::string& text) {
    if (text == "any") return toolbox::TIconUse::Any;
    if (text == "windows") return toolbox::TIconUse::Windows;
    if (text == "favicon") return toolbox::TIconUse::Favicon;
    throw EArgumentError("--for " + text + ": give windows, favicon or any");
}

// This follows the same pattern as RunList. Here the exit status comes from Fails over the
// findings, with strict letting warnings fail too, and a file that cannot be loaded also gives 1.
int RunCheck(const std::vector<std::string>& files, bool json, bool strict, toolbox::TIconUse use) {
    int status = ExitOk;
    std::string out = json ? "[" : "";
    bool first = true;
    for (const std::string& name : files) {
        try {
            const std::vector<std::uint8_t> bytes = toolbox::LoadFileBytes(name);
            const std::vector<toolbox::TFinding> findings = toolbox::CheckIconFile(toolbox::ReadIconFile(bytes), use);
            if (toolbox::Fails(findings, strict)) status = ExitFailed;
            if (json) {
                out += std::string(first ? "" : ",\n ") + toolbox::CheckJsonObject(name, findings);
                first = false;
            } else {
                out += toolbox::CheckText(Escaped(name), findings);
            }
        } catch (const Exception& e) {
            Fail(name, e.Message());
            status = ExitFailed;
        }
    }
    if (json) out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}

// The --png value becomes fix options. An empty value keeps the defaults, "all" and "none" choose
// those modes, and anything else is read as a list of sizes.
toolbox::TFixOptions ParsePng(const std::string& text) {
    toolbox::TFixOptions options;
    if (text.empty()) return options;
    if (text == "all") {
        options.Png = toolbox::TFixOptions::TPng::All;
        return options;
    }
    if (text == "none") {
        options.Png = toolbox::TFixOptions::TPng::None;
        return options;
    }
    options.Png = toolbox::TFixOptions::TPng::Sizes;
    std::size_t at = 0;
    // The loop uses <= so that a trailing comma produces a final empty part, which is refused. For
    // "48,256": the first part is "48" (comma at 2), then "256" (end at 6), and at becomes 7,
    // which ends the loop.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        // Allowing at most three digits keeps stoi away from overflow before the range test of 1
        // to 256 runs.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) < 1 || std::stoi(part) > 256)
            throw EArgumentError("--png " + text + ": give sizes from 1 to 256 separated by commas, all or none");
        options.Sizes.push_back(std::stoi(part));
        at = comma + 1;
    }
    return options;
}

// The --png value is parsed before anything else, so a bad value is reported even when the output
// options are also wrong.
int RunFix(const std::string& input, std::string output, bool inPlace, const std::string& png) {
    const toolbox::TFixOptions options = ParsePng(png);
    // This is true when both -o and --in-place are given, or when neither is.
    if (inPlace == !output.empty()) throw EArgumentError("fix: give either -o OUT or --in-place");
    std::error_code ignored;
    // When the output does not exist yet, equivalent sets the ignored error and returns false,
    // which is why the check lets a new file through.
    if (!inPlace && std::filesystem::equivalent(input, output, ignored))
        throw EArgumentError("fix: -o names the file being fixed; give --in-place to replace it");
    if (inPlace) output = input;
    try {
        const std::vector<std::uint8_t> bytes = toolbox::LoadFileBytes(input);
        const toolbox::TFixResult fixed = toolbox::FixIconFile(toolbox::ReadIconFile(bytes), bytes, options);
        WriteFile(output, fixed.Bytes);
        // The changes are printed only after the write has succeeded, so a failed write reports
        // only the error.
        for (const std::string& change : fixed.Changes) std::printf("%s: %s\n", Escaped(input).c_str(), change.c_str());
        return ExitOk;
    } catch (const Exception& e) {
        Fail(input, e.Message());
        return ExitFailed;
    }
}

// "48" or "48x32" as a width and height.
std::pair<int, int> ParseSize(const std::string& text) {
    // For "48" there is no 'x', so substr(0, npos) gives "48" for both sides. For "48x32" the
    // sides are "48" and "32".
    const std::size_t x = text.find('x');
    const std::string w = text.substr(0, x), h = x == std::string::npos ? w : text.substr(x + 1);
    const auto number = [&](const std::string& part) {
        // Allowing at most five digits keeps stoi within int range. No bound is applied to zero or
        // to large values.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            throw EArgumentError("--size " + text + ": give a side (48) or WIDTHxHEIGHT (48x32)");
        return std::stoi(part);
    };
    return {number(w), number(h)};
}

// index is empty unless --index was given, and size is empty unless --size was given. Argument
// errors are passed up to main so they give exit 2, while file errors are reported here and give
// 1.
int RunExtract(const std::string& input, const std::string& folder, std::optional<int> index, const std::string& size) {
    std::optional<std::pair<int, int>> wanted;
    if (!size.empty()) wanted = ParseSize(size);
    try {
        const std::vector<std::uint8_t> bytes = toolbox::LoadFileBytes(input);
        const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
        if (!icon.IsIconOrCursor())
            throw EInvalidImage(std::string("the file is a ") + toolbox::KindName(icon.Kind) + ", not an icon");
        // A negative index from the command line lands here too and is refused along with indexes
        // past the end.
        if (index && (*index < 0 || std::size_t(*index) >= icon.Images.size()))
            throw EArgumentError("--index " + std::to_string(*index) + ": the file has images 0 to " +
                                 std::to_string(int(icon.Images.size()) - 1));
        // Only readable images are counted, because only they get written.
        std::map<std::tuple<int, int, int>, int> shared;  // images of each size and depth
        for (const toolbox::TImageData& d : icon.Images)
            if (d.Readable) ++shared[std::make_tuple(d.Width, d.Height, d.BitCount)];
        int status = ExitOk;
        std::size_t written = 0;
        for (std::size_t i = 0; i < icon.Images.size(); ++i) {
            const toolbox::TImageData& d = icon.Images[i];
            if (index && std::size_t(*index) != i) continue;
            // With --size, unreadable images are skipped silently rather than reported, since
            // their size is not known to match.
            if (wanted && (!d.Readable || d.Width != wanted->first || d.Height != wanted->second)) continue;
            if (!d.Readable) {
                Fail(input, "image " + std::to_string(i) + " cannot be read: " + d.Error);
                status = ExitFailed;
                continue;
            }
            // For example, "icons/app.ico" with a readable 32x32 image of 32 bits gives
            // "app-32x32-32". If a second such image sits at index 3, that one becomes
            // "app-32x32-32-3".
            std::string name = Stem(input) + "-" + std::to_string(d.Width) + "x" + std::to_string(d.Height) + "-" +
                               std::to_string(d.BitCount);
            // Two images of the same size and depth get their indexes.
            if (shared[std::make_tuple(d.Width, d.Height, d.BitCount)] > 1) name += "-" + std::to_string(i);
            // Without -o, the files go into the current folder.
            const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / (name + ".png")).string();
            WriteFile(path, EntryFromRgba(d.Pixels, pf32bit, false, 0, true, true).Data);
            std::printf("%s\n", Escaped(path).c_str());
            ++written;
        }
        // Nothing written with no failure means the filters matched no image.
        if (written == 0 && status == ExitOk) {
            Fail(input, "no image of " + size);
            status = ExitFailed;
        }
        return status;
    } catch (const EArgumentError&) {
        throw;
    } catch (const Exception& e) {
        Fail(input, e.Message());
        return ExitFailed;
    }
}

// This draws the sheet from the file's images and their check findings. In a build without
// GLOXEN_ICO_SHEET, it always fails with exit 1.
int RunSheet(const std::string& input, const std::string& output) {
#ifdef GLOXEN_ICO_SHEET
    try {
        const std::vector<std::uint8_t> bytes = toolbox::LoadFileBytes(input);
        const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
        if (!icon.IsIconOrCursor())
            throw EInvalidImage(std::string("the file is a ") + toolbox::KindName(icon.Kind) + ", not an icon");
        WriteFile(output, DrawIconSheet(icon, toolbox::CheckIconFile(icon), Stem(input)));
        return ExitOk;
    } catch (const Exception& e) {
        Fail(input, e.Message());
        return ExitFailed;
    }
#else
    (void)input;
    (void)output;
    std::fprintf(stderr, "%s: sheet: this build has no drawing library (built without Qt)\n", kProgram);
    return ExitFailed;
#endif
}

}  // namespace

// The CLI11 definitions only fill the shared variables. After parsing, the one subcommand that was
// parsed runs, and its status becomes the exit status unless standard output cannot be flushed.
int main(int argc, char** argv) {
    CLI::App app{"The icon toolbox: lists, checks, repairs and extracts Windows icons (.ico) and cursors (.cur).",
                 kProgram};
    // Exactly one subcommand is required, so the parsed() tests below pick only one Run function.
    app.require_subcommand(1);
    // The version is read from the program's own executable through /proc/self/exe. An empty
    // answer becomes an error instead of an empty version line.
    app.set_version_flag("--version", [] {
        std::string version = GetShortVersion("/proc/self/exe");
        if (version.empty()) throw Exception("the program's version record cannot be read");
        return version;
    });

    // The subcommands share these variables, which works because only one of them is ever parsed.
    std::vector<std::string> files;
    std::string input, output, png, use = "any", size;
    bool json = false, strict = false, inPlace = false;
    // -1 means no --index. The count test below still passes along a -1 that was given explicitly,
    // so that RunExtract refuses it.
    int index = -1;

    CLI::App* list = app.add_subcommand(
        "list",
        "One line per image, and which image Windows shows at each standard size (its loader's rule: the "
        "nearest size, larger or smaller, then the depth nearest 32 bits, then the first)");
    list->add_option("FILE", files, "Icon or cursor files")->required()->type_name("");
    list->add_flag("--json", json, "JSON for scripts");

    CLI::App* check = app.add_subcommand("check", "Reads every image and reports each problem with a stable code");
    check->add_option("FILE", files, "Icon or cursor files")->required()->type_name("");
    check->add_flag("--json", json, "JSON for scripts");
    check->add_flag("--strict", strict, "Warnings fail too (exit status 1)");
    check->add_option("--for", use, "windows (16, 24, 32, 48, 256), favicon (16, 32, 48) or any (default)")
        ->type_name("USE");

    CLI::App* fix = app.add_subcommand("fix", "Writes a clean file from a damaged or sloppy one, keeping the pixels");
    fix->add_option("IN", input, "The icon, cursor or misnamed picture")->required()->type_name("");
    fix->add_option("-o,--output", output, "The new file")->type_name("OUT");
    fix->add_flag("--in-place", inPlace, "Replace IN (atomically)");
    fix->add_option("--png", png,
                    "Store as PNG: the images of these sizes (256 or a list such as 48,256), all or none; by "
                    "default each image keeps its storage")
        ->type_name("256|LIST|all|none");

    CLI::App* extract = app.add_subcommand("extract", "Every image (or one) as a PNG with its own opacity");
    extract->add_option("FILE", input, "The icon or cursor")->required()->type_name("");
    extract->add_option("-o,--output", output, "The folder for the PNG files (default: the current one)")
        ->type_name("DIR");
    extract->add_option("--index", index, "Only this image (counted from 0)")->type_name("N");
    extract->add_option("--size", size, "Only images of this size (48 or 48x32)")->type_name("SIZE");

    CLI::App* sheet = app.add_subcommand(
        "sheet", "A picture of every image at its size (and magnified) over light, dark and checkered grounds");
    sheet->add_option("FILE", input, "The icon or cursor")->required()->type_name("");
    sheet->add_option("-o,--output", output, "The sheet to write (PNG)")->required()->type_name("SHEET.png");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version arrive as a ParseError with a success code, and CLI11 prints them and
        // gives that code. Every real parse error gives exit 2.
        if (e.get_exit_code() == int(CLI::ExitCodes::Success)) return app.exit(e);
        std::cerr << kProgram << ": " << Escaped(e.what()) << "\nRun " << kProgram << " --help for the commands.\n";
        return ExitBadArguments;
    }

    try {
        int status = ExitOk;
        if (list->parsed()) status = RunList(files, json);
        if (check->parsed()) status = RunCheck(files, json, strict, ParseUse(use));
        if (fix->parsed()) status = RunFix(input, output, inPlace, png);
        if (extract->parsed())
            status =
                RunExtract(input, output,
                           index >= 0 || extract->count("--index") ? std::optional<int>(index) : std::nullopt, size);
        if (sheet->parsed()) status = RunSheet(input, output);
        // A failed write to standard output, such as a closed pipe, would otherwise go unnoticed
        // and the command would report success.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
            return ExitFailed;
        }
        return status;
    } catch (const EArgumentError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Escaped(e.Message()).c_str());
        return ExitBadArguments;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Escaped(e.what()).c_str());
        return ExitFailed;
    }
}
