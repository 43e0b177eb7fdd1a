// Differential target: every input goes through the program's PNG reader
// and the libpng reader it replaced (tests/reference), as it is and with its
// CRCs repaired, for each kind of sink. Any difference in pixels, header or
// accept/refuse traps, except the differences the program's reader makes on
// purpose (PngComparison.cpp); refusals worded differently are allowed.

#include "PngComparison.h"
#include "PngCrcRepair.h"

#include <cstdint>
#include <cstdio>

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

// Both readers' rows are kept whole for the comparison, twice over (as given
// and repaired), under ASan: a header announcing a huge picture would exhaust
// the fuzzer's memory with the harness's copies, not the readers' own. Such
// files, over 16 Mi pixels (64 MiB of rows per reader), are left to png_fuzz,
// which reads them with a sink that keeps one row.
constexpr std::uint64_t kHugePixels = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || AnnouncedPixels(data, size) > kHugePixels) return 0;
    Compare(data, size);
    const std::vector<std::uint8_t> repaired = RepairPngCrcs(data, size);
    Compare(repaired.data(), repaired.size());
    return 0;
}
