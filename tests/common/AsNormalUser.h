#pragma once
// For tests whose point is a permission that the superuser is not held to
// (an unreadable file, a folder without write access). Run as root, such a
// test runs itself again as the user "nobody" and passes when that run
// passes; it is never skipped.
//
// The checkout may lie in a folder that nobody cannot enter (root's home, a
// folder from mktemp -d), so the run as nobody must need nothing from it: the
// test program is copied into a staging folder under /tmp, with every other
// program the test starts, and that folder is removed afterwards. The run's
// home and temporary folder are the staging folder too.
//
// Use at the top of the test:
//     if (RanAsNormalUser()) return;
// or, for a test that starts programs built beside it:
//     if (RanAsNormalUser({GLOXEN_CONVERT_EXE})) return;
// and start those programs through StagedProgram(GLOXEN_CONVERT_EXE).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace as_normal_user {

// Set in the run as nobody to the staging folder.
inline constexpr const char* kStageVariable = "GLOXEN_AS_USER_STAGE";

// The programs' folder inside a staging folder.
inline std::filesystem::path ProgramsIn(const std::filesystem::path& stage) { return stage / "programs"; }

}  // namespace as_normal_user

// The staging folder when this is the run as nobody; empty otherwise.
inline std::filesystem::path NormalUserStage() {
    const char* stage = std::getenv(as_normal_user::kStageVariable);
    return stage != nullptr ? std::filesystem::path(stage) : std::filesystem::path();
}

// The program to start for the one built at `built`: its staged copy in the
// run as nobody, `built` itself otherwise.
inline std::string StagedProgram(const char* built) {
    const std::filesystem::path stage = NormalUserStage();
    if (stage.empty()) return built;
    return (as_normal_user::ProgramsIn(stage) / std::filesystem::path(built).filename()).string();
}

// `programs`: the programs the test starts, by the paths they were built at.
inline bool RanAsNormalUser(std::initializer_list<std::string> programs = {}) {
    if (::geteuid() != 0) return false;
    namespace fs = std::filesystem;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();

    char pattern[] = "/tmp/gloxen-as-user-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a folder for the normal user's run";
        return true;
    }
    const fs::path folder = pattern;
    const fs::path program = folder / "tests";
    const fs::path log = folder / "log.txt";
    constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
    std::error_code error;
    // Everything the other user must run, readable and executable by all.
    const auto stage = [&](const fs::path& from, const fs::path& to) {
        std::error_code failed;
        if (fs::copy_file(from, to, failed)) fs::permissions(to, kRunnable, failed);
        if (failed) ADD_FAILURE() << "cannot stage " << from << " at " << to << ": " << failed.message();
        return !failed;
    };
    bool staged = stage("/proc/self/exe", program);
    if (programs.size() != 0) {
        const fs::path programsFolder = as_normal_user::ProgramsIn(folder);
        fs::create_directory(programsFolder, error);
        if (!error) fs::permissions(programsFolder, kRunnable, error);
        if (error) {
            ADD_FAILURE() << "cannot make " << programsFolder << ": " << error.message();
            staged = false;
        }
        for (const std::string& built : programs)
            staged = staged && stage(built, programsFolder / fs::path(built).filename());
    }
    // The run's home and temporary files go in the staging folder, which the
    // other user may write.
    fs::permissions(folder, kRunnable | fs::perms::others_write, error);
    if (staged) {
        // setpriv comes with util-linux on every Debian system. The runtime
        // folder and home of root are not the other user's to use.
        const std::string quoted = "'" + folder.string() + "'";
        const std::string command =
            "setpriv --reuid=nobody --regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR HOME=" + quoted +
            " TMPDIR=" + quoted + " " + as_normal_user::kStageVariable + "=" + quoted + " '" + program.string() +
            "' --gtest_filter='" + filter + "' > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    output.find("[  PASSED  ] 1 test.") != std::string::npos)
            << "run as the user nobody:\n"
            << output;
    }
    fs::remove_all(folder, error);
    return true;
}
