#include "capture/CaptureRun.h"

#include "capture/Dupes.h"
#include "capture/RecordText.h"

#include <QCryptographicHash>
#include <QSet>

#include <vector>

namespace capture {

using namespace runtext;

namespace {

enum class PageEnd {
    Turned,        // the next page is loaded and is to be captured
    Stopped,       // the reset step is done
    NotAccessible, // the page brought the text of the page before
    Completed,     // the completion step is done
    Failed,        // a failure outside the guarded template calls
    Abandoned,     // the program is shutting down: nothing more is touched
};

void completion(ICaptureHost& host) {
    host.runCompleted();
    host.resetbuttons();
    host.playSound();
    host.setTitleStatus(kCompleted);
}

void notAccessible(ICaptureHost& host) {
    host.setTitleStatus(kNotAccessible);
    host.resetbuttons();
    host.playSound();
    host.showAlertServer();
    host.setIndicatorText(kSmiles);
}

void appendRows(ICaptureHost& host, const QString& recordText) {
    const QList<QStringView> lines = SplitRecordLines(recordText);
    if (lines.isEmpty())
        return;
    TGridModel& grid = host.grid();
    const int columns = grid.columns();
    // Every row of the page shares one origin: the page's address and this moment.
    const TGridModel::OriginId origin =
        grid.addOrigin(host.pageAddress(), QDateTime::currentDateTimeUtc());
    std::vector<TGridModel::RowId> added;
    try {
        for (QStringView line : lines)
            if (!FlatLineIsAlreadyInGrid(grid, line))
                added.push_back(grid.rowIdAt(grid.addRecordLine(line, columns, origin)));
    } catch (const std::exception&) {
        // The grid or the display failed (memory, the row limit): the rows the grid
        // really has are kept and shown, and the run's failure handling takes over.
        host.rowsCaptured(added);
        host.updatecount();
        throw;
    }
    host.rowsCaptured(added);
    host.updatecount();
}

// Turns to the next page; anything but Turned means this page's run is over.
PageEnd turnPage(ICaptureHost& host) {
    const std::optional<TemplateCalls::NextPage> next = TemplateCalls(host).nextPage();
    if (!next) // the template failed: the run ends as on its last page
        return host.isShuttingDown() ? PageEnd::Abandoned : PageEnd::Completed;
    if (!next->exists || !host.autoTurn())
        return PageEnd::Completed;
    host.processMessages();
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    if (!host.captureBadgeShown()) {
        host.resetbuttons();
        return PageEnd::Stopped;
    }
    QString address;
    if (!next->url.isEmpty()) {
        address = kNavigating + next->url;
        host.setEdURL(address);
        host.navigate(Browser::WB, next->url);
    } else {
        // Nowhere to go: WB stays on its page, which the same-page test then ends.
        address = kTrying;
        host.setEdURL(address);
    }
    host.spinwait();
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    host.scrollcaption(address);
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    host.setExtraNavCount(-1);
    host.waitUntilReady(Browser::WB);
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    host.WebBrowserScreenShot(QString::number(host.pageCounter()));
    return PageEnd::Turned;
}

// The template's page record text, or empty when it fails: nothing stale may become
// rows, neither the page before's lines nor whatever else the buffer held.
QString pageRecords(ICaptureHost& host) {
    if (std::optional<QString> text = TemplateCalls(host).data())
        return std::move(*text);
    host.navigate(Browser::wb2, kBlank);
    return {};
}

// Stopped or Abandoned when the run is to end for the user or the program, else nothing.
std::optional<PageEnd> interrupted(ICaptureHost& host) {
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    if (!host.captureBadgeShown() || !TemplateCalls(host).loaded()) {
        host.resetbuttons();
        return PageEnd::Stopped;
    }
    return std::nullopt;
}

// Whether an action brought something: records added, or records there replaced by
// others (an emptied list is a page still on its way, not a change).
bool recordsChanged(const LiveRecords& before, const LiveRecords& now) {
    return now.count > before.count || (now.count > 0 && now.digest != before.digest);
}

// The rounds of an in-page turn on the page just captured. Every ending but the user's
// stop and shutdown is the run's normal completion.
PageEnd turnInPage(ICaptureHost& host, const InPageTurn& turn) {
    for (int round = 0; round < turn.max; ++round) {
        host.processMessages();
        if (const auto end = interrupted(host))
            return *end;
        const std::optional<LiveRecords> before = host.liveRecords();
        if (!before || !host.actInPage())
            return PageEnd::Completed; // the page gives no answer, or the button is gone
        const std::int64_t deadline = host.nowMs() + kInPageWaitMs;
        std::optional<LiveRecords> now;
        bool reloaded = false;
        for (;;) {
            host.pause(kInPagePollMs);
            if (const auto end = interrupted(host))
                return *end;
            if (host.pageLoading()) {
                reloaded = true;
                break;
            }
            now = host.liveRecords();
            if (now && recordsChanged(*before, *now))
                break;
            if (host.nowMs() >= deadline)
                return PageEnd::Completed; // nothing new in time
        }
        // A batch may come in parts: the page is read once its records hold for a poll,
        // lest the last part of the last batch come in after the run has ended.
        while (!reloaded && host.nowMs() < deadline) {
            host.pause(kInPagePollMs);
            if (const auto end = interrupted(host))
                return *end;
            if (host.pageLoading()) {
                reloaded = true;
                break;
            }
            const std::optional<LiveRecords> settled = host.liveRecords();
            if (!settled || *settled == *now)
                break;
            now = settled;
        }
        if (reloaded) {
            // The action loaded another document: its records are taken (those already
            // in the grid are not added again) and the run ends there, so a button that
            // reloads the page cannot turn it for ever.
            host.waitUntilReady(Browser::WB);
            if (const auto end = interrupted(host))
                return *end;
            appendRows(host, pageRecords(host));
            return PageEnd::Completed;
        }
        host.setPageCounter(host.pageCounter() + 1);
        host.setTitleStatus(kExtracting);
        const QString recordText = pageRecords(host);
        if (host.isShuttingDown())
            return PageEnd::Abandoned;
        // The whole page again: the new records need not come after the old ones (a feed
        // may put them first), and the grid's duplicate check keeps the old ones out.
        host.setIndicatorText(IndicatorTextOf(recordText));
        appendRows(host, recordText);
        host.navigate(Browser::wb2, kBlank);
        host.TrimWorkingSet();
    }
    return PageEnd::Completed; // `max` actions done
}

// The pages a run has captured, by their record text in the letter case the same-page
// test ignores.
using SeenPages = QSet<QByteArray>;

QByteArray pageDigest(const QString& indicatorText) {
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(indicatorText.constData()),
                       indicatorText.size() * qsizetype(sizeof(QChar))),
        QCryptographicHash::Sha256);
}

PageEnd capturePage(ICaptureHost& host, SeenPages& seen) {
    host.waitUntilReady(Browser::WB);
    if (host.isShuttingDown())
        return PageEnd::Abandoned;
    if (!TemplateCalls(host).loaded() || !host.captureBadgeShown()) {
        host.resetbuttons();
        return PageEnd::Stopped;
    }
    host.setPageCounter(host.pageCounter() + 1);
    host.runAt(host.pageAddress());
    host.setTitleStatus(kExtracting);

    QString recordText = pageRecords(host);
    if (host.isShuttingDown())
        return PageEnd::Abandoned;

    // Same-page test: the indicator holds capitals, so letter case does not count.
    const QString before = host.indicatorText();
    host.setIndicatorText(IndicatorTextOf(recordText));
    host.navigate(Browser::wb2, kBlank);
    if (host.indicatorText() == before) {
        notAccessible(host);
        return PageEnd::NotAccessible;
    }
    // A page this run has already captured: the next pages go round in a circle (a last
    // page whose Next leads back to the first, two pages naming each other), which would
    // never end. Its rows are in the grid already; the run ends as on its last page.
    if (!recordText.isEmpty()) {
        QByteArray digest = pageDigest(host.indicatorText());
        if (seen.contains(digest)) {
            completion(host);
            return PageEnd::Completed;
        }
        seen.insert(std::move(digest));
    }

    appendRows(host, recordText);
    recordText = QString(); // a page of megabytes is not kept through the turn's waits

    host.navigate(Browser::wb2, kBlank);
    host.TrimWorkingSet();
    if (host.isShuttingDown())
        return PageEnd::Abandoned;

    // A template that cannot say turns its pages the ordinary way, if at all.
    const InPageTurn inPage = TemplateCalls(host).inPageTurn().value_or(InPageTurn{});
    const PageEnd turn = inPage.kind != InPageTurn::Kind::None && host.autoTurn()
                             ? turnInPage(host, inPage)
                             : turnPage(host);
    if (turn == PageEnd::Completed)
        completion(host);
    return turn;
}

} // namespace

void WriteDataInColumns(ICaptureHost& host) {
    // Whether earlier pages of this run wait for their completion step. They all set
    // the same state, so one completion step stands for all of them.
    bool earlierPages = false;
    SeenPages seen;
    for (;;) {
        PageEnd end;
        try {
            end = capturePage(host, seen);
        } catch (const std::exception&) {
            // The run's own work failed, not the template: the first page reports it.
            if (!earlierPages)
                throw;
            end = PageEnd::Failed;
        }
        switch (end) {
        case PageEnd::Turned:
            earlierPages = true;
            continue;
        case PageEnd::Abandoned:
        case PageEnd::Completed:
            return;
        case PageEnd::NotAccessible:
            // The run ends here as on its last page, completion step or not.
            if (!earlierPages)
                host.runCompleted();
            [[fallthrough]];
        case PageEnd::Stopped:
        case PageEnd::Failed:
            if (earlierPages && !host.isShuttingDown())
                completion(host);
            return;
        }
    }
}

void CaptureCommand(ICaptureHost& host) {
    TemplateCalls calls(host);
    host.setExtraNavCount(0);
    if (!calls.loaded())
        return;
    host.setIndicatorText(kGreeting);
    host.setWaitAnimation(true);
    host.setCaptureBadgeShown(!host.captureBadgeShown());
    if (!host.captureBadgeShown()) {
        calls.setStop(true); // the run sees the stop at its next check in any case
        host.setWaitAnimation(false);
        return;
    }
    host.waitUntilReady(Browser::wb2);
    if (host.isShuttingDown())
        return;
    host.waitUntilReady(Browser::WBassist);
    if (host.isShuttingDown())
        return;
    // A template failing here fails again, and is handled, when asked for the page.
    if (calls.setStop(false) && calls.isSlow().value_or(false))
        host.showSlowProcess();
    try {
        WriteDataInColumns(host);
    } catch (const std::exception&) {
        host.showMessage(kApplicationProblem);
    }
}

void SetWantsEmailCommand(ITemplateAccess& plugin, ExtrasSwitch& button, bool pressed) {
    TemplateCalls calls(plugin);
    if (!calls.loaded()) {
        button.setPressed(!pressed);
        return;
    }
    button.setImageIndex(pressed ? kExtrasOnImage : kExtrasOffImage);
    calls.setWantsEmail(pressed); // a failure leaves the button as clicked
}

} // namespace capture
