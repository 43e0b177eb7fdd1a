#pragma once
// The public test pictures, expected in ../shared/corpora beside the
// checkout; GLOXEN_CORPUS_DIR is that folder, defined for each test program
// that reads them (gloxen_reads_corpora in tests/CMakeLists.txt).
//
// Including this header checks once per test program, before any test runs,
// that the folder is there: without it the program stops with one message
// naming the folder, instead of each test failing on a file it cannot open.

#include "AsNormalUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef GLOXEN_CORPUS_DIR
#error "GLOXEN_CORPUS_DIR is not defined: call gloxen_reads_corpora for this test program"
#endif

inline std::filesystem::path CorpusDir() { return GLOXEN_CORPUS_DIR; }

// Fails the test for every file with `extension` in the corpus `folders`
// whose "folder/name" is not in `listed`: a corpus file without an expected
// outcome would go untested.
inline void ExpectEveryCorpusFileListed(const std::vector<std::string>& folders, const std::string& extension,
                                        const std::vector<std::string>& listed) {
    for (const std::string& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / folder)) {
            if (entry.path().extension() != extension) continue;
            const std::string name = folder + "/" + entry.path().filename().string();
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end())
                << name << " has no expected outcome";
        }
}

namespace corpora {

// Registered once per test program; runs before the first test.
class TCorporaPresent : public ::testing::Environment {
public:
    void SetUp() override {
        // A test's run as another user was let through here by the first
        // run, and that user may not be able to reach the folder.
        if (!NormalUserStage().empty()) return;
        std::error_code error;
        if (std::filesystem::is_directory(CorpusDir(), error)) return;
        // A failure here would only mark every test skipped, and CTest
        // counts a skipped test as not run, never as failed: the program
        // stops instead.
        std::fflush(stdout);
        std::fprintf(stderr, "the public test pictures are expected in %s\n", CorpusDir().c_str());
        std::exit(1);
    }
};

inline ::testing::Environment* const kCorporaPresent = ::testing::AddGlobalTestEnvironment(new TCorporaPresent);

}  // namespace corpora
