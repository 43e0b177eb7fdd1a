#pragma once
// A clean icon or cursor file from a damaged or sloppy one, keeping every
// image's pixels. No Qt.
//
// Every image is stored at 32 bits with its own opacity (the shown pixels of
// ReadIconFile: a bitmap without opacity gets it from its mask), with the
// mask made from the opacity (set where it is 0) and the directory's fields
// from the data; as a bitmap or as an 8-bit RGBA PNG as the options say. Of
// images of the same size only the one of the greatest depth is kept (the
// one Windows shows on today's displays; the others are the same picture in
// fewer colours for displays that no longer exist), the first of equals. A
// PNG, GIF, BMP or JPEG picture named as an icon becomes a one-image icon.
// A cursor stays a cursor with its hot spots (one outside its image is
// moved to the nearest pixel inside).

#include "IconFileReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace toolbox {

struct TFixOptions {
    enum class TPng {
        Keep,   // each image in its present storage
        None,   // every image as a bitmap
        All,    // every image as PNG
        Sizes,  // images whose width or height is in Sizes as PNG, the others as bitmaps
    };
    TPng Png = TPng::Keep;
    std::vector<int> Sizes;
};

struct TFixResult {
    std::vector<std::uint8_t> Bytes;  // the new file
    // One sentence per image dropped and per hot spot moved inside its image.
    std::vector<std::string> Changes;
};

// Raises EInvalidImage naming the reason when the file cannot be made whole:
// an image that cannot be read, a directory cut short, an image larger than
// the 256 pixels a directory can state, a file that is neither an icon nor a
// picture. `bytes` are the file's, which ReadIconFile read into `icon`.
TFixResult FixIconFile(const TIconFile& icon, std::span<const std::uint8_t> bytes, const TFixOptions& options);

}  // namespace toolbox
