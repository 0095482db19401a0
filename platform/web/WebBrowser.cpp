/*
 * Wraps a BrowserEngine in a widget: the engine comes from a replaceable factory, typed text
 * becomes a URL, and every navigation the browser did not start itself is first offered to
 * OnBeforeNavigate2 handlers. Load signals from the engine drive m_readyState and the progress,
 * download-complete and document-complete events. Download settings are recomputed from an
 * ambient-property answer obtained through Invoke before each navigation; TEmbeddedWB supplies
 * that answer from SetDownloadOptions. Document, RunScript and DocumentSourceText turn the
 * engine's callback reads into blocking calls by running a nested event loop in await.
 */
#include "platform/web/WebBrowser.h"

#include "platform/Ticks.h"
#include "platform/web/QtBrowserEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace platform {

namespace {

// A function-local static, so the factory exists on first use whatever the order of static
// initialisation; it stays empty until setBrowserEngineFactory is called.
BrowserEngineFactory& engineFactory() {
    static BrowserEngineFactory factory;
    return factory;
}

} // namespace

void setBrowserEngineFactory(BrowserEngineFactory factory) {
    engineFactory() = std::move(factory);
}

// An empty factory falls back to QtBrowserEngine; either way the engine is created with the given
// widget as its parent.
std::unique_ptr<BrowserEngine> createBrowserEngine(QWidget* parent) {
    if (const auto& factory = engineFactory())
        return factory(parent);
    return std::make_unique<QtBrowserEngine>(parent);
}

// Example: "  /tmp/../home/a.html " is trimmed, starts with '/', and cleanPath makes it the local
// file "/home/a.html"; text with a scheme is kept as parsed; anything else, such as "example.org",
// is left to QUrl::fromUserInput to interpret.
QUrl navigationUrl(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(u'/'))
        return QUrl::fromLocalFile(QDir::cleanPath(t));
    QUrl url(t, QUrl::TolerantMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return QUrl::fromUserInput(t);
}

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent) {
    m_engine = createBrowserEngine(this);
    m_engine->navigationRequest = [this](const QUrl& url, NavigationKind kind, bool mainFrame) {
        return onNavigationRequest(url, kind, mainFrame);
    };
    // New windows are not opened separately: their URL goes through Navigate, so the same handler
    // is asked and the page loads in this browser.
    m_engine->newWindowRequest = [this](const QUrl& url) { Navigate(url.toString()); };
    connect(m_engine.get(), &BrowserEngine::loadStarted, this, &TWebBrowser::onLoadStarted);
    connect(m_engine.get(), &BrowserEngine::loadProgress, this, &TWebBrowser::onLoadProgress);
    connect(m_engine.get(), &BrowserEngine::loadFinished, this, &TWebBrowser::onLoadFinished);
    // The view can be null (an engine without a window returns nullptr), so the geometry is set
    // only when there is one; resizeEvent keeps it filling the widget.
    if (QWidget* v = m_engine->view())
        v->setGeometry(rect());
}

TWebBrowser::~TWebBrowser() {
    // The engine's callbacks point back here; they go first.
    if (m_engine) {
        m_engine->navigationRequest = nullptr;
        m_engine->newWindowRequest = nullptr;
        // Signals sent while the engine is torn down must not reach this half-destroyed widget,
        // and the engine is reset explicitly while the other members still exist.
        m_engine->disconnect(this);
    }
    m_engine.reset();
}

void TWebBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (QWidget* v = m_engine->view())
        v->setGeometry(rect());
}

QString TWebBrowser::LocationURL() const {
    return m_engine->url().toString();
}

// The base class answers no ambient property, so askDownloadControl falls back to DLCTL_DEFAULT
// unless a subclass overrides this.
std::int32_t TWebBrowser::Invoke(std::int32_t, std::uint16_t, QVariant*) {
    return DISP_E_MEMBERNOTFOUND;
}

std::int32_t TWebBrowser::askDownloadControl() {
    QVariant answer;
    if (Invoke(DISPID_AMBIENT_DLCONTROL, DISPATCH_PROPERTYGET, &answer) == S_OK &&
        answer.canConvert<qint32>())
        return answer.value<qint32>();
    return DLCTL_DEFAULT;
}

// Only stores the new value; the engine receives it with the next applyDownloadControl, which runs
// before each navigation.
void TWebBrowser::OnAmbientPropertyChange(std::int32_t dispId) {
    if (dispId == DISPID_AMBIENT_DLCONTROL)
        m_downloadControl = askDownloadControl();
}

// Re-reads the answer every time, so a changed answer takes effect on the next navigation; silent
// is on when either the download flags or setSilent ask for it.
void TWebBrowser::applyDownloadControl() {
    m_downloadControl = askDownloadControl();
    WebEngineSettings s = DownloadControlSettings(m_downloadControl);
    s.silent = s.silent || m_silent;
    s.localReachesWeb = m_localReachesWeb;
    m_engine->applySettings(s);
}

// Unlike setLocalPagesReachWeb, this does not reapply the settings; it takes effect on the next
// navigation.
void TWebBrowser::setSilent(bool silent) {
    m_silent = silent;
}

void TWebBrowser::setLocalPagesReachWeb(bool on) {
    m_localReachesWeb = on;
    applyDownloadControl();
}

bool TWebBrowser::beforeNavigate(const QString& url) {
    bool cancel = false;
    // A handler may delete the browser; the QPointer then reports false so the caller stops before
    // touching members.
    QPointer<TWebBrowser> self(this);
    emit OnBeforeNavigate2(this, url, &cancel);
    return self && !cancel;
}

void TWebBrowser::Navigate(const QString& url) {
    const QUrl target = navigationUrl(url);
    // Empty or unparsable text does nothing, and no event is sent.
    if (!target.isValid() || target.isEmpty())
        return;
    if (!beforeNavigate(target.toString()))
        return;
    applyDownloadControl();
    // Set after the handler has agreed, so the engine's own Typed request for this load is
    // accepted in onNavigationRequest without asking again.
    m_typedPending = true;
    m_readyState = READYSTATE_LOADING;
    m_engine->load(target);
}

void TWebBrowser::GoBack() {
    applyDownloadControl();
    m_engine->back();
}

void TWebBrowser::GoForward() {
    applyDownloadControl();
    m_engine->forward();
}

void TWebBrowser::Refresh2() {
    applyDownloadControl();
    m_engine->reload();
}

void TWebBrowser::Stop() {
    // Cleared so that a later Typed request, not started by Navigate, is put to the handler.
    m_typedPending = false;
    m_engine->stop();
    // Nothing left that would finish the load: the browser is idle now.
    if (!m_engine->isLoading() && m_readyState != READYSTATE_UNINITIALIZED)
        m_readyState = READYSTATE_COMPLETE;
}

bool TWebBrowser::onNavigationRequest(const QUrl& url, NavigationKind kind, bool isMainFrame) {
    if (isMainFrame && kind == NavigationKind::Typed && m_typedPending) {
        // Our own Navigate: its handler has already been asked.
        m_typedPending = false;
        return true;
    }
    // Reloads and redirects are accepted without asking; subframe navigations are asked but change
    // neither the settings nor the ready state.
    if (kind == NavigationKind::Reload || kind == NavigationKind::Redirect)
        return true;
    if (!beforeNavigate(url.toString()))
        return false;
    if (isMainFrame) {
        applyDownloadControl();
        m_readyState = READYSTATE_LOADING;
    }
    return true;
}

void TWebBrowser::onLoadStarted() {
    if (m_readyState != READYSTATE_LOADING)
        m_readyState = READYSTATE_LOADING;
}

void TWebBrowser::onLoadProgress(int percent) {
    // Progress before the first navigation or after a finished load is ignored; 100 percent means
    // interactive, and only onLoadFinished marks the load complete.
    if (m_readyState == READYSTATE_COMPLETE || m_readyState == READYSTATE_UNINITIALIZED)
        return;
    if (percent >= 100)
        m_readyState = READYSTATE_INTERACTIVE;
    emit OnProgressChange(this, percent, 100);
}

void TWebBrowser::onLoadFinished(LoadOutcome outcome) {
    m_typedPending = false;
    m_readyState = READYSTATE_COMPLETE;
    // The counter drops late answers: if load 3 finishes and its read is still open when load 4
    // finishes, m_loadCount is 4 and the facts for load 3 are discarded.
    const int load = ++m_loadCount;
    m_facts.reset();
    QPointer<TWebBrowser> self(this);
    m_engine->readFacts([self, load](std::optional<DocumentFacts> facts) {
        if (self && facts && load == self->m_loadCount)
            self->m_facts = std::move(facts);
    });
    // Out of the engine's call, so the handlers may read the document.
    QTimer::singleShot(0, this, [this, outcome] {
        // The download-complete handler may delete the browser, so the second event is sent only
        // if it still exists.
        QPointer<TWebBrowser> alive(this);
        emit OnDownloadComplete(this);
        if (alive && outcome != LoadOutcome::Stopped)
            emit OnDocumentComplete(this, LocationURL());
    });
}

DocumentFacts TWebBrowser::CurrentDocumentFacts() const {
    if (m_facts)
        return *m_facts;
    // Until the facts for the current load arrive, the answer is the current URL, an empty string
    // and false.
    return DocumentFacts{LocationURL(), QString(), false};
}

// The engine may answer inside start, so done is checked before any loop runs; the shared State
// lets an answer that arrives after return write harmlessly. The loop ends on an answer, after
// m_documentTimeout, when the browser is destroyed, or at shutdown, which is polled every 20 ms;
// without an answer the result is nullopt.
template <class T>
std::optional<T>
TWebBrowser::await(std::function<void(std::function<void(std::optional<T>)>)> start) {
    if (isShuttingDown())
        return std::nullopt;
    struct State {
        bool done = false;
        std::optional<T> value;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    start([state](std::optional<T> value) {
        state->done = true;
        state->value = std::move(value);
        if (state->loop)
            state->loop->quit();
    });
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QPointer<TWebBrowser> self(this);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(m_documentTimeout);
        // The browser may be destroyed or shutdown begin while the loop runs.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&loop, self] {
            if (!self || isShuttingDown())
                loop.quit();
        });
        watch.start(20);
        QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        // Cleared before the loop leaves scope, so a late answer does not quit a destroyed loop.
        state->loop = nullptr;
        if (!self)
            return std::nullopt;
    }
    return state->done ? std::move(state->value) : std::nullopt;
}

std::optional<PageSnapshot> TWebBrowser::Document() {
    // Before any navigation there is no document, and nothing is awaited.
    if (m_readyState == READYSTATE_UNINITIALIZED)
        return std::nullopt;
    BrowserEngine* engine = m_engine.get();
    return await<PageSnapshot>([engine](auto done) { engine->readDocument(std::move(done)); });
}

std::optional<QVariant> TWebBrowser::RunScript(const QString& script) {
    if (m_readyState == READYSTATE_UNINITIALIZED)
        return std::nullopt;
    BrowserEngine* engine = m_engine.get();
    return await<QVariant>(
        [engine, script](auto done) { engine->runScript(script, std::move(done)); });
}

QString TWebBrowser::DocumentSourceText() {
    if (m_readyState == READYSTATE_UNINITIALIZED)
        return {};
    BrowserEngine* engine = m_engine.get();
    // A timeout or a failed read gives an empty string, the same as an empty document.
    return await<QString>([engine](auto done) { engine->readPlainText(std::move(done)); })
        .value_or(QString());
}

TEmbeddedWB::TEmbeddedWB(QWidget* parent) : TWebBrowser(parent) {}

void TEmbeddedWB::SetDownloadOptions(std::int32_t flags) {
    m_options = flags;
    // Stores the flags, then takes the same path as a host property change, which reads them back
    // through this class's Invoke.
    OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
}

std::int32_t TEmbeddedWB::Invoke(std::int32_t dispId, std::uint16_t flags, QVariant* result) {
    // Only a property get of the download-control id with somewhere to write the answer is handled
    // here; everything else goes to the base class.
    if (dispId == DISPID_AMBIENT_DLCONTROL && (flags & DISPATCH_PROPERTYGET) && result) {
        *result = QVariant::fromValue<qint32>(m_options);
        return S_OK;
    }
    return TWebBrowser::Invoke(dispId, flags, result);
}

} // namespace platform
