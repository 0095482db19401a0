/*
 * Runs the browser on Qt WebEngine: OrvoWebPage sends navigation requests, window creation and
 * script dialogs to the engine, RequestInterceptor blocks the resource types the settings switch
 * off, and QtPageEngine joins them. The program's loads, allowed main-frame navigations, the
 * page's loading reports and renderer loss all go through PageLoadTracker. apply() turns each
 * returned step into loadStarted and loadFinished signals and into starting or stopping the
 * document poll. Document reads run scripts in the application world and hand their answers to the
 * caller's callback as optional values.
 */
#include "platform/web/QtPageEngine.h"

#include "platform/Dialogs.h"

#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace platform {

// Copies the flags that interceptRequest checks for each request from then on.
void RequestInterceptor::setSettings(const WebEngineSettings& s) {
    m_images = s.images;
    m_media = s.media;
    m_scripts = s.scripts;
    m_plugins = s.plugins;
    m_noCache = s.noCacheHeaders;
}

// A blocked request returns before the headers are touched, and types not listed, such as the main
// document, always go on. The no-cache headers go on every request that is not blocked.
void RequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        if (!m_images) {
            info.block(true);
            return;
        }
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        if (!m_media) {
            info.block(true);
            return;
        }
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        if (!m_scripts) {
            info.block(true);
            return;
        }
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        if (!m_plugins) {
            info.block(true);
            return;
        }
        break;
    default:
        break;
    }
    if (m_noCache) {
        info.setHttpHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
        info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    }
}

// Parented to the engine, which then owns it; m_engine is kept for the navigation callback.
OrvoWebPage::OrvoWebPage(QtPageEngine* engine)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), engine), m_engine(engine) {}

bool OrvoWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return m_engine->askNavigation(url, type, isMainFrame);
}

QWebEnginePage* OrvoWebPage::createWindow(WebWindowType) {
    // Never a second window: the new-window request is handled by the browser itself.
    return nullptr;
}

// Silent settings swallow alerts, and a confirm then answers false, which the page sees as Cancel.
void OrvoWebPage::javaScriptAlert(const QUrl&, const QString& msg) {
    if (!silent)
        dialogs().message(msg);
}

bool OrvoWebPage::javaScriptConfirm(const QUrl&, const QString& msg) {
    return !silent && dialogs().question(msg);
}

bool OrvoWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    // No text input in the dialog seam: a prompt is declined, as a cancelled one would be.
    return false;
}

// Console messages are dropped.
void OrvoWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                           const QString&) {}

// The interceptor and page exist before applySettings, which writes to both; the settings start
// from m_settings's defaults.
QtPageEngine::QtPageEngine(QObject* parent) : BrowserEngine(parent) {
    m_interceptor = new RequestInterceptor(this);
    m_page = new OrvoWebPage(this);
    m_page->setUrlRequestInterceptor(m_interceptor);
    applySettings(m_settings);

    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                loadingChanged();
                switch (info.status()) {
                // Every engine report goes through the tracker, which may hold back a finish for
                // an older document and ask for polling instead.
                case QWebEngineLoadingInfo::LoadStartedStatus:
                    apply(m_loads.engineStarted());
                    break;
                case QWebEngineLoadingInfo::LoadSucceededStatus:
                    apply(m_loads.engineFinished(LoadOutcome::Succeeded, info.url()));
                    break;
                case QWebEngineLoadingInfo::LoadFailedStatus:
                    apply(m_loads.engineFinished(LoadOutcome::Failed, info.url()));
                    break;
                case QWebEngineLoadingInfo::LoadStoppedStatus:
                    apply(m_loads.engineFinished(LoadOutcome::Stopped, info.url()));
                    break;
                }
            });
    connect(m_page, &QWebEnginePage::loadProgress, this, &BrowserEngine::loadProgress);
    // A crashed or killed renderer ends the load; waits must not go on for ever.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { apply(m_loads.rendererGone()); });
    // Only the interval is set here: apply() starts the timer when a step asks for polling.
    m_poll.setInterval(PageLoadTracker::kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &QtPageEngine::askDocument);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &QtPageEngine::onNewWindow);
    connect(m_page, &QWebEnginePage::certificateError, this, &QtPageEngine::onCertificateError);
}

QtPageEngine::~QtPageEngine() {
    // The page goes before its interceptor and its profile's users.
    delete m_page;
    m_page = nullptr;
}

QWebEnginePage* QtPageEngine::page() const {
    return m_page;
}

void QtPageEngine::load(const QUrl& url) {
    // The tracker learns the target before the page loads, so the engine's start and finish for it
    // are measured against this address.
    apply(m_loads.navigationRequested(url));
    m_page->load(url);
}

void QtPageEngine::apply(const PageLoadTracker::Step& step) {
    // The elapsed clock restarts only when polling begins, so the limit counts from the first
    // held-back finish; the timer stops whenever the tracker no longer polls, as after any finish.
    // Timer state is settled before the signals are emitted.
    if (step.poll && !m_poll.isActive()) {
        m_pollingFor.start();
        m_poll.start();
    }
    if (!m_loads.polling())
        m_poll.stop();
    if (step.reportStarted)
        emit loadStarted();
    if (step.reportFinished)
        emit loadFinished(*step.reportFinished);
}

void QtPageEngine::askDocument() {
    if (!m_loads.polling()) {
        m_poll.stop();
        return;
    }
    // Checked before m_asking, so an answer that never comes still ends the wait: with 50 ms
    // ticks, the first tick past 15000 ms gives up, finishing as succeeded only if the last answer
    // was complete.
    if (m_pollingFor.elapsed() > PageLoadTracker::kPollLimitMs) {
        apply(m_loads.pollGaveUp());
        return;
    }
    // One question in flight at a time; ticks during a slow answer are skipped.
    if (m_asking)
        return;
    m_asking = true;
    QPointer<QtPageEngine> self(this);
    m_page->runJavaScript(
        QStringLiteral("[document.readyState, document.URL]"), QWebEngineScript::ApplicationWorld,
        [self](const QVariant& v) {
            // QPointer turns null if the engine is destroyed before the answer arrives.
            if (!self)
                return;
            self->m_asking = false;
            const QVariantList answer = v.toList();
            // m_asking is already cleared, so an answer that is not a two-entry list is ignored
            // and the next tick asks again.
            if (answer.size() != 2)
                return;
            self->apply(self->m_loads.documentAnswered(QUrl(answer.at(1).toString()),
                                                       answer.at(0).toString() == u"complete"));
        });
}

void QtPageEngine::back() {
    m_page->triggerAction(QWebEnginePage::Back);
}

void QtPageEngine::forward() {
    m_page->triggerAction(QWebEnginePage::Forward);
}

void QtPageEngine::reload() {
    m_page->triggerAction(QWebEnginePage::Reload);
}

void QtPageEngine::stop() {
    // Told first: the engine's own report of the stop then counts whatever its address.
    apply(m_loads.stopped());
    m_page->triggerAction(QWebEnginePage::Stop);
}

bool QtPageEngine::isLoading() const {
    return m_loads.loading();
}

QUrl QtPageEngine::url() const {
    return m_page->url();
}

// The PDF viewer follows the plugins flag and script-opened windows follow the scripts flag. Media
// off only makes playback wait for a user gesture here; the interceptor blocks media requests
// outright. m_settings keeps the whole value for settings().
void QtPageEngine::applySettings(const WebEngineSettings& s) {
    m_settings = s;
    QWebEngineSettings* ws = m_page->settings();
    ws->setAttribute(QWebEngineSettings::AutoLoadImages, s.images);
    ws->setAttribute(QWebEngineSettings::JavascriptEnabled, s.scripts);
    ws->setAttribute(QWebEngineSettings::PluginsEnabled, s.plugins);
    ws->setAttribute(QWebEngineSettings::PdfViewerEnabled, s.plugins);
    ws->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !s.media);
    ws->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, s.scripts);
    // Without the focus a hidden browser's page cannot take it from the visible one.
    ws->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    ws->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, s.localReachesWeb);
    m_interceptor->setSettings(s);
    m_page->silent = s.silent;
}

bool QtPageEngine::askNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                 bool isMainFrame) {
    NavigationKind kind = NavigationKind::Other;
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        kind = NavigationKind::Link;
        break;
    case QWebEnginePage::NavigationTypeTyped:
        kind = NavigationKind::Typed;
        break;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        kind = NavigationKind::Form;
        break;
    case QWebEnginePage::NavigationTypeBackForward:
        kind = NavigationKind::BackForward;
        break;
    case QWebEnginePage::NavigationTypeReload:
        kind = NavigationKind::Reload;
        break;
    case QWebEnginePage::NavigationTypeRedirect:
        kind = NavigationKind::Redirect;
        break;
    default:
        break;
    }
    // An unset callback allows everything. Only allowed main-frame navigations become the
    // tracker's target, so a refused one or a frame's load never makes it wait for a document.
    const bool allowed = !navigationRequest || navigationRequest(url, kind, isMainFrame);
    if (allowed && isMainFrame)
        apply(m_loads.navigationRequested(url));
    return allowed;
}

void QtPageEngine::onNewWindow(QWebEngineNewWindowRequest& request) {
    // Not opened anywhere: a user's click goes on in this browser, a page's own
    // pop-up is refused.
    if (!request.isUserInitiated() || !newWindowRequest)
        return;
    const QUrl url = request.requestedUrl();
    // Called on a zero-delay timer, after the engine's signal returns, and checked again there
    // since it may have been cleared meanwhile; the timer's context drops the call if the engine
    // is gone.
    QTimer::singleShot(0, this, [this, url] {
        if (newWindowRequest)
            newWindowRequest(url);
    });
}

void QtPageEngine::onCertificateError(const QWebEngineCertificateError& error) {
    // Silent pages and certificates that cannot be overridden are refused at once; the copy exists
    // because rejectCertificate cannot be called through the const reference.
    if (m_page->silent || !error.isOverridable()) {
        auto copy = error;
        copy.rejectCertificate();
        return;
    }
    // Asked after the engine's call has returned: a dialog inside it would nest the
    // engine's own processing.
    auto deferred = error;
    // defer() keeps the request open, so the copy held by the lambda can still accept or reject it
    // after the dialog.
    deferred.defer();
    QPointer<QtPageEngine> self(this);
    QTimer::singleShot(0, this, [self, deferred]() mutable {
        if (!self)
            return;
        const QString question = QStringLiteral("The certificate of %1 is not trusted (%2). "
                                                "Show the page anyway?")
                                     .arg(deferred.url().host(), deferred.description());
        if (dialogs().question(question))
            deferred.acceptCertificate();
        else
            deferred.rejectCertificate();
    });
}

namespace {

// Reads the live document in the application's own script world, so it works with the
// page's scripts switched off and cannot be fooled by them redefining globals.
const QString kSnapshotScript = QStringLiteral(R"((function () {
    var d = document, e = d.documentElement, b = d.body;
    return [d.contentType || '', e ? e.outerHTML : '', b ? b.innerText : null, d.URL || ''];
})())");

// Entries in order: content type, whether a body exists, URL; readFacts reorders them into
// DocumentFacts's url, contentType, hasBody.
const QString kFactsScript = QStringLiteral(
    "[document.contentType || '', document.body ? true : false, document.URL || '']");

} // namespace

void QtPageEngine::readFacts(std::function<void(std::optional<DocumentFacts>)> done) {
    m_page->runJavaScript(
        kFactsScript, QWebEngineScript::ApplicationWorld, [done](const QVariant& v) {
            const QVariantList list = v.toList();
            // Any answer other than a three-entry list reads as nullopt.
            if (list.size() != 3) {
                done(std::nullopt);
                return;
            }
            done(DocumentFacts{list.at(2).toString(), list.at(0).toString(), list.at(1).toBool()});
        });
}

void QtPageEngine::runScript(const QString& script,
                             std::function<void(std::optional<QVariant>)> done) {
    // Every answer, even an invalid QVariant, is passed on as a value, never as nullopt.
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [done](const QVariant& v) { done(v); });
}

void QtPageEngine::readDocument(std::function<void(std::optional<PageSnapshot>)> done) {
    m_page->runJavaScript(kSnapshotScript, QWebEngineScript::ApplicationWorld,
                          [done](const QVariant& v) {
                              const QVariantList list = v.toList();
                              if (list.size() != 4) {
                                  done(std::nullopt);
                                  return;
                              }
                              PageSnapshot s;
                              s.contentType = list.at(0).toString();
                              s.html = list.at(1).toString();
                              // The script gives null when there is no body, leaving bodyInnerText
                              // empty, which differs from a body whose text is an empty string.
                              if (!list.at(2).isNull())
                                  s.bodyInnerText = list.at(2).toString();
                              s.url = list.at(3).toString();
                              done(std::move(s));
                          });
}

void QtPageEngine::readPlainText(std::function<void(std::optional<QString>)> done) {
    // Read through the page's own text conversion rather than a script; the callback always gets a
    // string.
    m_page->toPlainText([done](const QString& text) { done(text); });
}

} // namespace platform
