// The capture run against a scripted window and site: how each kind of run ends, what a
// press of Capture or a shutdown inside a wait does, and bad template answers.
#include "capture/CaptureRun.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace capture;
using namespace capture::runtext;
using namespace Qt::StringLiterals;

namespace {

// The field separator as a QChar. Record text in these tests is fields joined by S, with each line
// ended by "\r\n"; f3, fields and the case texts all build lines this way.
const QChar S = QChar(kFieldSeparator);

// One scripted page of the fake site, kept in FakeHost::site under the WB address. GetData answers
// text, and GetNextPage answers hasNext and next; dataThrows and nextThrows make those two calls
// throw instead of answering.
struct Page {
    Page() = default;
    // Brace lists fill the fields in order and the trailing flags default to false. So {kPage1,
    // true, u"p2"_s} is a page that names p2 as its next page, and {kPage2, false, {}, true} is a
    // last page whose extraction throws.
    Page(QString t, bool n = false, QString u = {}, bool dt = false, bool nt = false)
        : text(std::move(t)), hasNext(n), next(std::move(u)), dataThrows(dt), nextThrows(nt) {}
    QString text;
    bool hasNext = false;
    QString next;
    bool dataThrows = false;
    bool nextThrows = false;
};

// Gives the name used in log entries such as "wait:wb2" and "nav:WB:p2". "?" is returned only for
// a value outside the three enumerators.
const char* nameOf(Browser b) {
    switch (b) {
    case Browser::WB:
        return "WB";
    case Browser::wb2:
        return "wb2";
    case Browser::WBassist:
        return "WBassist";
    }
    return "?";
}

// Scripted host for the run. Each override records what it was asked in log, a counter or a field,
// so tests can check the order of calls as well as their results. The WB address picks the Page
// that GetData and GetNextPage read. hook and pause call `during`, so a test can act inside a
// wait: press Capture again, shut down, or drop the template.
class FakeHost : public ICaptureHost {
public:
    // After the constructor this grid has three columns, matching GetColumnCount; tests that add
    // two more speak of five columns.
    TGridModel model;
    // Pages keyed by the WB address. Lookups use operator[], so an address with no entry reads as
    // a default Page: empty text and no next page.
    std::map<QString, Page> site;
    QString wb = u"p1"_s;
    // PluginIsOK's answer. When false, each check counts a no-template message, and resetbuttons
    // skips SetStop.
    bool loaded = true;
    // GetIsSlow's answer. When true, the run is expected to call showSlowProcess, logged as
    // "slow".
    bool slow = false;
    // autoTurn's answer. When false, the tests expect only the first page to be captured, even if
    // it names a next page.
    bool autoTurnOn = true;
    // The capture badge. Every finished run is expected to leave it false. Clearing it from
    // `during` stands for a second press of Capture.
    bool badge = false;
    bool animation = false;
    // isShuttingDown's answer. Once it is true, hook and pause stop calling `during`, so a test's
    // callback acts no more.
    bool shuttingDown = false;
    // Kept upper-cased by setIndicatorText, so expectations compare with toUpper() forms. The
    // starting text lets a test see that the run never set it.
    QString indicator = u"PROGRESS INDICATOR"_s;
    QString edURL;
    QString title = u"Welcome!"_s;
    // The page counter. resetbuttons puts it back to 1, and every finished run is expected to show
    // 1.
    int counter = 1;
    // Starts at 99 so it is clear when no value was set. Each value set is also logged, as
    // "extranav:0" at the start of a run and "extranav:-1" while turning.
    int extraNav = 99;
    int sounds = 0;
    int alerts = 0;
    int resets = 0;
    int getDataCalls = 0;
    int noTemplateMessages = 0;
    // Compared with updatecounts, which starts at 0 and only rises, so the default -1 never
    // matches and no call fails.
    int updatecountThrowsAt = -1; // the call that fails, counting from 0
    int updatecounts = 0;
    // Grid row count at the last updatecount that did not throw. It stays -1 until one succeeds,
    // which is why a first journal entry reads "shown:-1".
    int lastCountShown = -1;
    QStringList log;
    QStringList snapshots;
    QStringList messages;
    // Lowest and highest stack frame address seen in waitUntilReady(WB). Their spread shows
    // whether the run's stack deepens from page to page.
    std::uintptr_t minFrame = UINTPTR_MAX;
    std::uintptr_t maxFrame = 0;
    // Runs inside every wait and message pass, with its name ("wait:WB", "spinwait"...).
    std::function<void(const QString&)> during;

    // Two columns are added so the grid has three, the count GetColumnCount reports and the count
    // that f3 lines fill.
    FakeHost() { model.appendColumns(2); }

    // Copies each pair into site; a later pair with the same address replaces the earlier one.
    void addPages(std::initializer_list<std::pair<QString, Page>> pages) {
        for (const auto& p : pages)
            site[p.first] = p.second;
    }

    TGridModel& grid() override { return model; }
    QString pageAddress() override { return u"https://site.example/"_s + wb; }
    // Logs the name first and then calls `during`, so anything the callback does, such as a nested
    // CaptureCommand, appears in log after the entry for the wait it ran in.
    void hook(const QString& where) {
        log.append(where);
        if (during && !shuttingDown)
            during(where);
    }

    // Template.
    bool PluginIsOK() override {
        if (!loaded)
            ++noTemplateMessages;
        return loaded;
    }
    int GetColumnCount() override { return 3; }
    QString GetColumnNames() override { return {}; }
    QString GetColumnWidths() override { return {}; }
    QString GetDupeColumns() override { return {}; }
    bool GetIsSlow() override { return slow; }
    // Logs "stop:1" or "stop:0", so tests can see each change of the template's stop state in
    // order.
    void SetStop(bool stop) override { log.append(stop ? u"stop:1"_s : u"stop:0"_s); }
    void SetWantsEmail(bool) override {}
    // While an in-page turn kind is set, this answers the live lines, each ended by "\r\n", or an
    // empty string when none are live; the site page is not read. Otherwise it answers the current
    // page's text, or throws for a dataThrows page. Every call is counted and logged with the page
    // it read.
    QString GetData() override {
        ++getDataCalls;
        log.append(u"getdata:"_s + wb);
        if (turn.kind != InPageTurn::Kind::None)
            return live.isEmpty() ? QString() : live.join(u"\r\n"_s) + u"\r\n"_s;
        const Page& p = site[wb];
        if (p.dataThrows)
            throw std::runtime_error("extraction");
        return p.text;
    }
    // Throws before touching url when the page has nextThrows. Otherwise url gets next even when
    // hasNext is false.
    bool GetNextPage(QString& url) override {
        const Page& p = site[wb];
        if (p.nextThrows)
            throw std::runtime_error("next page");
        url = p.next;
        return p.hasNext;
    }

    // Waits.
    void waitUntilReady(Browser b) override {
        // For WB, this ends a reload that an action began (loading becomes false), so liveRecords
        // answers again. It also records the frame address with the GCC/Clang builtin.
        if (b == Browser::WB) {
            loading = false;
            // If the run loops over pages, every WB wait sits at about the same depth. If it
            // recursed once per page, the addresses would move further with each page.
            const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            minFrame = std::min(minFrame, frame);
            maxFrame = std::max(maxFrame, frame);
        }
        hook(u"wait:"_s + QString::fromLatin1(nameOf(b)));
    }
    // spinwait, scrollcaption and processMessages only log and give `during` a turn. These are the
    // points where tests press Capture or begin the shutdown.
    void spinwait() override { hook(u"spinwait"_s); }
    void scrollcaption(const QString& text) override { hook(u"scroll:"_s + text); }
    void processMessages() override { hook(u"process"_s); }
    bool isShuttingDown() override { return shuttingDown; }

    // Only WB navigation changes wb, and so the page read by GetData and GetNextPage. Navigation
    // of other browsers, such as "nav:wb2:about:blank", is only logged.
    void navigate(Browser b, const QString& url) override {
        if (b == Browser::WB) {
            wb = url;
            log.append(u"nav:WB:"_s + url);
        } else {
            log.append(u"nav:"_s + QString::fromLatin1(nameOf(b)) + u':' + url);
        }
    }
    // Logged as "trim" and offered to `during`, which ShutdownTest uses as one of its shutdown
    // points.
    void TrimWorkingSet() override { hook(u"trim"_s); }
    bool autoTurn() override { return autoTurnOn; }

    // Displays.
    bool captureBadgeShown() override { return badge; }
    void setCaptureBadgeShown(bool shown) override { badge = shown; }
    void setWaitAnimation(bool running) override { animation = running; }
    QString indicatorText() override { return indicator; }
    // Upper-cases what it is given, so the expected indicator for one page is that page's text
    // with tabs for separators, in capitals.
    void setIndicatorText(const QString& text) override { indicator = text.toUpper(); }
    void setEdURL(const QString& text) override { edURL = text; }
    void setTitleStatus(const QString& text) override {
        title = text;
        log.append(u"title:"_s + text);
    }
    void showSlowProcess() override { log.append(u"slow"_s); }
    // Compares and then increments, so updatecountThrowsAt 0 makes the very first call throw. A
    // call that throws leaves lastCountShown unchanged.
    void updatecount() override {
        if (updatecounts++ == updatecountThrowsAt)
            throw std::runtime_error("count");
        lastCountShown = model.rows();
    }
    // The fake's reset step. It clears the badge and the animation, puts the counter back to 1,
    // sets the edURL text and counts itself in resets. Because its own SetStop(false) is logged
    // before "reset", a finished run's log ends "stop:0", "reset".
    void resetbuttons() override {
        ++resets;
        badge = false;
        // This goes through the virtual SetStop, so in FailingHost a pending stopThrows can be
        // used up and thrown here as well.
        if (loaded)
            SetStop(false);
        edURL = u"No next page accessible..."_s;
        counter = 1;
        animation = false;
        log.append(u"reset"_s);
    }
    int pageCounter() override { return counter; }
    void setPageCounter(int value) override { counter = value; }
    void setExtraNavCount(int value) override {
        extraNav = value;
        log.append(u"extranav:"_s + QString::number(value));
    }
    // Tests count one sound as the run's completion step. For example, two runs that both complete
    // give 2.
    void playSound() override {
        ++sounds;
        log.append(u"sound"_s);
    }
    // Counted. Tests expect exactly one when a turned page reads as the same text as the one
    // before.
    void showAlertServer() override { ++alerts; }
    // The run's snapshot labels. The two-page run is expected to take one, labelled "2".
    void WebBrowserScreenShot(const QString& label) override { snapshots.append(label); }
    // Messages shown to the user. Tests expect none, except kApplicationProblem when the first
    // page's count fails.
    void showMessage(const QString& text) override { messages.append(text); }

    // In-page turns: the live page's record lines (what GetData answers while a turn is
    // set), and what each action brings, batchDelayMs of the host's clock after it.
    InPageTurn turn;
    // Record lines now on the live page, one record per entry. Each test seeds it with the first
    // records on show.
    QStringList live;
    // batches[i] holds the lines that the i-th action brings.
    QList<QStringList> batches;
    bool endless = false;    // every action brings one new line, the button never goes
    bool prepend = false;    // each batch comes before the records on show, as in a feed
    bool inParts = false;    // each batch comes in two halves, one poll apart
    bool replace = false;    // each batch takes the place of the records on show ("next")
    bool emptyFirst = false; // with replace: the list is emptied at once, refilled later
    // With inParts, the second half of a batch and the clock time at which it appears.
    QStringList rest;
    std::int64_t restAt = 0;
    // How long after actedAt a pending batch stays hidden. liveRecords shows it on the first call
    // at or after actedAt + batchDelayMs.
    int batchDelayMs = 300;
    // Index, counting from 0, of the action that reloads the document instead of bringing a batch;
    // -1 means none.
    int reloadOnAction = -1; // this action (from 0) loads another document instead
    // The live lines after that reload.
    QStringList reloadedPage;
    // When false, liveRecords never answers, standing for a page whose records cannot be counted.
    // The tests then expect no action at all.
    bool countAnswers = true;
    // Actions that went through and were logged as "act". A click that finds the button gone is
    // not counted.
    int actions = 0;
    // The host clock in ms. Only pause moves it, so the bounds the tests place on it measure the
    // run's pauses.
    std::int64_t clock = 0;
    // Clock time of the last action that brought a batch.
    std::int64_t actedAt = 0;
    // Index of the batch waiting to appear; -1 when none.
    int pendingBatch = -1;
    // True from a reload action until the next WB wait. While it is true, liveRecords gives no
    // answer and pageLoading answers true.
    bool loading = false;

    // A default InPageTurn has Kind::None, and then the run turns pages by their next address.
    InPageTurn inPageTurn() override { return turn; }
    // No answer while the page reloads or when counting is off. Otherwise the due second half of a
    // batch is shown first, then the pending batch once its delay has passed, in the chosen mode.
    // For example, after an action at clock 0 with the 300 ms delay, a call at 200 shows nothing
    // new and a call at 300 shows the batch. The answer is the count plus the lines joined by '|',
    // so new records in an unchanged count still read as a change.
    std::optional<LiveRecords> liveRecords() override {
        if (!countAnswers || loading)
            return std::nullopt;
        // Handled before the pending batch, so the second half of batch k lands before batch k+1
        // can show.
        if (!rest.isEmpty() && clock >= restAt) {
            live.append(rest);
            rest.clear();
        }
        if (pendingBatch >= 0 && clock - actedAt >= batchDelayMs) {
            // Endless mode adds one line, "Endless n", for each action and ignores batches.
            if (endless)
                live.append(f3(u"Endless "_s + QString::number(pendingBatch), u"x"_s, u"y"_s));
            else if (inParts) {
                // The first half shows now and the rest one poll later. A batch of 4 gives 2 lines
                // and then 2; a batch of 3 gives 1 line and then 2.
                const QStringList& b = batches[pendingBatch];
                live.append(b.mid(0, b.size() / 2));
                rest = b.mid(b.size() / 2);
                restAt = clock + kInPagePollMs;
            } else if (replace)
                live = batches[pendingBatch];
            else if (prepend)
                live = batches[pendingBatch] + live;
            else
                live.append(batches[pendingBatch]);
            // Cleared so that each batch appears only once.
            pendingBatch = -1;
        }
        return LiveRecords{static_cast<int>(live.size()), live.join(u'|')};
    }
    // For Click, this refuses once no batch is left, unless this is the reload action; that stands
    // for the button being gone. A Scroll always acts, even when nothing more will come. It
    // returns true when it acted.
    bool actInPage() override {
        // True while a batch is left. With two batches, actions 0 and 1 bring them and a third
        // finds more false.
        const bool more = endless || actions < batches.size();
        if (turn.kind == InPageTurn::Kind::Click && !more && actions != reloadOnAction)
            return false; // the button is gone
        log.append(u"act"_s);
        // Post-increment compares the index of this action, so reloadOnAction 0 means the first
        // action. A reload leaves no batch pending.
        if (actions++ == reloadOnAction) {
            loading = true;
            live = reloadedPage;
            return true;
        }
        if (more) {
            // actions has already been incremented, so this is the index of the current action;
            // the first action sets pendingBatch to 0.
            pendingBatch = actions - 1;
            actedAt = clock;
            // With replace and emptyFirst, the list is empty at once and the batch fills it after
            // the delay.
            if (replace && emptyFirst)
                live.clear();
        }
        return true;
    }
    bool pageLoading() override { return loading; }
    std::int64_t nowMs() override { return clock; }
    // Moves the clock first and then gives `during` a turn named "pause", which the in-page tests
    // use to press Capture or begin the shutdown.
    void pause(int ms) override {
        clock += ms;
        if (during && !shuttingDown)
            during(u"pause"_s);
    }

    // Joins three fields with the separator. It is static so that listing(), outside the class,
    // can build the same lines.
    static QString f3(const QString& a, const QString& b, const QString& c) {
        return QStringList{a, b, c}.join(QChar(kFieldSeparator));
    }
};

// Joins the lines with "\r\n" and ends the last one too, so {a, b} gives "a\r\nb\r\n".
QString rec(std::initializer_list<QString> lines) {
    QStringList l(lines);
    return l.join(u"\r\n"_s) + u"\r\n"_s;
}
QString f3(const QString& a, const QString& b, const QString& c) {
    return QStringList{a, b, c}.join(S);
}

// Two records, Adams and Brown. kPage2 holds Cole and Dunn, and kPage3 holds only Eddy, so a full
// three-page run gives five rows.
const QString kPage1 =
    rec({f3(u"Adams"_s, u"1 Oak"_s, u"111"_s), f3(u"Brown"_s, u"2 Elm"_s, u"222"_s)});
const QString kPage2 =
    rec({f3(u"Cole"_s, u"3 Ash"_s, u"333"_s), f3(u"Dunn"_s, u"4 Fir"_s, u"444"_s)});
const QString kPage3 = rec({f3(u"Eddy"_s, u"5 Yew"_s, u"555"_s)});

// The caption of each row, in grid order. The expected lists are in caption order: an empty line's
// row comes before A's row even though it lies between A and B on the page.
QStringList captions(const TGridModel& m) {
    QStringList out;
    for (int r = 0; r < m.rows(); ++r)
        out.append(m.caption(r).toString());
    return out;
}

} // namespace

// One way a run ends. rows is the final grid size, title the final title status, sounds and alerts
// are counts, pagesExtracted is the number of GetData calls, and an empty indicator means it is
// not checked.
struct EndCase {
    const char* name;
    std::vector<std::pair<QString, Page>> site;
    bool autoTurn;
    int rows;
    QString title;
    int sounds;
    int alerts;
    int pagesExtracted;
    QString indicator; // empty: not checked
};

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

// Each case runs once over its site. Whatever the ending, the badge and the animation must be off,
// the counter back at 1 and no message shown.
TEST_P(RunEndTest, EndsAsTheLastPageDecides) {
    const EndCase& c = GetParam();
    FakeHost h;
    for (const auto& p : c.site)
        h.site[p.first] = p.second;
    h.autoTurnOn = c.autoTurn;
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), c.rows);
    // A run that captures no row is expected never to show a count, so lastCountShown stays -1 in
    // that case.
    EXPECT_EQ(h.lastCountShown, c.rows == 0 ? -1 : c.rows);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.sounds, c.sounds);
    EXPECT_EQ(h.alerts, c.alerts);
    EXPECT_EQ(h.getDataCalls, c.pagesExtracted);
    if (!c.indicator.isEmpty()) {
        EXPECT_EQ(h.indicator, c.indicator);
    }
    EXPECT_FALSE(h.badge);
    EXPECT_FALSE(h.animation);
    EXPECT_EQ(h.counter, 1);
    EXPECT_TRUE(h.messages.isEmpty());
}

// Worked endings. When p2 repeats p1's text, even in other letter case, the run reads two pages,
// keeps two rows, raises one alert and plays two sounds. A page naming itself, or an empty next
// address, behaves the same. When p1 and p2 name each other, p1 is read a third time, the text
// comes back, and the run ends with 4 rows, one sound and no alert. Empty pages in the middle
// never count as coming back. A first page that reads like the greeting ends as not accessible.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEndTest,
    ::testing::Values(
        EndCase{"OnePage",
                {{u"p1"_s, {kPage1}}},
                true,
                2,
                kCompleted,
                1,
                0,
                1,
                QString(kPage1).replace(S, u'\t').toUpper()},
        EndCase{"AutoTurnOffCapturesOnePage",
                {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}},
                false,
                2,
                kCompleted,
                1,
                0,
                1,
                {}},
        EndCase{"ThreePagesOneCompletion",
                {{u"p1"_s, {kPage1, true, u"p2"_s}},
                 {u"p2"_s, {kPage2, true, u"p3"_s}},
                 {u"p3"_s, {kPage3}}},
                true,
                5,
                kCompleted,
                1,
                0,
                3,
                {}},
        EndCase{"TurnedPageWithTheSameText",
                {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage1}}},
                true,
                2,
                kCompleted,
                2,
                1,
                2,
                kSmiles.toUpper()},
        EndCase{"SameTextInOtherLetterCase",
                {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage1.toLower()}}},
                true,
                2,
                kCompleted,
                2,
                1,
                2,
                kSmiles.toUpper()},
        EndCase{"FirstPageReadsLikeTheGreeting",
                {{u"p1"_s, {kGreeting.toLower()}}},
                true,
                0,
                kNotAccessible,
                1,
                1,
                1,
                kSmiles.toUpper()},
        EndCase{"GetNextPageThrows",
                {{u"p1"_s, {kPage1, true, u"p2"_s, false, true}}},
                true,
                2,
                kCompleted,
                1,
                0,
                1,
                {}},
        EndCase{"SameNextUrlForever",
                {{u"p1"_s, {kPage1, true, u"p1"_s}}},
                true,
                2,
                kCompleted,
                2,
                1,
                2,
                {}},
        EndCase{"EmptyNextUrlStaysAndEndsOnTheSameText",
                {{u"p1"_s, {kPage1, true, u""_s}}},
                true,
                2,
                kCompleted,
                2,
                1,
                2,
                {}},
        EndCase{
            "ExtractionFailsOnEveryPage",
            {{u"p1"_s, {kPage1, true, u"p2"_s, true}}, {u"p2"_s, {kPage2, true, u"p3"_s, true}}},
            true,
            0,
            kCompleted,
            2,
            1,
            2,
            {}},
        EndCase{"EmptyRecordText", {{u"p1"_s, {u""_s}}}, true, 0, kCompleted, 1, 0, 1, {}},
        // Pages that go round in a circle end where they come back, as a last page does.
        EndCase{"TwoPagesNamingEachOther",
                {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2, true, u"p1"_s}}},
                true,
                4,
                kCompleted,
                1,
                0,
                3,
                {}},
        EndCase{"LastPageLeadsBackToTheFirst",
                {{u"p1"_s, {kPage1, true, u"p2"_s}},
                 {u"p2"_s, {kPage2, true, u"p3"_s}},
                 {u"p3"_s, {kPage3, true, u"p1"_s}}},
                true,
                5,
                kCompleted,
                1,
                0,
                4,
                {}},
        EndCase{"ComesBackInOtherLetterCase",
                {{u"p1"_s, {kPage1, true, u"p2"_s}},
                 {u"p2"_s, {kPage2, true, u"p3"_s}},
                 {u"p3"_s, {kPage1.toLower(), true, u"p2"_s}}},
                true,
                4,
                kCompleted,
                1,
                0,
                3,
                {}},
        // Empty pages are no sign of a circle: a site may have a page without records
        // between others.
        EndCase{"EmptyPagesBetweenOthersAreNoCircle",
                {{u"p1"_s, {u""_s, true, u"p2"_s}},
                 {u"p2"_s, {kPage1, true, u"p3"_s}},
                 {u"p3"_s, {u""_s, true, u"p4"_s}},
                 {u"p4"_s, {kPage2}}},
                true,
                4,
                kCompleted,
                1,
                0,
                4,
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a template, the run counts one no-template message and only sets the extra navigation
// count to 0. Badge, indicator and title are left as they started.
TEST(CaptureRun, WithoutTemplateOnlyTheMessage) {
    FakeHost h;
    h.loaded = false;
    CaptureCommand(h);
    EXPECT_EQ(h.noTemplateMessages, 1);
    EXPECT_FALSE(h.badge);
    EXPECT_EQ(h.indicator, u"PROGRESS INDICATOR"_s);
    EXPECT_EQ(h.title, u"Welcome!"_s);
    EXPECT_EQ(h.log, QStringList{u"extranav:0"_s});
}

// The whole log of a slow two-page run. In it, wb2 is sent to about:blank twice after each
// extraction, and WB is waited for twice before the turned page is read. The snapshot comes once,
// labelled "2".
TEST(CaptureRun, TurnsInOrderAndLabelsTheSnapshotWithThePage) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}});
    h.slow = true;
    CaptureCommand(h);
    // The first "stop:0" comes from the start of the run. The last one is logged by the fake's
    // resetbuttons just before "reset".
    const QStringList expected{u"extranav:0"_s, u"wait:wb2"_s, u"wait:WBassist"_s, u"stop:0"_s,
                               u"slow"_s, u"wait:WB"_s, u"title:"_s + kExtracting, u"getdata:p1"_s,
                               u"nav:wb2:about:blank"_s, u"nav:wb2:about:blank"_s, u"trim"_s,
                               u"process"_s, u"nav:WB:p2"_s, u"spinwait"_s,
                               u"scroll:Navigating to... p2"_s, u"extranav:-1"_s, u"wait:WB"_s,
                               // the turned page
                               u"wait:WB"_s, u"title:"_s + kExtracting, u"getdata:p2"_s,
                               u"nav:wb2:about:blank"_s, u"nav:wb2:about:blank"_s, u"trim"_s,
                               u"stop:0"_s, u"reset"_s, u"sound"_s, u"title:"_s + kCompleted};
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(h.snapshots, QStringList{u"2"_s});
}

// The second page's extraction throws, so only p1's rows stay. The indicator ends up empty, the
// run still completes, and wb2 is sent to about:blank five times over the whole run.
TEST(CaptureRun, FailedExtractionLeavesNoStaleRows) {
    // Lines of 3 fields in a grid of 5 never equal a row, so any line captured again
    // would show as a new row.
    FakeHost h;
    h.model.appendColumns(2);
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2, false, {}, true}}});
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model), (QStringList{u"Adams"_s, u"Brown"_s}));
    EXPECT_EQ(h.indicator, u""_s);
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_EQ(h.log.count(u"nav:wb2:about:blank"_s), 5);
}

// The first line has five fields and the second two, so the second row is padded with three empty
// fields. On the next run, A's line matches its row and is not added again, but the short line no
// longer equals its padded row and comes in as a new row: captions A, F, F.
TEST(CaptureRun, ShortLinesFillTheRowAndComeAgainOnTheNextRun) {
    FakeHost h;
    h.model.appendColumns(2); // five columns
    h.addPages(
        {{u"p1"_s,
          {rec({f3(u"A"_s, u"b"_s, u"c"_s) + S + u"d"_s + S + u"e"_s, u"F"_s + S + u"g"_s})}}});
    CaptureCommand(h);
    ASSERT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.model.rowFields(1), (QStringList{u"F"_s, u"g"_s, u""_s, u""_s, u""_s}));
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model), (QStringList{u"A"_s, u"F"_s, u"F"_s}));
    EXPECT_EQ(h.title, kCompleted);
}

// The empty line between the records makes a row of three empty fields on every run, while the
// closing line break makes no row. After two runs there are two empty rows, sorted before A.
TEST(CaptureRun, EmptyLineGivesAnEmptyRowEveryTimeAndAClosingBreakNone) {
    FakeHost h;
    h.addPages(
        {{u"p1"_s,
          {f3(u"A"_s, u"1"_s, u"x"_s) + u"\r\n\r\n"_s + f3(u"B"_s, u"2"_s, u"y"_s) + u"\r\n"_s}}});
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model), (QStringList{u""_s, u"A"_s, u"B"_s}));
    EXPECT_EQ(h.model.rowFields(0), (QStringList{u""_s, u""_s, u""_s}));
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model), (QStringList{u""_s, u""_s, u"A"_s, u"B"_s}));
}

// Captured rows keep the address of the page they came from and a UTC time taken during the run.
// The typed-in Brown row has an empty source and an invalid time.
TEST(CaptureRun, RowsKeepThePageTheyCameFromAndTheTime) {
    FakeHost h;
    h.model.addRow({u"Brown"_s, u"2 Elm"_s, u"222"_s}); // typed in, no origin
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}});
    const QDateTime before = QDateTime::currentDateTimeUtc();
    CaptureCommand(h);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(captions(h.model), (QStringList{u"Adams"_s, u"Brown"_s, u"Cole"_s, u"Dunn"_s}));
    QStringList sources;
    for (int r = 0; r < h.model.rows(); ++r)
        sources << h.model.rowSource(r);
    // Brown's line was already a row, so that row keeps what it had.
    EXPECT_EQ(sources, (QStringList{u"https://site.example/p1"_s, u""_s,
                                    u"https://site.example/p2"_s, u"https://site.example/p2"_s}));
    EXPECT_FALSE(h.model.rowCaptured(1).isValid());
    for (int r : {0, 2, 3}) {
        const QDateTime t = h.model.rowCaptured(r);
        EXPECT_EQ(t.timeSpec(), Qt::UTC);
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
    }
    // Rows from p1 were captured no later than rows from p2.
    EXPECT_LE(h.model.rowCaptured(0), h.model.rowCaptured(2));
}

// p1's text holds kPage1 twice plus Cole, and Brown is already in the grid. So Adams and Cole are
// each added once, giving three rows, and the count shown is 3.
TEST(CaptureRun, LinesAlreadyInTheGridAreNotAddedAgain) {
    FakeHost h;
    h.model.addRow({u"Brown"_s, u"2 Elm"_s, u"222"_s});
    h.addPages({{u"p1"_s, {kPage1 + f3(u"Cole"_s, u"3"_s, u"3"_s) + u"\r\n"_s + kPage1}}});
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model), (QStringList{u"Adams"_s, u"Brown"_s, u"Cole"_s}));
    EXPECT_EQ(h.lastCountShown, 3);

    // A second run over the same page adds nothing and completes: the greeting differs
    // from the page's text.
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 3);
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_EQ(h.sounds, 2);
    EXPECT_EQ(h.alerts, 0);
}

// Capture is pressed in the first WB wait on p2. The run stops without reading p2, still takes the
// "2" snapshot and ends as completed with one sound.
TEST(CaptureRun, StopWhileTheTurnedPageLoads) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2, true, u"p3"_s}}});
    bool pressed = false;
    h.during = [&](const QString& where) {
        // pressed makes this fire only once; without it, the nested run's own WB waits would press
        // again.
        if (where == u"wait:WB"_s && h.wb == u"p2"_s && !pressed) {
            pressed = true;
            CaptureCommand(h);
        }
    };
    CaptureCommand(h);
    EXPECT_EQ(h.getDataCalls, 1);
    EXPECT_EQ(h.snapshots, QStringList{u"2"_s});
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_TRUE(h.log.contains(u"stop:1"_s));
    EXPECT_FALSE(h.badge);
}

// A press that comes in the message pass on one page, with the number of extractions, the title
// and the sounds expected after it.
struct StopCase {
    const char* name;
    QString stopOnPage; // the press comes in the message pass before that page's turn
    int pagesExtracted;
    QString title;
    int sounds;
};

class StopBeforeTurnTest : public ::testing::TestWithParam<StopCase> {};

// A press on p1 leaves one extraction, the kExtracting title and no sound. A press on p2 leaves
// two extractions and the normal completion.
TEST_P(StopBeforeTurnTest, StopsWithoutTurning) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}},
                {u"p2"_s, {kPage2, true, u"p3"_s}},
                {u"p3"_s, {kPage3}}});
    h.during = [&](const QString& where) {
        if (where == u"process"_s && h.wb == GetParam().stopOnPage)
            CaptureCommand(h);
    };
    CaptureCommand(h);
    EXPECT_EQ(h.getDataCalls, GetParam().pagesExtracted);
    EXPECT_EQ(h.title, GetParam().title);
    EXPECT_EQ(h.sounds, GetParam().sounds);
    EXPECT_FALSE(h.badge);
    EXPECT_EQ(h.counter, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopBeforeTurnTest,
    ::testing::Values(StopCase{"OnTheFirstPageOnlyReset", u"p1"_s, 1, kExtracting, 0},
                      StopCase{"OnALaterPageCompletes", u"p2"_s, 2, kCompleted, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// At the first spinwait, Capture is pressed twice: once to stop and once to start a new run inside
// the old run's pause. The new run captures all five rows and completes with no message.
TEST(CaptureRun, NewRunInsideAStoppedRunsWait) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}},
                {u"p2"_s, {kPage2, true, u"p3"_s}},
                {u"p3"_s, {kPage3}}});
    int presses = 0;
    h.during = [&](const QString& where) {
        // Setting presses to 2 keeps the new run's own spinwaits from pressing again.
        if (where == u"spinwait"_s && presses == 0) {
            presses = 2;
            CaptureCommand(h); // stop
            CaptureCommand(h); // and start again, inside the old run's pause
        }
    };
    CaptureCommand(h);
    EXPECT_EQ(captions(h.model),
              (QStringList{u"Adams"_s, u"Brown"_s, u"Cole"_s, u"Dunn"_s, u"Eddy"_s}));
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_FALSE(h.badge);
    EXPECT_TRUE(h.messages.isEmpty());
    // The old run resumed after the new one and found it ended: it took the last page's
    // snapshot, then stopped at the start of its next page without extracting it.
    EXPECT_EQ(h.getDataCalls, 3);
}

// The hook name in which the shutdown begins, on p2.
struct ShutdownCase {
    const char* name;
    QString where;
};

class ShutdownTest : public ::testing::TestWithParam<ShutdownCase> {};

// The callback stops the run first, as the close handler would, then sets shuttingDown and records
// the log size. After that point the run may log nothing more, play no sound and show no message.
TEST_P(ShutdownTest, EndsTheRunAtOnceAndTouchesNothingMore) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}},
                {u"p2"_s, {kPage2, true, u"p3"_s}},
                {u"p3"_s, {kPage3}}});
    qsizetype at = -1;
    h.during = [&](const QString& where) {
        if (where == GetParam().where && h.wb == u"p2"_s) {
            CaptureCommand(h); // the close handler stops the run first
            h.shuttingDown = true;
            // Taken after the stop press, so the press's own log entries are allowed; only later
            // entries fail.
            at = h.log.size();
        }
    };
    CaptureCommand(h);
    ASSERT_GE(at, 0);
    EXPECT_EQ(h.log.mid(at), QStringList{}) << h.log.mid(at).join(u',').toStdString();
    EXPECT_EQ(h.sounds, 0);
    EXPECT_TRUE(h.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownTest,
                         ::testing::Values(ShutdownCase{"InThePause", u"spinwait"_s},
                                           ShutdownCase{"InTheTitleScroll",
                                                        u"scroll:Navigating to... p2"_s},
                                           ShutdownCase{"WhileThePageLoads", u"wait:WB"_s},
                                           ShutdownCase{"InTheMessagePass", u"process"_s},
                                           ShutdownCase{"InTheTrim", u"trim"_s}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shutdown during the start's wb2 wait ends the run before any extraction, and the start's
// SetStop(false) never comes.
TEST(CaptureRun, ShutdownWhileStartingEndsBeforeTheFirstPage) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1}}});
    h.during = [&](const QString& where) {
        if (where == u"wait:wb2"_s)
            h.shuttingDown = true;
    };
    CaptureCommand(h);
    EXPECT_EQ(h.getDataCalls, 0);
    EXPECT_FALSE(h.log.contains(u"stop:0"_s));
}

// The template is gone by the spinwait of the turn. The run shows one no-template message, does
// not read p2, keeps p1's two rows and ends as completed.
TEST(CaptureRun, TemplateGoneWhileTurningEndsWithItsMessage) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}});
    h.during = [&](const QString& where) {
        if (where == u"spinwait"_s)
            h.loaded = false; // a template load failed meanwhile
    };
    CaptureCommand(h);
    EXPECT_EQ(h.noTemplateMessages, 1);
    EXPECT_EQ(h.getDataCalls, 1);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.title, kCompleted);
}

// failingCount is which updatecount throws, counting from 0, one call per captured page. The
// remaining fields are the messages, badge and title expected after it.
struct FailureCase {
    const char* name;
    int failingCount; // which updatecount fails: one per captured page
    QStringList messages;
    bool badgeAfter;
    QString title;
};

class RowFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each page adds two rows before its count, so the case with failingCount 0 ends with 2 rows and
// the case with 1 ends with 4: 2 * (n + 1). If the badge is left on, the next press must take the
// stop path and clear it.
TEST_P(RowFailureTest, FirstPageReportsLaterPageCompletes) {
    FakeHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}},
                {u"p2"_s, {kPage2, true, u"p3"_s}},
                {u"p3"_s, {kPage3}}});
    h.updatecountThrowsAt = GetParam().failingCount;
    CaptureCommand(h);
    EXPECT_EQ(h.messages, GetParam().messages);
    EXPECT_EQ(h.badge, GetParam().badgeAfter);
    EXPECT_EQ(h.title, GetParam().title);
    EXPECT_EQ(h.model.rows(), 2 * (GetParam().failingCount + 1)); // the failing page's rows stay
    if (h.badge) {
        CaptureCommand(h); // the next press takes the stop path
        EXPECT_FALSE(h.badge);
        EXPECT_FALSE(h.animation);
    }
}

// A failure on the first page shows kApplicationProblem, leaves the badge on and keeps the
// kExtracting title. A failure on the second page shows nothing and completes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFailureTest,
    ::testing::Values(FailureCase{"OnTheFirstPage", 0, {kApplicationProblem}, true, kExtracting},
                      FailureCase{"OnTheSecondPage", 1, {}, false, kCompleted}),
    [](const auto& info) { return std::string(info.param.name); });

// 10000 one-line pages, each naming the next. Every row is captured, 9999 snapshots are taken with
// the last labelled "10000", and one sound plays. A spread of frame addresses under 4096 bytes
// means the WB waits do not go deeper from page to page.
TEST(CaptureRun, TenThousandPagesUseConstantStack) {
    FakeHost h;
    const int pages = 10000;
    // Only the last page answers false from GetNextPage; its next address is set all the same.
    for (int i = 1; i <= pages; ++i) {
        Page p{f3(u"R"_s + QString::number(i), u"s"_s, u"t"_s)};
        p.hasNext = i < pages;
        p.next = u"p"_s + QString::number(i + 1);
        h.site[u"p"_s + QString::number(i)] = p;
    }
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), pages);
    EXPECT_EQ(h.snapshots.size(), pages - 1);
    EXPECT_EQ(h.snapshots.back(), QString::number(pages));
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.title, kCompleted);
    // Every wait for WB is reached through the same two frames of the loop.
    EXPECT_LT(h.maxFrame - h.minFrame, 4096u);
}

// A page text that is large or malformed, with the number of new rows it should add.
struct BadTextCase {
    const char* name;
    QString text;
    int rows;
};

class BadRecordTextTest : public ::testing::TestWithParam<BadTextCase> {};

// A typed-in row is in the grid beforehand. It must still be there, the page's rows must be added
// and the run must complete.
TEST_P(BadRecordTextTest, KeepsEveryRowAndEndsNormally) {
    FakeHost h;
    h.model.addRow({u"Kept"_s, u"k"_s, u"k"_s});
    h.addPages({{u"p1"_s, {GetParam().text}}});
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 1 + GetParam().rows);
    EXPECT_TRUE(h.model.containsJoinedText(f3(u"Kept"_s, u"k"_s, u"k"_s)));
    EXPECT_EQ(h.title, kCompleted);
}

namespace {
// n three-field lines, "L0" upward, each ended by "\r\n".
QString manyLines(int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += f3(u"L"_s + QString::number(i), u"x"_s, u"y"_s) + u"\r\n"_s;
    return out;
}
// One line of n fields, "0" to n-1, with no line break.
QString fields(int n) {
    QStringList f;
    for (int i = 0; i < n; ++i)
        f.append(QString::number(i));
    return f.join(S);
}
} // namespace

// Expected counts: one line of three million characters gives 1 row, and 500 fields give 1. NUL
// and lone surrogates in two lines, the second without a break, give 2 rows. "\r\n\r\n\r\n" gives
// three empty lines, and so 3 rows, because the closing break adds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecordTextTest,
    ::testing::Values(BadTextCase{"MillionsOfCharactersInOneLine", QString(3'000'000, u'z'), 1},
                      BadTextCase{"HundredThousandLines", manyLines(100'000), 100'000},
                      BadTextCase{"FiveHundredFields", fields(500), 1},
                      BadTextCase{"NulAndLoneSurrogates",
                                  QString(u"a\0b"_s) + S + QChar(0xD800) + S + QChar(0xDFFF) +
                                      u"\r\n"_s + QChar(0xDC00),
                                  2},
                      BadTextCase{"OnlyLineBreaks", u"\r\n\r\n\r\n"_s, 3}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// Records the pressed state and image index that the command sets; it starts on the off image.
struct FakeButton : ExtrasSwitch {
    bool pressed = false;
    int image = kExtrasOffImage;
    void setPressed(bool p) override { pressed = p; }
    void setImageIndex(int i) override { image = i; }
};
} // namespace

// Loaded and clicked on: the button stays pressed, shows the on image and the template is told 1.
// Loaded and clicked off: unpressed, off image, told 0. Not loaded: the button is put back
// unpressed with the off image, the template is not told, and one message is counted.
TEST(ExtrasSwitch, TellsTheTemplateOrPutsTheButtonBack) {
    struct Case {
        bool loaded;
        bool clickedTo;
        bool pressedAfter;
        int imageAfter;
        QString logged;
    };
    const Case cases[] = {{true, true, true, kExtrasOnImage, u"wants:1"_s},
                          {true, false, false, kExtrasOffImage, u"wants:0"_s},
                          {false, true, false, kExtrasOffImage, u""_s}};
    for (const Case& c : cases) {
        // A fresh host for each case, recording what SetWantsEmail was given, so counts do not
        // carry over from one case to the next.
        struct T : FakeHost {
            QString wants;
            void SetWantsEmail(bool w) override { wants = w ? u"wants:1"_s : u"wants:0"_s; }
        } t;
        t.loaded = c.loaded;
        FakeButton b;
        b.pressed = c.clickedTo;
        SetWantsEmailCommand(t, b, c.clickedTo);
        EXPECT_EQ(b.pressed, c.pressedAfter);
        EXPECT_EQ(b.image, c.imageAfter);
        EXPECT_EQ(t.wants, c.logged);
        EXPECT_EQ(t.noTemplateMessages, c.loaded ? 0 : 1);
    }
}

// What the journal is told: the page a run is on before its extraction, each page's new
// rows (and only those) before the count on screen changes, and the completion step; a
// run cut short by the shutdown never reports completion, so it can be resumed.
class JournalHost : public FakeHost {
public:
    QStringList journal;
    // Records each page the run reports, as the address from pageAddress.
    void runAt(const QString& page) override { journal.append(u"at:"_s + page); }
    // Records the first field of each reported row, with the count on screen and the grid size at
    // that moment. So "rows:Adams shown:-1 grid:2" means Brown was already in, Adams is new, and
    // no count has been shown yet.
    void rowsCaptured(std::span<const TGridModel::RowId> rows) override {
        QStringList names;
        for (TGridModel::RowId id : rows)
            names.append(model.fieldOf(id, 0).toString());
        journal.append(u"rows:"_s + names.join(u',') + u" shown:"_s +
                       QString::number(lastCountShown) + u" grid:"_s +
                       QString::number(model.rows()));
    }
    // Only a completed run adds this entry; a run cut short by the shutdown leaves it out.
    void runCompleted() override { journal.append(u"completed"_s); }
};

// The expected journal for one site. An empty shutdownAt means no shutdown.
struct JournalCase {
    const char* name;
    std::vector<std::pair<QString, Page>> site;
    QString shutdownAt; // the wait in which the program starts shutting down, on p2
    QStringList expected;
};

class RunJournalTest : public ::testing::TestWithParam<JournalCase> {};

// The Brown row already in the grid must never be reported as captured.
TEST_P(RunJournalTest, ReportsPagesRowsAndCompletion) {
    const JournalCase& c = GetParam();
    JournalHost h;
    h.model.addRow({u"Brown"_s, u"2 Elm"_s, u"222"_s}); // already in: not reported again
    for (const auto& p : c.site)
        h.site[p.first] = p.second;
    // The callback is set only when a shutdown point is given.
    if (!c.shutdownAt.isEmpty())
        h.during = [&](const QString& where) {
            if (where == c.shutdownAt && h.wb == u"p2"_s)
                h.shuttingDown = true;
        };
    CaptureCommand(h);
    EXPECT_EQ(h.journal, c.expected) << h.journal.join(u'\n').toStdString();
}

// The page addresses as pageAddress gives them.
const QString kP1 = u"https://site.example/p1"_s;
const QString kP2 = u"https://site.example/p2"_s;

// CompletedRun's p2 holds Cole, Dunn and p1's lines again, so only Cole and Dunn are reported,
// while the count still shows 2 and the grid holds 4. When p2 repeats p1 it gets an "at:" entry
// but no rows entry. A page with no new rows still reports an empty list. A shutdown while p2
// loads leaves no "at:" for p2 and no completion.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunJournalTest,
    ::testing::Values(JournalCase{"CompletedRun",
                                  {{u"p1"_s, {kPage1, true, u"p2"_s}},
                                   {u"p2"_s, {kPage2 + kPage1}}},
                                  {},
                                  {u"at:"_s + kP1, u"rows:Adams shown:-1 grid:2"_s, u"at:"_s + kP2,
                                   u"rows:Cole,Dunn shown:2 grid:4"_s, u"completed"_s}},
                      JournalCase{"SamePageAgainEndsAsCompleted",
                                  {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage1}}},
                                  {},
                                  {u"at:"_s + kP1, u"rows:Adams shown:-1 grid:2"_s, u"at:"_s + kP2,
                                   u"completed"_s}},
                      JournalCase{"PageWithoutNewRowsReportsNone",
                                  {{u"p1"_s, {rec({f3(u"Brown"_s, u"2 Elm"_s, u"222"_s)})}}},
                                  {},
                                  {u"at:"_s + kP1, u"rows: shown:-1 grid:1"_s, u"completed"_s}},
                      JournalCase{"ShutdownWhileTheNextPageLoadsIsNoCompletion",
                                  {{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}},
                                  u"wait:WB"_s,
                                  {u"at:"_s + kP1, u"rows:Adams shown:-1 grid:2"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// One listing line: "Listing i", "Street", i.
QString listing(int i) {
    return FakeHost::f3(u"Listing "_s + QString::number(i), u"Street"_s, QString::number(i));
}
// count consecutive listings; listings(2, 3) gives listings 2, 3 and 4.
QStringList listings(int from, int count) {
    QStringList l;
    for (int i = from; i < from + count; ++i)
        l.append(listing(i));
    return l;
}

// An in-page page and what the run must do with it. max is the turn's limit, batchSizes are the
// records each action brings, rows and actions are the expected results, and the clock must end
// between minMs and maxMs.
struct InPageCase {
    const char* name;
    InPageTurn::Kind kind;
    int max;
    QList<int> batchSizes; // records each action brings
    bool endless;
    int reloadOnAction;
    bool countAnswers;
    int rows;
    int actions;
    // The host clock at the end lies in [minMs, maxMs]: the wait for records that never
    // come is the bounded one, and only that one.
    std::int64_t minMs;
    std::int64_t maxMs;
};

// Prints the case name in gtest messages.
void PrintTo(const InPageCase& c, std::ostream* os) {
    *os << c.name;
}

class InPageTurnTest : public ::testing::TestWithParam<InPageCase> {};

// Two listings are on show to start. Batches continue the numbering, so no line repeats between
// batches, and the reloaded page adds one listing to the first two.
TEST_P(InPageTurnTest, CapturesEachNewBatchOnceAndEndsNormally) {
    const InPageCase& c = GetParam();
    FakeHost h;
    h.turn = {c.kind, c.max};
    h.live = listings(0, 2);
    // With batchSizes {2, 3}, the batches hold listings 2–3 and 4–6.
    int next = 2;
    for (int n : c.batchSizes) {
        h.batches.append(listings(next, n));
        next += n;
    }
    h.endless = c.endless;
    h.reloadOnAction = c.reloadOnAction;
    // The first two lines are already captured, so the reload brings only listing 2 as new, giving
    // 3 rows.
    h.reloadedPage = listings(0, 3); // the page again, with one listing more
    h.countAnswers = c.countAnswers;

    CaptureCommand(h);

    EXPECT_EQ(h.model.rows(), c.rows);
    // No row twice: the rows on show before an action are not taken again after it.
    QStringList names;
    for (int r = 0; r < h.model.rows(); ++r)
        names.append(h.model.caption(r).toString());
    // removeDuplicates returns how many entries it removed, so 0 means every caption appears once.
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(u", "_s).toStdString();
    EXPECT_EQ(h.actions, c.actions);
    EXPECT_GE(h.clock, c.minMs);
    EXPECT_LE(h.clock, c.maxMs);
    // The normal completion step, once; no same-page alarm.
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_EQ(h.sounds, 1);
    EXPECT_EQ(h.alerts, 0);
    EXPECT_FALSE(h.badge);
    EXPECT_EQ(h.counter, 1);
    EXPECT_TRUE(h.messages.isEmpty());
}

// Worked numbers for the cases: with batches of 2 and 3, the run clicks twice and gets 2 + 2 + 3 =
// 7 rows, each batch showing 300 ms after its click, so the clock ends between 600 and 800. max 1
// allows one click and 4 rows. A scroll that brings nothing adds the full wait. An endless page
// stops after 5 actions with 7 rows. A reloading click costs exactly one poll.
constexpr std::int64_t kWait = kInPageWaitMs;
constexpr std::int64_t kPoll = kInPagePollMs;

// Each case: the page (kind to max) and what the run must do with it (rows to maxMs).
INSTANTIATE_TEST_SUITE_P(
    Cases, InPageTurnTest,
    ::testing::Values(InPageCase{.name = "ButtonGoneAfterTwoLoads",
                                 .kind = InPageTurn::Kind::Click,
                                 .max = 50,
                                 .batchSizes = {2, 3},
                                 .endless = false,
                                 .reloadOnAction = -1,
                                 .countAnswers = true,
                                 .rows = 7,
                                 .actions = 2,
                                 .minMs = 600,
                                 .maxMs = 800},
                      InPageCase{.name = "MaxEndsTheClicks",
                                 .kind = InPageTurn::Kind::Click,
                                 .max = 1,
                                 .batchSizes = {2, 2, 2},
                                 .endless = false,
                                 .reloadOnAction = -1,
                                 .countAnswers = true,
                                 .rows = 4,
                                 .actions = 1,
                                 .minMs = 300,
                                 .maxMs = 400},
                      InPageCase{.name = "NothingNewWithinTheWaitEndsTheScroll",
                                 .kind = InPageTurn::Kind::Scroll,
                                 .max = 50,
                                 .batchSizes = {2},
                                 .endless = false,
                                 .reloadOnAction = -1,
                                 .countAnswers = true,
                                 .rows = 4,
                                 .actions = 2,
                                 .minMs = 300 + kWait,
                                 .maxMs = 400 + kWait + kPoll},
                      InPageCase{.name = "EndlessPageEndsAtMax",
                                 .kind = InPageTurn::Kind::Scroll,
                                 .max = 5,
                                 .batchSizes = {},
                                 .endless = true,
                                 .reloadOnAction = -1,
                                 .countAnswers = true,
                                 .rows = 7,
                                 .actions = 5,
                                 .minMs = std::int64_t{5} * 300,
                                 .maxMs = std::int64_t{5} * 400},
                      InPageCase{.name = "ClickThatReloadsThePageTakesItsNewRowsAndEnds",
                                 .kind = InPageTurn::Kind::Click,
                                 .max = 50,
                                 .batchSizes = {},
                                 .endless = false,
                                 .reloadOnAction = 0,
                                 .countAnswers = true,
                                 .rows = 3,
                                 .actions = 1,
                                 .minMs = kPoll,
                                 .maxMs = kPoll},
                      InPageCase{.name = "PageWithoutACountEndsAfterThePage",
                                 .kind = InPageTurn::Kind::Click,
                                 .max = 50,
                                 .batchSizes = {2},
                                 .endless = false,
                                 .reloadOnAction = -1,
                                 .countAnswers = false,
                                 .rows = 2,
                                 .actions = 0,
                                 .minMs = 0,
                                 .maxMs = 0}));

// Batches come before the records on show, as in a feed, yet all seven listings must be captured.
// Both lists are sorted, so only membership is checked.
TEST(InPageTurn, RecordsThatComeBeforeTheOnesOnShowAreCapturedToo) {
    FakeHost h;
    h.turn = {InPageTurn::Kind::Click, 50};
    h.live = listings(0, 2);
    h.batches = {listings(2, 2), listings(4, 3)};
    h.prepend = true;
    CaptureCommand(h);
    QStringList names;
    for (int r = 0; r < h.model.rows(); ++r)
        names.append(h.model.caption(r).toString());
    names.sort();
    QStringList expected;
    for (const QString& line : listings(0, 7))
        expected.append(line.section(QChar(kFieldSeparator), 0, 0));
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(h.title, kCompleted);
}

// Batches of 4 come as 2 and then 2, one poll apart. All 10 rows are captured after two actions,
// so a half batch is not taken as the whole one.
TEST(InPageTurn, ABatchThatComesInPartsIsTakenWhole) {
    FakeHost h;
    h.turn = {InPageTurn::Kind::Click, 50};
    h.live = listings(0, 2);
    h.batches = {listings(2, 4), listings(6, 4)};
    h.inParts = true;
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 10);
    EXPECT_EQ(h.actions, 2);
    EXPECT_EQ(h.title, kCompleted);
}

// A "next" button that swaps the list in place: the count stays, the records change. Each
// page is taken once it holds, and the run ends when the button goes, without the wait
// for records that never come.
TEST(InPageTurn, ANextButtonThatReplacesTheRecordsTurnsEveryPage) {
    // Listings 0–1 are swapped for 2–3, then 4–5, then 6. That gives 7 distinct rows after 3
    // clicks, and the fourth finds the button gone, so the clock stays below kInPageWaitMs. With
    // emptyFirst the list is empty between each click and its batch.
    for (const bool emptyFirst : {false, true}) {
        SCOPED_TRACE(emptyFirst ? "list emptied first" : "list swapped at once");
        FakeHost h;
        h.turn = {InPageTurn::Kind::Click, 50};
        h.live = listings(0, 2);
        h.batches = {listings(2, 2), listings(4, 2), listings(6, 1)};
        h.replace = true;
        h.emptyFirst = emptyFirst;
        CaptureCommand(h);
        EXPECT_EQ(captions(h.model).size(), 7);
        QStringList names = captions(h.model);
        EXPECT_EQ(names.removeDuplicates(), 0);
        EXPECT_EQ(h.actions, 3);
        EXPECT_LT(h.clock, kInPageWaitMs);
        EXPECT_EQ(h.title, kCompleted);
    }
}

// The same records after the action, even rewritten in place, are nothing new: the run
// ends after the wait instead of clicking on.
TEST(InPageTurn, TheSameRecordsAgainAreNothingNew) {
    // The action puts the same two lines back. The run keeps 2 rows, acts once, waits the full
    // kInPageWaitMs and then ends.
    FakeHost h;
    h.turn = {InPageTurn::Kind::Click, 50};
    h.live = listings(0, 2);
    h.batches = {listings(0, 2)};
    h.replace = true;
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.actions, 1);
    EXPECT_GE(h.clock, kInPageWaitMs);
    EXPECT_EQ(h.title, kCompleted);
}

// With automatic turning off, the run captures the two listings on show and never acts.
TEST(InPageTurn, AutomaticTurnOffCapturesThePageOnly) {
    FakeHost h;
    h.turn = {InPageTurn::Kind::Click, 50};
    h.live = listings(0, 2);
    h.batches = {listings(2, 2)};
    h.autoTurnOn = false;
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.actions, 0);
    EXPECT_EQ(h.title, kCompleted);
}

// Clearing the badge in a pause stands for a second press of Capture. The run keeps 2 rows after
// one action, plays no sound, does not complete, resets at least once and puts the counter back to
// 1.
TEST(InPageTurn, StopWhileWaitingEndsWithoutCompletion) {
    FakeHost h;
    h.turn = {InPageTurn::Kind::Scroll, 50};
    h.live = listings(0, 2);
    h.batches = {listings(2, 2)};
    h.during = [&](const QString& where) {
        if (where == u"pause")
            h.badge = false; // the user pressed Capture again
    };
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.actions, 1);
    EXPECT_EQ(h.sounds, 0);
    EXPECT_NE(h.title, kCompleted);
    EXPECT_GE(h.resets, 1);
    EXPECT_EQ(h.counter, 1);
}

// A shutdown in the first pause ends the run with the two rows on show. There is one extraction,
// no sound and no reset.
TEST(InPageTurn, ShutdownWhileWaitingTouchesNothingMore) {
    FakeHost h;
    h.turn = {InPageTurn::Kind::Click, 50};
    h.live = listings(0, 2);
    h.batches = {listings(2, 2)};
    h.during = [&](const QString& where) {
        if (where == u"pause")
            h.shuttingDown = true;
    };
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_EQ(h.getDataCalls, 1);
    EXPECT_EQ(h.sounds, 0);
    EXPECT_EQ(h.resets, 0);
}

} // namespace

// A template failing in the calls around the pages: the start of a run, its in-page turn,
// the extras switch and the stop. Each failure is an answer the run goes on from; none
// reaches the window as the application's problem.
namespace {
// Makes chosen template calls throw and records each failure the run reports, by the call's name.
struct FailingHost : FakeHost {
    bool stopThrows = false; // the next SetStop only: the fake's reset step calls it raw
    bool slowThrows = false;
    bool inPageThrows = false;
    bool wantsThrows = false;
    int slowAsked = 0;
    QStringList failed;

    void SetStop(bool stop) override {
        FakeHost::SetStop(stop);
        // std::exchange clears the flag, so only the next SetStop throws, and only after it has
        // been logged.
        if (std::exchange(stopThrows, false))
            throw std::runtime_error("stop");
    }
    // Counted before it may throw, so a call that fails is still counted as asked.
    bool GetIsSlow() override {
        ++slowAsked;
        if (slowThrows)
            throw std::runtime_error("slow");
        return FakeHost::GetIsSlow();
    }
    // Throws an int rather than a std::exception.
    InPageTurn inPageTurn() override {
        if (inPageThrows)
            throw 7; // not even a standard exception
        return FakeHost::inPageTurn();
    }
    void SetWantsEmail(bool wants) override {
        if (wantsThrows)
            throw std::runtime_error("wants");
        FakeHost::SetWantsEmail(wants);
    }
    // Records only NameOf(call); the second argument is not used.
    void templateFailed(TemplateCall call, const std::optional<QString>&) override {
        failed.append(QString::fromLatin1(NameOf(call)));
    }
};

// Which start calls throw, how often GetIsSlow is asked, whether "slow" is logged, and the
// failures reported, in order.
struct StartFailureCase {
    const char* name;
    bool stopThrows;
    bool slowThrows;
    bool inPageThrows;
    int slowAsked; // a failing SetStop leaves GetIsSlow unasked
    bool slowShown;
    QStringList failed; // the failures told, in order
};

class TemplateFailureTest : public ::testing::TestWithParam<StartFailureCase> {};
} // namespace

// Pages turn by their next address. Whatever fails, the run must read both pages, keep 4 rows,
// complete with one sound and show no message.
TEST_P(TemplateFailureTest, TheRunGoesOnAndCapturesEveryPage) {
    const StartFailureCase& c = GetParam();
    FailingHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}});
    h.slow = true;
    h.stopThrows = c.stopThrows;
    h.slowThrows = c.slowThrows;
    h.inPageThrows = c.inPageThrows;
    h.turn = {}; // pages turn by their next address
    CaptureCommand(h);
    EXPECT_EQ(h.model.rows(), 4);
    EXPECT_EQ(h.getDataCalls, 2);
    EXPECT_EQ(h.title, kCompleted);
    EXPECT_EQ(h.sounds, 1);
    EXPECT_TRUE(h.messages.isEmpty());
    EXPECT_FALSE(h.badge);
    EXPECT_EQ(h.slowAsked, c.slowAsked);
    EXPECT_EQ(h.log.contains(u"slow"_s), c.slowShown);
    EXPECT_EQ(h.failed, c.failed);
}

// A failing SetStop at the start leaves GetIsSlow unasked and no "slow" logged. A failing
// GetIsSlow is asked once and shows nothing. A failing in-page turn is reported twice over the two
// pages, and both still turn the ordinary way.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateFailureTest,
    ::testing::Values(StartFailureCase{"Nothing", false, false, false, 1, true, {}},
                      StartFailureCase{
                          "SetStopOnStart", true, false, false, 0, false, {u"SetStop"_s}},
                      StartFailureCase{"GetIsSlow", false, true, false, 1, false, {u"GetIsSlow"_s}},
                      StartFailureCase{"InPageTurnTurnsTheOrdinaryWay",
                                       false,
                                       false,
                                       true,
                                       1,
                                       true,
                                       {u"its in-page turn"_s, u"its in-page turn"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second press comes at the spinwait with SetStop set to throw. "stop:1" is still logged,
// SetStop is the first failure reported, and the run stops without reading p2.
TEST(TemplateFailure, StopPressWhoseSetStopFailsStillStopsTheRun) {
    FailingHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}}, {u"p2"_s, {kPage2}}});
    bool pressed = false;
    h.during = [&](const QString& where) {
        if (where == u"spinwait"_s && !pressed) {
            pressed = true;
            h.stopThrows = true;
            CaptureCommand(h); // the second press, inside the run's wait
        }
    };
    CaptureCommand(h);
    EXPECT_TRUE(h.log.contains(u"stop:1"_s));
    EXPECT_EQ(h.failed.first(), u"SetStop"_s);
    EXPECT_FALSE(h.badge);
    EXPECT_FALSE(h.animation);
    EXPECT_EQ(h.getDataCalls, 1); // the turned page is not read
    EXPECT_EQ(h.model.rows(), 2);
    EXPECT_TRUE(h.messages.isEmpty());
}

// SetWantsEmail throws, but the command must not: the button stays pressed with the on image, and
// one failure is reported.
TEST(TemplateFailure, ExtrasSwitchWhoseTemplateFailsKeepsTheClick) {
    FailingHost h;
    h.wantsThrows = true;
    FakeButton b;
    b.pressed = true;
    EXPECT_NO_THROW(SetWantsEmailCommand(h, b, true));
    EXPECT_TRUE(b.pressed);
    EXPECT_EQ(b.image, kExtrasOnImage);
    EXPECT_EQ(h.failed, QStringList{u"SetWantsEmail"_s});
}

// p2's GetData throws and p3's GetNextPage throws. The failures are reported in that order, p2
// adds no rows, p3's Eddy is still captured, and the run completes.
TEST(TemplateFailure, FailedPageReadsAreToldWithTheCallThatFailed) {
    FailingHost h;
    h.addPages({{u"p1"_s, {kPage1, true, u"p2"_s}},
                {u"p2"_s, {kPage2, true, u"p3"_s, true}},
                {u"p3"_s, {kPage3, true, u"p4"_s, false, true}}});
    CaptureCommand(h);
    EXPECT_EQ(h.failed, (QStringList{u"GetData"_s, u"GetNextPage"_s}));
    EXPECT_EQ(captions(h.model), (QStringList{u"Adams"_s, u"Brown"_s, u"Eddy"_s}));
    EXPECT_EQ(h.title, kCompleted);
}
