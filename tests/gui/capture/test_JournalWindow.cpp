// The capture journal in the window, over the demo site served by the fake engine: the
// grid of one window comes back in the next, Empty Grid starts afresh, Resume Capture
// finishes a run the window's closing cut short, and a journal that cannot be read or
// written never stops the program.
#include "app/uTrawlMain.h"
#include "capture/CaptureController.h"
#include "tests/support/WindowElements.h"

#include "capture/GridModel.h"
#include "journal/Journal.h"
#include "platform/StatusBar.h"
#include "platform/Ticks.h"
#include "tests/support/FakeBrowserEngine.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = platform::RecordingDialogs::Kind;
// This is the number of listings a full run over every demo results page yields. Runs with
// auto-turn off, or cut short after the first page, stop at 20.
constexpr int kDemoListings = 112;
// The status bar panel that shows journal messages. Panel 1 holds the template's name.
constexpr int kJournalPanel = 4;

// Everything a restore must bring back of a grid.
struct GridSnapshot {
    QStringList rows; // fields, source and capture time, in grid order
    QStringList captions;
    QList<int> widths;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    // The defaulted comparison checks rows, captions, widths and sort together, so a single
    // EXPECT_EQ catches any difference a restore leaves.
    bool operator==(const GridSnapshot&) const = default;
};

// Each row becomes its fields joined by '|', then the source and the capture time to the
// millisecond. A restore that shifts a time by a millisecond therefore fails the comparison.
GridSnapshot snapshot(const capture::TGridModel& m) {
    GridSnapshot s;
    for (int r = 0; r < m.rows(); ++r)
        s.rows.append(m.rowFields(r).join(u'|') + u'|' + m.rowSource(r) + u'|' +
                      m.rowCaptured(r).toString(Qt::ISODateWithMs));
    for (int c = 0; c < m.columns(); ++c) {
        s.captions.append(m.column(c).caption);
        s.widths.append(m.column(c).width);
    }
    s.sortColumn = m.sortColumn();
    s.sortOrder = m.sortOrder();
    return s;
}

class JournalWindow : public testing::Test {
protected:
    void SetUp() override {
        platform::resetShutdownForTests();
        // Dialogs go to the recorder, so tests can assert that no message box was shown
        // (dialogs.entries stays empty).
        platform::setDialogs(&dialogs);
        platform::FakeWeb::instance().clear();
    }
    void TearDown() override {
        // The window is destroyed while the recorder is still installed, so anything its closing
        // shows is recorded rather than lost.
        window.reset();
        platform::setDialogs(nullptr);
        platform::resetShutdownForTests();
    }
    // A new window over the journal folder (the window before it closed first).
    TfrmTrawl& open(std::int64_t maxBytes = 0) {
        // The old window closes first, so it finishes writing the journal before the new window
        // opens the same folder. The shutdown state is reset after that closing.
        window.reset();
        platform::resetShutdownForTests();
        TfrmTrawl::Options o;
        o.progDir = folder.path();
        o.exitProcess = false;
        o.journalFolder = journalFolder();
        // A value of 0 is the default. Tests that want the journal to run out of room pass a byte
        // limit.
        o.journalMaxBytes = maxBytes;
        window = std::make_unique<TfrmTrawl>(o);
        window->show();
        waitReady(*window);
        return *window;
    }
    // The folder sits inside the test's temporary directory, so each test starts without a
    // journal. One test places a plain file at this path instead.
    QString journalFolder() const { return data.path() + QStringLiteral("/trawlex"); }
    void loadTemplate(TfrmTrawl& w) {
        w.loadtemplate(folder.file(QStringLiteral("us_demo_directory.orp")));
        ASSERT_TRUE(w.hasTemplate());
        waitReady(w);
    }
    void goToResults(TfrmTrawl& w) {
        ui(w).WB()->Navigate(folder.file(QStringLiteral("demo/results-1.html")));
        waitReady(w);
        // Speed 0 lets the capture run without pausing between pages. The resume test raises it to
        // 60 to get a pause it can close during.
        ui(w).spSpeed()->setValue(0);
    }
    static void waitReady(TfrmTrawl& w) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ui(w).WB()->ReadyState() == platform::READYSTATE_COMPLETE; }, 10000));
    }
    static capture::TGridModel& grid(TfrmTrawl& w) { return w.captureController().grid(); }
    static QString journalText(TfrmTrawl& w) { return ui(w).osb()->text(kJournalPanel); }
    // This checks that the menu item and the toolbar button agree with the action, then returns
    // the action's state.
    static bool resumeEnabled(TfrmTrawl& w) {
        const bool action = ui(w).acResumeCapture()->isEnabled();
        EXPECT_EQ(ui(w).itiResume()->isEnabled(), action);
        EXPECT_EQ(ui(w).tbbResume()->isEnabled(), action);
        return action;
    }

    ProgramFolder folder;
    QTemporaryDir data;
    platform::RecordingDialogs dialogs;
    std::unique_ptr<TfrmTrawl> window;
};

TEST_F(JournalWindow, TheGridComesBackInTheNextWindowUntilEmptyGrid) {
    TfrmTrawl& first = open();
    EXPECT_TRUE(journalText(first).isEmpty()) << "nothing restored in a first start";
    EXPECT_TRUE(QFile::exists(journalFolder() + QStringLiteral("/journal.sqlite")));
    loadTemplate(first);
    goToResults(first);
    ui(first).acCapture()->trigger();
    ASSERT_EQ(grid(first).rows(), kDemoListings);
    // Every kind of change after the run: a delete, a header sort, another width.
    first.captureController().deleteRows({3, 50});
    grid(first).sort(2, Qt::DescendingOrder); // as a header click does
    ASSERT_EQ(grid(first).sortColumn(), 2);
    const GridSnapshot before = snapshot(grid(first));
    ASSERT_EQ(before.rows.size(), kDemoListings - 2);
    EXPECT_TRUE(journalText(first).isEmpty()) << journalText(first).toStdString();

    TfrmTrawl& second = open();
    // The whole snapshot must match: rows with their times, captions, widths and the descending
    // sort on column 2.
    EXPECT_EQ(snapshot(grid(second)), before);
    EXPECT_EQ(journalText(second), QStringLiteral("Restored 110 lines from the last session"));
    EXPECT_EQ(ui(second).osb()->text(1), QStringLiteral("us_demo_directory.orp"));
    EXPECT_EQ(ui(second).indicGrid()->caption(), QStringLiteral("110"));
    EXPECT_FALSE(resumeEnabled(second)) << "the run completed";
    // A run over the restored grid adds only the two deleted rows, and they are kept.
    loadTemplate(second);
    goToResults(second);
    ui(second).acCapture()->trigger();
    // The run adds only the two missing listings, bringing the grid back to 112 instead of
    // doubling it.
    ASSERT_EQ(grid(second).rows(), kDemoListings);
    const GridSnapshot again = snapshot(grid(second));
    TfrmTrawl& reopened = open();
    EXPECT_EQ(snapshot(grid(reopened)), again);

    // Empty Grid before the next open clears the journal too. The third window therefore restores
    // zero rows and shows no message.
    ui(reopened).acClearGrid()->trigger();
    TfrmTrawl& third = open();
    EXPECT_EQ(grid(third).rows(), 0);
    EXPECT_TRUE(journalText(third).isEmpty());
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

TEST_F(JournalWindow, TheRestoreMessageIsTranslatedAndEmptyGridClearsIt) {
    // The translated restore text comes from this file. Its %1 receives the row count.
    folder.write(QStringLiteral("INTL/trawlex.ini"),
                 "[inStrings]\nsRestoredLines=%1 Zeilen aus der letzten Sitzung\n");
    {
        // A session that never ran a capture through a window: a grid of 1,234 rows.
        journal::Journal j;
        ASSERT_TRUE(j.open(journalFolder()).status.ok());
        const std::vector<journal::Column> columns = {{QStringLiteral("Name"), 140},
                                                      {QStringLiteral("Town"), 90}};
        // The template name carries bold markup, so the status bar can be checked to show only its
        // text.
        ASSERT_TRUE(j.setColumns(columns, QStringLiteral("<b>other</b>.orp")).ok());
        std::vector<QStringList> rows;
        rows.reserve(1234);
        for (int i = 0; i < 1234; ++i)
            rows.push_back({QStringLiteral("n%1").arg(i), QStringLiteral("t%1").arg(i % 7)});
        ASSERT_TRUE(j.appendPage(QStringLiteral("http://127.0.0.1:9/p"),
                                 QDateTime::currentDateTimeUtc(), rows)
                        .status.ok());
    }
    TfrmTrawl& w = open();
    // The count is formatted with a thousands separator: 1234 appears as "1,234".
    EXPECT_EQ(journalText(w), QStringLiteral("1,234 Zeilen aus der letzten Sitzung"));
    EXPECT_EQ(grid(w).rows(), 1234);
    ASSERT_EQ(grid(w).columns(), 2);
    EXPECT_EQ(grid(w).column(1).caption, QStringLiteral("Town"));
    EXPECT_EQ(grid(w).column(0).width, 140);
    // The name from the file is text, never the status bar's markup beyond bold.
    EXPECT_EQ(platform::statusMarkupToPlain(ui(w).osb()->text(1)), QStringLiteral("other.orp"));
    EXPECT_FALSE(resumeEnabled(w)) << "no run was cut short";
    ui(w).acClearGrid()->trigger();
    EXPECT_EQ(grid(w).rows(), 0);
    EXPECT_TRUE(journalText(w).isEmpty()) << "nothing restored any more";
    TfrmTrawl& next = open();
    EXPECT_EQ(grid(next).rows(), 0);
    EXPECT_TRUE(journalText(next).isEmpty());
}

TEST_F(JournalWindow, ASecondWindowKeepsItsRowsApartAndRestoresNothing) {
    {
        journal::Journal j;
        ASSERT_TRUE(j.open(journalFolder()).status.ok());
        const std::vector<QStringList> rows = {{QStringLiteral("kept")}};
        ASSERT_TRUE(j.appendPage(QStringLiteral("http://127.0.0.1:9/p"),
                                 QDateTime::currentDateTimeUtc(), rows)
                        .status.ok());
    }
    TfrmTrawl& first = open();
    ASSERT_EQ(grid(first).rows(), 1);
    // The second window is built directly, not through open(), because open() would destroy the
    // first window.
    TfrmTrawl::Options o;
    o.progDir = folder.path();
    o.exitProcess = false;
    o.journalFolder = journalFolder();
    auto second = std::make_unique<TfrmTrawl>(o);
    second->show();
    waitReady(*second);
    EXPECT_EQ(grid(*second).rows(), 0);
    EXPECT_EQ(journalText(*second),
              QStringLiteral("Another Trawlex window keeps the last session. This one keeps its "
                             "rows apart"));
    EXPECT_TRUE(second->captureController().journalKept());
    // Each window has its own journal path. The second window's rows and its Empty Grid therefore
    // never touch the first one's journal.
    EXPECT_NE(second->captureController().journal().path(),
              first.captureController().journal().path());
    // The second window's Empty Grid leaves the first one's rows alone.
    ui(*second).acClearGrid()->trigger();
    // The second window is gone before reopening. open() then closes the first, whose single row
    // is restored.
    second.reset();
    TfrmTrawl& again = open();
    EXPECT_EQ(grid(again).rows(), 1);
    EXPECT_EQ(journalText(again), QStringLiteral("Restored 1 lines from the last session"));
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

TEST_F(JournalWindow, ResumeCaptureFinishesARunTheClosingCutShort) {
    TfrmTrawl& first = open();
    EXPECT_EQ(ui(first).acResumeCapture()->text(), QStringLiteral("Resume Capture"));
    EXPECT_EQ(ui(first).itiResume()->accessibleName(), QStringLiteral("Resume Capture"));
    EXPECT_EQ(ui(first).tbbResume()->accessibleName(), QStringLiteral("Resume Capture"));
    EXPECT_FALSE(resumeEnabled(first));
    loadTemplate(first);
    goToResults(first);
    ui(first).spSpeed()->setValue(60);
    // The timer fires 300 ms in, during the pause after the first page. At that point the grid
    // holds that page's 20 rows.
    QTimer::singleShot(300, &first, [&] { first.close(); }); // during the first page's pause
    // trigger returns once the run has stopped, here because the window closed.
    ui(first).acCapture()->trigger();
    ASSERT_EQ(grid(first).rows(), 20);
    const GridSnapshot cut = snapshot(grid(first));

    TfrmTrawl& second = open();
    EXPECT_EQ(snapshot(grid(second)), cut);
    // The resume point is the results page the interrupted run was on.
    EXPECT_TRUE(second.captureController().resumePage().endsWith(QStringLiteral("results-1.html")))
        << second.captureController().resumePage().toStdString();
    EXPECT_FALSE(resumeEnabled(second)) << "its template is not loaded yet";
    loadTemplate(second);
    EXPECT_TRUE(resumeEnabled(second));
    ui(second).spSpeed()->setValue(0);
    // With the template loaded and speed 0, the resumed run continues from results-1.html to the
    // last page.
    ui(second).acResumeCapture()->trigger(); // returns when the run has ended
    EXPECT_EQ(grid(second).rows(), kDemoListings);
    EXPECT_EQ(second.windowTitle(),
              QStringLiteral("Trawlex -  Your extraction has been completed."));
    EXPECT_FALSE(resumeEnabled(second));
    const GridSnapshot resumed = snapshot(grid(second));

    // The same rows as a run that was never interrupted.
    ui(second).acClearGrid()->trigger();
    goToResults(second);
    ui(second).acCapture()->trigger();
    GridSnapshot whole = snapshot(grid(second));
    ASSERT_EQ(whole.rows.size(), resumed.rows.size());
    // Each row is cut to sections 0 through 4 of its '|'-separated parts. This leaves out the
    // trailing capture time, which differs between the two runs.
    const auto fieldsOnly = [](QStringList rows) {
        for (QString& r : rows)
            r = r.section(u'|', 0, 4);
        return rows;
    };
    EXPECT_EQ(fieldsOnly(resumed.rows), fieldsOnly(whole.rows));
    TfrmTrawl& third = open();
    EXPECT_FALSE(resumeEnabled(third)) << "the resumed run completed";
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

TEST_F(JournalWindow, AJournalThatFillsUpWarnsAndCaptureGoesOn) {
    // Room for an empty journal and two pages of the database more: the run fills it.
    qint64 emptySize = 0;
    {
        QTemporaryDir scratch;
        journal::Journal j;
        ASSERT_TRUE(j.open(scratch.path()).status.ok());
        j.close();
        // The size of an empty journal is measured in a scratch folder under the same file name.
        // The limit is then that size plus two 4096-byte pages.
        emptySize = QFileInfo(scratch.filePath(journal::Journal::mainFileName())).size();
        ASSERT_GT(emptySize, 0);
    }
    TfrmTrawl& w = open(emptySize + qint64{2} * 4096);
    EXPECT_TRUE(journalText(w).isEmpty());
    loadTemplate(w);
    goToResults(w);
    ui(w).acCapture()->trigger();
    // The grid still gets every listing even though the journal stopped keeping rows.
    EXPECT_EQ(grid(w).rows(), kDemoListings) << "capture goes on";
    EXPECT_EQ(platform::statusMarkupToPlain(journalText(w)),
              QStringLiteral("Warning: rows are not being kept (the journal cannot be written)"));
    EXPECT_FALSE(w.captureController().journalKept());
    EXPECT_TRUE(dialogs.entries.isEmpty());
    // What the journal kept before it filled up comes back, in whole pages.
    TfrmTrawl& next = open();
    // These are the grid sizes after each demo page (20, 39, 58, 76, 95). The restored count must
    // land on one of them, because pages are kept whole or not at all.
    const QList<int> pageEnds{0, 20, 39, 58, 76, 95};
    EXPECT_TRUE(pageEnds.contains(grid(next).rows())) << grid(next).rows();
}

TEST_F(JournalWindow, EmptyGridBringsAFullJournalBackInStep) {
    TfrmTrawl& w = open(0);
    loadTemplate(w);
    goToResults(w);
    // With auto-turn off, the run captures only the first page: 20 rows.
    ui(w).cbAutoTurn()->setChecked(false);
    ui(w).acCapture()->trigger();
    ASSERT_EQ(grid(w).rows(), 20);
    ASSERT_TRUE(journalText(w).isEmpty());
    // The next window's journal fails as a full disk does: from its first page on it is out
    // of step. Its size is read once the closing has written everything into it.
    window.reset();
    // The window is reset before the file is measured, so the size includes whatever its closing
    // wrote. A limit of size + 4096 leaves room for about one more page.
    const qint64 size = QFileInfo(journalFolder() + u'/' + journal::Journal::mainFileName()).size();
    ASSERT_GT(size, 0);
    TfrmTrawl& full = open(size + 4096);
    ASSERT_EQ(grid(full).rows(), 20);
    loadTemplate(full);
    goToResults(full);
    ui(full).acCapture()->trigger();
    ASSERT_EQ(grid(full).rows(), kDemoListings);
    ASSERT_FALSE(full.captureController().journalKept());
    ASSERT_FALSE(journalText(full).isEmpty());
    // An empty grid fits again: the warning goes and rows are kept once more.
    ui(full).acClearGrid()->trigger();
    // Emptying the grid clears the out-of-step state, so journalKept is true again right after the
    // trigger.
    EXPECT_TRUE(full.captureController().journalKept());
    EXPECT_TRUE(journalText(full).isEmpty()) << journalText(full).toStdString();
    goToResults(full);
    ui(full).cbAutoTurn()->setChecked(false);
    ui(full).acCapture()->trigger();
    ASSERT_EQ(grid(full).rows(), 20);
    EXPECT_TRUE(full.captureController().journalKept());
    TfrmTrawl& next = open();
    // The 20 rows captured after Empty Grid are what the next window restores.
    EXPECT_EQ(grid(next).rows(), 20);
}

TEST_F(JournalWindow, AJournalThatCannotBeOpenedWarnsAtStartUp) {
    // The journal's folder is a file: nothing can be created there.
    QFile blocker(journalFolder());
    // An empty file takes the journal folder's path, so the journal cannot create its folder
    // there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TfrmTrawl& w = open();
    EXPECT_EQ(platform::statusMarkupToPlain(journalText(w)),
              QStringLiteral("Warning: rows are not being kept (the journal cannot be written)"));
    loadTemplate(w);
    goToResults(w);
    ui(w).cbAutoTurn()->setChecked(false);
    ui(w).acCapture()->trigger();
    // Capture still fills the grid with the first page's 20 rows even though nothing is kept.
    EXPECT_EQ(grid(w).rows(), 20);
}

TEST_F(JournalWindow, AnUnreadableJournalIsKeptAsideWithOneMessage) {
    ASSERT_TRUE(QDir().mkpath(journalFolder()));
    QFile damaged(journalFolder() + QStringLiteral("/journal.sqlite"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // 8192 bytes of 'x' are written where the journal file should be, so the journal cannot be
    // read at open.
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();

    TfrmTrawl& w = open();
    EXPECT_EQ(grid(w).rows(), 0);
    const QStringList messages = dialogs.texts(Kind::Message);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("The last session's journal could not be read. It was kept as ")))
        << messages[0].toStdString();
    // The kept file's path is taken from between the message's two fixed phrases.
    const QString kept = messages[0]
                             .section(QStringLiteral(" It was kept as "), 1)
                             .section(QStringLiteral(" and the grid starts empty."), 0, 0);
    QFile moved(kept);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly)) << kept.toStdString();
    // The moved file holds exactly the bytes written, so the damaged journal was kept, never
    // truncated.
    EXPECT_EQ(moved.readAll(), QByteArray(8192, 'x')) << "kept, never deleted";
    // The program goes on with a fresh journal that keeps rows.
    loadTemplate(w);
    goToResults(w);
    ui(w).cbAutoTurn()->setChecked(false);
    ui(w).acCapture()->trigger();
    ASSERT_EQ(grid(w).rows(), 20);
    EXPECT_TRUE(w.captureController().journalKept());
    TfrmTrawl& next = open();
    // The fresh journal kept the 20 rows, and they come back in the next window.
    EXPECT_EQ(grid(next).rows(), 20);
}

} // namespace
