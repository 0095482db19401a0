// The window's side of listing detection: Detect Listings finds the records, columns and
// next control of the page on show, loads them as the current template and outlines the
// records; clicks in the page then correct it (a field becomes a column or stops being
// one, a control becomes the next-page control), the grid's columns are renamed and
// marked as keys; Save Template keeps that template in the user's template folder.
#include "app/uTrawlMain.h"

#include "browser/OrvoBrowser.h"
#include "capture/CaptureController.h"
#include "capture/GridModel.h"
#include "detect/Correct.h"
#include "detect/Detect.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/StatusBar.h"
#include "platform/SysFolders.h"
#include "platform/Ticks.h"
#include "plugins/HomePage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QShortcut>
#include <QStyle>
#include <QUrl>

#include <exception>
#include <unordered_set>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    *error = f.errorString();
    return false;
}

// How often the page's picks are read: quick enough to feel immediate.
constexpr int kPollMs = 200;

} // namespace

// The detected template being corrected: what it is, whether the page's picker is on,
// and the commands that only make sense while it is.
class TfrmTrawl::DetectEditor {
public:
    explicit DetectEditor(TfrmTrawl& window) : w(window) {
        poll.setInterval(kPollMs);
        QObject::connect(&poll, &QTimer::timeout, &w,
                         platform::reportingFailures([this] { readPicks(); }));
    }

    // Loads d as the current template, shows its page with the picker on and previews its
    // rows; said goes to the status bar. False when it could not be shown.
    bool show(const declarative::Description& d, const QString& said);
    void readPicks();
    // The grid's rows from the last preview go before a corrected template loads; the
    // preview is a capture of the page on show alone.
    void dropPreview(int columns);
    void preview();
    void end(const QString& said = {});
    void setPickingNext(bool on);
    int targetColumn() const;
    // Whether the grid holds rows besides this editor's last preview (which the next
    // preview replaces): rows captured before, which a detected template would relabel.
    bool holdsOtherRows() const {
        const capture::TGridModel& grid = w.m_capture->grid();
        const std::unordered_set<capture::TGridModel::RowId> preview(previewRows.begin(),
                                                                     previewRows.end());
        for (int r = 0; r < grid.rows(); ++r)
            if (!preview.count(grid.rowIdAt(r)))
                return true;
        return false;
    }
    int previewed() const { return static_cast<int>(previewRows.size()); }
    void say(const QString& text) const {
        w.osb->setPlainText(TfrmTrawl::kMessagePanel, text);
        w.osb->label(TfrmTrawl::kMessagePanel)->setToolTip(text);
    }
    bool editing() const {
        const auto current = w.m_templates.current();
        return active && current && QDir::cleanPath(current->FileName()) == QDir::cleanPath(file);
    }

    TfrmTrawl& w;
    QTimer poll;
    declarative::Description description;
    QString file; // the template file the edits are loaded from
    bool active = false;
    bool pickingNext = false;
    bool busy = false;   // loading or reading: the poll waits
    int menuColumn = -1; // the grid header's section its menu was opened on
    QAction* acPickNextControl = nullptr;
    QAction* acRenameColumn = nullptr;
    QAction* acKeyColumn = nullptr;
    QToolButton* tbbPickNext = nullptr;
    QMenu* headerMenu = nullptr;
    QShortcut* escape = nullptr; // on while the next control is picked
    std::vector<capture::TGridModel::RowId> previewRows;
    int rowsAfterPreview = -1;
};

void TfrmTrawl::DetectEditorDeleter::operator()(DetectEditor* editor) const {
    delete editor;
}

namespace {

struct Busy {
    explicit Busy(bool& flag) : f(flag), was(flag) { f = true; }
    ~Busy() { f = was; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool& f;
    bool was;
};

} // namespace

bool TfrmTrawl::DetectEditor::show(const declarative::Description& d, const QString& said) {
    Busy guard(busy);
    const QByteArray bytes = detect::templateJson(d);
    // Read back as any template file is: an edit never leaves one the program refuses.
    const declarative::ParseResult check = declarative::ParseTemplate(bytes);
    if (!check.description) {
        platform::dialogs().message(QStringLiteral("The template cannot be changed so: ") +
                                    check.error);
        return false;
    }
    QString error;
    const QString temp = platform::GetTempFolder(&error);
    const QString path = QDir(temp).filePath(QStringLiteral("detected.orp.json"));
    if (temp.isEmpty() || !writeFile(path, bytes, &error)) {
        platform::dialogs().message(QStringLiteral("The detected template cannot be written: ") +
                                    error);
        return false;
    }
    w.m_detectedTemplate = bytes;
    w.m_detectedName = d.name;
    description = d;
    file = path;
    if (w.m_capture)
        dropPreview(static_cast<int>(d.columns.size()));
    // Loading shows the template's home page, the page it was detected on; the picker is
    // put in once it is back (a page that does not come back in time stays without it).
    w.loadtemplate(path);
    const auto current = w.m_templates.current();
    if (!current || QDir::cleanPath(current->FileName()) != QDir::cleanPath(path))
        return false; // refused, and said so
    w.acSaveTemplate->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (w.WB && w.WB->ReadyState() != platform::READYSTATE_COMPLETE && clock.elapsed() < 20000 &&
           !platform::isShuttingDown())
        platform::tickwait(20);
    if (!w.WB || w.isClosing() || w.m_templates.current() != current)
        return false;
    w.WB->RunScript(detect::pickerScript(d, detect::PickMode::Field));
    active = true;
    setPickingNext(false);
    for (QAction* a : {acPickNextControl, acRenameColumn, acKeyColumn})
        a->setEnabled(true);
    poll.start();
    // The grid previews this page's rows: a capture of the page on show alone. Capture
    // later takes this page again (its rows are not added twice) and turns the pages.
    if (w.m_capture && !w.isClosing())
        preview();
    say(said);
    return true;
}

void TfrmTrawl::DetectEditor::dropPreview(int columns) {
    capture::TGridModel& grid = w.m_capture->grid();
    // The rows of the last preview, while the grid holds nothing else new, were read with
    // the template before this correction: the new preview replaces them.
    if (!previewRows.empty() && grid.rows() == rowsAfterPreview) {
        const std::unordered_set<capture::TGridModel::RowId> stale(previewRows.begin(),
                                                                   previewRows.end());
        std::vector<int> positions;
        for (int r = 0; r < grid.rows(); ++r)
            if (stale.count(grid.rowIdAt(r)))
                positions.push_back(r);
        w.m_capture->deleteRows(positions);
    }
    previewRows.clear();
    // An empty grid takes the template's width: a column left over from a removed one
    // would make every row differ from the same row captured again.
    grid.truncateColumns(columns);
}

void TfrmTrawl::DetectEditor::preview() {
    capture::TGridModel& grid = w.m_capture->grid();
    std::unordered_set<capture::TGridModel::RowId> before;
    for (int r = 0; r < grid.rows(); ++r)
        before.insert(grid.rowIdAt(r));
    // A preview is no extraction: the caption stays the template's.
    const QString title = w.windowTitle();
    w.m_capture->setAutoTurn(false);
    w.m_capture->capture();
    if (!w.m_capture)
        return;
    if (!w.isClosing())
        w.setWindowTitle(title);
    w.m_capture->setAutoTurn(w.cbAutoTurn->isChecked());
    capture::TGridModel& after = w.m_capture->grid();
    for (int r = 0; r < after.rows(); ++r)
        if (!before.count(after.rowIdAt(r)))
            previewRows.push_back(after.rowIdAt(r));
    rowsAfterPreview = after.rows();
}

void TfrmTrawl::DetectEditor::end(const QString& said) {
    poll.stop();
    active = false;
    setPickingNext(false);
    for (QAction* a : {acPickNextControl, acRenameColumn, acKeyColumn})
        a->setEnabled(false);
    if (!said.isEmpty())
        say(said);
}

void TfrmTrawl::DetectEditor::setPickingNext(bool on) {
    pickingNext = on;
    acPickNextControl->setChecked(on);
    escape->setEnabled(on);
}

void TfrmTrawl::DetectEditor::readPicks() {
    if (busy || w.isClosing() || platform::isShuttingDown() || !w.WB)
        return;
    if (!editing()) {
        end(); // another template took its place: nothing to correct any more
        return;
    }
    if (w.isCaptureRunning() || w.WB->ReadyState() != platform::READYSTATE_COMPLETE)
        return;
    Busy guard(busy);
    const std::optional<QVariant> answer = w.WB->RunScript(detect::takePicksScript());
    if (!answer)
        return; // no answer in time: asked again at the next turn
    if (answer->typeId() != QMetaType::QString) {
        end(); // the page was left: its clicks are its own again
        return;
    }
    const detect::PickQueue queue = detect::parsePicks(answer->toString().toUtf8());
    if (!queue.present)
        return; // a queue this program cannot read is not its own: nothing to correct
    declarative::Description d = description;
    QStringList said;
    QString problem;
    bool changed = false;
    for (const detect::Pick& pick : queue.picks) {
        switch (pick.kind) {
        case detect::Pick::Kind::Field:
        case detect::Pick::Kind::Outside: {
            const detect::Edit e = detect::applyFieldPick(d, pick);
            changed = changed || e.changed;
            if (e.changed)
                said.append(e.said);
            else
                problem = e.error;
            break;
        }
        case detect::Pick::Kind::Cancel:
            setPickingNext(false);
            problem = QStringLiteral("Picking the next control cancelled");
            break;
        case detect::Pick::Kind::Control: {
            setPickingNext(false);
            const auto selectors = detect::controlSelectors(pick.control);
            const std::optional<QVariant> found =
                w.WB ? w.WB->RunScript(detect::findPickedControlScript(selectors)) : std::nullopt;
            QString why;
            const auto next = detect::nextForPick(
                pick.control, found && found->canConvert<int>() ? found->toInt() : -1, &why);
            if (!next) {
                problem = why;
                break;
            }
            d.next = *next;
            changed = true;
            said.append(detect::describeNext(*next));
            break;
        }
        }
        if (!w.WB || w.isClosing())
            return;
    }
    if (changed) {
        guard.f = false; // show() takes its own turn
        show(d, said.join(QStringLiteral("; ")));
    } else if (!problem.isEmpty()) {
        say(problem);
    }
}

int TfrmTrawl::DetectEditor::targetColumn() const {
    if (menuColumn >= 0)
        return menuColumn;
    const QModelIndex current = w.lv ? w.lv->currentIndex() : QModelIndex();
    return current.isValid() ? current.column() : -1;
}

void TfrmTrawl::buildDetectCommands() {
    m_detectEditor.reset(new DetectEditor(*this));
    DetectEditor& e = *m_detectEditor;
    const auto make = [this](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(false); // while a detected template is corrected
        addAction(a);
        return a;
    };
    e.acPickNextControl = make("acPickNextControl", QStringLiteral("Pick Next Control"));
    e.acPickNextControl->setCheckable(true);
    e.acRenameColumn = make("acRenameColumn", QStringLiteral("Rename Column..."));
    e.acKeyColumn = make("acKeyColumn", QStringLiteral("Key Column"));
    e.acKeyColumn->setCheckable(true);
    connect(e.acPickNextControl, &QAction::triggered, this,
            platform::reportingFailures([this] { acPickNextControlExecute(); }));
    connect(e.acRenameColumn, &QAction::triggered, this,
            platform::reportingFailures([this] { acRenameColumnExecute(); }));
    connect(e.acKeyColumn, &QAction::triggered, this,
            platform::reportingFailures([this] { acKeyColumnExecute(); }));

    e.tbbPickNext =
        addButton(tbData, "tbbPickNext", {},
                  QApplication::style()->standardIcon(QStyle::SP_ArrowRight), e.acPickNextControl);
    e.tbbPickNext->setAccessibleName(QStringLiteral("Pick Next Control"));
    e.tbbPickNext->setToolTip(QStringLiteral("Pick Next Control"));
    e.tbbPickNext->setCheckable(true);
    e.tbbPickNext->setEnabled(false);
    // The button follows its command's state (it triggers the command, not the reverse).
    connect(e.acPickNextControl, &QAction::changed, this, [this] {
        if (!m_detectEditor)
            return; // the window is going
        const DetectEditor& d = *m_detectEditor;
        d.tbbPickNext->setEnabled(d.acPickNextControl->isEnabled());
        d.tbbPickNext->setChecked(d.acPickNextControl->isChecked());
    });

    // Escape while the next control is picked; the page answers it too when it has focus.
    e.escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    e.escape->setObjectName(QStringLiteral("scCancelPick"));
    e.escape->setEnabled(false);
    connect(e.escape, &QShortcut::activated, this, platform::reportingFailures([this] {
                if (m_detectEditor && m_detectEditor->pickingNext)
                    acPickNextControlExecute();
            }));

    e.headerMenu = new QMenu(this);
    e.headerMenu->setObjectName(QStringLiteral("PopColumn"));
    e.headerMenu->addAction(e.acRenameColumn);
    e.headerMenu->addAction(e.acKeyColumn);
    // The menu of a column: on its header, or on a cell of the grid (the keyboard's menu
    // key opens it on the current cell).
    const auto columnMenu = [this](QWidget* on, const QPoint& at, int column) {
        if (!m_detectEditor)
            return;
        DetectEditor& d = *m_detectEditor;
        if (!d.editing() || column < 0 || column >= static_cast<int>(d.description.columns.size()))
            return;
        d.acKeyColumn->setChecked(d.description.columns[static_cast<std::size_t>(column)].key);
        d.menuColumn = column;
        d.headerMenu->exec(on->mapToGlobal(at));
        if (m_detectEditor)
            m_detectEditor->menuColumn = -1;
    };
    QHeaderView* header = lv->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            [header, columnMenu](const QPoint& at) {
                columnMenu(header, at, header->logicalIndexAt(at));
            });
    lv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lv, &QWidget::customContextMenuRequested, this, [this, columnMenu](const QPoint& at) {
        const QModelIndex cell = lv->indexAt(at);
        if (cell.isValid()) {
            columnMenu(lv->viewport(), at, cell.column());
            return;
        }
        // From the keyboard: at the current cell, not wherever the request says.
        const QModelIndex current = lv->currentIndex();
        const QRect place = lv->visualRect(current);
        columnMenu(lv->viewport(), place.isValid() ? place.center() : at, current.column());
    });
}

void TfrmTrawl::acDetectListingsExecute() {
    if (!WB || isCaptureRunning() || m_detectEditor->busy)
        return;
    // The start page's list of templates repeats too, but is nobody's listings.
    if (!HomePageFile.isEmpty() &&
        QUrl(WB->LocationURL()).toLocalFile() == QFileInfo(HomePageFile).absoluteFilePath()) {
        platform::dialogs().message(QStringLiteral(
            "Open a page of listings first: Detect Listings looks at the page on show"));
        return;
    }
    const auto run = [this](const QString& script) -> std::optional<QVariant> {
        return WB ? WB->RunScript(script) : std::nullopt;
    };
    detect::PageDetection found = detect::detectInPage(run);
    // An endless page that names no trigger and shows no loader is told by trying it.
    if (auto& proposal = found.detection.proposal;
        proposal && proposal->next.kind == declarative::NextKind::None &&
        detect::loadsMoreOnScroll(run, proposal->records, [](int ms) {
            platform::tickwait(static_cast<std::uint32_t>(ms));
        })) {
        proposal->next.kind = declarative::NextKind::Scroll;
        proposal->next.max = declarative::kDefaultMax;
    }
    if (!WB || isClosing())
        return;
    if (!found.detection.proposal) {
        platform::dialogs().message(found.detection.message);
        return;
    }
    // The detected template brings columns of its own: rows captured before would stand
    // under captions that are not theirs (a town under "Phone"), and be saved so.
    if (m_capture) {
        if (m_detectEditor->holdsOtherRows()) {
            if (!platform::dialogs().question(
                    QStringLiteral("The grid holds %1 rows from an earlier capture. Empty it "
                                   "to show the detected listings?")
                        .arg(m_capture->rowCount())))
                return;
            acClearGridExecute();
            if (m_capture->rowCount() != 0)
                return; // not emptied: said so by the grid
        }
    }
    if (!m_detectEditor->show(*found.detection.proposal, {}))
        return;
    // Counted in the grid: detection reads a huge page's first elements only, and a page
    // that changes while it is read may hold other records by the time they are captured.
    const int rows = m_detectEditor->previewed();
    m_detectEditor->say(
        rows > 0 ? QStringLiteral("%1 listings found on this page: click a field to add or "
                                  "remove its column; Capture takes every page, Save Template "
                                  "keeps the template")
                       .arg(rows)
                 : QStringLiteral("Listings were found, but the page changed before they could "
                                  "be read: try again once it holds still"));
}

void TfrmTrawl::acPickNextControlExecute() {
    DetectEditor& e = *m_detectEditor;
    if (!e.editing() || !WB || e.busy) {
        e.setPickingNext(false);
        return;
    }
    const bool on = !e.pickingNext;
    const std::optional<QVariant> answer = WB->RunScript(detect::pickerScript(
        e.description, on ? detect::PickMode::Control : detect::PickMode::Field));
    if (!answer) {
        e.setPickingNext(false);
        e.say(QStringLiteral("The page does not answer: the next control cannot be picked now"));
        return;
    }
    e.setPickingNext(on);
    e.say(on ? QStringLiteral("Click the control that turns to the next page (Escape cancels)")
             : QStringLiteral("Picking the next control cancelled"));
}

void TfrmTrawl::acRenameColumnExecute() {
    DetectEditor& e = *m_detectEditor;
    const int column = e.targetColumn();
    if (!e.editing() || e.busy)
        return;
    if (column < 0 || column >= static_cast<int>(e.description.columns.size())) {
        platform::dialogs().message(QStringLiteral("Choose a column of the grid first"));
        return;
    }
    const QString old = e.description.columns[static_cast<std::size_t>(column)].name;
    const std::optional<QString> name =
        platform::dialogs().text(QStringLiteral("New name of the column \"%1\":").arg(old), old);
    if (!name || !e.editing())
        return;
    declarative::Description d = e.description;
    const detect::Edit edit = detect::renameColumn(d, column, *name);
    if (!edit.error.isEmpty())
        platform::dialogs().message(edit.error);
    else if (edit.changed)
        e.show(d, edit.said);
}

void TfrmTrawl::acKeyColumnExecute() {
    DetectEditor& e = *m_detectEditor;
    const int column = e.targetColumn();
    if (!e.editing() || e.busy || column < 0 ||
        column >= static_cast<int>(e.description.columns.size())) {
        e.acKeyColumn->setChecked(false);
        if (e.editing() && !e.busy)
            platform::dialogs().message(QStringLiteral("Choose a column of the grid first"));
        return;
    }
    declarative::Description d = e.description;
    const bool key = !d.columns[static_cast<std::size_t>(column)].key;
    const detect::Edit edit = detect::setKey(d, column, key);
    e.acKeyColumn->setChecked(key);
    if (edit.changed)
        e.show(d, edit.said);
}

void TfrmTrawl::acSaveTemplateExecute() {
    if (m_detectedTemplate.isEmpty())
        return;
    const QString folder = UserTemplateFolder();
    QDir().mkpath(folder);
    platform::FileDialogRequest request;
    request.title = QStringLiteral("Save Template");
    request.directory = folder;
    request.fileName = ProposedTemplateName(m_detectedName) + QStringLiteral(".orp.json");
    request.filter = QStringLiteral("Trawlex template (*.orp.json)");
    request.defaultSuffix = QStringLiteral("json");
    request.confirmOverwrite = true;
    const platform::FileDialogResult answer = platform::dialogs().saveFile(request);
    if (!answer.accepted || answer.fileName.isEmpty())
        return;
    // The template masks list only "<name>.orp.json" files on the start page.
    const QString path = OwnTemplatePath(answer.fileName);
    // The dialog asked about the name it was given; the file written may be another.
    if (QDir::cleanPath(path) != QDir::cleanPath(answer.fileName) && QFileInfo::exists(path) &&
        !platform::dialogs().question(
            QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).fileName())))
        return;
    const QByteArray bytes = m_detectEditor
                                 ? detect::templateJsonKeptAs(m_detectEditor->description, path)
                                 : m_detectedTemplate;
    QString error;
    if (!writeFile(path, bytes, &error)) {
        platform::dialogs().message(QStringLiteral("%1 cannot be written: %2").arg(path, error));
        return;
    }
    m_detectedTemplate = bytes;
    m_detectEditor->end();
    // The start page lists it from now on, not only once the start page is next built.
    try {
        LoadHomePage(false);
    } catch (const std::exception& e) {
        platform::dialogs().message(platform::failureText(e));
    }
    loadtemplate(path);
}
