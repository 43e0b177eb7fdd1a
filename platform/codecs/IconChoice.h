#pragma once
// Which image of an icon file the window loads: the rule the icon reader
// applies, public so that the icon toolbox can show it beside other readers'
// rules. The reader itself always asks for the standard size of 32 pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TIconCandidate {
    int Width = 0, Height = 0;  // as the directory gives them (a stored 0 read as 256)
    std::uint32_t Colors = 0;   // the colour count byte and the reserved byte after it; 0 means unlimited
};

// The first entry is the initial choice; each later one, in file order,
// replaces the current choice when it has at least as many colours and both
// its sides are at least as good for `size`: no farther from it, and when
// larger than it, no larger than the current side. So the choice never moves
// from a smaller image to a larger one that is not nearer, and of equal
// entries the later one wins. `entries` must not be empty.
std::size_t WindowIconChoice(const std::vector<TIconCandidate>& entries, int size);
