/*
 * Picks one icon entry in a single pass in file order, keeping a current choice and replacing it
 * with any later entry that ranks at least as high in colours and, on both sides, is at least as
 * good for the requested size.
 */
#include "IconChoice.h"

#include <cstdlib>

namespace {

// With size 32, a current side of 48 (o = 16) yields to a next side of 16 (n = -16), but a current
// 16 does not yield to a next 48, since 16 > -16.
bool SideAtLeastAsGood(int next, int current, int size) {
    const int n = next - size, o = current - size;
    return std::abs(n) <= std::abs(o) && (n <= 0 || n <= o);
}

// Colour counts in order of preference: unlimited (0) ranks above any number.
std::uint32_t ColorRank(std::uint32_t colors) { return colors == 0 ? 0x10000u : colors; }

}  // namespace

std::size_t WindowIconChoice(const std::vector<TIconCandidate>& entries, int size) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TIconCandidate& next = entries[i];
        const TIconCandidate& current = entries[chosen];
        if (ColorRank(next.Colors) >= ColorRank(current.Colors) && SideAtLeastAsGood(next.Width, current.Width, size) &&
            SideAtLeastAsGood(next.Height, current.Height, size))
            chosen = i;
    }
    return chosen;
}
