// Loading a picture into the window: the extension choice, the steps after a
// good load, the preview's size and place, and a failed load changing nothing.

#include "WindowSupport.h"

#include "Controls.h"
#include "TImage.h"
#include "../common/PngWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Each test gets a temporary folder for pictures and a new TLoadingWindow.
class LoadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<TLoadingWindow>();
    }
    void TearDown() override {
        // The window is destroyed before the base TearDown runs; left to the unique_ptr, it would
        // outlive TearDown and go only when the fixture is destroyed.
        window.reset();
        WindowTest::TearDown();
    }

    // A 24-bit BMP of width x height: `corner` at (0, 0), the rest a pattern
    // without black.
    QString Picture(const QString& name, int width, int height, QColor corner = QColor(10, 200, 30)) {
        // Red never drops below 40, green below 60 and blue is 90, so only the corner can be
        // black; for example (0, 1) is (40, 61, 90).
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(40 + x % 200, 60 + y % 190, 90));
        image.setPixelColor(0, 0, corner);
        const QString path = folder.filePath(name);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function and this one
        // returns the path.
        EXPECT_TRUE(image.save(path, "BMP")) << path.toStdString();
        return path;
    }

    // Collects the TImage children of plimg other than imgbak, so a count of one shows each new
    // preview replaced the last.
    QList<TImage*> Previews() const {
        QList<TImage*> found;
        for (QObject* child : window->plimg->children())
            if (auto* image = qobject_cast<TImage*>(child); image && image != window->imgbak) found << image;
        return found;
    }

    // Everything a load changes, to compare before and after.
    struct TState {
        QString status, width, height, source;
        bool checked = false, promptVisible = false, loaded = false;
        int sourceWidth = 0, sourceHeight = 0;
        TColor swatch = 0;
        TImage* preview = nullptr;
        QRect previewGeometry;
        bool operator==(const TState&) const = default;
    };
    TState State() const {
        TState s;
        s.status = window->sb->PanelText(1);
        s.width = window->edtwidth->text();
        s.height = window->edtheight->text();
        s.source = window->lbsource->text();
        s.checked = window->ckbtrans->isChecked();
        s.promptVisible = window->lbimg->isVisibleTo(window.get());
        s.loaded = window->FLoaded;
        s.sourceWidth = window->FSourceWidth;
        s.sourceHeight = window->FSourceHeight;
        // Samples pixel (3, 3) of the swatch bitmap, which lies inside its area.
        s.swatch = std::as_const(*window->imgcolor).Bitmap().Canvas().Pixel(3, 3);
        s.preview = window->FPreview;
        // With no preview the geometry stays an empty QRect, so two states without one still
        // compare equal.
        s.previewGeometry = s.preview ? s.preview->geometry() : QRect();
        return s;
    }

    static void DoubleClick(QWidget* target) {
        // (5, 5) lies near the top-left corner, inside even the smallest target.
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    QTemporaryDir folder;
    std::unique_ptr<TLoadingWindow> window;
};

// Within 256 a size stays (100 x 50, 256 x 256); beyond, the longer side becomes 256 and the other
// shrinks, rounded down: 300 x 200 gives 170 (200 * 256 / 300 = 170.67), exact ratios land one
// below (1024 x 768 gives 191) and 4000 x 3 gives 0. Each offset is 2 + (256 - size) / 2 in
// integer division: 191 gives 2 + 32 = 34, 100 gives 80.
TEST_F(LoadTest, PreviewSizeAndPlaceFollowTheRatioRule) {
    struct TCase {
        int w, h, pw, ph, left, top;
    };
    const TCase cases[] = {
        {1024, 768, 256, 191, 2, 34}, {768, 1024, 192, 256, 34, 2}, {1920, 1080, 256, 143, 2, 58},
        {300, 200, 256, 170, 2, 45},  {256, 300, 218, 256, 21, 2},  {257, 100, 256, 99, 2, 80},
        {300, 300, 256, 256, 2, 2},   {256, 256, 256, 256, 2, 2},   {100, 50, 100, 50, 80, 105},
        {1, 1, 1, 1, 129, 129},       {4000, 3, 256, 0, 2, 130},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(TLoadingWindow::PreviewSize(c.w, c.h), QSize(c.pw, c.ph));
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(c.w, c.h);
        // Called once per case on the same window, so the single preview that remains shows each
        // call replaced the one before.
        window->ShowPreview(picture);
        ASSERT_EQ(Previews().size(), 1);
        EXPECT_EQ(Previews().front(), window->FPreview);
        EXPECT_EQ(window->FPreview->geometry(), QRect(c.left, c.top, c.pw, c.ph));
    }
}

TEST_F(LoadTest, GoodLoadUpdatesEveryPartInOrder) {
    // The name has two dots and an upper-case extension; the load must still succeed.
    const QString path = Picture("Holiday.Photo.BMP", 1024, 768);
    window->LoadSourceImage(path);

    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
    // The trailing space belongs to the expected status text.
    EXPECT_EQ(window->sb->PanelText(1), "Image loaded : 1024 * 768 ");
    EXPECT_EQ(window->edtwidth->text(), "1024");
    EXPECT_EQ(window->edtheight->text(), "768");
    EXPECT_EQ(window->lbsource->text(), path) << "the path keeps its own letter case";
    EXPECT_FALSE(window->lbimg->isVisibleTo(window.get()));
    EXPECT_TRUE(window->FLoaded);
    EXPECT_EQ(window->FSourceWidth, 1024);
    EXPECT_EQ(window->FSourceHeight, 768);
    EXPECT_EQ(window->imgbak->size(), QSize(1024, 768));
    // The default corner colour, (10, 200, 30), becomes the swatch.
    EXPECT_EQ(State().swatch, RGBColor(10, 200, 30)) << "the swatch takes pixel (0, 0)";
    EXPECT_FALSE(window->ckbtrans->isChecked());

    ASSERT_NE(window->FPreview, nullptr);
    EXPECT_EQ(window->FPreview->geometry(), QRect(2, 34, 256, 191));
    EXPECT_EQ(window->FPreview->property("hint").toString(), "Double clicks to load source image");
    // One copy of the pixels: the preview shares the source bitmap's rows.
    EXPECT_EQ(std::as_const(*window->FPreview).Bitmap().ScanLine(0),
              std::as_const(*window->imgbak).Bitmap().ScanLine(0));
}

// White, black, white: the black corner ticks the box, and the white load that follows leaves it
// ticked while the swatch follows each picture.
TEST_F(LoadTest, OnlyABlackCornerTicksTheBoxAndNoLoadClearsIt) {
    const QString white = Picture("white.bmp", 20, 10, Qt::white);
    const QString black = Picture("black.bmp", 20, 10, Qt::black);
    window->LoadSourceImage(white);
    EXPECT_FALSE(window->ckbtrans->isChecked());
    EXPECT_EQ(State().swatch, clWhite);
    window->LoadSourceImage(black);
    EXPECT_TRUE(window->ckbtrans->isChecked());
    EXPECT_EQ(State().swatch, clBlack);
    window->LoadSourceImage(white);
    EXPECT_TRUE(window->ckbtrans->isChecked()) << "a load never clears the box";
    EXPECT_EQ(State().swatch, clWhite);
}

// Palette PNGs at every bit depth with each kind of tRNS chunk. Only a
// partial value makes the picture 32 bits with premultiplied alpha. Entries
// of only 0 and 255 are single-colour transparency, read as the stored
// colours like a palette without tRNS: the hole at the top left keeps its
// colour, the swatch shows it and the box stays clear. (Read as black, the
// hole would tick the box and the icon would lose every black pixel.)
TEST_F(LoadTest, PalettePngHolesKeepTheirColorUnlessTheTransparencyIsPartial) {
    // Entry 0, the hole, is not black; entry 1 is black, the outline.
    const std::vector<std::uint8_t> plte = {200, 40, 160, 0, 0, 0, 30, 120, 220, 250, 250, 250};
    // 4 tRNS kinds times 4 depths make 16 pictures. Both all255 and onoff list only entries 0 and
    // 1, while partial gives entry 0 alpha 128.
    const struct {
        const char* name;
        std::vector<std::uint8_t> trns;
        bool partial;
    } kinds[] = {
        {"none", {}, false},
        {"all255", {255, 255}, false},
        {"onoff", {0, 255}, false},
        {"partial", {128}, true},
    };
    for (const int depth : {1, 2, 4, 8})
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::to_string(depth) + " bits, tRNS " + kind.name);
            // At 1 bit a palette can hold only two entries; 2, 4 and 8 bits use four.
            const std::size_t entries = depth == 1 ? 2 : 4;
            // (x + 3 * y) mod entries puts entry 0, the hole, at (0, 0) and uses every entry
            // across the two rows; with four entries (0, 1) gets entry 3.
            const auto index = [entries](int x, int y) { return std::uint8_t(std::size_t(x + 3 * y) % entries); };
            // A 5 x 2 picture of PNG colour type 3 (indexed), with only the first 3 * entries
            // bytes of plte as its palette.
            testpng::PngLayout layout{
                5, 2, depth, 3, {plte.begin(), plte.begin() + std::ptrdiff_t(3 * entries)}, kind.trns, {}};
            for (int y = 0; y < 2; ++y) {
                std::vector<std::uint8_t> row;
                for (int x = 0; x < 5; ++x) row.push_back(index(x, y));
                // PackRow packs the indices at the chosen depth, as the PNG format stores them.
                layout.rows.push_back(testpng::PackRow(row, depth));
            }
            const QString path = folder.filePath(QStringLiteral("palette%1-%2.png").arg(depth).arg(kind.name));
            const std::vector<std::uint8_t> bytes = testpng::MakePng(layout);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const qint64 size = qint64(bytes.size());
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), size), size);
            file.close();

            // Unticked before each load, so the final check proves this load did not tick it.
            window->ckbtrans->setChecked(false);  // a load never clears it
            window->LoadSourceImage(path);
            ASSERT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
            const TBitmap& source = std::as_const(*window->imgbak).Bitmap();
            ASSERT_EQ(source.Width(), 5);
            ASSERT_EQ(source.Height(), 2);
            const auto color = [&](std::size_t i) { return RGBColor(plte[3 * i], plte[3 * i + 1], plte[3 * i + 2]); };
            if (kind.partial) {
                // Premultiplied as c -> (c * a + 255) / 256: the hole at 128.
                EXPECT_EQ(source.PixelFormat(), pf32bit);
                EXPECT_TRUE(source.HasAlpha());
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 5; ++x) {
                        const std::size_t i = index(x, y);
                        const std::uint8_t* p = source.ScanLine(y) + 4 * x;
                        // Pixels are stored B, G, R, A. For the hole, (200 * 128 + 255) / 256 =
                        // 100, (40 * 128 + 255) / 256 = 20 and (160 * 128 + 255) / 256 = 80,
                        // giving {80, 20, 100, 128}; the tRNS chunk has one entry, so every other
                        // entry stays opaque.
                        const std::array<std::uint8_t, 4> want =
                            i == 0 ? std::array<std::uint8_t, 4>{80, 20, 100, 128}
                                   : std::array<std::uint8_t, 4>{plte[3 * i + 2], plte[3 * i + 1], plte[3 * i], 255};
                        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), want) << x << "," << y;
                    }
                EXPECT_EQ(State().swatch, RGBColor(100, 20, 80));
            } else {
                // Without partial alpha the stored depth is kept as a palette format, except that
                // 2 bits become pf4bit.
                EXPECT_EQ(source.PixelFormat(), depth == 1 ? pf1bit : depth == 8 ? pf8bit : pf4bit);
                EXPECT_FALSE(source.HasAlpha());
                std::vector<TColor> palette;
                for (std::size_t i = 0; i < entries; ++i) palette.push_back(color(i));
                EXPECT_EQ(source.Palette(), palette);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 5; ++x)
                        EXPECT_EQ(source.Canvas().Pixel(x, y), color(index(x, y))) << x << "," << y;
                EXPECT_EQ(State().swatch, color(0));
            }
            EXPECT_FALSE(window->ckbtrans->isChecked());
        }
}

TEST_F(LoadTest, UnsupportedExtensionsChangeNothing) {
    // The first good load sets the state that every rejected name must leave untouched.
    window->LoadSourceImage(Picture("first.bmp", 300, 200));
    const TState before = State();
    const QString bmpInside = Picture("x.bmp", 10, 10);
    ASSERT_TRUE(QDir(folder.path()).mkdir("x.png"));
    // x.png is a folder, so the dot in x.png/photo belongs to the folder and the file itself has
    // no extension.
    ASSERT_TRUE(QFile::copy(bmpInside, folder.filePath("x.png/photo")));
    for (const char* name : {"a.jpe", "a.tif", "a.tiff", "a.wmf", "a.emf", "a.bmp.txt", "noextension", "x.png/photo"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(name);
        if (!QFile::exists(path)) {
            // Each name gets decodable BMP content, so any rejection comes from the name alone.
            ASSERT_TRUE(QFile::copy(bmpInside, path));
        }
        Scripted().Clear();
        window->LoadSourceImage(path);
        EXPECT_EQ(Messages(), QStringList{"Narvell Gloxen|Sorry, unsupported image format.|0"});
        EXPECT_TRUE(State() == before);
    }
    // The folder's backslash rule: a dot before the last backslash is no extension.
    Scripted().Clear();
    // A backslash path that need not exist; the name alone decides, and it is refused before any
    // read.
    window->LoadSourceImage(QStringLiteral("C:\\x.png\\photo"));
    EXPECT_EQ(Messages(), QStringList{"Narvell Gloxen|Sorry, unsupported image format.|0"});
}

TEST_F(LoadTest, ExtensionsAreComparedFullyLowerCased) {
    const QString upper = Picture("PHOTO.BMP", 8, 8);
    window->LoadSourceImage(upper);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(window->lbsource->text(), upper);
}

TEST_F(LoadTest, FailedDecodeAfterAGoodLoadKeepsEverything) {
    // The black corner ticks the box, which is then cleared by hand so the state taken afterwards
    // has it unticked.
    window->LoadSourceImage(Picture("good.bmp", 640, 480, Qt::black));
    // Taken before the failed load; the later check expects imgbak's first row still at this
    // bitmap's address.
    const TBitmap source = std::as_const(*window->imgbak).Bitmap();

    QFile broken(folder.filePath("broken.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file opens with the BMP signature and has a .bmp name, so the BMP reader itself fails,
    // and its error text starts with "BMP: ".
    broken.write("BM this is not a bitmap");
    broken.close();
    window->ckbtrans->setChecked(false);
    const TState unticked = State();

    Scripted().Script(TScriptedDialogs::TAnswer::File(broken.fileName()));
    // The scripted answer must be queued before the double click that opens the dialog.
    DoubleClick(window->FPreview);
    const QStringList shown = Messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith("Narvell Gloxen|BMP: ")) << shown.front().toStdString();
    EXPECT_TRUE(shown.front().endsWith("|" + QString::number(int(TMsgIcon::Error))));
    EXPECT_TRUE(State() == unticked);
    EXPECT_EQ(std::as_const(*window->imgbak).Bitmap().ScanLine(0), source.ScanLine(0));
    EXPECT_EQ(Previews().size(), 1);
}

TEST_F(LoadTest, DoubleClicksOpenTheDialogAndTheNewPreviewReplacesTheOld) {
    const QString first = Picture("first.bmp", 100, 50);
    const QString second = Picture("second.bmp", 50, 100);

    Scripted().Script(TScriptedDialogs::TAnswer::File(first));
    DoubleClick(window->lbimg);
    EXPECT_EQ(window->lbsource->text(), first);

    // Cancelled: nothing happens.
    DoubleClick(window->plimg);
    EXPECT_EQ(window->lbsource->text(), first);

    // The preview itself opens the dialog, which proposes the last name.
    Scripted().Script(TScriptedDialogs::TAnswer::File(second));
    TImage* old = window->FPreview;
    DoubleClick(old);
    EXPECT_EQ(window->lbsource->text(), second);
    // The replaced preview is deleted later; delivering DeferredDelete removes it before the
    // children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Previews().size(), 1);
    // 50 x 100 fits in 256, so it sits at 2 + (256 - 50) / 2 = 105 and 2 + (256 - 100) / 2 = 80.
    EXPECT_EQ(window->FPreview->geometry(), QRect(105, 80, 50, 100));

    QStringList asked;
    for (const auto& request : Scripted().Requests())
        if (request.Kind == TScriptedDialogs::TKind::OpenPicture) asked << request.FileName;
    // Three open requests: the first proposes nothing, the cancelled one and the last both propose
    // the first name.
    EXPECT_EQ(asked, (QStringList{"", first, first}));
}

TEST_F(LoadTest, ALargePictureIsShownFromASmoothReduction) {
    // Stripes of one-pixel black and white lines: a smooth reduction shows
    // grey, sampling would show one of the two.
    QImage stripes(1024, 1024, QImage::Format_RGB888);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) stripes.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    const QString path = folder.filePath("stripes.bmp");
    ASSERT_TRUE(stripes.save(path, "BMP"));
    // 1024 x 1024 shrinks to 256 x 256; each 4 x 4 block holds equal black and white pixels, so a
    // smooth reduction gives about 128.
    window->LoadSourceImage(path);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage shown = window->FPreview->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(256, 256));
    const QColor middle = shown.pixelColor(128, 128);
    EXPECT_NEAR(middle.red(), 128, 2);
    EXPECT_NEAR(middle.green(), 128, 2);
}

}  // namespace

namespace {

TEST(PictureFilter, ListsTheReadableFormatsFromTheTable) {
    // The filter lists every extension under All first, then one entry per format in the same
    // order.
    EXPECT_EQ(PictureFilter(),
              "All (*.bmp *.jpg *.jpeg *.png *.gif *.ico);;Bitmaps (*.bmp);;"
              "JPEG Image File (*.jpg *.jpeg);;Portable Network Graphics (*.png);;"
              "GIF Image (*.gif);;Icons (*.ico)");
}

}  // namespace

namespace {

// Without a mouse: Ctrl+O opens the same dialog as a double click.
TEST_F(LoadTest, CtrlOOpensAPicture) {
    const QString path = Picture("keyboard.bmp", 30, 20);
    // Shown, exposed and activated so the key press reaches the window.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    Scripted().Script(TScriptedDialogs::TAnswer::File(path));
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(window->lbsource->text(), path);
    EXPECT_EQ(window->sb->PanelText(1), "Image loaded : 30 * 20 ");
}

}  // namespace
