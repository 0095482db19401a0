// The four browsers as the browser controller makes them, without a window: what each
// reports reaches the controller's signals with its sender, a receiver can refuse a
// navigation, and once the visible browser and the assistant are gone the commands on
// them do nothing.
#include "browser/BrowserController.h"

#include "browser/OrvoBrowser.h"
#include "platform/Ticks.h"
#include "tests/support/FakeBrowserEngine.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitFor.h"

#include <QWidget>

#include <gtest/gtest.h>

using browser::BrowserController;
using platform::FakeWeb;
using platform::TWebBrowser;

namespace {

// Each test gets a fresh fake web holding two pages and an 800x600 parent widget that is already
// shown before any controller is built on it.
class BrowserControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // The shutdown state is reset and the fake web is cleared before any page is added, so
        // nothing a previous test left behind carries over.
        platform::resetShutdownForTests();
        FakeWeb::instance().clear();
        FakeWeb::instance().addPage(QUrl(QStringLiteral("https://site.example/a")),
                                    QStringLiteral("<html><body>a</body></html>"));
        FakeWeb::instance().addPage(QUrl(QStringLiteral("https://site.example/refused")),
                                    QStringLiteral("<html><body>no</body></html>"));
        page.resize(800, 600);
        page.show();
    }
    // The fake web is a shared instance, so it is cleared again here to keep these pages out of
    // the next test.
    void TearDown() override { FakeWeb::instance().clear(); }

    // This is the parent widget of every browser the controller makes. It is a fixture member, so
    // it outlives the controller declared inside each test.
    QWidget page;
};

} // namespace

TEST_F(BrowserControllerTest, EachBrowsersEventsReachTheSignalsWithItsSender) {
    BrowserController c(&page);
    QList<TWebBrowser*> completed;
    QList<TWebBrowser*> progressed;
    QObject::connect(&c, &BrowserController::documentComplete,
                     [&](TWebBrowser* s, const QString&) { completed.append(s); });
    QObject::connect(&c, &BrowserController::progressChanged,
                     [&](TWebBrowser* s, int, int) { progressed.append(s); });

    // The two arrays are paired by index: all[i] must carry the object name names[i]. Reordering
    // one of them without the other breaks the check.
    TWebBrowser* const all[] = {c.visible(), c.assistant(), c.service(), c.spare()};
    const char* const names[] = {"WB", "WBassist", "wb2", "wb5"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(all[i], nullptr);
        EXPECT_EQ(all[i]->objectName(), QString::fromLatin1(names[i]));
        EXPECT_EQ(all[i]->parentWidget(), &page);
        all[i]->Navigate(QStringLiteral("https://site.example/a"));
        // Each wait looks for its own browser among the senders. A completion from an earlier
        // browser therefore cannot satisfy it.
        EXPECT_TRUE(waitUntil([&] { return completed.contains(all[i]); }));
        // The status bar shows no progress of wb5's loads.
        EXPECT_EQ(progressed.contains(all[i]), all[i] != c.spare());
    }
    // Only the service and assistant browsers count as extra-data browsers. A null pointer gives
    // false instead of failing.
    EXPECT_TRUE(c.isExtraDataBrowser(c.service()));
    EXPECT_TRUE(c.isExtraDataBrowser(c.assistant()));
    EXPECT_FALSE(c.isExtraDataBrowser(c.visible()));
    EXPECT_FALSE(c.isExtraDataBrowser(c.spare()));
    EXPECT_FALSE(c.isExtraDataBrowser(nullptr));
}

TEST_F(BrowserControllerTest, AReceiverRefusesANavigationAndTheBrowserStaysOnItsPage) {
    BrowserController c(&page);
    const QString refused = QStringLiteral("https://site.example/refused");
    // The receiver refuses by writing true through the cancel pointer. Only the refused URL is
    // stopped, so the first navigation still goes through.
    QObject::connect(&c, &BrowserController::beforeNavigate,
                     [&](TWebBrowser*, const QString& url, bool* cancel) {
                         if (url == refused)
                             *cancel = true;
                     });
    int completions = 0;
    QObject::connect(&c, &BrowserController::documentComplete,
                     [&](TWebBrowser*, const QString&) { ++completions; });
    c.navigate(QStringLiteral("https://site.example/a"));
    // The first load must finish before the refused one starts, so that a count of 1 is the
    // baseline.
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    c.navigate(refused);
    // The pump gives the refused load the time it would need to complete. A count still at 1 and
    // an unchanged location show that it never started.
    pump(300);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(c.visible()->LocationURL(), QStringLiteral("https://site.example/a"));
}

TEST_F(BrowserControllerTest, OnceDestroyedTheCommandsOnTheVisibleBrowserDoNothing) {
    BrowserController c(&page);
    // This is read before the browsers are destroyed. The later toggleImages returns the same
    // value, which shows that the toggle changed nothing.
    const bool shown = c.imagesShown();
    c.service()->Navigate(QStringLiteral("https://site.example/a"));
    // The service browser is moved off its first page here, so the final wait for about:blank
    // proves that navigateBlankPages reached it.
    ASSERT_TRUE(
        waitUntil([&] { return c.service()->ReadyState() == platform::READYSTATE_COMPLETE; }));
    c.destroyBrowsers();
    EXPECT_EQ(c.visible(), nullptr);
    EXPECT_EQ(c.assistant(), nullptr);
    EXPECT_NE(c.service(), nullptr); // the service browsers go with their page
    // Each of these commands acts on a visible browser that is now null. The test only requires
    // that they return.
    c.navigate(QStringLiteral("https://site.example/a"));
    c.goBack();
    c.goForward();
    c.refresh();
    c.stop();
    EXPECT_EQ(c.toggleImages(), shown);
    EXPECT_FALSE(c.silentModeChecked());
    EXPECT_FALSE(c.javaScriptChecked());
    c.toggleSilentMode(true);
    c.toggleJavaScript(true);
    c.navigateBlankPages(); // the service browser alone
    // Navigation is asynchronous, so the test waits instead of checking at once.
    EXPECT_TRUE(waitUntil([&] { return c.service()->LocationURL() == u"about:blank"; }));
}
