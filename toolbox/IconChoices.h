#pragma once
// Which image of an icon a reader shows at a given size. Two rules:
//   - Windows' icon loader (LookupIconIdFromDirectoryEx), as loaders tested
//     against Windows implement it: the image nearest to the asked size by
//     the sum of the width and height differences, larger or smaller; among
//     the images at that distance the one whose bit count is nearest to the
//     display's (32 bits), and of those the first in the file. Microsoft's
//     documentation words it as "closest but not exceeding"; the tested
//     behaviour takes a larger image whenever it is nearer, and that is what
//     is shown here.
//   - the window's own loader (WindowIconChoice in IconChoice.h), which never
//     moves from a smaller image to a larger one that is not nearer and
//     breaks ties toward the later entry.
// Both look at the directory's sizes, as the loaders do. No Qt.

#include "IconChoice.h"
#include "IconFileReader.h"

#include <array>
#include <cstddef>
#include <vector>

namespace toolbox {

// The sizes Windows asks for: small icons at 100 % to 400 % scaling (16, 20,
// 24, 32, 40, 48, 64) and the large views (96, 256).
inline constexpr std::array<int, 9> kStandardSizes = {16, 20, 24, 32, 40, 48, 64, 96, 256};
// The size the window loads an icon at.
inline constexpr int kWindowIconSize = 32;

struct TChoiceCandidate {
    int Width = 0, Height = 0;
    int Bits = 0;
};

// Windows' choice among `entries` (not empty) at `size` for a display of
// `displayBits`.
std::size_t WindowsIconChoice(const std::vector<TChoiceCandidate>& entries, int size, int displayBits = 32);

// The directory's sizes with each image's bit count: the directory's, or
// where it gives none (0, and always in a cursor, whose field holds the hot
// spot) the data's, or else the one its colour count implies.
std::vector<TChoiceCandidate> WindowsCandidates(const TIconFile& icon);
// The directory's sizes and colour counts, as the window's loader reads them.
std::vector<TIconCandidate> WindowCandidates(const TIconFile& icon);

}  // namespace toolbox
