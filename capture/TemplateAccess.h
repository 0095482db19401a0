// What the grid and the capture run ask of the current site template. The window
// implements it over the loaded template; tests script it. Every call reaches whatever
// template is current at that moment (one may be loaded while a run waits), and any call
// but PluginIsOK may throw: a template is outside code. The capture code never calls it
// directly: it goes through TemplateCalls, where a failure becomes an empty answer.
#pragma once

#include <QString>

#include <optional>

namespace capture {

// A page turn done inside the page on show rather than by loading another page: a "load
// more" or "next" button clicked, or the page scrolled to its end. Each action is followed
// by a wait for records to be added or replaced; the run ends normally when the button is
// gone, nothing changes within kInPageWaitMs, the page loads another document, or after
// `max` actions.
struct InPageTurn {
    enum class Kind { None, Click, Scroll };
    Kind kind = Kind::None;
    int max = 0;
};

// The calls into a template, to say which one failed.
enum class TemplateCall {
    ColumnCount,
    ColumnNames,
    ColumnWidths,
    DupeColumns,
    IsSlow,
    SetStop,
    SetWantsEmail,
    Data,
    NextPage,
    InPageTurn,
};
const char* NameOf(TemplateCall call);

class ITemplateAccess {
public:
    virtual ~ITemplateAccess() = default;

    // True when a template is loaded; otherwise shows "No template currently selected!".
    virtual bool PluginIsOK() = 0;

    virtual int GetColumnCount() = 0;
    virtual QString GetColumnNames() = 0;
    virtual QString GetColumnWidths() = 0;
    virtual QString GetDupeColumns() = 0;
    virtual bool GetIsSlow() = 0;
    virtual void SetStop(bool stop) = 0;
    virtual void SetWantsEmail(bool wants) = 0;
    // GetData with the main browser's document: the page's record text.
    virtual QString GetData() = 0;
    // GetNextPage with the main browser's document: true when a next page exists, its
    // address then in url.
    virtual bool GetNextPage(QString& url) = 0;
    // The current template's in-page turn, or None.
    virtual InPageTurn inPageTurn() { return {}; }

    // One of the calls above threw (reason: what, for a standard exception). Told once
    // per failed call; a call that could not be made at all (TemplateUnavailable) is not
    // a failure of the template and is not told.
    virtual void templateFailed(TemplateCall call, const std::optional<QString>& reason) {
        (void)call;
        (void)reason;
    }
};

// The capture code's one way into the template: each call's answer, or nothing when the
// template failed (told to the access's templateFailed) or could not be called. What a
// failed call means is for the caller to say; nothing a template throws goes past here.
class TemplateCalls {
public:
    explicit TemplateCalls(ITemplateAccess& access) : m_access(access) {}

    // Not a call into the template: whether one is loaded (with the message if not).
    bool loaded() { return m_access.PluginIsOK(); }

    std::optional<int> columnCount();
    std::optional<QString> columnNames();
    std::optional<QString> columnWidths();
    std::optional<QString> dupeColumns();
    std::optional<bool> isSlow();
    // True when the template took it.
    bool setStop(bool stop);
    bool setWantsEmail(bool wants);
    std::optional<QString> data();
    struct NextPage {
        bool exists = false;
        QString url;
    };
    std::optional<NextPage> nextPage();
    std::optional<InPageTurn> inPageTurn();

private:
    template <class F> auto call(TemplateCall which, F&& f);

    ITemplateAccess& m_access;
};

} // namespace capture
