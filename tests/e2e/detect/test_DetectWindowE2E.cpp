// Detect Listings in the window on the real engine: a listing page on show becomes the
// current template (columns named, records outlined), Capture takes every page through
// the detected next control, Save Template keeps it in the user's template folder; a page
// without listings is answered so and changes nothing; a detected template is corrected
// by clicks in the page and in the grid header, and the saved template is on the start
// page at once.
#include "app/uTrawlMain.h"
#include "browser/OrvoBrowser.h"
#include "capture/GridModel.h"
#include "platform/Ticks.h"
#include "plugins/DeclarativeFormat.h"
#include "plugins/IPlugins.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/WindowElements.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

namespace {

const QString kPages = QStringLiteral(DETECT_PAGES_DIR);
const QString kCorrectPages = QStringLiteral(CORRECT_PAGES_DIR);

bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
}

class DetectWindowE2E : public testing::Test {
protected:
    void SetUp() override {
        platform::resetShutdownForTests();
        ASSERT_TRUE(dataHome.isValid());
        dataHomeEnv.emplace("XDG_DATA_HOME", dataHome.path().toUtf8());
        TfrmTrawl::Options o;
        o.progDir = folder.path();
        o.exitProcess = false;
        window = std::make_unique<TfrmTrawl>(o);
        window->show();
        ASSERT_TRUE(waitFor([&] { return ready(); }));
    }
    void TearDown() override {
        window.reset();
        dataHomeEnv.reset();
        platform::resetShutdownForTests();
    }
    bool ready() const { return ui(*window).WB()->ReadyState() == platform::READYSTATE_COMPLETE; }
    void open(const QString& page, const QString& folder = kPages) {
        ui(*window).WB()->Navigate(QUrl::fromLocalFile(folder + u'/' + page).toString());
        ASSERT_TRUE(
            waitFor([&] { return ui(*window).WB()->LocationURL().endsWith(page) && ready(); }));
    }
    QAction* action(const char* name) const {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }
    QStringList captions() const {
        const auto* grid = qobject_cast<capture::TGridModel*>(ui(*window).lv()->model());
        QStringList names;
        for (int c = 0; grid && c < grid->columnCount(); ++c)
            names.append(grid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        return names;
    }

    const capture::TGridModel* grid() const {
        return qobject_cast<capture::TGridModel*>(ui(*window).lv()->model());
    }
    QStringList column(int c) const {
        QStringList values;
        for (int r = 0; grid() && r < grid()->rowCount(); ++r)
            values.append(grid()->index(r, c).data().toString().trimmed());
        return values;
    }
    // A click in the page, as the user's: a real mouse click on the view at the element's
    // place (its first line's box: a link may wrap), which the page sees as trusted (a click made
    // by script is no pick). Answers whether the page may act on it (false: the picker took it
    // first).
    bool click(const QString& selector) {
        const auto at = ui(*window).WB()->RunScript(
            QStringLiteral(
                "(function () { var e = document.querySelector('%1'); if (!e) return 'missing';"
                " e.scrollIntoView({block: 'center'}); window.__testUp = false;"
                " window.__testFollowed = false;"
                " if (!window.__testHooked) { window.__testHooked = true;"
                "  window.addEventListener('mouseup', function () { window.__testUp = true; }, "
                "true);"
                "  document.addEventListener('click', function (ev) {"
                "   window.__testFollowed = !ev.defaultPrevented; }); }"
                " var r = e.getClientRects()[0] || e.getBoundingClientRect();"
                " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; "
                "})()")
                .arg(selector));
        const QVariantList point = at ? at->toList() : QVariantList();
        EXPECT_EQ(point.size(), 2) << selector.toStdString();
        if (point.size() != 2)
            return false;
        QWidget* browser = TfrmTrawl::viewOf(ui(*window).WB());
        auto* view = browser ? browser->findChild<QWebEngineView*>() : nullptr;
        QWidget* target = view ? view->focusProxy() : nullptr;
        EXPECT_NE(target, nullptr);
        if (!target)
            return false;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(point[0].toInt(), point[1].toInt()));
        // The click is dispatched in the same turn as the button's release.
        EXPECT_TRUE(waitFor([&] {
            const auto up = ui(*window).WB()->RunScript(QStringLiteral("window.__testUp === true"));
            return up && up->toBool();
        })) << selector.toStdString();
        const auto followed =
            ui(*window).WB()->RunScript(QStringLiteral("window.__testFollowed === true"));
        return followed && followed->toBool();
    }
    QString status() const { return ui(*window).osb()->text(4); }
    // Acts on the next popup menu once it is on screen (a busy machine may take a while).
    void whenMenuShows(std::function<void(QMenu*)> act) {
        auto* poll = new QTimer(window.get());
        QElapsedTimer waited;
        waited.start();
        QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, act = std::move(act)] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                menu && menu->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(menu);
            } else if (waited.elapsed() > 10000) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start(20);
    }

    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped{&dialogs};
    ProgramFolder folder;
    QTemporaryDir dataHome;
    std::optional<ScopedEnv> dataHomeEnv;
    std::unique_ptr<TfrmTrawl> window;
};

TEST_F(DetectWindowE2E, DetectCaptureAndSaveTheTemplate) {
    QAction* detect = action("acDetectListings");
    QAction* save = action("acSaveTemplate");
    ASSERT_NE(detect, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(detect->text(), QStringLiteral("Detect Listings"));
    EXPECT_EQ(save->text(), QStringLiteral("Save Template"));
    for (const char* name : {"tbbDetect", "itiDetect"}) {
        auto* b = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->accessibleName(), QStringLiteral("Detect Listings")) << name;
    }
    EXPECT_FALSE(save->isEnabled());

    open(QStringLiteral("cards-relnext-1.html"));
    detect->trigger();
    ASSERT_TRUE(window->hasTemplate());
    EXPECT_TRUE(dialogs.entries.isEmpty());
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Text 1"), QStringLiteral("Link"),
                                       QStringLiteral("Phone"), QStringLiteral("Address"),
                                       QStringLiteral("E-mail"), QStringLiteral("Web")}));
    // The page stayed as it was, its records outlined.
    EXPECT_TRUE(ui(*window).WB()->LocationURL().endsWith(QStringLiteral("cards-relnext-1.html")));
    const auto outlined = ui(*window).WB()->RunScript(
        QStringLiteral("Array.from(document.querySelectorAll('div.card')).filter("
                       "e => e.style.outlineStyle === 'solid').length"));
    ASSERT_TRUE(outlined);
    EXPECT_EQ(outlined->toInt(), 10);
    EXPECT_TRUE(save->isEnabled());
    // Said with the rows the grid shows; a preview is no finished extraction.
    EXPECT_TRUE(status().startsWith(QStringLiteral("10 listings found"))) << status().toStdString();
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("completed")))
        << window->windowTitle().toStdString();
    // The grid previews the page's rows under the proposed captions.
    const auto* grid = qobject_cast<capture::TGridModel*>(ui(*window).lv()->model());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rows(), 10);

    // Capture as with a loaded template: both pages through the detected next control, the
    // previewed rows not added twice.
    ui(*window).spSpeed()->setValue(0);
    ui(*window).acCapture()->trigger();
    EXPECT_EQ(grid->rows(), 17);
    EXPECT_TRUE(ui(*window).WB()->LocationURL().endsWith(QStringLiteral("cards-relnext-2.html")));

    // Saved under the name the user gives, in the user's template folder, and loaded.
    const QString userFolder = dataHome.path() + QStringLiteral("/trawlex/templates");
    dialogs.setNextFileName(userFolder + QStringLiteral("/my-cards"));
    save->trigger();
    const QString saved = userFolder + QStringLiteral("/my-cards.orp.json");
    ASSERT_TRUE(QFile::exists(saved));
    const auto& request = dialogs.entries.last().request;
    EXPECT_EQ(request.title, QStringLiteral("Save Template"));
    EXPECT_EQ(QDir(request.directory).absolutePath(), QDir(userFolder).absolutePath());
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto parsed = declarative::ParseTemplate(f.readAll());
    ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.description->home.endsWith(QStringLiteral("cards-relnext-1.html")));
    EXPECT_EQ(parsed.description->records.text, QStringLiteral("div.card"));
    // Called what the user named it, in the caption too, not after the site's host.
    EXPECT_EQ(parsed.description->name, QStringLiteral("my-cards"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Template: my-cards")))
        << window->windowTitle().toStdString();
    ASSERT_TRUE(window->currentTemplate());
    EXPECT_EQ(QDir::cleanPath(window->currentTemplate()->FileName()), QDir::cleanPath(saved));
}

// Rows captured before keep their captions: detection asks to empty the grid first, and
// a "no" changes nothing. A name typed with ".orp" gets one ".orp.json", and a file the
// dialog did not ask about is not replaced without a question.
TEST_F(DetectWindowE2E, DetectAsksBeforeRelabellingRowsAndSaveBeforeReplacing) {
    open(QStringLiteral("cards-relnext-1.html"));
    action("acDetectListings")->trigger();
    ASSERT_TRUE(window->hasTemplate());
    ui(*window).spSpeed()->setValue(0);
    ui(*window).acCapture()->trigger();
    ASSERT_EQ(grid()->rows(), 17);
    const QStringList before = captions();

    open(QStringLiteral("load-more-1.html"));
    dialogs.setNextAnswer(false);
    action("acDetectListings")->trigger();
    const QStringList asked = dialogs.texts(platform::RecordingDialogs::Kind::Question);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.last().contains(QStringLiteral("17 rows"))) << asked.last().toStdString();
    EXPECT_EQ(grid()->rows(), 17);
    EXPECT_EQ(captions(), before);

    dialogs.setNextAnswer(true);
    action("acDetectListings")->trigger();
    EXPECT_EQ(dialogs.texts(platform::RecordingDialogs::Kind::Question).size(), 2);
    EXPECT_EQ(grid()->rows(), 8);
    EXPECT_TRUE(column(0).contains(QStringLiteral("Harper Plumbing")))
        << column(0).join(u'|').toStdString();

    const QString userFolder = dataHome.path() + QStringLiteral("/trawlex/templates");
    ASSERT_TRUE(QDir().mkpath(userFolder));
    const QString existing = userFolder + QStringLiteral("/berlin.orp.json");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // The proposed name is usable: no dots of a host, no ".orp" twice.
    dialogs.setNextFileName(userFolder + QStringLiteral("/berlin.orp"));
    dialogs.setNextAnswer(false);
    action("acSaveTemplate")->trigger();
    const auto& request = dialogs.entries[dialogs.entries.size() - 2].request;
    EXPECT_FALSE(request.fileName.contains(QStringLiteral(".orp.orp")));
    EXPECT_FALSE(request.fileName.startsWith(QStringLiteral("127.")));
    EXPECT_TRUE(dialogs.texts(platform::RecordingDialogs::Kind::Question)
                    .last()
                    .contains(QStringLiteral("berlin.orp.json")));
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    kept.close();
    EXPECT_FALSE(QFile::exists(userFolder + QStringLiteral("/berlin.orp.orp.json")));

    dialogs.setNextFileName(userFolder + QStringLiteral("/berlin.orp"));
    dialogs.setNextAnswer(true);
    action("acSaveTemplate")->trigger();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const auto parsed = declarative::ParseTemplate(kept.readAll());
    ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
    EXPECT_EQ(parsed.description->name, QStringLiteral("berlin"));
    EXPECT_FALSE(QFile::exists(userFolder + QStringLiteral("/berlin.orp.orp.json")));
}

TEST_F(DetectWindowE2E, NoListingsIsSaidAndChangesNothing) {
    open(QStringLiteral("no-listings-1.html"));
    action("acDetectListings")->trigger();
    EXPECT_EQ(dialogs.texts(platform::RecordingDialogs::Kind::Message),
              QStringList{QStringLiteral("no listings found")});
    EXPECT_FALSE(window->hasTemplate());
    EXPECT_FALSE(action("acSaveTemplate")->isEnabled());

    // The start page's template list is no listing.
    dialogs.clear();
    ui(*window).WB()->Navigate(window->homePageFile());
    ASSERT_TRUE(waitFor([&] {
        return ui(*window).WB()->LocationURL().endsWith(
                   QFileInfo(window->homePageFile()).fileName()) &&
               ready();
    }));
    action("acDetectListings")->trigger();
    const QStringList said = dialogs.texts(platform::RecordingDialogs::Kind::Message);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Open a page of listings first")));
    EXPECT_FALSE(window->hasTemplate());
}

// The capture's own clicks on a "load more" button are no corrections: the run right
// after detection takes every batch, and nothing is said about a click outside a listing.
TEST_F(DetectWindowE2E, CaptureRightAfterDetectClicksThroughLoadMore) {
    open(QStringLiteral("load-more-1.html"));
    action("acDetectListings")->trigger();
    ASSERT_TRUE(window->hasTemplate());
    ASSERT_EQ(grid()->rows(), 8);
    ui(*window).spSpeed()->setValue(0);
    ui(*window).acCapture()->trigger();
    EXPECT_EQ(grid()->rows(), 14);
    QTest::qWait(600); // a few turns of the picks' poll
    EXPECT_FALSE(status().contains(QStringLiteral("not inside"))) << status().toStdString();
    EXPECT_EQ(grid()->rows(), 14);
}

TEST_F(DetectWindowE2E, CorrectByClicksCaptureSaveAndFindOnTheStartPage) {
    open(QStringLiteral("shops-1.html"), kCorrectPages);
    QAction* pickNext = action("acPickNextControl");
    QAction* rename = action("acRenameColumn");
    QAction* key = action("acKeyColumn");
    ASSERT_NE(pickNext, nullptr);
    ASSERT_NE(rename, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(pickNext->text(), QStringLiteral("Pick Next Control"));
    EXPECT_EQ(rename->text(), QStringLiteral("Rename Column..."));
    EXPECT_EQ(key->text(), QStringLiteral("Key Column"));
    auto* pickButton = window->findChild<QAbstractButton*>(QStringLiteral("tbbPickNext"));
    ASSERT_NE(pickButton, nullptr);
    EXPECT_EQ(pickButton->accessibleName(), QStringLiteral("Pick Next Control"));
    // Nothing to correct before listings are detected.
    EXPECT_FALSE(pickNext->isEnabled());
    EXPECT_FALSE(rename->isEnabled());

    action("acDetectListings")->trigger();
    ASSERT_TRUE(window->hasTemplate());
    const QStringList detected{QStringLiteral("Text 1"), QStringLiteral("Link"),
                               QStringLiteral("Phone"), QStringLiteral("Address")};
    ASSERT_EQ(captions(), detected);
    ASSERT_EQ(grid()->rows(), 10);
    EXPECT_TRUE(pickNext->isEnabled());

    // The award shows in one record only: no column, until it is clicked. The click is
    // taken by the picker, not followed.
    EXPECT_FALSE(click(QStringLiteral("div.shop a.award")));
    ASSERT_TRUE(waitFor([&] { return captions().size() == 5; })) << status().toStdString();
    EXPECT_EQ(captions().last(), QStringLiteral("Text 2"));
    ASSERT_TRUE(waitFor([&] { return grid()->rows() == 10; })) << grid()->rows();
    // The preview's rows were replaced, not added to.
    QStringList awards(10);
    awards[2] = QStringLiteral("Best of 2025");
    EXPECT_EQ(column(4), awards);
    EXPECT_TRUE(ui(*window).WB()->LocationURL().endsWith(QStringLiteral("shops-1.html")));
    EXPECT_TRUE(status().contains(QStringLiteral("Text 2"))) << status().toStdString();
    // The page came back with its records outlined and the picker on: clicking a
    // column's field removes the column.
    ASSERT_TRUE(waitFor([&] { return ready(); }));
    EXPECT_FALSE(click(QStringLiteral("div.shop:nth-child(5) span.street")));
    ASSERT_TRUE(waitFor([&] { return !captions().contains(QStringLiteral("Address")); }))
        << status().toStdString();
    // The grid narrows with the template: its preview rows went with the old columns.
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Text 1"), QStringLiteral("Link"),
                                       QStringLiteral("Phone"), QStringLiteral("Text 2")}));
    EXPECT_EQ(grid()->rows(), 10);
    const auto outlined = ui(*window).WB()->RunScript(
        QStringLiteral("Array.from(document.querySelectorAll('div.shop')).filter("
                       "e => e.style.outlineStyle === 'solid').length"));
    ASSERT_TRUE(outlined);
    EXPECT_EQ(outlined->toInt(), 10);
    // A click beside the records changes nothing and says so.
    EXPECT_FALSE(click(QStringLiteral("h1")));
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("not inside")); }));
    EXPECT_EQ(captions().size(), 4);

    // Renamed and made a key from the grid's current column; a cancelled name changes
    // nothing, a name another column has is refused.
    ui(*window).lv()->setCurrentIndex(grid()->index(0, 3));
    rename->trigger();
    EXPECT_EQ(captions()[3], QStringLiteral("Text 2"));
    dialogs.setNextText(QStringLiteral("phone"));
    rename->trigger();
    EXPECT_EQ(dialogs.texts(platform::RecordingDialogs::Kind::Message).last(),
              QStringLiteral("Another column is called \"Phone\""));
    dialogs.setNextText(QStringLiteral("Award"));
    ui(*window).lv()->setCurrentIndex(grid()->index(0, 3));
    rename->trigger();
    EXPECT_EQ(captions()[3], QStringLiteral("Award"));
    ui(*window).lv()->setCurrentIndex(grid()->index(0, 3));
    key->trigger();
    EXPECT_TRUE(key->isChecked());
    EXPECT_EQ(grid()->rows(), 10);
    // The header's menu offers both for the column it was opened on, the key ticked.
    QHeaderView* header = ui(*window).lv()->header();
    QStringList offered;
    bool keyTicked = false;
    whenMenuShows([&](QMenu* menu) {
        for (QAction* a : menu->actions())
            offered.append(a->text());
        keyTicked = key->isChecked();
        menu->close();
    });
    emit header->customContextMenuRequested(QPoint(header->sectionViewportPosition(3) + 5, 5));
    EXPECT_EQ(offered,
              (QStringList{QStringLiteral("Rename Column..."), QStringLiteral("Key Column")}));
    EXPECT_TRUE(keyTicked);
    // The same menu on a cell acts on the cell's column, whatever the current one.
    QTreeView* lv = ui(*window).lv();
    const QPoint linkCell = lv->visualRect(grid()->index(1, 1)).center();
    keyTicked = true;
    whenMenuShows([&](QMenu* menu) {
        keyTicked = key->isChecked();
        menu->close();
        key->trigger();
    });
    emit lv->customContextMenuRequested(linkCell);
    EXPECT_FALSE(keyTicked); // "Link" is no key yet

    // The next control by a click: the command again cancels, then the link is picked.
    pickNext->trigger();
    EXPECT_TRUE(pickNext->isChecked());
    EXPECT_TRUE(pickButton->isChecked());
    pickNext->trigger();
    EXPECT_FALSE(pickNext->isChecked());
    EXPECT_TRUE(status().contains(QStringLiteral("cancelled"))) << status().toStdString();
    // Escape in the page cancels as well.
    pickNext->trigger();
    ASSERT_TRUE(pickNext->isChecked());
    ASSERT_TRUE(ui(*window).WB()->RunScript(QStringLiteral(
        "document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: "
        "true})); true")));
    ASSERT_TRUE(waitFor([&] { return !pickNext->isChecked(); }));
    EXPECT_TRUE(status().contains(QStringLiteral("cancelled"))) << status().toStdString();
    pickNext->trigger();
    ASSERT_TRUE(pickNext->isChecked());
    EXPECT_FALSE(click(QStringLiteral("a.onward")));
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("See more shops")); }))
        << status().toStdString();
    EXPECT_FALSE(pickNext->isChecked());
    ASSERT_TRUE(waitFor([&] { return ready(); }));
    EXPECT_TRUE(ui(*window).WB()->LocationURL().endsWith(QStringLiteral("shops-1.html")));

    // Capture takes both pages through the picked control, the corrected columns in them.
    ui(*window).spSpeed()->setValue(0);
    ui(*window).acCapture()->trigger();
    EXPECT_EQ(grid()->rows(), 17);
    EXPECT_TRUE(ui(*window).WB()->LocationURL().endsWith(QStringLiteral("shops-2.html")));
    EXPECT_EQ(column(3).count(QStringLiteral("Best of 2025")), 2);

    // Saved, loaded, and listed on the start page straight away.
    const QString userFolder = dataHome.path() + QStringLiteral("/trawlex/templates");
    dialogs.setNextFileName(userFolder + QStringLiteral("/my-shops"));
    action("acSaveTemplate")->trigger();
    const QString saved = userFolder + QStringLiteral("/my-shops.orp.json");
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto parsed = declarative::ParseTemplate(f.readAll());
    ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
    const declarative::Description& d = *parsed.description;
    ASSERT_EQ(d.columns.size(), 4u);
    EXPECT_EQ(d.columns[3].name, QStringLiteral("Award"));
    EXPECT_TRUE(d.columns[3].key);
    EXPECT_TRUE(d.columns[1].key);
    EXPECT_EQ(d.columns[3].select.text, QStringLiteral("a.award"));
    EXPECT_EQ(d.next.kind, declarative::NextKind::Link);
    EXPECT_EQ(d.next.selector.text, QStringLiteral("//a[normalize-space(.)='See more shops']"));
    ASSERT_TRUE(window->currentTemplate());
    EXPECT_EQ(QDir::cleanPath(window->currentTemplate()->FileName()), QDir::cleanPath(saved));
    EXPECT_FALSE(pickNext->isEnabled()); // a saved template is no longer the detected one

    ui(*window).WB()->Navigate(window->homePageFile());
    ASSERT_TRUE(waitFor([&] {
        return ui(*window).WB()->LocationURL().endsWith(
                   QFileInfo(window->homePageFile()).fileName()) &&
               ready();
    }));
    const auto listed = ui(*window).WB()->RunScript(
        QStringLiteral("Array.from(document.links).filter(a => decodeURIComponent(a.href).endsWith("
                       "'/my-shops.orp.json')).length"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->toInt(), 1);
}

TEST_F(DetectWindowE2E, LeavingThePageEndsCorrectionsQuietly) {
    open(QStringLiteral("shops-1.html"), kCorrectPages);
    action("acDetectListings")->trigger();
    ASSERT_TRUE(window->hasTemplate());
    QAction* pickNext = action("acPickNextControl");
    ASSERT_TRUE(pickNext->isEnabled());
    const int shown = dialogs.entries.size();
    open(QStringLiteral("shops-2.html"), kCorrectPages);
    ASSERT_TRUE(waitFor([&] { return !pickNext->isEnabled(); }));
    EXPECT_FALSE(action("acRenameColumn")->isEnabled());
    EXPECT_EQ(dialogs.entries.size(), shown); // nothing asked, nothing said
    // The page's clicks are its own again, and the template is still there to save.
    EXPECT_TRUE(click(QStringLiteral("div.shop a.award")));
    EXPECT_TRUE(action("acSaveTemplate")->isEnabled());
    EXPECT_EQ(captions().size(), 4);
}

} // namespace
