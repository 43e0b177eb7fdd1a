// Differential target: every input goes through the program's PNG reader
// and the libpng reader it replaced (tests/reference), as it is and with its
// CRCs repaired, for each kind of sink. Any difference in pixels, header or
// accept/refuse traps, except the differences the program's reader makes on
// purpose (PngComparison.cpp); refusals worded differently are allowed.

#include "PngComparison.h"
#include "PngCrcRepair.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

void Compare(const std::uint8_t* data, std::size_t size) {
    for (const bool straight : {false, true})
        for (const TPngPaletteHoles holes : {TPngPaletteHoles::Stored, TPngPaletteHoles::Alpha}) {
            const TPngOutcome ours = DecodePngOutcome(data, size, TPngReader::Ours, straight, holes);
            const TPngOutcome libpng = DecodePngOutcome(data, size, TPngReader::Libpng, straight, holes);
            std::string why;
            if (ComparePngOutcomes(ours, libpng, data, size, why) == TPngAgreement::Different) {
                std::fprintf(stderr, "PNG readers differ (straight %d, holes as alpha %d): %s\n", int(straight),
                             int(holes == TPngPaletteHoles::Alpha), why.c_str());
                __builtin_trap();
            }
        }
}

// Pictures of up to 16 Mi pixels (at most 64 MiB of rows per reader).
constexpr std::uint64_t kHugePixels = 16u << 20;

// Both readers' rows are kept whole for the comparison, twice over (as given
// and repaired), under ASan: a header announcing a huge picture would exhaust
// the fuzzer's memory with the harness's copies, not the readers' own. Such
// files are left to png_fuzz, which reads them with a sink that keeps one row.
bool AnnouncesHugePicture(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kSignatureAndHeader[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (size < 24 || !std::equal(std::begin(kSignatureAndHeader), std::end(kSignatureAndHeader), data)) return false;
    const auto big32 = [&](std::size_t at) {
        return std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16 | std::uint64_t(data[at + 2]) << 8 |
               data[at + 3];
    };
    return big32(16) * big32(20) > kHugePixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || AnnouncesHugePicture(data, size)) return 0;
    Compare(data, size);
    const std::vector<std::uint8_t> repaired = RepairPngCrcs(data, size);
    Compare(repaired.data(), repaired.size());
    return 0;
}
