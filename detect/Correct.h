// Correcting a detected template by pointing at the page: a field clicked in a record
// becomes a column (or stops being one), columns are renamed and marked as keys, and a
// control clicked becomes the next-page control.
//
// The page's side is a script that queues what was clicked; everything decided about a
// click is decided here, on plain data, so that it is tested without an engine.
#pragma once

#include "detect/Detect.h"
#include "plugins/DeclarativeFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace detect {

// A control the user clicked to turn the pages, as the page described it.
struct ControlPick {
    QString pageUrl; // the page it was clicked on
    QString tag;     // lower case
    QString id;
    QStringList classes;
    QString text; // its whole text, blanks collapsed
    QString href; // resolved, for links
    QString rel;
    QString ariaLabel;
    QString type; // of a button or input
};

struct Pick {
    enum class Kind {
        Field,   // a click in the page while fields are picked
        Control, // a click while the next control is picked
        Outside, // a click outside every record
        Cancel,  // picking the next control was cancelled in the page
    };
    Kind kind = Kind::Outside;
    // Field: the records around the click, element 0 a stand-in whose children are the
    // records (in collectScript's form), the element clicked, and the columns it was on.
    Page records;
    int clicked = -1;
    std::vector<int> hits;
    std::vector<int> after; // the columns whose field comes after the one clicked
    ControlPick control;
};

// What the page's queue held; `present` is false when no queue could be read from the
// answer.
struct PickQueue {
    bool present = false;
    std::vector<Pick> picks;
};
PickQueue parsePicks(const QByteArray& json);

// The most picks the page queues (it drops clicks beyond them), and the most one reading
// of the queue takes.
inline constexpr int kMaxQueuedPicks = 20;
inline constexpr int kPicksPerRead = 4;

// The column that reads, in every record, the field clicked in one of them: a selector
// relative to the record that finds the same field in the others, named by what it holds
// and not by a name the columns already have. None, with the reason, when the click
// cannot be a column.
std::optional<declarative::Column> columnForPick(const Page& records, int clicked,
                                                 const std::vector<declarative::Column>& existing,
                                                 QString* why);

// Edits of a template; each answers what it did for the status bar, or why it did
// nothing in `error` (the template then unchanged).
struct Edit {
    bool changed = false;
    QString said;
    QString error;
};
// A field click: removes the columns it was on, or adds the column that reads it.
Edit applyFieldPick(declarative::Description& d, const Pick& pick);
Edit removeColumns(declarative::Description& d, std::vector<int> indexes);
Edit renameColumn(declarative::Description& d, int index, const QString& name);
Edit setKey(declarative::Description& d, int index, bool key);

// The page address with "{page}" in place of its page number, when target is the next
// page's address (the same but for one number, one more than this page's, and this page
// the first); none otherwise.
std::optional<QString> pageUrlPattern(const QString& current, const QString& target);

// Selectors that may find the picked control, the sturdiest first; the page tells which
// of them first finds the element clicked.
std::vector<declarative::Query> controlSelectors(const ControlPick& control);

// The next-page turn for the picked control: a URL pattern or the link for a link, a
// click for anything else; `found` is the index of the first selector of
// controlSelectors() whose first match was the control (-1: none). None, with the reason,
// when the control cannot be found again.
std::optional<declarative::Next> nextForPick(const ControlPick& control, int found, QString* why);

// A human reading of a next-page turn for the status bar.
QString describeNext(const declarative::Next& next);

// --- the page's side ---
enum class PickMode { Field, Control };
// Installs (or updates) the picker in the page on show: while it is on, a click is not
// followed but queued; the records are outlined and the columns' fields marked.
QString pickerScript(const declarative::Description& d, PickMode mode);
// Takes the first picks of the queue; answers null where the page has no picker.
QString takePicksScript();
// Which of the selectors first finds the control marked at the last control pick (-1: none).
QString findPickedControlScript(const std::vector<declarative::Query>& selectors);
// Turns the picker off (the page's clicks followed again), its marks left as they are.
QString stopPickerScript();

} // namespace detect
