// The sheet's layout, read back from its pixels: each image at its size on
// the light, dark and checkered grounds and magnified beside, the frame
// around an image check finds fault with, and Windows' row.

#include "IconChoices.h"
#include "IconFixtures.h"
#include "IconSheet.h"

#include <gtest/gtest.h>

namespace {

using namespace fixture;

// Red with a transparent first column and a half-transparent second one.
TRgba Red(int x, int) {
    if (x == 0) return {0, 0, 0, 0};
    if (x == 1) return {255, 0, 0, 128};
    return {255, 0, 0, 255};
}
TRgba Blue(int, int) { return {0, 0, 255, 255}; }

QColor At(const QImage& image, QPoint p) { return QColor::fromRgba(image.pixel(p)); }

TEST(Sheet, ImagesOnEachGroundAndWindowsRow) {
    TEntry small = BitmapEntry({.Paint = Red});
    TEntry png;  // a small PNG: check warns
    png.Data = Png(32, 32, 6, Blue);
    png.Width = png.Height = 32;
    const toolbox::TIconFile icon = toolbox::ReadIconFile(File({small, png}));
    const std::vector<toolbox::TFinding> findings = toolbox::CheckIconFile(icon);
    const TSheetLayout layout = LayoutIconSheet(icon, findings);
    const QImage sheet = DrawIconSheetImage(icon, findings, "test");
    ASSERT_EQ(sheet.width(), layout.Width);
    ASSERT_EQ(sheet.height(), layout.Height);
    ASSERT_EQ(layout.Images.size(), 2u);

    const QColor grounds[3] = {kSheetLight, kSheetDark, kSheetCheckA};
    for (const TSheetLayout::TImagePlace& place : layout.Images) {
        SCOPED_TRACE(place.Image);
        const QColor body = place.Image == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255);
        EXPECT_GT(place.Magnification, 1);
        for (int g = 0; g < 3; ++g) {
            SCOPED_TRACE(g);
            const QRect real = place.Real[g], big = place.Magnified[g];
            EXPECT_EQ(real.size(), place.Image == 0 ? QSize(16, 16) : QSize(32, 32));
            EXPECT_TRUE(place.Grounds[g].contains(real) && place.Grounds[g].contains(big));
            EXPECT_EQ(At(sheet, real.center()), body);
            EXPECT_EQ(At(sheet, big.center()), body);
            EXPECT_EQ(big.size(), real.size() * place.Magnification);
            // The ground shows just outside the image (the checkered ground's
            // first square is its light one).
            EXPECT_EQ(At(sheet, place.Grounds[g].topLeft() + QPoint(1, 1)), grounds[g]);
            if (place.Image == 0) {
                // The transparent column shows the ground, the half-transparent
                // one mixes red into it.
                const QColor clear = At(sheet, real.topLeft() + QPoint(0, 5));
                if (g == 2)
                    EXPECT_TRUE(clear == kSheetCheckA || clear == kSheetCheckB) << clear.name().toStdString();
                else
                    EXPECT_EQ(clear, grounds[g]);
                const QColor half = At(sheet, real.topLeft() + QPoint(1, 5));
                EXPECT_GT(half.red(), grounds[g].red() / 2);
                EXPECT_NE(half, body);
            }
        }
        // The grounds are side by side, left to right, without overlap.
        EXPECT_LT(place.Grounds[0].right(), place.Grounds[1].left());
        EXPECT_LT(place.Grounds[1].right(), place.Grounds[2].left());
    }
    // Rows stack downwards.
    EXPECT_LT(layout.Images[0].Frame.bottom(), layout.Images[1].Frame.top());
    // The checkered ground alternates its squares.
    const QPoint corner = layout.Images[0].Grounds[2].topLeft();
    EXPECT_EQ(At(sheet, corner + QPoint(kSheetCheckSquare + 1, 1)), kSheetCheckB);
    EXPECT_EQ(At(sheet, corner + QPoint(kSheetCheckSquare + 1, kSheetCheckSquare + 1)), kSheetCheckA);

    // The small PNG's row is framed (a warning), the clean bitmap's is not.
    const QColor framed = At(sheet, layout.Images[1].Frame.topLeft() + QPoint(1, layout.Images[1].Frame.height() / 2));
    EXPECT_GT(framed.red(), 200);
    EXPECT_LT(framed.blue(), 60);
    EXPECT_EQ(At(sheet, layout.Images[0].Frame.topLeft() + QPoint(1, layout.Images[0].Frame.height() / 2)),
              QColor(Qt::white));

    // Windows' row: 16 to 24 from the red 16, the larger sizes from the
    // blue 32, each cell of its size.
    ASSERT_EQ(layout.Windows.size(), toolbox::kStandardSizes.size());
    for (const TSheetLayout::TChoicePlace& place : layout.Windows) {
        SCOPED_TRACE(place.Size);
        EXPECT_EQ(place.Cell.size(), QSize(place.Size, place.Size));
        EXPECT_EQ(place.Image, place.Size <= 24 ? 0 : 1);  // 24 is a tie: the first
        const QColor centre = At(sheet, place.Cell.center());
        EXPECT_EQ(place.Image == 0 ? centre.red() : centre.blue(), 255);
        EXPECT_GT(place.Cell.top(), layout.Images.back().Frame.bottom());
    }
}

}  // namespace
