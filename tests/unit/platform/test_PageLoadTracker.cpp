// A page counts as loaded when the navigation asked for last has its document complete,
// whatever the engine's start and finish reports say. The sequences below are the
// engine's reports as they were recorded when navigations overlapped: the finish of the
// document before, no finish of the one asked for.
#include "platform/PageLoadTracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::LoadOutcome;
using platform::PageLoadTracker;

namespace {

// One event as the engine or the program gives it.
struct Event {
    enum Kind { Request, Started, Finished, Answer, GiveUp, Stop, RendererGone } kind;
    const char* url = "";
    LoadOutcome outcome = LoadOutcome::Succeeded; // Finished
    bool complete = true;                         // Answer
};

Event request(const char* url) {
    return {Event::Request, url};
}
Event started() {
    return {Event::Started};
}
Event finished(const char* url, LoadOutcome o = LoadOutcome::Succeeded) {
    return {Event::Finished, url, o};
}
Event answer(const char* url, bool complete) {
    return {Event::Answer, url, LoadOutcome::Succeeded, complete};
}

// What the browser was told: "S" a start, "F:<outcome>" a finish.
std::vector<std::string> run(PageLoadTracker& t, const std::vector<Event>& events) {
    std::vector<std::string> told;
    for (const Event& e : events) {
        PageLoadTracker::Step s;
        switch (e.kind) {
        case Event::Request:
            s = t.navigationRequested(QUrl(QString::fromUtf8(e.url)));
            break;
        case Event::Started:
            s = t.engineStarted();
            break;
        case Event::Finished:
            s = t.engineFinished(e.outcome, QUrl(QString::fromUtf8(e.url)));
            break;
        case Event::Answer:
            s = t.documentAnswered(QUrl(QString::fromUtf8(e.url)), e.complete);
            break;
        case Event::GiveUp:
            s = t.pollGaveUp();
            break;
        case Event::Stop:
            s = t.stopped();
            break;
        case Event::RendererGone:
            s = t.rendererGone();
            break;
        }
        if (s.reportStarted)
            told.push_back("S");
        if (s.reportFinished)
            told.push_back(*s.reportFinished == LoadOutcome::Succeeded ? "F:ok"
                           : *s.reportFinished == LoadOutcome::Failed  ? "F:failed"
                                                                       : "F:stopped");
    }
    return told;
}

struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> told;
    bool loadingAfter;
};

const char* const kStart = "file:///tmp/start/index.html";
const char* const kHome = "file:///tmp/demo/index.html";
const char* const kResults = "file:///tmp/demo/results-1.html";

const Case kCases[] = {
    {"OneNavigation",
     {request(kHome), request(kHome), started(), finished(kHome)},
     {"S", "F:ok"},
     false},
    // The start page finishes after the template's home page was asked for; the home page
    // gets neither a start nor a finish of its own.
    {"StartPageFinishingLateIsNotTheHomePages",
     {request(kStart), started(), request(kHome), finished(kStart), answer(kStart, true),
      answer(kHome, false), answer(kHome, true)},
     {"S", "F:ok"},
     false},
    // The home page's finish arrives after the results page has started.
    {"HomePageFinishingAfterTheResultsStartedIsHeldBack",
     {request(kResults), started(), finished(kHome), answer(kHome, true), answer(kResults, false)},
     {"S"},
     true},
    {"ResultsPageCompleteEndsTheWait",
     {request(kResults), started(), finished(kHome), answer(kResults, false),
      answer(kResults, true)},
     {"S", "F:ok"},
     false},
    // A redirect is a navigation request of its own: its finish is the awaited one.
    {"RedirectFinishCounts",
     {request("http://127.0.0.1:8/a"), started(), request("http://127.0.0.1:8/b"),
      finished("http://127.0.0.1:8/b")},
     {"S", "F:ok"},
     false},
    // The engine writes the address its own way; the same document all the same.
    {"AddressWrittenOtherwiseIsTheSameDocument",
     {request("HTTP://Example.ORG"), started(), finished("http://example.org/#top")},
     {"S", "F:ok"},
     false},
    {"FailureOfTheAwaitedNavigationCounts",
     {request(kHome), started(), finished(kHome, LoadOutcome::Failed)},
     {"S", "F:failed"},
     false},
    // A finish nobody asked for (the page's own load before any request) is believed.
    {"FinishWithoutARequestCounts", {started(), finished(kHome)}, {"S", "F:ok"}, false},
    // Stopping while held back: the engine will not report it, so the stop is reported.
    {"StopWhileHeldBackIsReported",
     {request(kResults), started(), finished(kHome), {Event::Stop}},
     {"S", "F:stopped"},
     false},
    // Stopping a busy engine: its own report of the stop counts, whatever its address.
    {"StopOfABusyEngineIsItsToReport",
     {request(kResults), started(), {Event::Stop}, finished(kHome, LoadOutcome::Stopped)},
     {"S", "F:stopped"},
     false},
    {"StopWhenIdleReportsNothing", {{Event::Stop}}, {}, false},
    // A navigation that never makes a document: the wait ends; how depends on the page.
    {"GivingUpOnACompleteDocumentIsAFinish",
     {request(kResults), started(), finished(kHome), answer(kHome, true), {Event::GiveUp}},
     {"S", "F:ok"},
     false},
    {"GivingUpOnAnIncompleteDocumentIsAFailure",
     {request(kResults), started(), finished(kHome), answer(kHome, false), {Event::GiveUp}},
     {"S", "F:failed"},
     false},
    {"RendererGoneFailsTheLoad",
     {request(kResults), started(), {Event::RendererGone}},
     {"S", "F:failed"},
     false},
    {"RendererGoneWhenIdleReportsNothing", {{Event::RendererGone}}, {}, false},
    // After a finish, answers of a poll still on its way change nothing.
    {"LateAnswerAfterTheFinishIsIgnored",
     {request(kResults), started(), finished(kHome), answer(kResults, true),
      answer(kResults, true)},
     {"S", "F:ok"},
     false},
};

class PageLoadTrackerTest : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(PageLoadTrackerTest, ReportsOneFinishForTheNavigationAskedForLast) {
    const Case& c = GetParam();
    PageLoadTracker t;
    EXPECT_EQ(run(t, c.events), c.told);
    EXPECT_EQ(t.loading(), c.loadingAfter);
    EXPECT_EQ(t.polling(), c.loadingAfter && !c.told.empty() && c.told.back() == "S");
}

INSTANTIATE_TEST_SUITE_P(Sequences, PageLoadTrackerTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SameDocumentAddress, IgnoresFragmentsAndSpellingButNotThePage) {
    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    const Pair pairs[] = {
        {"http://example.org", "http://example.org/", true},
        {"http://Example.org/a/../b.html", "http://example.org/b.html", true},
        {"http://example.org/b.html#x", "http://example.org/b.html", true},
        {"file:///tmp/a b.html", "file:///tmp/a%20b.html", true},
        {"http://bücher.example/", "http://xn--bcher-kva.example/", true},
        {"http://example.org/b.html?page=2", "http://example.org/b.html?page=3", false},
        {"http://example.org/b.html", "https://example.org/b.html", false},
        {"file:///tmp/demo/index.html", "file:///tmp/demo/results-1.html", false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(platform::SameDocumentAddress(QUrl(QString::fromUtf8(p.a)),
                                                QUrl(QString::fromUtf8(p.b))),
                  p.same)
            << p.a << " / " << p.b;
}
