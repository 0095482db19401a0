// Template loading in the window: the start page, its links, the open command, the
// browser hand-over, and what broken templates leave behind.
#include "app/uTrawlMain.h"
#include "tests/support/WindowElements.h"

#include "browser/OrvoBrowser.h"
#include "capture/CaptureController.h"
#include "platform/StatusBar.h"
#include "platform/Ticks.h"
#include "tests/support/FakeBrowserEngine.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/ScopedEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

namespace {

QStringList gEvents;

} // namespace

// Called by the fixture templates.
extern "C" __attribute__((visibility("default"))) void trawlex_fixture_event(const char* what) {
    gEvents.append(QString::fromUtf8(what));
}

namespace {

using Kind = platform::RecordingDialogs::Kind;

const QString kNoValid = QStringLiteral("Not a valid ORPG file!");
const QString kNoTemplate = QStringLiteral("No template currently selected!");

template <class P> bool waitUntil(P predicate, int ms = 5000) {
    return QTest::qWaitFor(predicate, ms);
}

// Fixture for template loading. Each test gets a fresh program folder, a dialog recorder, a
// cleared fake web and its own XDG_DATA_HOME. The window is built only when a test calls open().
class TemplateLoading : public testing::Test {
protected:
    // Shutdown state and the dialog hook are set before any window exists, so messages shown while
    // the window is constructed are recorded too.
    void SetUp() override {
        platform::resetShutdownForTests();
        platform::setDialogs(&dialogs);
        platform::FakeWeb::instance().clear();
        gEvents.clear();
        // The user's own template folder lives here, never in the real home folder.
        dataHomeEnv.emplace("XDG_DATA_HOME", dataHome.path().toUtf8());
    }
    // The window is destroyed first, while the recorder and the environment it may read are still
    // in place. Only then is the environment restored and the dialog hook cleared.
    void TearDown() override {
        window.reset();
        dataHomeEnv.reset();
        platform::setDialogs(nullptr);
        platform::resetShutdownForTests();
    }
    // exitProcess is false so closing the window cannot end the test process. Each call replaces
    // the previous window through reset. The returned window has finished any start-up template
    // load.
    TfrmTrawl& open(QStringList arguments = {}) {
        TfrmTrawl::Options o;
        o.progDir = folder.path();
        o.arguments = std::move(arguments);
        o.exitProcess = false;
        window = std::make_unique<TfrmTrawl>(o);
        window->show();
        // A command-line template loads in the first turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->commandLineTemplatePending(); }));
        return *window;
    }
    // A fixture template copied into the program folder; its full path.
    QString install(const char* fixture) {
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        // The path is returned even if the copy failed; the EXPECT records that failure.
        QString target = folder.file(QString::fromUtf8(fixture));
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(
            QStringLiteral(PLUGINS_FIXTURES_DIR "/") + QString::fromUtf8(fixture), target));
        return target;
    }
    // qobject_cast yields null if the browser's engine is not the fake one, so this only works
    // with the test engine.
    platform::FakeBrowserEngine* engineOf(platform::TWebBrowser* b) {
        return qobject_cast<platform::FakeBrowserEngine*>(b->engine());
    }
    QString location() { return ui(*window).WB()->LocationURL(); }
    QString demoPath() { return folder.file(QStringLiteral("us_demo_directory.orp")); }
    // Where the demo template sends the main browser, as a file URL into the program folder's
    // demo/index.html.
    QString demoHome() {
        return QUrl::fromLocalFile(folder.file(QStringLiteral("demo/index.html"))).toString();
    }
    // Compared character for character with the window title, including the two blanks after the
    // dash.
    static QString demoTitle() {
        return QStringLiteral("Trawlex -  Template: US-DEMO created by Trawlex demo [1.0]");
    }

    // A file in the user's template folder; its full path.
    QString writeUserTemplate(const QString& name, const QByteArray& content) {
        // This is where SetUp's XDG_DATA_HOME points, so the program finds these files as the
        // user's own templates.
        const QString dir = dataHome.path() + QStringLiteral("/trawlex/templates");
        EXPECT_TRUE(QDir().mkpath(dir));
        QFile f(dir + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // The QFile closes when it goes out of scope here, so the content is on disk before the
        // caller uses the path.
        return f.fileName();
    }

    // Declaration order matters for destruction: window goes first, before the dialogs and folder
    // it uses. dataHome outlives the ScopedEnv that points at it.
    QTemporaryDir dataHome;
    // Held in an optional so SetUp can set the variable once dataHome exists, and TearDown can
    // restore it before dataHome is removed.
    std::optional<ScopedEnv> dataHomeEnv;
    ProgramFolder folder;
    platform::RecordingDialogs dialogs;
    std::unique_ptr<TfrmTrawl> window;
};

// The start page is generated into a temporary file outside the program folder. Its template list
// replaces the <$LIST$> placeholder, and the browser then shows that file.
TEST_F(TemplateLoading, StartPageListsTheDemoTemplateAndIsShown) {
    TfrmTrawl& w = open();
    ASSERT_FALSE(w.homePageFile().isEmpty());
    EXPECT_TRUE(w.homePageFile().endsWith(QStringLiteral("/index.html")));
    EXPECT_FALSE(w.homePageFile().startsWith(folder.path())); // the temporary folder, not ours
    const QString page = ui(w).mmMain()->toPlainText();
    // us_demo_directory.orp is listed with each underscore shown as two non-breaking spaces and
    // without its extension.
    EXPECT_TRUE(page.contains(QStringLiteral("us&nbsp;&nbsp;demo&nbsp;&nbsp;directory")));
    EXPECT_TRUE(page.contains(QStringLiteral("US = USA")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"") + demoPath() + u'"'));
    EXPECT_FALSE(page.contains(QStringLiteral("<$LIST$>")));
    ASSERT_TRUE(
        waitUntil([&] { return location() == QUrl::fromLocalFile(w.homePageFile()).toString(); }));
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

TEST_F(TemplateLoading, ClickingALinkLoadsTheTemplateAndOpensItsSite) {
    TfrmTrawl& w = open();
    // Clicking before the start page is complete could hit a page that is not there yet, so the
    // test waits for READYSTATE_COMPLETE first.
    ASSERT_TRUE(
        waitUntil([&] { return ui(w).WB()->ReadyState() == platform::READYSTATE_COMPLETE; }));
    engineOf(ui(w).WB())->clickLink(QUrl::fromLocalFile(demoPath()));
    ASSERT_TRUE(waitUntil([&] { return w.windowTitle() == demoTitle(); }))
        << w.windowTitle().toStdString();
    EXPECT_TRUE(w.hasTemplate());
    ASSERT_TRUE(waitUntil([&] { return location() == demoHome(); })) << location().toStdString();
    // The template file itself was never loaded as a page.
    for (const QUrl& u : platform::FakeWeb::instance().requests)
        EXPECT_FALSE(u.path().endsWith(QStringLiteral(".orp"))) << u.toString().toStdString();
    // Status-bar panel 1 holds the template's name and panel 3 the full title.
    EXPECT_EQ(ui(w).osb()->text(1), QStringLiteral("US-DEMO"));
    EXPECT_EQ(ui(w).osb()->text(3), demoTitle());
    EXPECT_EQ(ui(w).edURL()->text(), demoHome());
    EXPECT_EQ(ui(w).mnPlugInHome()->text(), QStringLiteral("Plugin: ") + demoHome());
    EXPECT_EQ(ui(w).pg()->currentWidget(), ui(w).opWeb());
    EXPECT_EQ(ui(w).mmControl()->toPlainText(), QStringLiteral("EXTRA DATA..."));
    EXPECT_TRUE(dialogs.entries.isEmpty());

    // The home-page entry goes back to the template's site.
    ui(w).WB()->Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(waitUntil([&] { return location() == u"about:blank"; }));
    ui(w).mnPlugInHome()->trigger();
    EXPECT_TRUE(waitUntil([&] { return location() == demoHome(); }));
}

// One refused-load case. With json set, the test writes that text under file. With json null and
// exists false, nothing is placed, so the path names a missing file.
struct BadTemplate {
    const char* file;
    const char* reason;         // what the message says is wrong, after the file's name
    const char* json = nullptr; // written by the test; null: a built fixture
    bool exists = true;
};

// Used by GoogleTest to name a parameter in failure output; only the file name is printed.
void PrintTo(const BadTemplate& t, std::ostream* os) {
    *os << t.file;
}

class RefusedTemplate : public TemplateLoading, public testing::WithParamInterface<BadTemplate> {};

// Loads the demo as a known-good template and snapshots its pointer, title and grid captions. It
// then loads the bad file and checks that all three are unchanged and exactly one message
// appeared.
TEST_P(RefusedTemplate, ShowsOneMessageAndKeepsTheCurrentTemplate) {
    TfrmTrawl& w = open();
    const BadTemplate& bad = GetParam();
    const QString name = QString::fromUtf8(bad.file);
    QString path = folder.file(name);
    if (bad.json)
        folder.write(name, QByteArray(bad.json));
    else if (bad.exists)
        path = install(bad.file);
    // The demo template is loaded after the bad file is placed, so the bad file already exists
    // when the good one is active.
    w.loadtemplate(demoPath());
    ASSERT_TRUE(w.hasTemplate());
    const std::shared_ptr<TPlugin> before = w.currentTemplate();
    const QString titleBefore = w.windowTitle();
    const QStringList columnsBefore = [&] {
        QStringList c;
        for (int i = 0; i < w.captureController().grid().columns(); ++i)
            c << w.captureController().grid().column(i).caption;
        return c;
    }();
    // Cleared so the SetServiceBrowser check below only sees events from the refused load.
    gEvents.clear();

    w.loadtemplate(path);
    // One message: the known text, then the file and what is wrong with it (the system
    // loader's own words end the reason of a file it cannot load).
    const QStringList messages = dialogs.texts(Kind::Message);
    ASSERT_EQ(messages.size(), 1);
    const QString expected =
        kNoValid + u'\n' + name + QStringLiteral(": ") + QString::fromUtf8(bad.reason);
    // A reason ending in "(" is a prefix whose rest comes from the system loader and varies. For
    // "Impossible to load DLL (" only the start of the message is compared.
    if (expected.endsWith(u'('))
        EXPECT_TRUE(messages[0].startsWith(expected)) << messages[0].toStdString();
    else
        EXPECT_EQ(messages[0], expected);
    EXPECT_EQ(w.currentTemplate(), before);
    EXPECT_EQ(w.windowTitle(), titleBefore);
    QStringList columnsAfter;
    for (int i = 0; i < w.captureController().grid().columns(); ++i)
        columnsAfter << w.captureController().grid().column(i).caption;
    EXPECT_EQ(columnsAfter, columnsBefore);
    // A refused template must never reach the browser hand-over.
    EXPECT_FALSE(gEvents.contains(QStringLiteral("SetServiceBrowser")));

    // After the refusal, the kept template still passes PluginIsOK without raising any dialog.
    dialogs.clear();
    EXPECT_TRUE(w.PluginIsOK());
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RefusedTemplate,
    testing::Values(
        BadTemplate{"not_a_library.orp", "Impossible to load DLL ("},
        BadTemplate{"no_create_plugin.orp", "not a template library: it has no CreatePlugin"},
        BadTemplate{"create_fails.orp", "the template failed to start"},
        BadTemplate{"create_throws.orp", "the template failed to start"},
        BadTemplate{"columns_0.orp", "the template has no columns (0)"},
        BadTemplate{"columns_minus_1.orp", "the template has no columns (-1)"},
        BadTemplate{"missing_file.orp", "Impossible to load DLL (", nullptr, false},
        BadTemplate{"us_broken.orp.json", "line 3, column 11: illegal number",
                    "{\n  \"trawlex\": 1,\n  \"name\": oops\n}"},
        BadTemplate{"us_typo.orp.json", "columns[0].widht: unknown key",
                    R"({"trawlex": 1, "name": "T", "records": "li",
                        "columns": [{"name": "A", "widht": 30}]})"},
        BadTemplate{"us_pseudo.orp.json", "columns[0].select: unknown pseudo-class ':foo'",
                    R"({"trawlex": 1, "name": "T", "records": "li",
                        "columns": [{"name": "A", "select": "a:foo"}]})"},
        BadTemplate{"us_pages.orp.json", "next.url: no {page}",
                    R"({"trawlex": 1, "name": "T", "records": "li",
                        "columns": [{"name": "A"}], "next": {"url": "https://x.example/"}})"}));

// One hand-over case: the fixture file and the single hand-over event expected, or an empty string
// when none should occur.
struct HandOver {
    const char* file;
    const char* expected; // the one event among the hand-over calls, or "" for none
};

// Names the case by its fixture file in GoogleTest output.
void PrintTo(const HandOver& h, std::ostream* os) {
    *os << h.file;
}

class BrowserHandOver : public TemplateLoading, public testing::WithParamInterface<HandOver> {};

// Only SetServiceBrowser and SetAssistBrowser events are kept. There must be exactly one matching
// the expected text, or none when expected is empty; au_yp.orp must report only SetAssistBrowser.
TEST_P(BrowserHandOver, GoesToTheRightBrowser) {
    TfrmTrawl& w = open();
    w.loadtemplate(install(GetParam().file));
    ASSERT_TRUE(w.hasTemplate());
    QStringList handOvers;
    for (const QString& e : gEvents)
        if (e.startsWith(QStringLiteral("SetServiceBrowser")) ||
            e.startsWith(QStringLiteral("SetAssistBrowser")))
            handOvers.append(e);
    const QString expected = QString::fromUtf8(GetParam().expected);
    EXPECT_EQ(handOvers, expected.isEmpty() ? QStringList() : QStringList{expected});
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrowserHandOver,
                         testing::Values(HandOver{"au_yp.orp", "SetAssistBrowser"},
                                         HandOver{"au_yp_lower_case.orp", "SetServiceBrowser"},
                                         HandOver{"basic.orp", "SetServiceBrowser"},
                                         HandOver{"no_browser.orp", ""}));

// With the same path loaded twice, the old template's destroy must come between the two creates.
TEST_F(TemplateLoading, LoadingTheSameFileTwiceReleasesTheFirstBeforeCreatingTheSecond) {
    TfrmTrawl& w = open();
    const QString path = install("basic.orp");
    w.loadtemplate(path);
    w.loadtemplate(path);
    QStringList lifecycle;
    for (const QString& e : gEvents)
        if (e.startsWith(QStringLiteral("create")) || e == u"destroy")
            lifecycle.append(e);
    // "create 1" again: the library was unloaded in between and starts afresh.
    EXPECT_EQ(lifecycle, (QStringList{QStringLiteral("create 1"), QStringLiteral("destroy"),
                                      QStringLiteral("create 1")}));
    EXPECT_TRUE(w.hasTemplate());
}

// With two different files, both creates come before the single destroy. The new template exists
// before the old one is released. Each library reports "create 1" from its own counter.
TEST_F(TemplateLoading, ANewTemplateIsCreatedBeforeTheCurrentOneIsReleased) {
    TfrmTrawl& w = open();
    w.loadtemplate(install("basic.orp"));
    w.loadtemplate(install("columns_3.orp"));
    QStringList lifecycle;
    for (const QString& e : gEvents)
        if (e.startsWith(QStringLiteral("create")) || e == u"destroy")
            lifecycle.append(e);
    // Two libraries, each counting its own objects.
    EXPECT_EQ(lifecycle, (QStringList{QStringLiteral("create 1"), QStringLiteral("create 1"),
                                      QStringLiteral("destroy")}));
    EXPECT_TRUE(w.hasTemplate());
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

TEST_F(TemplateLoading, UserTemplatesAreListedAfterTheProgramsAndLoadFromTheirLink) {
    // Without the user's folder, and with it empty, the page is the same to the byte.
    TfrmTrawl& w = open();
    const QString without = ui(w).mmMain()->toPlainText();
    // An empty user folder is created and the page rebuilt; it must equal the page built before
    // that folder existed.
    ASSERT_TRUE(QDir().mkpath(dataHome.path() + QStringLiteral("/trawlex/templates")));
    w.LoadHomePage();
    EXPECT_EQ(ui(w).mmMain()->toPlainText(), without);

    const QString home = demoHome();
    const QString mine = writeUserTemplate(
        QStringLiteral("us_my_listings.orp.json"),
        QStringLiteral(R"({"trawlex": 1, "name": "US-MINE", "author": "Me", "version": "2",
            "home": "%1", "records": "li.listing",
            "columns": [{"name": "Name", "select": ".name"}]})")
            .arg(home)
            .toUtf8());
    w.LoadHomePage();
    const QString page = ui(w).mmMain()->toPlainText();
    // indexOf gives -1 when a link is missing. The ASSERT on the demo link makes the ordering
    // check below meaningful.
    const qsizetype demoLink = page.indexOf(QStringLiteral("<a href=\"") + demoPath() + u'"');
    const qsizetype userLink = page.indexOf(QStringLiteral("<a href=\"") + mine + u'"');
    ASSERT_GE(demoLink, 0) << page.toStdString();
    EXPECT_GT(userLink, demoLink) << page.toStdString();
    // Shown without its ".orp.json", under its country as the program's files are.
    EXPECT_TRUE(page.contains(QStringLiteral("us&nbsp;&nbsp;my&nbsp;&nbsp;listings</a>")));

    // Clicking needs the rebuilt start page both shown and complete, otherwise the link click
    // could land on the old page.
    ASSERT_TRUE(waitUntil([&] {
        return location() == QUrl::fromLocalFile(w.homePageFile()).toString() &&
               ui(w).WB()->ReadyState() == platform::READYSTATE_COMPLETE;
    }));
    engineOf(ui(w).WB())->clickLink(QUrl::fromLocalFile(mine));
    const QString title = QStringLiteral("Trawlex -  Template: US-MINE created by Me [2]");
    ASSERT_TRUE(waitUntil([&] { return w.windowTitle() == title; }))
        << w.windowTitle().toStdString();
    // A JSON template from the user's folder is loaded with a Declarative() object behind it.
    ASSERT_NE(w.currentTemplate()->Declarative(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return location() == home; })) << location().toStdString();
    EXPECT_TRUE(dialogs.entries.isEmpty());
}

// The open command shows one file dialog with the template filter and no directory. Choosing the
// demo loads it. A cancel afterwards must keep that template and its title and show no message.
TEST_F(TemplateLoading, OpenCommandUsesTheTemplateFilterAndCancelKeepsTheTemplate) {
    TfrmTrawl& w = open();
    dialogs.setNextFileName(demoPath());
    ui(w).acOpen()->trigger();
    ASSERT_EQ(dialogs.entries.size(), 1);
    EXPECT_EQ(dialogs.entries[0].kind, Kind::OpenFile);
    EXPECT_EQ(dialogs.entries[0].request.filter, QStringLiteral("OrvoPage Library|*.orp*"));
    EXPECT_TRUE(dialogs.entries[0].request.directory.isEmpty());
    EXPECT_EQ(w.windowTitle(), demoTitle());

    gEvents.clear();
    dialogs.setNextCancel();
    ui(w).acOpen()->trigger();
    EXPECT_TRUE(w.hasTemplate());
    EXPECT_EQ(w.windowTitle(), demoTitle());
    EXPECT_EQ(dialogs.texts(Kind::Message), QStringList());
}

// A bare file name as the only argument; open() has already waited for the start-up load to
// finish.
TEST_F(TemplateLoading, CommandLineTemplateIsLoadedAtStartUp) {
    TfrmTrawl& w = open({QStringLiteral("us_demo_directory.orp")});
    EXPECT_TRUE(w.hasTemplate());
    EXPECT_EQ(w.windowTitle(), demoTitle());
}

// FormDestroy releases the loaded template exactly once: one "destroy" event and no template left.
TEST_F(TemplateLoading, ShutdownReleasesTheTemplate) {
    TfrmTrawl& w = open();
    w.loadtemplate(install("basic.orp"));
    ASSERT_TRUE(w.hasTemplate());
    w.FormDestroy();
    EXPECT_FALSE(w.hasTemplate());
    EXPECT_EQ(gEvents.count(QStringLiteral("destroy")), 1);
}

// After installing au_yp.orp, a rebuilt page counts three templates. Once index.tpl.html is
// removed, rebuilding throws and the page text shown before stays as it was.
TEST_F(TemplateLoading, StartPageFailsWithoutItsTemplateAndShowsNewFilesLater) {
    TfrmTrawl& w = open();
    install("au_yp.orp");
    w.LoadHomePage();
    EXPECT_TRUE(ui(w).mmMain()->toPlainText().contains(QStringLiteral("AU = Australia")));
    EXPECT_TRUE(ui(w).mmMain()->toPlainText().contains(QStringLiteral("3 templates found")));

    const QString before = ui(w).mmMain()->toPlainText();
    folder.remove(QStringLiteral("index.tpl.html"));
    EXPECT_ANY_THROW(w.LoadHomePage());
    EXPECT_EQ(ui(w).mmMain()->toPlainText(), before);
}

} // namespace
