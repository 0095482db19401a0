#include "platform/PageLoadTracker.h"

namespace platform {

namespace {

// The address as the engine would write it: host in ASCII, path percent-encoded, no
// fragment (a fragment names a place in a document, not another one), "/" for no path.
QByteArray canonical(const QUrl& url) {
    QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (u.path().isEmpty() && !u.host().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u.toEncoded(QUrl::FullyEncoded);
}

} // namespace

bool SameDocumentAddress(const QUrl& a, const QUrl& b) {
    return canonical(a) == canonical(b);
}

PageLoadTracker::Step PageLoadTracker::navigationRequested(const QUrl& target) {
    m_target = target;
    m_loading = true;
    return {};
}

PageLoadTracker::Step PageLoadTracker::engineStarted() {
    m_engineBusy = true;
    m_loading = true;
    Step s;
    s.reportStarted = true;
    return s;
}

PageLoadTracker::Step PageLoadTracker::engineFinished(LoadOutcome outcome, const QUrl& url) {
    m_engineBusy = false;
    if (m_target.isEmpty() || SameDocumentAddress(url, m_target))
        return finish(outcome);
    // An older document's finish: the one asked for is still on its way, and the engine
    // will not report it any more.
    m_polling = true;
    Step s;
    s.poll = true;
    return s;
}

PageLoadTracker::Step PageLoadTracker::documentAnswered(const QUrl& documentUrl, bool complete) {
    if (!m_polling)
        return {};
    m_lastComplete = complete;
    if (complete && SameDocumentAddress(documentUrl, m_target))
        return finish(LoadOutcome::Succeeded);
    Step s;
    s.poll = true;
    return s;
}

PageLoadTracker::Step PageLoadTracker::pollGaveUp() {
    if (!m_polling)
        return {};
    return finish(m_lastComplete ? LoadOutcome::Succeeded : LoadOutcome::Failed);
}

PageLoadTracker::Step PageLoadTracker::stopped() {
    m_target = QUrl();
    // A busy engine reports the stop itself; otherwise nothing would.
    if (m_polling || (m_loading && !m_engineBusy))
        return finish(LoadOutcome::Stopped);
    return {};
}

PageLoadTracker::Step PageLoadTracker::rendererGone() {
    m_engineBusy = false;
    if (!m_loading)
        return {};
    return finish(LoadOutcome::Failed);
}

PageLoadTracker::Step PageLoadTracker::finish(LoadOutcome outcome) {
    m_target = QUrl();
    m_loading = false;
    m_polling = false;
    m_lastComplete = false;
    Step s;
    s.reportFinished = outcome;
    return s;
}

} // namespace platform
