// The Convert command through the real window: a picture is loaded from a
// file, the options are set on the controls, the button is clicked and the
// dialogs are answered through the scripted seam. The written file is
// compared with what the icon writer gives for the same bitmap and options.

#include "WindowSupport.h"

#include "Convert_func.h"
#include "ConvertOptions.h"
#include "LittleEndian.h"
#include "TImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace {

using TKind = TScriptedDialogs::TKind;
using TAnswer = TScriptedDialogs::TAnswer;

// The question the window shows above 256 on a side, compared whole, trailing space included.
const QString kQuestion =
    QStringLiteral("Output icon size is too big, maximun size of icon is 256 * 256, do you want to continue? ");

// Only widens access to protected members of Tfmain, so the tests can load a picture directly,
// read FLoaded and set the swatch colour.
class TConvertWindow : public Tfmain {
public:
    using Tfmain::FLoaded;
    using Tfmain::FPreview;
    using Tfmain::LoadSourceImage;
    using Tfmain::SetTransparentColor;
};

// A missing or unreadable file gives an empty array, so comparisons fail instead of throwing.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wraps the icon writer's output so it can be compared with file contents.
QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The icon's own size, from its bitmap header (the directory keeps only 8 bits).
QSize IconSize(const QByteArray& file) {
    // 62 bytes is the 6-byte header plus one 16-byte directory entry (22) and a 40-byte bitmap
    // header. A shorter file gives an empty QSize.
    if (file.size() < 62) return {};
    const auto* header = reinterpret_cast<const std::uint8_t*>(file.constData()) + 22;
    // The stored height covers colour rows and mask rows, so it is halved; a 32 x 32 icon stores
    // 64.
    return QSize(GetI32(header + 4), GetI32(header + 8) / 2);
}

class ConvertTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The scratch folder must exist before any picture is written into it.
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<TConvertWindow>();
        // The window is shown so that clicks reach its real controls.
        window->show();
    }
    void TearDown() override {
        window.reset();
        WindowTest::TearDown();
    }

    // A PNG of width x height whose pixels are all different and never
    // black, loaded into the window; the swatch takes its top-left colour.
    void Load(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        // Each channel starts at 20, 30 or 40, so no pixel is black. Pixel (0, 0) is qRgb(20, 30,
        // 40), and the block below repeats that colour over the top-left third.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(20 + x % 230, 30 + y % 220, 40 + (x * y) % 200));
        // A block of the top-left colour, so that transparency shows.
        for (int y = 0; y < height / 3; ++y)
            for (int x = 0; x < width / 3; ++x) image.setPixel(x, y, qRgb(20, 30, 40));
        // The save dialog later proposes picture.ico beside this file.
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(image.save(path, "PNG"));
        window->LoadSourceImage(path);
        ASSERT_TRUE(window->FLoaded);
        // Dropping the requests made while loading means each check after Convert sees only what
        // Convert asked.
        Scripted().Clear();
    }

    // Indexes into the size and depth lists; (2, 6) is "32 * 32" and "32bit", as the first test
    // asserts.
    void Choose(int sizeItem, int depthItem, bool transparent) {
        window->cmbsize->setCurrentIndex(sizeItem);
        window->cmbcolor->setCurrentIndex(depthItem);
        window->ckbtrans->setChecked(transparent);
    }

    void SetCustom(const QString& width, const QString& height) {
        // The custom entry is selected before its width and height texts are set.
        window->cmbsize->setCurrentIndex(CustomSizeItem);
        window->edtwidth->setText(width);
        window->edtheight->setText(height);
    }

    // Clicks the real button, so the whole command runs, dialogs included.
    void Convert() { QTest::mouseClick(window->btnconvert, Qt::LeftButton); }

    // The window's own copy of the loaded bitmap, used as the writer's input for reference bytes.
    const TBitmap& Source() const { return std::as_const(*window->imgbak).Bitmap(); }

    QList<TKind> Kinds() const {
        QList<TKind> kinds;
        for (const auto& request : Scripted().Requests()) kinds << request.Kind;
        return kinds;
    }

    // Hidden files are listed too, so a hidden file left behind would also count.
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    // Messages are recorded as title|text|flag; the Done message ends in 0 and the error messages
    // built here end in 1.
    QString Done() const { return Application()->Title() + QStringLiteral("|Done|0"); }
    QString Error(const QString& text) const { return Application()->Title() + u'|' + text + QStringLiteral("|1"); }

    QTemporaryDir folder;
    std::unique_ptr<TConvertWindow> window;
};

TEST_F(ConvertTest, WritesWhatTheIconWriterGivesAndSaysDone) {
    Load(40, 30);
    Choose(2, 6, true);  // "32 * 32", "32bit"
    ASSERT_EQ(window->cmbsize->currentText(), QStringLiteral("32 * 32"));
    ASSERT_EQ(window->cmbcolor->currentText(), QStringLiteral("32bit"));
    // After a load the swatch is the picture's top-left colour.
    const TColor swatch = window->imgcolor->Bitmap().Canvas().Brush.Color;
    ASSERT_EQ(swatch, RGBColor(20, 30, 40));
    // The user picks a .png name; the file written is chosen.ico.
    Scripted().Script(TAnswer::File(folder.filePath(QStringLiteral("chosen.png"))));

    Convert();

    const auto& requests = Scripted().Requests();
    ASSERT_EQ(Kinds(), (QList<TKind>{TKind::SavePicture, TKind::Message}));
    EXPECT_EQ(requests[0].FileName, folder.filePath(QStringLiteral("picture.ico"))) << "proposed name";
    EXPECT_EQ(Messages(), QStringList{Done()});

    const QString written = folder.filePath(QStringLiteral("chosen.ico"));
    const QString reference = folder.filePath(QStringLiteral("reference.ico"));
    // The reference comes straight from the icon writer, with the same bitmap, size, transparency,
    // swatch and pf32bit.
    SaveBmpAsIconEx(Source(), QFile::encodeName(reference).toStdString(), 32, 32, true, swatch, pf32bit);
    const QByteArray bytes = FileBytes(written);
    // 22 bytes of header and entry, 40 of bitmap header, 32 × 32 × 4 = 4096 of colour and 32 mask
    // rows of 4 bytes = 128.
    ASSERT_EQ(bytes.size(), 22 + 40 + 4096 + 128);
    EXPECT_EQ(bytes, FileBytes(reference));
    // The corner block became transparent: the first mask row read from the
    // top (stored last) starts with set bits.
    EXPECT_EQ(std::uint8_t(bytes[bytes.size() - 4]), 0xFF);
}

TEST_F(ConvertTest, NothingLoadedSaysSoAndAsksNothing) {
    // No Load has been done, so nothing is loaded and the folder is still empty.
    Convert();
    EXPECT_EQ(Kinds(), QList<TKind>{TKind::Message});
    EXPECT_EQ(Messages(), QStringList{Application()->Title() + QStringLiteral("|No source image loaded.|0")});
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(ConvertTest, AsksOnlyAbove256AndWritesTheAskedSizeOnYes) {
    struct {
        const char* name;
        int item;
        const char* width;
        const char* height;
        bool asks;
        QSize written;
    } const cases[] = {
        {"custom 257 x 16", CustomSizeItem, "257", "16", true, {257, 16}},
        {"custom 16 x 300", CustomSizeItem, "16", "300", true, {16, 300}},
        {"own size 300 x 200", OriginalSizeItem, "", "", true, {300, 200}},
        {"256 * 256", 6, "", "", false, {256, 256}},
        {"custom 256 x 256", CustomSizeItem, "256", "256", false, {256, 256}},
    };
    // A 300 x 200 picture, so that the own-size case is above 256 in width.
    Load(300, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Clear();
        window->cmbsize->setCurrentIndex(c.item);
        if (c.item == CustomSizeItem) {
            window->edtwidth->setText(QString::fromLatin1(c.width));
            window->edtheight->setText(QString::fromLatin1(c.height));
        }
        const QString target = folder.filePath(QStringLiteral("out.ico"));
        // The target is removed first, so a size read afterwards can only come from this pass.
        QFile::remove(target);
        // Yes is queued before the file, because the question comes before the save dialog.
        if (c.asks) Scripted().Script(TAnswer::Press(0));
        Scripted().Script(TAnswer::File(target));

        Convert();

        const auto& requests = Scripted().Requests();
        ASSERT_FALSE(requests.empty());
        if (c.asks) {
            EXPECT_EQ(requests[0].Kind, TKind::Confirm);
            EXPECT_EQ(requests[0].Caption, QStringLiteral("Confirm"));
            EXPECT_EQ(requests[0].Text, kQuestion);
            EXPECT_EQ(requests[0].Buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("Cancel")}));
            EXPECT_EQ(requests[0].DefaultButton, 0);
        } else {
            // At exactly 256 there is no question, so the first request is the save dialog.
            EXPECT_NE(requests[0].Kind, TKind::Confirm);
        }
        EXPECT_EQ(Messages(), QStringList{Done()});
        // The size is read from the written bitmap header; for example, the custom 257 x 16 case
        // writes width 257.
        EXPECT_EQ(IconSize(FileBytes(target)), c.written);
    }
}

TEST_F(ConvertTest, CancelAtTheQuestionOrAtTheSaveDialogWritesNothing) {
    struct {
        const char* name;
        std::optional<TAnswer> question;  // nothing: no question asked
        TAnswer save;
        QList<TKind> asked;
    } const cases[] = {
        {"Cancel at the question", TAnswer::Press(1), TAnswer::File(QStringLiteral("x")), {TKind::Confirm}},
        {"question closed", TAnswer::Press(-1), TAnswer::File(QStringLiteral("x")), {TKind::Confirm}},
        {"save dialog cancelled after Yes", TAnswer::Press(0), TAnswer::Cancel(), {TKind::Confirm, TKind::SavePicture}},
        {"save dialog cancelled", std::nullopt, TAnswer::Cancel(), {TKind::SavePicture}},
    };
    Load(20, 20);
    const QStringList before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Clear();
        // A width of 300 makes the question appear and 16 keeps it away, matching whether a
        // question answer is queued.
        SetCustom(c.question ? QStringLiteral("300") : QStringLiteral("16"), QStringLiteral("16"));
        if (c.question) Scripted().Script(*c.question);
        TAnswer save = c.save;
        // Relative names are resolved inside the scratch folder; a Cancel answer has no FileName
        // and stays unchanged.
        if (save.FileName) save.FileName = folder.filePath(*save.FileName);
        Scripted().Script(save);

        Convert();

        // After Cancel or a closed question, the save dialog is never opened.
        EXPECT_EQ(Kinds(), c.asked);
        // Same list as before, so nothing was written or left behind.
        EXPECT_EQ(Files(), before);
    }
}

// Leading spaces and a $-prefixed hexadecimal value are accepted ($20 reads as 32). A trailing
// space, an empty text and letters are refused with a message.
TEST_F(ConvertTest, CustomTextsFollowTheIntegerRules) {
    struct {
        const char* width;
        std::optional<int> read;  // nothing: refused
        const char* message;      // for refused texts
    } const cases[] = {
        {"abc", std::nullopt, "''abc'' is not a valid integer value."},
        {"", std::nullopt, "'''' is not a valid integer value."},
        {"32 ", std::nullopt, "''32 '' is not a valid integer value."},
        {" 32", 32, nullptr},
        {"$20", 32, nullptr},
    };
    Load(20, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Scripted().Clear();
        SetCustom(QString::fromLatin1(c.width), QStringLiteral("16"));
        const QString target = folder.filePath(QStringLiteral("custom.ico"));
        QFile::remove(target);
        Scripted().Script(TAnswer::File(target));

        Convert();

        if (c.read) {
            EXPECT_EQ(Messages(), QStringList{Done()});
            // An accepted width writes an icon of that width by 16.
            EXPECT_EQ(IconSize(FileBytes(target)), QSize(*c.read, 16));
        } else {
            // Shown by the error display before any dialog; nothing written.
            EXPECT_EQ(Kinds(), QList<TKind>{TKind::Message});
            EXPECT_EQ(Messages(), QStringList{Error(QString::fromLatin1(c.message))});
            EXPECT_FALSE(QFile::exists(target));
        }
    }
}

// Width 0 passes the form, so the save dialog is shown and the writer then refuses the bitmap.
TEST_F(ConvertTest, ZeroWidthFailsInTheWriterAndLeavesFilesAlone) {
    Load(20, 20);
    const QString existing = folder.filePath(QStringLiteral("existing.ico"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old icon");
    }
    for (const QString& name : {QStringLiteral("fresh.ico"), QStringLiteral("existing.ico")}) {
        SCOPED_TRACE(name.toStdString());
        Scripted().Clear();
        SetCustom(QStringLiteral("0"), QStringLiteral("16"));
        Scripted().Script(TAnswer::File(folder.filePath(name)));

        Convert();

        EXPECT_EQ(Kinds(), (QList<TKind>{TKind::SavePicture, TKind::Message}));
        EXPECT_EQ(Messages(), QStringList{Error(QStringLiteral("Bitmap image is not valid."))});
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("fresh.ico"))));
        // A failed write leaves an existing file's bytes untouched.
        EXPECT_EQ(FileBytes(existing), QByteArray("old icon"));
    }
    // Only the prepared files remain; no partial or temporary icon is left.
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("existing.ico"), QStringLiteral("picture.png")}));
}

TEST_F(ConvertTest, ChosenNamesGetTheIconExtension) {
    // A folder whose name has a dot, so that c, which has no extension, gets .ico appended instead
    // of the folder's dot being treated as one.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("a.b")));
    struct {
        const char* chosen;
        const char* written;
    } const cases[] = {
        {"picture.png", "picture.ico"},
        {"picture", "picture.ico"},
        {"icon.ICO", "icon.ico"},
        {"a.b/c", "a.b/c.ico"},
    };
    Load(20, 20);
    // "16 * 16" at depth entry 5 (24 bits), without transparency.
    Choose(1, 5, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        Scripted().Clear();
        // Examples: picture.png is written as picture.ico and icon.ICO as icon.ico.
        const QString written = folder.filePath(QString::fromUtf8(c.written));
        QFile::remove(written);
        Scripted().Script(TAnswer::File(folder.filePath(QString::fromUtf8(c.chosen))));

        Convert();

        EXPECT_EQ(Messages(), QStringList{Done()});
        EXPECT_EQ(IconSize(FileBytes(written)), QSize(16, 16));
    }
    // Only the .ico names were written; the source picture is untouched.
    EXPECT_EQ(Files(),
              (QStringList{QStringLiteral("icon.ico"), QStringLiteral("picture.ico"), QStringLiteral("picture.png")}));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("a.b"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("c.ico")});
    // The PNG signature is still there, so writing picture.ico did not overwrite the source
    // picture.
    EXPECT_TRUE(FileBytes(folder.filePath(QStringLiteral("picture.png"))).startsWith("\x89PNG"));
}

TEST_F(ConvertTest, UntickedTheSwatchDoesNotMatter) {
    Load(30, 20);
    Choose(3, 4, false);  // "48 * 48", "16bit"
    QList<QByteArray> files;
    // The corner colour, two plain colours and one absent from the picture; none of them should
    // matter while the box is unticked.
    for (TColor swatch : {RGBColor(20, 30, 40), clWhite, clBlack, clTeal}) {
        window->SetTransparentColor(swatch);
        // Each swatch writes its own file, plain0.ico to plain3.ico.
        const QString target = folder.filePath(QStringLiteral("plain%1.ico").arg(files.size()));
        Scripted().Script(TAnswer::File(target));
        Convert();
        files << FileBytes(target);
    }
    // 48 × 48 × 3 colour bytes, since this 16bit entry stores three bytes per pixel, plus 48 mask
    // rows of 8 bytes (48 bits padded to 64).
    ASSERT_EQ(files[0].size(), 22 + 40 + 48 * 48 * 3 + 48 * 8);
    for (const QByteArray& file : files) EXPECT_EQ(file, files[0]);
    // And it is the writer's output without transparency.
    EXPECT_EQ(files[0], ToBytes(RenderIconEx(Source(), 48, 48, false, 0, pf16bit).FileBytes()));
}

TEST_F(ConvertTest, TheListsShowTheRulesEntriesWithTheirDefaults) {
    // The lists are filled from SizeItems and DepthItems in order.
    ASSERT_EQ(window->cmbsize->count(), int(SizeItems.size()));
    for (int i = 0; i < window->cmbsize->count(); ++i)
        EXPECT_EQ(window->cmbsize->itemText(i), QString::fromUtf8(SizeItems[std::size_t(i)].Text));
    ASSERT_EQ(window->cmbcolor->count(), int(DepthItems.size()));
    for (int i = 0; i < window->cmbcolor->count(); ++i)
        EXPECT_EQ(window->cmbcolor->itemText(i), QString::fromUtf8(DepthItems[std::size_t(i)].Text));
    EXPECT_EQ(window->cmbsize->currentIndex(), OriginalSizeItem);
    EXPECT_EQ(window->cmbcolor->currentIndex(), DefaultDepthItem);
}

TEST_F(ConvertTest, DefaultsGiveA24BitIconOfThePicturesOwnSize) {
    // With no choices made, the window writes the picture's own 50 x 40 size at 24 bits with no
    // transparency.
    Load(50, 40);
    Scripted().Script(TAnswer::File(folder.filePath(QStringLiteral("own.ico"))));
    Convert();
    EXPECT_EQ(FileBytes(folder.filePath(QStringLiteral("own.ico"))),
              ToBytes(RenderIconEx(Source(), 50, 40, false, 0, pf24bit).FileBytes()));
}

}  // namespace
