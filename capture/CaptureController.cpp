/*
 * Connects the capture commands to the run functions, the grid and a journal of the grid. Commands
 * that reach the template build a short-lived Host on the stack; the run code uses it to reach the
 * current template, the browsers, the display and the grid. Each change to the grid's rows,
 * columns or order is copied into the journal when one is open. m_keys maps each grid row id to
 * its journal row key, with 0 meaning the row has none. openJournal rebuilds the grid from a saved
 * state and keeps the interrupted page, which resume() reopens only while the same template file
 * is loaded.
 */
#include "capture/CaptureController.h"

#include "capture/Columns.h"
#include "capture/GridEditing.h"
#include "lingo/uLingo.h"
#include "platform/Dialogs.h"
#include "platform/SysFolders.h"
#include "platform/Ticks.h"
#include "plugins/DeclarativeTemplate.h"
#include "plugins/IPlugins.h"
#include "plugins/TemplateCall.h"

#include <orvo/PluginBase.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace capture {

// The run's view of the controller. Every template call goes to the template current at
// that moment, held for the length of the call: the call may let other commands run, one
// of which may load another template. The calls reach it through TemplateCalls only,
// which catches what they throw and hands it to templateFailed.
class CaptureController::Host final : public ICaptureHost {
public:
    // Holds only a reference to the controller, so a Host lasts no longer than the command that
    // made it.
    explicit Host(CaptureController& c) : m_c(c) {}

    bool PluginIsOK() override { return m_c.templateLoaded(); }
    // The temporary from current() keeps the template alive until the end of the full expression,
    // and current() throws when no template is loaded.
    int GetColumnCount() override { return current()->Instance()->GetColumnCount(); }
    QString GetColumnNames() override {
        // p stays in a local so the template stays held until FromTemplateText has read the text
        // it returned.
        const auto p = current();
        return FromTemplateText(p->Instance()->GetColumnNames());
    }
    QString GetColumnWidths() override {
        const auto p = current();
        return FromTemplateText(p->Instance()->GetColumnWidths());
    }
    QString GetDupeColumns() override {
        const auto p = current();
        return FromTemplateText(p->Instance()->GetDupeColumns());
    }
    bool GetIsSlow() override {
        // Unlike the getters above, this one and the two setters below do not throw without a
        // template: GetIsSlow answers false and the setters do nothing.
        const std::shared_ptr<TPlugin> p = m_c.m_template();
        return p && p->Instance()->GetIsSlow() != 0;
    }
    void SetStop(bool stop) override {
        if (const std::shared_ptr<TPlugin> p = m_c.m_template())
            p->Instance()->SetStop(stop ? 1 : 0);
    }
    void SetWantsEmail(bool wants) override {
        if (const std::shared_ptr<TPlugin> p = m_c.m_template())
            p->Instance()->SetWantsEmail(wants ? 1 : 0);
    }
    QString GetData() override {
        const auto p = current();
        // The document reference is adopted, and it is released when doc goes out of scope after
        // the call.
        const auto doc = document();
        return FromTemplateText(p->Instance()->GetData(doc.get()));
    }
    bool GetNextPage(QString& url) override {
        const auto p = current();
        const auto doc = document();
        const char16_t* next = nullptr;
        // url is set from next even when more is false.
        const bool more = p->Instance()->GetNextPage(doc.get(), &next) != 0;
        url = FromTemplateText(next);
        return more;
    }
    // A page the template cannot read, or whose next page it cannot name, is told to the
    // display; the run handles the failure as its rules say.
    void templateFailed(TemplateCall call, const std::optional<QString>& reason) override {
        // Only failures in reading a page or naming the next one reach the display; failures in
        // any other call are only logged.
        if (call == TemplateCall::Data || call == TemplateCall::NextPage)
            m_c.m_display->templateFailed(
                reason.value_or(QStringLiteral("an exception of unknown type")));
        else
            qWarning("The template failed in %s: %s", NameOf(call),
                     reason ? qPrintable(*reason) : "an exception of unknown type");
    }

    TGridModel& grid() override { return *m_c.m_grid; }
    QString pageAddress() override { return m_c.m_pages.address(); }

    // Polls every 2 ms until the browser is ready or the program shuts down; only WB then also
    // waits for the records of a declarative template.
    void waitUntilReady(Browser b) override {
        // Asked afresh on every pass: the browsers are not the controller's to keep.
        while (!platform::isShuttingDown()) {
            if (m_c.m_pages.isReady(b))
                break;
            platform::tickwait(2);
        }
        if (b == Browser::WB && !platform::isShuttingDown())
            waitForRecords();
    }
    void spinwait() override {
        // A negative pause counts as none; 3 seconds gives tickwait(3000).
        platform::tickwait(static_cast<std::uint32_t>(std::max(0, m_c.m_pauseSeconds)) * 1000u);
    }
    void scrollcaption(const QString& text) override { m_c.m_display->scrollCaption(text); }
    void processMessages() override { platform::processMessages(); }
    // A closing display counts as shutdown, so a run ends when its window closes.
    bool isShuttingDown() override {
        return platform::isShuttingDown() || m_c.m_display->closing();
    }

    void navigate(Browser b, const QString& url) override { m_c.m_pages.navigate(b, url); }
    void runAt(const QString& pageAddress) override {
        // Nothing is journaled without an address or an open journal.
        if (!pageAddress.isEmpty() && m_c.m_journal.isOpen())
            m_c.noteJournal(m_c.m_journal.runAt(pageAddress));
    }
    void rowsCaptured(std::span<const TGridModel::RowId> rows) override {
        m_c.journalRowsAdded(rows);
    }
    void runCompleted() override {
        if (m_c.m_journal.isOpen())
            m_c.noteJournal(m_c.m_journal.runCompleted());
    }
    void TrimWorkingSet() override { platform::TrimWorkingSet(); }

    // inPageTurn also stores this template's scripts in the Host, so liveRecords and actInPage
    // answer nullopt and false until it has been called. Templates that are not declarative, and
    // next kinds other than Click and Scroll, give the default turn.
    InPageTurn inPageTurn() override {
        const auto p = m_c.m_template();
        const declarative::DeclarativeTemplate* d = p ? p->Declarative() : nullptr;
        if (!d)
            return {};
        const declarative::NextAction action = d->nextAction();
        InPageTurn turn;
        turn.max = action.max;
        switch (action.kind) {
        case declarative::NextKind::Click:
            turn.kind = InPageTurn::Kind::Click;
            break;
        case declarative::NextKind::Scroll:
            turn.kind = InPageTurn::Kind::Scroll;
            break;
        default:
            return {};
        }
        // The scripts of this template, for the rounds of this page.
        m_countScript = declarative::RecordCountScript(d->description().records);
        m_actionScript = declarative::InPageActionScript(action.kind, action.selector);
        return turn;
    }
    std::optional<LiveRecords> liveRecords() override {
        if (m_countScript.isEmpty())
            return std::nullopt;
        // No answer, or an answer the parser rejects, counts as no answer.
        const auto counted = declarative::ParseRecordCount(m_c.m_pages.evaluate(m_countScript));
        if (!counted)
            return std::nullopt;
        return LiveRecords{counted->count, counted->digest};
    }
    bool actInPage() override {
        if (m_actionScript.isEmpty())
            return false;
        const std::optional<QVariant> answer = m_c.m_pages.evaluate(m_actionScript);
        // Only a boolean true counts as acted; a number or a string that looks true does not.
        return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
    }
    bool pageLoading() override { return !m_c.m_pages.isReady(Browser::WB); }
    void pause(int ms) override { platform::tickwait(static_cast<std::uint32_t>(std::max(0, ms))); }
    bool autoTurn() override { return m_c.m_autoTurn; }

    bool captureBadgeShown() override { return m_c.m_running; }
    void setCaptureBadgeShown(bool shown) override { m_c.setRunning(shown); }
    void setWaitAnimation(bool running) override { m_c.m_display->setWaitAnimation(running); }
    QString indicatorText() override { return m_c.m_display->indicatorText(); }
    void setIndicatorText(const QString& text) override { m_c.m_display->setIndicatorText(text); }
    void setEdURL(const QString& text) override { m_c.m_display->setAddressText(text); }
    void setTitleStatus(const QString& text) override { m_c.m_display->setTitleStatus(text); }
    void showSlowProcess() override { m_c.m_display->showSlowProcess(); }
    void updatecount() override { m_c.updatecount(); }
    void resetbuttons() override { m_c.resetbuttons(); }
    // The counter lives in the controller, so it carries over from one Host to the next;
    // resetbuttons sets it back to 1.
    int pageCounter() override { return m_c.m_pageCounter; }
    void setPageCounter(int value) override { m_c.m_pageCounter = value; }
    void setExtraNavCount(int value) override { m_c.m_display->setExtraNavCount(value); }
    void playSound() override { m_c.m_display->playSound(); }
    void showAlertServer() override { m_c.m_display->showNotAccessible(); }
    void WebBrowserScreenShot(const QString& label) override { m_c.m_display->pageSnapshot(label); }
    void showMessage(const QString& text) override { platform::dialogs().message(text); }

private:
    // Many sites draw their listings by script after the page has loaded: a declarative
    // template's page is read once its records are there, or once the page has held still
    // for a while without any (a last page with none), never longer than kRecordsWaitMs.
    void waitForRecords() {
        // Example: the count script finds 0 records, and the page shape changes at 600 ms and then
        // holds still. The loop returns at about 2100 ms, which is 1500 ms after the last change.
        // It also returns at once when records appear, when WB stops being ready, or at 8000 ms.
        const auto p = m_c.m_template();
        const declarative::DeclarativeTemplate* d = p ? p->Declarative() : nullptr;
        if (!d)
            return;
        const QString countScript = declarative::RecordCountScript(d->description().records);
        const auto records = [&] {
            const auto counted = declarative::ParseRecordCount(m_c.m_pages.evaluate(countScript));
            return counted ? counted->count : -1;
        };
        // -1, meaning no answer, also returns here, so a page whose script fails is never waited
        // for.
        if (records() != 0)
            return; // there, or the page gives no answer
        const QString shapeScript = declarative::PageShapeScript();
        const auto shape = [&] {
            return m_c.m_pages.evaluate(shapeScript).value_or(QVariant()).toString();
        };
        QElapsedTimer clock;
        clock.start();
        QString last = shape();
        // Starts at 0, so a page whose shape never changes is left after about 1500 ms.
        qint64 changed = 0;
        while (clock.elapsed() < kRecordsWaitMs && !isShuttingDown() &&
               m_c.m_pages.isReady(Browser::WB)) {
            platform::tickwait(kRecordsPollMs);
            if (records() != 0)
                return;
            if (QString now = shape(); now != last) {
                last = std::move(now);
                changed = clock.elapsed();
            } else if (clock.elapsed() - changed >= kRecordsStillMs) {
                return;
            }
        }
    }
    static constexpr qint64 kRecordsWaitMs = 8000;
    static constexpr qint64 kRecordsStillMs = 1500;
    static constexpr std::uint32_t kRecordsPollMs = 100;

    // Gets the template afresh on each call, because a call may have let another template load.
    std::shared_ptr<TPlugin> current() {
        std::shared_ptr<TPlugin> p = m_c.m_template();
        if (!p)
            throw TemplateUnavailable("no template");
        return p;
    }
    orvo::Ref<IHTMLDocument2> document() {
        // m_pages.document() hands over a reference that is already owned, so adopting it avoids
        // an extra AddRef.
        auto doc = orvo::Ref<IHTMLDocument2>::adopt(m_c.m_pages.document());
        if (!doc)
            throw TemplateUnavailable("no document");
        return doc;
    }

    CaptureController& m_c;
    // Set by inPageTurn and kept only for this Host, that is, for one command.
    QString m_countScript;
    QString m_actionScript;
};

CaptureController::CaptureController(CapturePages& pages, TemplateSource currentTemplate,
                                     QObject* parent)
    : QObject(parent), m_pages(pages), m_template(std::move(currentTemplate)),
      m_grid(new TGridModel(this)) {
    m_grid->setObjectName(QStringLiteral("lvModel"));
    // A header sort reorders the rows: the journal keeps the new order.
    connect(m_grid, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                // Other layout changes, such as a horizontal sort, leave the journal's row order
                // as it is.
                if (hint == QAbstractItemModel::VerticalSortHint)
                    journalOrder();
            });
}

CaptureController::~CaptureController() = default;

void CaptureController::setDisplay(CaptureDisplay* display) {
    // A null display falls back to the headless one, so m_display is never null after this call.
    m_display = display ? display : &m_headless;
}

void CaptureController::setRunning(bool running) {
    // The display is told every time; the signals go out only on a real change.
    const bool changed = m_running != running;
    m_running = running;
    m_display->setRunningShown(running);
    if (changed) {
        emit runningChanged(running);
        emit resumeChanged();
    }
}

void CaptureController::capture() {
    // While a run is going on, this command stops it (CaptureCommand flips the badge), and the
    // resume point stays.
    if (!m_running)
        forgetResume(); // a new run takes the interrupted one's place
    Host host(*this);
    CaptureCommand(host);
}

void CaptureController::setWantsEmail(bool pressed, ExtrasSwitch& button) {
    Host host(*this);
    SetWantsEmailCommand(host, button, pressed);
}

void CaptureController::deleteRows(const std::vector<int>& rows) {
    std::vector<TGridModel::RowId> ids;
    // Ids are taken before the deletion, while the row numbers still point to the chosen rows.
    // Rows out of range are left out here but still passed on.
    for (int row : rows)
        if (row >= 0 && row < m_grid->rows())
            ids.push_back(m_grid->rowIdAt(row));
    DeleteSelectedRows(*m_grid, rows, [&] {
        journalRemovedRows(ids);
        updatecount();
    });
}

void CaptureController::clear() {
    ClearGrid(*m_grid, [this] {
        // The journal changes only when the grid really ended up empty; the resume point and the
        // count are updated either way.
        if (m_grid->rows() == 0 && m_journal.isOpen()) {
            m_keys.clear();
            // In step, a plain clear is written; out of step, the whole journal is rewritten as an
            // empty grid with the current columns and template.
            if (m_journal.inStep()) {
                noteJournal(m_journal.clearRows());
            } else {
                // An empty grid is the cheapest moment to get the journal back in step.
                journal::State empty;
                for (int c = 0; c < m_grid->columns(); ++c)
                    empty.columns.push_back({m_grid->column(c).caption, m_grid->column(c).width});
                empty.templateName = templateFileName();
                noteJournal(m_journal.rewrite(empty).status);
            }
        }
        forgetResume();
        updatecount();
    });
}

void CaptureController::deleteDuplicates() {
    Host host(*this);
    // Every id is passed on; journalRemovedRows keeps only the ids the grid no longer has.
    const std::vector<TGridModel::RowId> before = m_grid->rowIdsInOrder();
    DeleteDuplicates(*m_grid, host, [&] {
        journalRemovedRows(before);
        updatecount();
    });
}

void CaptureController::writeColumnHeaders() {
    Host host(*this);
    WriteColumnHeaders(*m_grid, host);
    journalColumns();
    emit resumeChanged(); // another template may be loaded now
}

bool CaptureController::readColumnWidths() {
    Host host(*this);
    // The columns are journaled even when reading the widths failed.
    const bool ok = !GetColWidths(*m_grid, host).failed();
    journalColumns();
    return ok;
}

void CaptureController::resetbuttons() {
    setRunning(false);
    // A failure is only noted: the next run sets the flag again before asking for a page.
    Host host(*this);
    // Goes through TemplateCalls, so a template that throws or is missing does not stop the reset.
    TemplateCalls(host).setStop(false);
    m_pageCounter = 1;
    m_display->resetDisplays();
}

bool CaptureController::templateLoaded() {
    if (m_template())
        return true;
    // Falls back to the English text when the translation is empty.
    platform::dialogs().message(lingo::sNoTemplate.isEmpty()
                                    ? QStringLiteral("No template currently selected!")
                                    : lingo::sNoTemplate);
    return false;
}

journal::OpenReport CaptureController::openJournal(const QString& folder,
                                                   const journal::Options& options) {
    journal::OpenReport report = m_journal.open(folder, options);
    // Reset on each open, and set only by a restore that succeeds.
    m_restoredRows = 0;
    const journal::State& state = report.restored;
    // A journal holding only an interrupted page is restored too, so that the run can be resumed.
    if (report.status.ok() && (!state.rows.empty() || !state.interruptedPage.isEmpty())) {
        try {
            restoreGrid(state);
        } catch (const std::exception& e) {
            // Out of memory for the rows: the grid starts empty, and the journal keeps
            // them for a start with more room, adding the new rows after them.
            m_keys.clear();
            qWarning("The last grid could not be restored: %s", e.what());
        }
    }
    return report;
}

void CaptureController::restoreGrid(const journal::State& state) {
    // No template gives more columns than this; a journal that has more is damaged, and
    // the rest are left out rather than built by the thousand.
    const int columns = int(std::min<std::size_t>(state.columns.size(), kMaxColumnCount));
    // Columns are only added; a grid wider than the journal keeps its extra columns.
    if (columns > m_grid->columns())
        m_grid->appendColumns(columns - m_grid->columns());
    for (int c = 0; c < columns; ++c) {
        m_grid->setColumnCaption(c, state.columns[std::size_t(c)].caption);
        m_grid->setColumnWidth(c, state.columns[std::size_t(c)].width);
    }
    const journal::RowList& rows = state.rows;
    TGridModel::OriginId origin = TGridModel::kNoOrigin;
    m_grid->loadRows(rows.size(), state.sortColumn, state.sortOrder,
                     [&](std::size_t i, QStringList& fields, TGridModel::OriginId& o) {
                         fields = rows.fieldsAt(i);
                         // A new origin starts whenever a row's page differs from the row before
                         // it. Pages A, A, B, A give three origins, because the second A gets its
                         // own.
                         if (i == 0 || !rows.samePage(i, i - 1))
                             origin = m_grid->addOrigin(rows.pageUrlAt(i), rows.capturedAtAt(i));
                         o = origin;
                     });
    // Row i of the load has the id i.
    m_keys.assign(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        m_keys[i] = rows.keyAt(i);
    m_restoredRows = int(rows.size());
    m_restoredTemplate = state.templateName;
    m_resumePage = state.interruptedPage;
    updatecount();
    emit resumeChanged();
}

void CaptureController::closeJournal() {
    m_journal.close();
    m_keys.clear();
}

bool CaptureController::canResume() const {
    // Only the file name is compared, so a template of that name loaded from another folder also
    // passes.
    return !m_resumePage.isEmpty() && !m_running && !m_restoredTemplate.isEmpty() &&
           templateFileName() == m_restoredTemplate;
}

void CaptureController::resume() {
    if (!canResume())
        return;
    // The page is copied first because forgetResume clears m_resumePage.
    const QString page = m_resumePage;
    forgetResume(); // once resumed, the run is an ordinary one
    m_pages.navigate(Browser::WB, page);
    Host host(*this);
    // Waiting through a Host also waits for a declarative template's records before the capture
    // starts.
    host.waitUntilReady(Browser::WB);
    if (host.isShuttingDown())
        return;
    capture();
}

void CaptureController::forgetResume() {
    // resumeChanged goes out only when there was a resume point to drop.
    if (m_resumePage.isEmpty())
        return;
    m_resumePage.clear();
    emit resumeChanged();
}

QString CaptureController::templateFileName() const {
    const std::shared_ptr<TPlugin> p = m_template();
    // The file name without its folder; empty when no template is loaded.
    return p ? QFileInfo(p->FileName()).fileName() : QString();
}

journal::RowKey& CaptureController::keyOf(TGridModel::RowId id) {
    if (id >= m_keys.size())
        m_keys.resize(std::max<std::size_t>(id + 1, m_grid->idLimit()), 0);
    return m_keys[id];
}

void CaptureController::noteJournal(const journal::Status& status) {
    // The first failure puts the journal out of step; later changes fail at once with
    // OutOfStep, and the warning is already showing.
    if (status.code == journal::ErrorCode::Unwritable)
        emit journalFailed(status.message);
}

void CaptureController::journalRowsAdded(std::span<const TGridModel::RowId> rows) {
    if (rows.empty() || !m_journal.isOpen())
        return;
    std::vector<QStringList> fields;
    fields.reserve(rows.size());
    for (TGridModel::RowId id : rows) {
        QStringList f;
        const int n = m_grid->fieldCountOf(id);
        f.reserve(n);
        for (int i = 0; i < n; ++i)
            f.append(m_grid->fieldOf(id, i).toString());
        fields.push_back(std::move(f));
    }
    // A page's rows share one origin.
    const QDateTime at = m_grid->capturedOf(rows.front());
    const journal::Appended appended =
        m_journal.appendPage(m_grid->sourceOf(rows.front()),
                             at.isValid() ? at : QDateTime::currentDateTimeUtc(), fields);
    noteJournal(appended.status);
    // When the append fails, the new rows keep key 0 and are left out of later removals and
    // orderings.
    if (!appended.status.ok())
        return;
    for (std::size_t i = 0; i < rows.size(); ++i)
        keyOf(rows[i]) = appended.firstKey + journal::RowKey(i);
}

void CaptureController::journalRemovedRows(const std::vector<TGridModel::RowId>& ids) {
    if (ids.empty())
        return;
    // Only the rows that are really gone: a removal that failed half-way left the rest.
    const std::vector<int> positions = m_grid->positionsById();
    std::vector<journal::RowKey> keys;
    for (TGridModel::RowId id : ids) {
        // An id that still has a position is still in the grid, so its key is kept.
        if (id < positions.size() && positions[id] >= 0)
            continue;
        if (id < m_keys.size() && m_keys[id] != 0) {
            keys.push_back(m_keys[id]);
            // The key is cleared even when the journal is closed, so a later removal does not send
            // it again.
            m_keys[id] = 0;
        }
    }
    if (!keys.empty() && m_journal.isOpen())
        noteJournal(m_journal.removeRows(keys));
}

void CaptureController::journalColumns() {
    if (!m_journal.isOpen())
        return;
    std::vector<journal::Column> columns;
    columns.reserve(std::size_t(m_grid->columns()));
    for (int c = 0; c < m_grid->columns(); ++c)
        columns.push_back({m_grid->column(c).caption, m_grid->column(c).width});
    // The current template's file name is saved with the columns.
    noteJournal(m_journal.setColumns(columns, templateFileName()));
}

void CaptureController::journalOrder() {
    if (!m_journal.isOpen())
        return;
    std::vector<journal::RowKey> keys;
    keys.reserve(std::size_t(m_grid->rows()));
    for (TGridModel::RowId id : m_grid->rowIdsInOrder())
        if (id < m_keys.size() && m_keys[id] != 0)
            keys.push_back(m_keys[id]);
    noteJournal(m_journal.setOrder(keys, m_grid->sortColumn(), m_grid->sortOrder()));
}

void CaptureController::updatecount() {
    // The count goes both to the display and to the countChanged listeners.
    m_display->showCount(m_grid->rows());
    emit countChanged(m_grid->rows());
}

} // namespace capture
