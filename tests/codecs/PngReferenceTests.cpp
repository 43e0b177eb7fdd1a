// The differential proof of the PNG reader: every PNG file of the public
// corpora, read by the program's reader and by the libpng reader it
// replaced, for each kind of sink (composited or straight alpha, palette
// holes as stored or as alpha), gives the same picture or is refused by
// both. Refusals worded differently, and the differences the program's
// reader makes on purpose (PngComparison.cpp), are printed as a table.

#include "CodecTestSupport.h"
#include "../common/Corpora.h"
#include "PngComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace codectest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusPngs() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PngReference, EveryCorpusFileReadsAsLibpngReadsIt) {
    const std::vector<fs::path> files = CorpusPngs();
    ASSERT_GT(files.size(), 150u) << "the corpora should hold PngSuite and libpng's test images";
    int accepted = 0, refused = 0;
    std::vector<std::string> notes;
    for (const fs::path& path : files) {
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        for (const bool straight : {false, true})
            for (const TPngPaletteHoles holes : {TPngPaletteHoles::Stored, TPngPaletteHoles::Alpha}) {
                const TPngOutcome ours =
                    DecodePngOutcome(bytes.data(), bytes.size(), TPngReader::Ours, straight, holes);
                const TPngOutcome libpng =
                    DecodePngOutcome(bytes.data(), bytes.size(), TPngReader::Libpng, straight, holes);
                std::string why;
                const TPngAgreement agreement = ComparePngOutcomes(ours, libpng, bytes.data(), bytes.size(), why);
                const std::string name = fs::relative(path, CorpusDir()).string() + (straight ? " straight" : "") +
                                         (holes == TPngPaletteHoles::Alpha ? " holes-as-alpha" : "");
                EXPECT_NE(agreement, TPngAgreement::Different) << name << ": " << why;
                if (agreement == TPngAgreement::RefusalWording || agreement == TPngAgreement::KnownDifference)
                    notes.push_back(name + ": " + why);
                (ours.accepted ? accepted : refused) += 1;
            }
    }
    std::cout << files.size() << " files, " << accepted << " readings accepted and " << refused
              << " refused by our reader; differences in wording or on purpose:\n";
    for (const std::string& note : notes) std::cout << "  " << note << "\n";
}

}  // namespace
