// Every real icon and cursor of the corpora through every subcommand: no
// crash, a status of 0 or 1, and sensible output: list names each image,
// check's JSON is well formed, fix either writes a file that check passes
// or refuses after check found an error, and extract writes one PNG per
// readable image; sheet draws every icon.

#include "IcoRun.h"
#include "IconFileReader.h"

#include "../common/Corpora.h"

#include <gtest/gtest.h>

namespace {

using namespace icotest;

// Collects every regular file ending in .ico or .cur under the corpus, and sorts the paths so that
// the files run in the same order on every run, whatever order the directory walk gives.
std::vector<fs::path> RealIcons() {
    std::vector<fs::path> icons;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
        std::string ext = entry.path().extension().string();
        // Lowercases the extension so that ".ICO" and ".Cur" match too; the unsigned char cast
        // keeps tolower defined for bytes above 127.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && (ext == ".ico" || ext == ".cur")) icons.push_back(entry.path());
    }
    std::sort(icons.begin(), icons.end());
    return icons;
}

class Corpus : public ScratchTest {};

TEST_F(Corpus, EverySubcommandOnEveryRealIcon) {
    const std::vector<fs::path> icons = RealIcons();
    // Guards against a missing or misplaced corpus, which would otherwise let the loop pass
    // without testing anything.
    ASSERT_GE(icons.size(), 10u);
    for (const fs::path& path : icons) {
        SCOPED_TRACE(path.string());
        const toolbox::TIconFile icon = toolbox::ReadIconFile(ReadBytes(path));

        const TRun list = RunIco(root_, {"list", path.string()});
        EXPECT_EQ(list.Status, icon.IsIconOrCursor() ? 0 : 1) << list.Err;
        // Each entry's index must start an indented line, right-aligned in three columns: index 3
        // gives "\n    3 " and index 12 gives "\n   12 ".
        for (std::size_t i = 0; i < icon.Entries.size(); ++i)
            EXPECT_NE(list.Out.find("\n  " + std::string(i < 10 ? "  " : " ") + std::to_string(i) + " "),
                      std::string::npos)
                << list.Out;

        const TRun check = RunIco(root_, {"check", "--json", path.string()});
        ASSERT_TRUE(check.Status == 0 || check.Status == 1) << check.Err;
        const fs::path json = root_ / ".json";
        // The JSON goes through a file so the script can read it on standard input; only its exit
        // status is checked.
        WriteBytes(json, Bytes(check.Out.begin(), check.Out.end()));
        EXPECT_EQ(
            RunShell(root_, "/usr/bin/python3 " + Quote(ICOJSON_SCRIPT) + " check <" + Quote(json.string())).Status, 0);

        const TRun fix = RunIco(root_, {"fix", path.string(), "-o", "fixed.ico"});
        if (fix.Status == 0) {
            const TRun again = RunIco(root_, {"check", "fixed.ico"});
            EXPECT_EQ(again.Status, 0) << again.Out;
        } else {
            // A refusal must exit 1, and it is allowed only when check already failed on the
            // original file.
            EXPECT_EQ(fix.Status, 1) << fix.Err;
            EXPECT_EQ(check.Status, 1) << "fix refused a file check passes: " << fix.Err;
        }
        fs::remove(root_ / "fixed.ico");

        fs::create_directory(root_ / "x");
        const TRun extract = RunIco(root_, {"extract", path.string(), "-o", "x"});
        std::size_t readable = 0;
        for (const toolbox::TImageData& d : icon.Images) readable += d.Readable;
        std::size_t written = 0;
        // The folder is fresh each round, so every file counted here came from this extract.
        for ([[maybe_unused]] const auto& f : fs::directory_iterator(root_ / "x")) ++written;
        EXPECT_EQ(written, readable) << extract.Out << extract.Err;
        // For example, 3 images with 2 readable need 2 PNGs and a status of 1, as does a file with
        // no images.
        EXPECT_EQ(extract.Status, readable == icon.Images.size() && readable > 0 ? 0 : 1) << extract.Err;
        fs::remove_all(root_ / "x");

#ifdef GLOXEN_ICO_HAS_SHEET
        const TRun sheet = RunIco(root_, {"sheet", path.string(), "-o", "sheet.png"});
        EXPECT_EQ(sheet.Status, icon.IsIconOrCursor() ? 0 : 1) << sheet.Err;
        EXPECT_EQ(sheet.Err.empty(), icon.IsIconOrCursor()) << sheet.Err;
        if (icon.IsIconOrCursor()) {
            EXPECT_EQ(toolbox::ReadIconFile(ReadBytes(root_ / "sheet.png")).Kind, toolbox::TFileKind::Png);
        }
        fs::remove(root_ / "sheet.png");
#endif
    }
}

}  // namespace
