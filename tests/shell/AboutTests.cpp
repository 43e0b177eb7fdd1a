// The About window: its texts for a given memory figure and version, and its
// life of one modal showing, however it is closed.

#include "About.h"

#include "Application.h"
#include "Dialogs.h"
#include "Exception.h"
#include "SkinManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// Readable failure output for texts (found by GoogleTest next to QString).
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Scans every widget the application still holds, so a window that was only hidden, or a second
// copy, still counts; the tests expect 0 once a showing has ended.
int AboutWindowsAlive() {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<Tfabout*>(widget)) ++count;
    return count;
}

// Installs a fixed memory figure for one test and restores the system's.
class AboutTest : public ::testing::Test {
protected:
    // Every test starts from 2147483648 bytes, exactly 2048 MB, so the window texts do not depend
    // on the machine running the tests.
    void SetUp() override { UseMemory(2147483648u); }
    // Undoes what a test may have set: the installed memory query, a fake executable name and the
    // recorded dialog requests. Without this, a later test would count an earlier test's link
    // click.
    void TearDown() override {
        InstallMemoryQuery({});
        Application()->SetExeName(QString());
        // The cast presumes the test program runs with scripted dialogs installed; Clear empties
        // the requests that LinkOpensTheMakersAddress expects to hold exactly one entry.
        static_cast<TScriptedDialogs&>(Dialogs()).Clear();
    }
    // The lambda captures the figure by value, so it stays valid after UseMemory returns and every
    // window built afterwards reads the same number.
    static void UseMemory(std::uint64_t bytes) {
        InstallMemoryQuery([bytes] { return bytes; });
    }
};

// The caption truncates at each division: 4294967295 / 1024 = 4194303, then / 1024 = 4095; 1048575
// gives 1023 and then 0. The trailing space belongs to the expected text.
TEST_F(AboutTest, MemoryLineDividesTheWholeFigureTwiceBy1024) {
    struct {
        std::uint64_t bytes;
        const char* caption;
    } const cases[] = {
        {2147483648u, "Memory : 2048 MB "},
        {4294967295u, "Memory : 4095 MB "},
        {1073741823u, "Memory : 1023 MB "},
        // Beyond 32 bits the figure is the machine's, not a capped one.
        {25769803776u, "Memory : 24576 MB "},
        {1048575u, "Memory : 0 MB "},
    };
    for (const auto& c : cases) {
        // A fresh window is built after each figure is installed, so its caption shows the figure
        // set just before it.
        UseMemory(c.bytes);
        Tfabout window;
        EXPECT_EQ(window.lbmemory->text(), QString::fromLatin1(c.caption)) << c.bytes;
        // The label must be at least as wide as its size hint, which catches a five-digit figure
        // such as 24576 being clipped.
        EXPECT_GE(window.lbmemory->width(), window.lbmemory->sizeHint().width()) << "text cut off";
    }
}

TEST_F(AboutTest, SystemFigureIsTheKernelsTotalIn64Bits) {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    std::uint64_t kilobytes = 0;
    while (std::getline(meminfo, line))
        if (line.rfind("MemTotal:", 0) == 0) std::istringstream(line.substr(9)) >> kilobytes;
    // Zero means the file could not be read or had no MemTotal line; the comparison would then
    // prove nothing.
    ASSERT_GT(kilobytes, 0u);
    EXPECT_EQ(TotalPhysicalMemory(), kilobytes * 1024);
}

TEST_F(AboutTest, ShowsTitleVersionNoticeLinkAndLogo) {
    Tfabout window;
    EXPECT_EQ(window.objectName(), QStringLiteral("fabout"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("About Narvell Gloxen"));
    EXPECT_EQ(window.size(), QSize(365, 161));
    EXPECT_EQ(window.lbversion->text(), QStringLiteral("Gloxen (v4.2.2)"));
    EXPECT_EQ(window.sLabel2->text(), QStringLiteral("All rights reserved"));
    EXPECT_TRUE(window.sLabel1->text().contains(QStringLiteral("Narvell")));
    EXPECT_EQ(window.sWebLabel1->text(), QString::fromLatin1(kMakerAddress));
    EXPECT_EQ(window.sWebLabel1->URL(), QString::fromLatin1(kMakerAddress));
    EXPECT_EQ(window.sButton1->text(), QStringLiteral("Close"));
    EXPECT_EQ(window.sButton1->property("skinSection").toString(), QStringLiteral("BUTTON"));

    // The size is asserted, not just expected, because the pixel reads below would fall outside a
    // smaller bitmap.
    ASSERT_EQ(window.Image1->Bitmap().Width(), 96);
    ASSERT_EQ(window.Image1->Bitmap().Height(), 96);
    EXPECT_EQ(window.Image1->size(), QSize(96, 96));
    EXPECT_EQ(window.Image1->pos(), QPoint(10, 7));
    // Dark teal in the corner, the white bubble in the middle.
    EXPECT_EQ(window.Image1->Bitmap().Canvas().Pixel(0, 0), RGBColor(0, 92, 92));
    EXPECT_EQ(window.Image1->Bitmap().Canvas().Pixel(48, 20), RGBColor(255, 255, 255));
}

TEST_F(AboutTest, EveryTextShowsWholeInsideTheWindowInTheDesignSizes) {
    // 25769803776 bytes gives the widest caption, "24576 MB", so each label is checked at its
    // longest text.
    UseMemory(25769803776u);
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skin" : "no skin");
        TsSkinManager skin;
        skin.SetSkinDirectory(QStringLiteral(GLOXEN_SKIN_SOURCE_DIR));
        skin.SetSkinName(QStringLiteral("DUI"));
        skin.SetActive(skinned);
        // Confirms that the skin really loaded in the skinned pass and did not in the plain one,
        // so the two passes differ.
        ASSERT_EQ(!skin.LoadedFrom().isEmpty(), skinned);

        Tfabout window;
        struct {
            QLabel* label;
            int pixels;
        } const cases[] = {
            {window.lbversion, 15},  {window.sLabel1, 11},  {window.sLabel2, 11},
            {window.sWebLabel1, 13}, {window.lbmemory, 11},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label->objectName().toStdString());
            EXPECT_EQ(c.label->font().pixelSize(), c.pixels);
            EXPECT_GE(c.label->width(), c.label->sizeHint().width());
            // Each label must end at least 8 pixels inside the window's right and bottom edges.
            EXPECT_LE(c.label->geometry().right(), window.width() - 8);
            EXPECT_LE(c.label->geometry().bottom(), window.height() - 8);
        }
        skin.SetActive(false);
    }
}

TEST_F(AboutTest, MissingVersionLeavesTheBracketsEmpty) {
    // A path with no readable version leaves the fixed text around an empty version; TearDown
    // clears the name again.
    Application()->SetExeName(QStringLiteral("/nonexistent/gloxen"));
    Tfabout window;
    EXPECT_EQ(window.lbversion->text(), QStringLiteral("Gloxen (v)"));
}

// Runs ShowAbout() and, once its window is shown, hands it to `close`. Gives
// back what the window showed; fails the test if the window stays open.
struct TShowing {
    // The captions read while the window was showing.
    QString version, memory;
    // The window's centre while shown, compared with the owner's centre.
    QPoint centre;
    // Whether Qt reported this window as the active modal widget at that moment.
    bool wasModal = false;
    // True when the QPointer went null after ShowAbout returned, that is, when the window was
    // deleted.
    bool destroyed = false;
};

// ShowAbout blocks in its own modal loop, so the checks run from timers queued before the call.
// act polls every 5 ms until fabout exists and is visible, then records the window and closes it.
// The watchdog forces done(0) after 5 s, so a window that ignores the close cannot hang the test.
TShowing ShowAndClose(const std::function<void(Tfabout&)>& close, QWidget* owner = nullptr) {
    TShowing seen;
    // Unlike the raw fabout, a QPointer turns null when its window is deleted; that is how
    // destruction is detected.
    QPointer<Tfabout> window;
    bool watchdogFired = false;
    QTimer act, watchdog;
    act.setSingleShot(true);
    QObject::connect(&act, &QTimer::timeout, [&] {
        window = fabout;
        if (!window || !window->isVisible()) {
            act.start(5);
            return;
        }
        seen.version = window->lbversion->text();
        seen.memory = window->lbmemory->text();
        seen.centre = window->geometry().center();
        seen.wasModal = QApplication::activeModalWidget() == window;
        close(*window);
    });
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        if (fabout) fabout->done(0);
    });
    // Both timers must be started before ShowAbout, because that call only returns once the window
    // has closed; they fire inside its modal loop.
    act.start(0);
    watchdog.start(5000);
    ShowAbout(owner);
    EXPECT_FALSE(watchdogFired) << "the window did not close";
    // The global must be back to null once the call returns, or a later ShowAbout could find a
    // stale pointer.
    EXPECT_EQ(fabout, nullptr);
    seen.destroyed = window.isNull();
    return seen;
}

TEST_F(AboutTest, EveryWayOfClosingEndsTheShowingAndDestroysTheWindow) {
    struct {
        const char* how;
        std::function<void(Tfabout&)> close;
    } const cases[] = {
        {"Close button", [](Tfabout& w) { QTest::mouseClick(w.sButton1, Qt::LeftButton); }},
        {"Close button by keyboard", [](Tfabout& w) { QTest::keyClick(w.sButton1, Qt::Key_Space); }},
        // The desktop asks the window to close in one way for its close box
        // and for the window menu's Close command (Alt+F4): Qt receives it
        // through the window handle, as here.
        {"close box or window menu", [](Tfabout& w) { w.windowHandle()->close(); }},
        {"Escape key", [](Tfabout& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        const TShowing seen = ShowAndClose(c.close);
        EXPECT_TRUE(seen.wasModal) << c.how;
        EXPECT_TRUE(seen.destroyed) << c.how;
        EXPECT_EQ(AboutWindowsAlive(), 0) << c.how;
    }
}

TEST_F(AboutTest, TwoOpeningsInARowShowTheSameAndLeaveNothingBehind) {
    UseMemory(4294967295u);
    QWidget owner;
    // The owner's centre is (384, 237): QRect::center averages left and right, with right = 100 +
    // 570 - 1 = 669, so (100 + 669) / 2 = 384; likewise (80 + 394) / 2 = 237.
    owner.setGeometry(100, 80, 570, 315);
    owner.show();
    const auto clickClose = [](Tfabout& w) { QTest::mouseClick(w.sButton1, Qt::LeftButton); };
    const TShowing first = ShowAndClose(clickClose, &owner);
    EXPECT_EQ(AboutWindowsAlive(), 0);
    const TShowing second = ShowAndClose(clickClose, &owner);
    EXPECT_EQ(AboutWindowsAlive(), 0);

    for (const TShowing& seen : {first, second}) {
        EXPECT_TRUE(seen.destroyed);
        EXPECT_EQ(seen.version, QStringLiteral("Gloxen (v4.2.2)"));
        EXPECT_EQ(seen.memory, QStringLiteral("Memory : 4095 MB "));
        // Centred over its owner; the frame, whose thickness is only known
        // once the window is shown, may shift it by a few pixels.
        EXPECT_LE((seen.centre - owner.geometry().center()).manhattanLength(), 8);
    }
}

TEST_F(AboutTest, AFailureWhileMakingTheWindowReachesTheCallerAndLeavesNoWindow) {
    // A query that throws while the window is being built must reach the caller as the same
    // exception type, with fabout left null and no half-made window alive.
    InstallMemoryQuery([]() -> std::uint64_t { throw EOutOfResources(); });
    EXPECT_THROW(ShowAbout(), EOutOfResources);
    EXPECT_EQ(fabout, nullptr);
    EXPECT_EQ(AboutWindowsAlive(), 0);
}

TEST_F(AboutTest, LinkOpensTheMakersAddress) {
    Tfabout window;
    // The window is shown so that the simulated click reaches the label. The scripted dialogs
    // record an OpenUrl request instead of opening anything.
    window.show();
    QTest::mouseClick(window.sWebLabel1, Qt::LeftButton);
    const auto& requests = static_cast<TScriptedDialogs&>(Dialogs()).Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, TScriptedDialogs::TKind::OpenUrl);
    EXPECT_EQ(requests[0].Url.host(), QString::fromLatin1(kMakerAddress));
}

}  // namespace
