// The "DUI" skin beside the program: packed file first, then the folder;
// nothing found is silent, a damaged skin is reported once.

#include "WindowSupport.h"

#include "SkinManager.h"
#include "../common/AsNormalUser.h"

#include <QDir>
#include <QFile>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

#include <optional>

namespace {

// The two sheets differ only in button text colour, so the colour a button ends up with tells
// which file was applied: 1, 2, 3 for the folder and 4, 5, 6 for the packed file.
const QString kFolderSheet = R"(QPushButton[skinSection="BUTTON"] { color: rgb(1, 2, 3); })";
const QString kPackedSheet = R"(QPushButton[skinSection="BUTTON"] { color: rgb(4, 5, 6); })";

// Points the application's program name into a fresh temporary folder, so the skin is looked for
// there. WindowTest's TearDown clears the name and the application style sheet again.
class SkinTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        Application()->SetExeName(folder.filePath("gloxen"));
    }

    void Write(const QString& relative, const QByteArray& bytes) {
        // Creates the parent folder first, such as "DUI" for "DUI/Options.dat", so the file inside
        // it can be opened for writing.
        QDir(folder.path()).mkpath(QFileInfo(folder.filePath(relative)).path());
        QFile file(folder.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes when it goes out of scope, before any window is built to read it.
        file.write(bytes);
    }
    void WriteFolderSkin(const QByteArray& bytes) { Write("DUI/Options.dat", bytes); }
    // Writes the given bytes unchanged: callers compress good sheets with qCompress, and the
    // damaged cases pass raw bytes.
    void WritePackedSkin(const QByteArray& bytes) { Write("DUI.asz", bytes); }

    // The button text colour the window shows under the current look.
    static QColor ButtonText(Tfmain& window) {
        // Polishing applies the application style sheet to the button; the palette is read only
        // afterwards.
        window.btnconvert->ensurePolished();
        return window.btnconvert->palette().color(QPalette::ButtonText);
    }

    QTemporaryDir folder;
};

TEST_F(SkinTest, NoSkinKeepsTheStandardLookSilently) {
    // Tfmain reads the skin while it is built, so every skin file must be written before this
    // line.
    Tfmain window;
    EXPECT_FALSE(window.sm.Active());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // Finding no skin records no dialog request at all.
    EXPECT_TRUE(Scripted().Requests().empty());
}

TEST_F(SkinTest, FolderSkinStylesTheSkinSections) {
    WriteFolderSkin(kFolderSheet.toUtf8());
    Tfmain window;
    EXPECT_TRUE(window.sm.Active());
    EXPECT_EQ(QFileInfo(window.sm.LoadedFrom()).fileName(), "Options.dat");
    // The folder file's text becomes the application style sheet unchanged.
    EXPECT_EQ(qApp->styleSheet(), kFolderSheet);
    EXPECT_EQ(ButtonText(window), QColor(1, 2, 3));
    EXPECT_TRUE(Scripted().Requests().empty());
}

TEST_F(SkinTest, PackedSkinIsPreferredToTheFolder) {
    WriteFolderSkin(kFolderSheet.toUtf8());
    // Both forms exist here; the file name and the colour 4, 5, 6 show the packed one was taken.
    WritePackedSkin(qCompress(kPackedSheet.toUtf8()));
    Tfmain window;
    EXPECT_EQ(QFileInfo(window.sm.LoadedFrom()).fileName(), "DUI.asz");
    EXPECT_EQ(qApp->styleSheet(), kPackedSheet);
    EXPECT_EQ(ButtonText(window), QColor(4, 5, 6));
    EXPECT_TRUE(Scripted().Requests().empty());
}

TEST_F(SkinTest, DamagedSkinIsReportedOnceThenTheStandardLook) {
    struct TCase {
        const char* Name;
        std::optional<QByteArray> Packed;
        std::optional<QByteArray> Unpacked;
    };
    // Each case names the packed and folder bytes to write, with nullopt meaning that file is not
    // written.
    const TCase cases[] = {
        // A good folder does not rescue a damaged packed skin: the first
        // skin found is the one used.
        {"PackedNotCompressed", QByteArray("not zlib data at all"), kFolderSheet.toUtf8()},
        {"PackedTruncated", qCompress(kPackedSheet.toUtf8()).left(12), std::nullopt},
        {"PackedEmpty", QByteArray(), std::nullopt},
        {"NotUtf8", std::nullopt, QByteArray("QWidget { color: red; } /* \xff\xfe */")},
        {"UnclosedBrace", std::nullopt, QByteArray("QPushButton { color: red; ")},
        {"StrayBrace", std::nullopt, QByteArray("QPushButton { color: red; } }")},
        {"UnclosedComment", std::nullopt, QByteArray("QPushButton { color: red; } /* never closed")},
        {"RejectedByQt", std::nullopt, QByteArray("QPushButton color: red; ]")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both files are removed before each case so that no case sees the previous one's files.
        QFile::remove(folder.filePath("DUI.asz"));
        QFile::remove(folder.filePath("DUI/Options.dat"));
        if (c.Packed) WritePackedSkin(*c.Packed);
        if (c.Unpacked) WriteFolderSkin(*c.Unpacked);
        // Clearing just before building the window makes Messages() count only this window's
        // reports.
        Scripted().Clear();
        Tfmain window;
        // Exactly one message must appear, naming the skin and ending with the Error icon number
        // in Messages()' caption|text|icon form.
        ASSERT_EQ(Messages().size(), 1);
        EXPECT_TRUE(Messages()[0].contains("DUI")) << Messages()[0].toStdString();
        EXPECT_TRUE(Messages()[0].endsWith("|" + QString::number(int(TMsgIcon::Error))));
        // After a failure no skin stays active and the application style sheet stays empty.
        EXPECT_FALSE(window.sm.Active());
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
}

TEST_F(SkinTest, UnreadableSkinFileIsReported) {
    if (RanAsNormalUser()) return;
    WriteFolderSkin(kFolderSheet.toUtf8());
    const QString path = folder.filePath("DUI/Options.dat");
    // With every permission cleared the file exists but cannot be opened, and one message is
    // expected.
    QFile::setPermissions(path, QFileDevice::Permissions());
    Tfmain window;
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(SkinTest, ShippedSkinLoadsCleanly) {
    // GLOXEN_SKIN_SOURCE_DIR is a string macro joined to the literal, giving the path of the skin
    // among the sources.
    QFile shipped(QStringLiteral(GLOXEN_SKIN_SOURCE_DIR "/DUI/Options.dat"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray sheet = shipped.readAll();
    // An empty result from StyleSheetProblem means it found no problem; otherwise the failure
    // shows its text.
    EXPECT_EQ(StyleSheetProblem(QString::fromUtf8(sheet)), QString());
    WriteFolderSkin(sheet);
    Tfmain window;
    EXPECT_TRUE(window.sm.Active());
    // On failure, the recorded messages are printed one per line.
    EXPECT_TRUE(Scripted().Requests().empty()) << Messages().join("\n").toStdString();
    // The skin changes colours and frames, never the design face or size.
    window.show();
    // Checks one control of each kind, including a status bar panel; each must keep Tahoma at 11
    // pixels after polishing.
    for (QWidget* control : std::initializer_list<QWidget*>{window.sLabel1, window.lbimg, window.ckbtrans,
                                                            window.cmbsize, window.btnconvert, window.sb->Panel(1)}) {
        control->ensurePolished();
        EXPECT_EQ(QFontInfo(control->font()).family(), "Tahoma") << control->objectName().toStdString();
        EXPECT_EQ(control->font().pixelSize(), 11) << control->objectName().toStdString();
    }
}

TEST_F(SkinTest, SwitchingOffRestoresTheStandardLook) {
    WriteFolderSkin(kFolderSheet.toUtf8());
    Tfmain window;
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    // Switching the manager off must also remove the sheet from the application.
    window.sm.SetActive(false);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

}  // namespace

namespace {

// With the shipped skin active, each drop-down list opens showing every item.
TEST_F(SkinTest, ShippedSkinListsShowEveryItem) {
    // An immediately invoked lambda reads the shipped sheet. It uses EXPECT, since gtest's ASSERT
    // macros work only in functions returning void.
    Write("DUI/Options.dat", [] {
        QFile shipped(QStringLiteral(GLOXEN_SKIN_SOURCE_DIR "/DUI/Options.dat"));
        EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
        return shipped.readAll();
    }());
    Tfmain window;
    ASSERT_TRUE(window.sm.Active());
    window.show();
    for (QComboBox* box : {window.cmbsize, window.cmbcolor}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(view->isVisible());
        // Every row's rectangle must lie fully inside the viewport, from top 0 up to a bottom
        // below the viewport height.
        for (int row = 0; row < box->count(); ++row) {
            const QRect item = view->visualRect(box->model()->index(row, 0));
            EXPECT_TRUE(item.top() >= 0 && item.bottom() < view->viewport()->height())
                << "row " << row << " at " << item.y() << "+" << item.height() << " of " << view->viewport()->height();
        }
        // A maximum of 0 means the list has nothing to scroll, so every item fits.
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        // Nothing covers the list: the popup's scroll arrows stay hidden.
        for (QWidget* part : view->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part != view) {
                EXPECT_FALSE(part->isVisible()) << part->metaObject()->className();
            }
        }
        // The list drops down below the box rather than opening over it
        // around the current item (which hides the items above it on X11).
        QStyleOptionComboBox option;
        option.initFrom(box);
        // A hint of 0 for SH_ComboBox_Popup asks the style for a list dropping down below the box.
        EXPECT_EQ(box->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, box), 0);
        // Each popup is closed before the next box opens its own.
        box->hidePopup();
    }
}

}  // namespace
