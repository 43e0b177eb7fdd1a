#pragma once
// One small file per finding of `check`, with a clean twin that differs only
// in the fault, shared by the check and fix tests.

#include "IconCheck.h"
#include "IconFixtures.h"

#include <ostream>
#include <string>
#include <vector>

namespace fixture {

struct TFindingCase {
    const char* Code;
    int Image;  // the image the finding names, or -1 for the file
    toolbox::TIconUse Use;
    std::vector<std::uint8_t> Damaged, Clean;
    bool Fixable;  // fix makes a file without errors from Damaged
};

inline void PrintTo(const TFindingCase& c, std::ostream* out) { *out << c.Code; }

inline std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

inline std::vector<TFindingCase> FindingCases() {
    using toolbox::TIconUse;
    const TEntry small = BitmapEntry({}), medium = BitmapEntry({.Width = 32, .Height = 32});
    const std::vector<std::uint8_t> clean = File({small, medium});
    std::vector<TFindingCase> cases;

    cases.push_back({"not-an-icon", -1, TIconUse::Any, Png(16, 16), File({BitmapEntry({})}), true});
    cases.push_back(
        {"unknown-format", -1, TIconUse::Any, {'h', 'e', 'l', 'l', 'o', ' ', 'i', 'c', 'o', 'n'}, clean, false});
    cases.push_back({"truncated-header", -1, TIconUse::Any, Cut(clean, 5), clean, false});
    cases.push_back({"no-images", -1, TIconUse::Any, {0, 0, 1, 0, 0, 0}, clean, false});
    cases.push_back({"truncated-directory", -1, TIconUse::Any, Cut(clean, 6 + 16 + 8), clean, false});

    // Sizes: Windows' five against three; one image for every standard size.
    std::vector<TEntry> windows, three, everySize;
    for (int size : {16, 24, 32, 48, 256}) windows.push_back(BitmapEntry({.Width = size, .Height = size}));
    for (int size : {16, 32, 48}) three.push_back(BitmapEntry({.Width = size, .Height = size}));
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 256})
        everySize.push_back(size == 256 ? PngEntry(256) : BitmapEntry({.Width = size, .Height = size}));
    cases.push_back({"missing-size", -1, TIconUse::Windows, File(three), File(windows), true});
    cases.push_back({"scaled-size", -1, TIconUse::Any, File({small}), File(everySize), true});

    TEntry beyond = medium;
    beyond.Offset = 100000;
    cases.push_back({"offset-outside-file", 1, TIconUse::Any, File({small, beyond}), clean, false});
    // Cut inside the last image's mask: its own opacity still holds it whole.
    cases.push_back({"truncated-file", 1, TIconUse::Any, Cut(clean, clean.size() - 20), clean, true});
    TEntry overlapping = small;
    overlapping.Offset = 6 + 2 * 16;  // the first image's data again
    cases.push_back({"overlapping-images", 1, TIconUse::Any, File({small, overlapping}), clean, true});

    TEntry broken = medium;
    PutU16(broken.Data.data() + 14, 7);  // no such bit count
    cases.push_back({"unreadable-image", 1, TIconUse::Any, File({small, broken}), clean, false});

    TEntry wrongSize = medium, wrongBits = medium, padded = medium;
    wrongSize.Width = wrongSize.Height = 48;
    cases.push_back({"size-mismatch", 1, TIconUse::Any, File({small, wrongSize}), clean, true});
    wrongBits.Bits = 8;
    cases.push_back({"bit-count-mismatch", 1, TIconUse::Any, File({small, wrongBits}), clean, true});
    padded.Data.resize(padded.Data.size() + 100, 0);
    cases.push_back({"byte-count-mismatch", 1, TIconUse::Any, File({small, padded}), clean, true});

    cases.push_back({"height-not-doubled", 0, TIconUse::Any,
                     File({BitmapEntry({.Bits = 24, .Paint = Keyed, .DoubledHeight = false})}),
                     File({BitmapEntry({.Bits = 24, .Paint = Keyed})}), true});
    cases.push_back({"missing-mask", 0, TIconUse::Any, File({BitmapEntry({.Bits = 24, .WithMask = false})}),
                     File({BitmapEntry({.Bits = 24})}), true});
    cases.push_back({"alpha-all-zero", 0, TIconUse::Any, File({BitmapEntry({.Paint = Keyed, .AlphaAllZero = true})}),
                     File({BitmapEntry({.Paint = Keyed})}), true});
    cases.push_back({"alpha-mask-conflict", 0, TIconUse::Any,
                     File({BitmapEntry({.Masked = [](int, int, const TRgba&) { return false; }})}),
                     File({BitmapEntry({})}), true});

    cases.push_back({"png-not-rgba", 0, TIconUse::Any, File({PngEntry(256, 2)}), File({PngEntry(256)}), true});
    cases.push_back({"small-png", 1, TIconUse::Any, File({small, PngEntry(32)}), clean, true});
    cases.push_back({"duplicate-image", 1, TIconUse::Any, File({small, small}), File({small, medium}), true});

    TEntry hotOutside = small, hotInside = small;
    hotOutside.HotX = 20;
    hotOutside.HotY = 3;
    hotInside.HotX = hotInside.HotY = 3;
    cases.push_back({"hotspot-outside", 0, TIconUse::Any, File({hotOutside}, true), File({hotInside}, true), true});

    // A flat picture: a bitmap of it is a quarter of a megabyte, a PNG a few
    // hundred bytes.
    const TPainter flat = [](int, int) { return TRgba{30, 90, 200, 255}; };
    TEntry pngFlat;
    pngFlat.Data = Png(256, 256, 6, flat);
    pngFlat.Width = pngFlat.Height = 256;
    cases.push_back({"png-smaller", 0, TIconUse::Any, File({BitmapEntry({.Width = 256, .Height = 256, .Paint = flat})}),
                     File({pngFlat}), true});
    return cases;
}

}  // namespace fixture
