// The building blocks under the windows: dialog components over the seam,
// the image control's mouse handlers and the bitmap <-> QImage conversion.

#include "WindowSupport.h"

#include "BitmapImage.h"
#include "Exception.h"
#include "TImage.h"

#include <QTest>

#include <ostream>

namespace {

using TKind = TScriptedDialogs::TKind;

// The seam records every dialog it is asked for, in order, so the first request carries the empty
// starting name and the second carries the name accepted by the first Execute.
TEST_F(WindowTest, OpenDialogProposesItsLastNameAndKeepsItOnCancel) {
    TOpenPictureDialog od(nullptr);
    // Only one answer is queued, so only the first Execute consumes it and gets a file back.
    Scripted().Script(TScriptedDialogs::TAnswer::File("/pictures/a.png"));
    ASSERT_TRUE(od.Execute());
    EXPECT_EQ(od.FileName(), "/pictures/a.png");
    EXPECT_FALSE(od.Execute());  // the script is empty: cancelled
    EXPECT_EQ(od.FileName(), "/pictures/a.png");
    // A cancelled dialog is still recorded as a request, which is why the count is two.
    ASSERT_EQ(Scripted().Requests().size(), 2u);
    EXPECT_EQ(Scripted().Requests()[0].FileName, "");
    EXPECT_EQ(Scripted().Requests()[1].FileName, "/pictures/a.png");
    EXPECT_EQ(Scripted().Requests()[1].Kind, TKind::OpenPicture);
}

// A name set before Execute is what the dialog proposes; the answered name then replaces it.
TEST_F(WindowTest, SaveDialogProposesTheNameSetBeforehand) {
    TSavePictureDialog sd(nullptr);
    sd.SetFileName("/out/photo.ico");
    Scripted().Script(TScriptedDialogs::TAnswer::File("/out/other.ico"));
    ASSERT_TRUE(sd.Execute());
    EXPECT_EQ(Scripted().Requests().at(0).Kind, TKind::SavePicture);
    EXPECT_EQ(Scripted().Requests().at(0).FileName, "/out/photo.ico");
    EXPECT_EQ(sd.FileName(), "/out/other.ico");
}

// The first request proposes clBlack; the confirmed pick (10, 20, 30) is then proposed by the
// second dialog and survives that dialog's cancel.
TEST_F(WindowTest, ColorDialogStartsBlackAndKeepsTheLastConfirmedColor) {
    TColorDialog cd(nullptr);
    Scripted().Script(TScriptedDialogs::TAnswer::PickedColor(RGBColor(10, 20, 30)));
    ASSERT_TRUE(cd.Execute());
    EXPECT_FALSE(cd.Execute());
    EXPECT_EQ(cd.Color(), RGBColor(10, 20, 30));
    ASSERT_EQ(Scripted().Requests().size(), 2u);
    EXPECT_EQ(Scripted().Requests()[0].Color, clBlack);
    EXPECT_EQ(Scripted().Requests()[1].Color, RGBColor(10, 20, 30));
}

// Confirm gives the index of the pressed button, or -1 when the dialog closes without one.
TEST_F(WindowTest, ConfirmAnswersWithTheScriptedButton) {
    const QStringList buttons{"&Yes", "Cancel"};
    Scripted().Script(TScriptedDialogs::TAnswer::Press(0));
    // Index 5 is outside the two-button list, so that press counts as closing the dialog.
    Scripted().Script(TScriptedDialogs::TAnswer::Press(5));  // no such button: closed
    EXPECT_EQ(Dialogs().Confirm(nullptr, "Confirm", "Go on? ", TMsgIcon::Question, buttons, 0), 0);
    EXPECT_EQ(Dialogs().Confirm(nullptr, "Confirm", "Go on? ", TMsgIcon::Question, buttons, 0), -1);
    // No answer is left for this third call, which gives the same -1.
    EXPECT_EQ(Dialogs().Confirm(nullptr, "Confirm", "Go on? ", TMsgIcon::Question, buttons, 0), -1);
    // Only the first request is inspected, since all three calls asked the same question.
    const auto& asked = Scripted().Requests().at(0);
    EXPECT_EQ(asked.Caption, "Confirm");
    EXPECT_EQ(asked.Text, "Go on? ");
    EXPECT_EQ(asked.Buttons, buttons);
    EXPECT_EQ(asked.DefaultButton, 0);
}

// Mouse events on the control are reported through its callbacks, checked here by the order and
// text of the entries they append.
TEST_F(WindowTest, ImageControlReportsClicksAndReleases) {
    TImage image;
    image.resize(40, 30);
    QStringList seen;
    image.OnClick = [&] { seen << "click"; };
    image.OnDblClick = [&] { seen << "dblclick"; };
    image.OnMouseUp = [&](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        seen << QString("up %1 %2 %3,%4").arg(int(button)).arg(int(shift)).arg(x).arg(y);
    };
    image.show();
    // The widget must be on screen before QTest synthesizes clicks on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseClick(&image, Qt::RightButton, Qt::ShiftModifier, QPoint(7, 8));
    QTest::mouseDClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    // The numbers are int(button) and int(modifiers): 1 for the left button, 2 for the right, 0
    // for no modifier. The right click gives only the mouse-up entry, and the double click adds
    // only "dblclick".
    EXPECT_EQ(seen,
              (QStringList{"click", "up 1 0 5,6", QString("up 2 %1 7,8").arg(int(Qt::ShiftModifier)), "dblclick"}));
}

// With AutoSize the control takes the picture's size only when both sides are non-zero: 0 x 5
// keeps 241 x 241, while 30 x 20 resizes it.
TEST_F(WindowTest, ImageControlAutoSizesToAPictureWithBothSides) {
    TImage image;
    image.resize(241, 241);
    image.SetAutoSize(true);
    TBitmap picture;
    picture.SetSize(0, 5);
    image.SetBitmap(picture);
    EXPECT_EQ(image.size(), QSize(241, 241));
    picture.SetSize(30, 20);
    image.SetBitmap(picture);
    EXPECT_EQ(image.size(), QSize(30, 20));
}

// One parameter of the conversion test: the pixel format and whether a 32-bit bitmap carries
// alpha. Name labels the instance.
struct TConversionCase {
    const char* Name;
    TPixelFormat Format;
    bool Alpha;
};

// Google Test calls PrintTo to show the parameter in failure output, so a failing case prints its
// Name.
void PrintTo(const TConversionCase& c, std::ostream* out) { *out << c.Name; }

class BitmapConversion : public ::testing::TestWithParam<TConversionCase> {};

// Odd widths cross the 4-byte row padding of the stored bitmap.
TEST_P(BitmapConversion, QImageShowsTheBitmapsPixels) {
    const TConversionCase& c = GetParam();
    // One-bit bitmaps cycle through the first two colours only; every other format uses all four.
    const TColor colors[] = {clBlack, clWhite, RGBColor(255, 0, 0), RGBColor(0, 0, 255)};
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.Format);
    // For example, a 24-bit row of 7 pixels is 21 bytes and is stored padded to 24.
    bitmap.SetSize(7, 3);
    // The 8-bit palette holds exactly the four colours, so every pixel maps to its own entry.
    if (c.Format == pf8bit) bitmap.SetPalette({clBlack, clWhite, RGBColor(255, 0, 0), RGBColor(0, 0, 255)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            bitmap.Canvas().SetPixel(x, y, c.Format == pf1bit ? colors[(x + y) % 2] : colors[(x + y) % 4]);
    // Pixel (0, 1) gets colours[(0 + 1) % 4], white; its alpha byte at index 3 is cleared.
    if (c.Alpha) {
        bitmap.SetHasAlpha(true);
        bitmap.ScanLine(1)[3] = 0;  // pixel (0, 1), white-ish made transparent
        // The colour bytes are zeroed too, so the pixel's colour reads as black in both the bitmap
        // and the image.
        bitmap.ScanLine(1)[0] = bitmap.ScanLine(1)[1] = bitmap.ScanLine(1)[2] = 0;
    }

    const QImage image = BitmapToQImage(bitmap);
    ASSERT_EQ(image.size(), QSize(7, 3));
    EXPECT_EQ(image.hasAlphaChannel(), c.Alpha);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            // The expected colour is read back from the bitmap, not from colors[], so any
            // reduction a format applies is on both sides of the comparison.
            const TColor expected = bitmap.Canvas().Pixel(x, y);
            const QRgb got = image.pixel(x, y);
            EXPECT_EQ(RGBColor(qRed(got), qGreen(got), qBlue(got)), expected) << x << ", " << y;
        }
    if (c.Alpha) {
        EXPECT_EQ(qAlpha(image.pixel(0, 1)), 0);
    }

    // The round trip must restore the size, the alpha flag and every pixel.
    const TBitmap back = QImageToBitmap(image);
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_EQ(back.HasAlpha(), c.Alpha);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back.Canvas().Pixel(x, y), bitmap.Canvas().Pixel(x, y)) << x << ", " << y;
}

// The lambda turns each case's Name into the test-name suffix, for example .../EightBit.
INSTANTIATE_TEST_SUITE_P(
    Formats, BitmapConversion,
    ::testing::Values(TConversionCase{"OneBit", pf1bit, false}, TConversionCase{"EightBit", pf8bit, false},
                      TConversionCase{"TwentyFourBit", pf24bit, false}, TConversionCase{"ThirtyTwoBit", pf32bit, false},
                      TConversionCase{"ThirtyTwoBitAlpha", pf32bit, true}, TConversionCase{"Device", pfDevice, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Emptiness maps both ways: an empty bitmap gives a null image, and a null image gives an empty
// bitmap.
TEST(BitmapConversionEdge, EmptyAndNullGiveEachOther) {
    EXPECT_TRUE(BitmapToQImage(TBitmap()).isNull());
    EXPECT_TRUE(QImageToBitmap(QImage()).Empty());
}

// A bitmap that Qt cannot hold as a picture (here a row of 2^26 pixels, whose
// bit count overflows Qt's row arithmetic) is an out-of-memory error, never a
// silently empty picture.
TEST(BitmapConversionEdge, APictureQtCannotHoldIsOutOfMemory) {
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    // SetSize stands outside EXPECT_THROW, so sizing this bitmap must succeed. Only the conversion
    // may throw.
    wide.SetSize(1 << 26, 1);
    EXPECT_THROW(BitmapToQImage(wide), EOutOfMemory);
}

}  // namespace
