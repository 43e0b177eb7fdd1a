/*
 * Picks the image Windows' loader would show at a size and builds the per-entry candidate lists
 * both choosers read from a file ReadIconFile has read.
 */
#include "IconChoices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace toolbox {

// Two passes: the first finds the smallest width-plus-height distance, the second keeps the entry
// at that distance with the least bit difference. Strict < keeps the earliest on ties: at size 32,
// entries 32x32 8-bit and 32x32 32-bit both have distance 0, so depth 0 wins and the second is
// chosen.
std::size_t WindowsIconChoice(const std::vector<TChoiceCandidate>& entries, int size, int displayBits) {
    int nearest = std::numeric_limits<int>::max();
    for (const TChoiceCandidate& e : entries)
        nearest = std::min(nearest, std::abs(e.Width - size) + std::abs(e.Height - size));
    std::size_t chosen = 0;
    int bestDepth = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TChoiceCandidate& e = entries[i];
        if (std::abs(e.Width - size) + std::abs(e.Height - size) != nearest) continue;
        const int depth = std::abs(e.Bits - displayBits);
        if (depth < bestDepth) {
            bestDepth = depth;
            chosen = i;
        }
    }
    return chosen;
}

std::vector<TChoiceCandidate> WindowsCandidates(const TIconFile& icon) {
    std::vector<TChoiceCandidate> out;
    for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
        const TDirectoryEntry& e = icon.Entries[i];
        const TImageData& data = icon.Images[i];
        int bits = icon.Kind == TFileKind::Icon ? e.BitCount : 0;
        if (bits == 0 && data.Readable) bits = data.BitCount;
        // Smallest power of two covering the count, capped at 8: a count of 16 gives 4 bits.
        if (bits == 0 && e.ColorCount != 0) {
            bits = 1;
            while (bits < 8 && (1 << bits) < e.ColorCount) ++bits;
        }
        out.push_back({e.Width, e.Height, bits});
    }
    return out;
}

std::vector<TIconCandidate> WindowCandidates(const TIconFile& icon) {
    std::vector<TIconCandidate> out;
    for (const TDirectoryEntry& e : icon.Entries)
        out.push_back({e.Width, e.Height, std::uint32_t(e.ColorCount) | std::uint32_t(e.Reserved) << 8});
    return out;
}

}  // namespace toolbox
