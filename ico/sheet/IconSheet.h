#pragma once
// `gloxen-ico sheet`: one picture of an icon as people will see it. Every
// image at its real size, the small ones magnified too, over a light, a
// dark and a checkered ground; each labelled with its size, depth and
// storage; a frame around an image that check finds fault with (red for an
// error, orange for a warning) and the file's findings under the title; and
// a row with the image Windows shows at each standard size, scaled to it.
// Drawn with Qt's painter on an offscreen image; the only part of the
// toolbox that uses Qt.

#include "IconCheck.h"
#include "IconFileReader.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

// The grounds, in the order they stand left to right.
inline const QColor kSheetLight{0xF4, 0xF4, 0xF4};
inline const QColor kSheetDark{0x20, 0x24, 0x28};
inline const QColor kSheetCheckA{0xFF, 0xFF, 0xFF}, kSheetCheckB{0xC8, 0xC8, 0xC8};
inline constexpr int kSheetCheckSquare = 8;  // pixels per square of the checkered ground

// Where everything goes, computed before anything is drawn.
struct TSheetLayout {
    int Width = 0, Height = 0;
    int FileFindingLines = 0;  // text lines under the title
    struct TImagePlace {
        int Image = 0;
        QRect Grounds[3];    // light, dark, checkered
        QRect Real[3];       // the image at its size on each ground
        QRect Magnified[3];  // the image magnified; empty for large images
        int Magnification = 1;
        QRect Label, Frame;
    };
    std::vector<TImagePlace> Images;
    struct TChoicePlace {
        int Size = 0;
        int Image = 0;
        QRect Cell;  // Size x Size, on the checkered ground
        QRect Label;
    };
    std::vector<TChoicePlace> Windows;
};

TSheetLayout LayoutIconSheet(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings);

// The sheet as an image (ARGB32). Needs a Qt application object for its
// fonts: one on the offscreen platform is made when none exists.
QImage DrawIconSheetImage(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings,
                          const std::string& title);

// The same, encoded as PNG. Raises Exception when the encoder fails.
std::vector<std::uint8_t> DrawIconSheet(const toolbox::TIconFile& icon, const std::vector<toolbox::TFinding>& findings,
                                        const std::string& title);
