// Runs the window tests on Qt's offscreen platform, with the scripted dialog
// seam installed so that no test ever waits in a real modal loop.

#include <gtest/gtest.h>

#include "Application.h"
#include "Dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// A private runtime folder, removed however the program ends: also when a
// check before the first test ends it with exit().
struct TRuntimeDir {
    std::string path;
    ~TRuntimeDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // Test discovery runs this program without the test environment.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || !*platform)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static TRuntimeDir runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "gloxen-window-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            runtimeDir.path = pattern;
            setenv("XDG_RUNTIME_DIR", runtimeDir.path.c_str(), 1);
        }
    }

    TApplication application(argc, argv);
    InstallDialogs(std::make_unique<TScriptedDialogs>());
    const int result = RUN_ALL_TESTS();
    InstallDialogs(nullptr);
    return result;
}
