// Files dropped on the main window: the first local name is handed to the
// loader once the drop is over, everything else in the drop is ignored.

#include "WindowSupport.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace {

// Each test gets its own temporary folder holding three one-byte files with picture extensions and
// an empty subfolder, so every drop can name real local paths.
class DropTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failed ASSERT in SetUp ends SetUp, and the test body is then not run.
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"first.png", "second.bmp", "third.gif"}) Touch(folder.filePath(name));
        ASSERT_TRUE(QDir(folder.path()).mkdir("subfolder"));
    }

    // Opening WriteOnly creates or truncates the file, and the single byte gives it content that
    // no picture reader will decode.
    static void Touch(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Builds a local-file URL for a name in the folder; the file need not exist, as the
    // missing.png case needs.
    QUrl File(const char* name) const { return QUrl::fromLocalFile(folder.filePath(name)); }

    // Drags `urls` over the window and drops them; tells whether the window
    // accepted the drag.
    static bool Drop(Tfmain& window, const QList<QUrl>& urls) {
        // The enter event goes first, so the window can accept the drag before it sees the drop;
        // only the enter event's acceptance is reported.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(130, 130);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
        return enter.isAccepted();
    }

    QTemporaryDir folder;
};

TEST_F(DropTest, LoadsOnlyTheFirstUsableName) {
    // Clearing every permission bit makes the file unreadable, yet the expected result still names
    // it, so a drop passes the name on without trying to read it.
    const QString unreadable = folder.filePath("locked.png");
    Touch(unreadable);
    QFile::setPermissions(unreadable, QFileDevice::Permissions());

    struct TCase {
        const char* Name;
        QList<QUrl> Urls;
        QString Loaded;  // empty: nothing loaded
    };
    // 300 letters plus ".png" make 304 characters, split into a 200-character folder and a
    // 104-character file name; the folder must exist before Touch can create the file in it.
    const QString longName = QString(300, u'n') + ".png";
    const QString longPath = folder.filePath(longName.left(200) + "/" + longName.mid(200));
    ASSERT_TRUE(QDir(folder.path()).mkdir(longName.left(200)));
    Touch(longPath);

    // Each expected name is the first local-file URL, whether it exists, is a folder or comes
    // after web or ftp addresses; it is empty when no local name is present.
    QList<TCase> cases = {
        {"ThreeFiles", {File("first.png"), File("second.bmp"), File("third.gif")}, folder.filePath("first.png")},
        {"MissingPassedOn",
         {File("missing.png"), File("second.bmp"), File("third.gif")},
         folder.filePath("missing.png")},
        {"WebAddressSkipped", {QUrl("http://example.org/a.png"), File("third.gif")}, folder.filePath("third.gif")},
        {"FolderPassedOn", {File("subfolder"), File("second.bmp")}, folder.filePath("subfolder")},
        {"LongPathPassedWhole", {QUrl::fromLocalFile(longPath)}, longPath},
        {"NoLocalName", {QUrl("ftp://example.org/b.png"), QUrl("http://example.org/c.png")}, QString()},
        {"EmptyDrop", {}, QString()},
    };
    cases.append({"UnreadablePassedOn", {QUrl::fromLocalFile(unreadable), File("first.png")}, unreadable});

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh window for each case starts with an empty Loaded list.
        TRecordingWindow window;
        // Clears the recorded requests so the final check sees only this case's.
        Scripted().Clear();
        EXPECT_TRUE(Drop(window, c.Urls));
        EXPECT_TRUE(window.Loaded.isEmpty()) << "the load waits until the drop has finished";
        // Delivers the load that the drop posted; before this call nothing may be loaded.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(window.Loaded, c.Loaded.isEmpty() ? QStringList{} : QStringList{c.Loaded});
        EXPECT_TRUE(Scripted().Requests().empty()) << "a drop itself shows nothing";
    }
}

TEST_F(DropTest, PlainTextIsNotAcceptedAsADrop) {
    TRecordingWindow window;
    QMimeData data;
    data.setText("first.png");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// A file that cannot be read is reported by the exception display, once the
// drop is over.
TEST_F(DropTest, LoaderFailureReachesTheExceptionDisplay) {
    // A plain Tfmain really loads, and every fixture file holds one byte, so the load fails and a
    // message is shown.
    Tfmain window;
    Scripted().Clear();
    Drop(window, {File("first.png")});
    EXPECT_TRUE(Messages().isEmpty());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(Messages().size(), 1);
    // A message reads title, text and icon joined by '|'; this one must carry the Error icon.
    EXPECT_TRUE(Messages()[0].startsWith("Narvell Gloxen|"));
    EXPECT_TRUE(Messages()[0].endsWith(".|" + QString::number(int(TMsgIcon::Error))));
    // The failed load leaves panel 1 of sb at its start text.
    EXPECT_EQ(window.sb->PanelText(1), "No image loaded");
}

}  // namespace
