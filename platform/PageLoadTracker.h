// When a browser's page has finished loading, told apart from what the engine reports.
//
// Qt WebEngine reports one start and one finish per busy period of the page, not per
// navigation: a navigation asked for while another still loads gets no start of its own,
// the finish that follows may be the older document's (with its address), and the newer
// one's finish is then never reported. Taken at its word, that finish says "complete"
// while the new page is still being parsed, and a capture reads half a page. So a finish
// counts only when it is for the navigation asked for last; any other finish is held
// back, and the page itself is asked until its document is that navigation's and
// complete.
#pragma once

#include <QUrl>

#include <optional>

namespace platform {

enum class LoadOutcome { Succeeded, Failed, Stopped };

class PageLoadTracker {
public:
    // What the engine should do after an event.
    struct Step {
        bool reportStarted = false;
        std::optional<LoadOutcome> reportFinished;
        bool poll = false; // ask the page (documentAnswered) until told otherwise
    };

    // A main-frame navigation the page will make: one asked for by the program, or one
    // the page's own navigation request (a link, a form, a redirect) was allowed to make.
    Step navigationRequested(const QUrl& target);
    Step engineStarted();
    Step engineFinished(LoadOutcome outcome, const QUrl& url);
    // The page's answer while polling: its document's address and whether it is complete.
    Step documentAnswered(const QUrl& documentUrl, bool complete);
    // No answer has matched for the longest wait worth giving it: the navigation never
    // made a document (a download, a cancelled request), and the page is as it is:
    // finished when its document was complete at the last answer, else failed.
    Step pollGaveUp();
    // The program stopped the page: nothing is awaited any more.
    Step stopped();
    // The page's renderer is gone: a load in progress has failed.
    Step rendererGone();

    bool loading() const { return m_loading; }
    bool polling() const { return m_polling; }

    // How long an unreported navigation is waited for before the page counts as done.
    static constexpr int kPollLimitMs = 15000;
    static constexpr int kPollIntervalMs = 50;

private:
    Step finish(LoadOutcome outcome);

    QUrl m_target;             // the navigation asked for last; empty when none is awaited
    bool m_loading = false;    // between a reported start and a reported finish
    bool m_engineBusy = false; // the engine has reported a start and not yet its finish
    bool m_polling = false;
    bool m_lastComplete = false; // the last answer's document was complete
};

// Whether two addresses name the same document as the engine writes them.
bool SameDocumentAddress(const QUrl& a, const QUrl& b);

} // namespace platform
