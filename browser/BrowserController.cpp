/*
 * Builds the window's four embedded browsers, names them, places them, sets their download options
 * and forwards what each reports as this object's signals through attach. It then runs the
 * navigation, history, image and drop-down commands on the visible browser. Every browser is held
 * through a QPointer, so a browser deleted by destroyBrowsers or by its page turns the commands on
 * it into no-ops. It also saves the favourite page to the per-user settings and reads it back.
 */
#include "browser/BrowserController.h"

#include "browser/HtmlDocument.h"
#include "browser/OrvoBrowser.h"
#include "platform/web/WebBrowser.h"

#include <QSettings>
#include <QWidget>

#include <exception>

namespace browser {

namespace {

// A command on the visible browser whose engine call fails leaves things as they were.
template <class F> void engineCall(const char* what, F&& call) {
    // Only exceptions derived from std::exception are caught and logged; any other exception
    // passes out to the caller.
    try {
        call();
    } catch (const std::exception& e) {
        qWarning("The browser failed to %s: %s", what, e.what());
    }
}

// The per-user place of the favourite page.
QSettings favouriteSettings() {
    // Saving and reading both go through this one function, so both always use the same
    // user-scoped, native-format store.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("OrvoPages"),
                     QStringLiteral("TRXMain"));
}

const QString kMyPage = QStringLiteral("My Page");
const QString kMyUrl = QStringLiteral("My URL");

// A stored value as text: a missing one reads as empty, one of another type is a failure.
std::optional<QString> storedText(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    // A key that was never written gives an empty string rather than nullopt, so callers can tell
    // an absent entry from one of the wrong type.
    if (!v.isValid())
        return QString();
    // The type must be exactly QString; a stored number or list is not converted and counts as a
    // failure.
    if (v.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return v.toString();
}

} // namespace

BrowserController::BrowserController(QWidget* page, QObject* parent) : QObject(parent) {
    m_wb = new TOrvoBrowser(page);
    m_wb->setObjectName(QStringLiteral("WB"));
    m_wb->setName(QStringLiteral("OrvoWebBrowser"));
    m_assist = new TOrvoBrowser(page);
    m_assist->setObjectName(QStringLiteral("WBassist"));
    m_assist->setName(QStringLiteral("OrvoWebAssist"));
    // The visible browser and the assistant start with different option sets; the visible one's
    // set is later changed by the toggles.
    m_wb->SetDownloadOptions(VisibleBrowserStartOptions());
    // The start page is a local file; its banner, scripts and links reach the web.
    m_wb->setLocalPagesReachWeb(true);
    m_assist->SetDownloadOptions(AssistBrowserStartOptions());

    // Both service browsers share this setup and differ only in name and vertical offset; x =
    // -5000 keeps them off screen.
    const auto service = [page](const char* name, int top) {
        auto* b = new platform::TEmbeddedWB(page);
        b->setObjectName(QString::fromLatin1(name));
        b->setName(QString::fromLatin1(name));
        b->setGeometry(-5000, top, 1024, 780);
        b->SetDownloadOptions(platform::DLCTL_NO_RUNACTIVEXCTLS | platform::DLCTL_NO_DLACTIVEXCTLS |
                              platform::DLCTL_SILENT);
        b->setSilent(false);
        b->engine()->setRendererName(
            QStringLiteral("Trawlex hidden service browser (%1)").arg(QString::fromLatin1(name)));
        return b;
    };
    m_wb2 = service("wb2", 152);
    m_wb5 = service("wb5", 308);
    m_wb->engine()->setRendererName(QStringLiteral("Trawlex web page"));
    m_assist->engine()->setRendererName(QStringLiteral("Trawlex hidden assistant browser"));

    // Every browser forwards navigation, document and download events, but wb5 does not forward
    // progress, so its loads never reach the progress signal.
    attach(m_wb, true);
    attach(m_assist, true);
    attach(m_wb2, true);
    attach(m_wb5, false);

    m_assist->resize(1024, 780);
    m_assist->move(-2500, -1500);
    // Every browser is shown, including the off-screen ones.
    for (QWidget* b : {static_cast<QWidget*>(m_wb), static_cast<QWidget*>(m_assist),
                       static_cast<QWidget*>(m_wb2), static_cast<QWidget*>(m_wb5)})
        b->show();
}

BrowserController::~BrowserController() = default;

void BrowserController::attach(platform::TWebBrowser* b, bool progress) {
    using B = platform::TWebBrowser;
    connect(b, &B::OnBeforeNavigate2, this, &BrowserController::beforeNavigate);
    connect(b, &B::OnDocumentComplete, this, &BrowserController::documentComplete);
    connect(b, &B::OnDownloadComplete, this, &BrowserController::downloadComplete);
    if (progress)
        connect(b, &B::OnProgressChange, this, &BrowserController::progressChanged);
}

bool BrowserController::isExtraDataBrowser(const platform::TWebBrowser* browser) const {
    // A null argument gives false, and so does a browser that is already deleted, because its
    // QPointer then reads as null.
    return browser && (browser == m_wb2.data() || browser == m_assist.data());
}

void BrowserController::navigateBlankPages() {
    if (m_wb2)
        m_wb2->Navigate(QStringLiteral("about:blank"));
    if (m_assist)
        m_assist->Navigate(QStringLiteral("about:blank"));
}

void BrowserController::destroyBrowsers() {
    // Deleting through the QPointer nulls it, so a second call deletes null and does nothing, and
    // later commands skip the missing browser.
    delete m_wb.data();
    delete m_assist.data();
}

void BrowserController::navigate(const QString& url) {
    if (m_wb)
        m_wb->Navigate(url);
}

void BrowserController::goBack() {
    if (m_wb)
        engineCall("go back", [this] { m_wb->GoBack(); });
}

void BrowserController::goForward() {
    if (m_wb)
        engineCall("go forward", [this] { m_wb->GoForward(); });
}

void BrowserController::refresh() {
    if (m_wb)
        engineCall("refresh", [this] { m_wb->Refresh2(); });
}

void BrowserController::stop() {
    if (m_wb)
        engineCall("stop", [this] { m_wb->Stop(); });
}

bool BrowserController::toggleImages() {
    // With no visible browser the switch is left as it is and its current state is returned.
    if (!m_wb)
        return m_imagesShown;
    // ToggleImages gives the new options and the new state together, so the flag and the engine's
    // options stay in step.
    const ImagesSwitchResult next = ToggleImages(m_wb->DownloadOptions(), m_imagesShown);
    m_imagesShown = next.imagesShown;
    m_wb->SetDownloadOptions(next.options);
    return m_imagesShown;
}

bool BrowserController::silentModeChecked() const {
    // Without a visible browser both marks read as unchecked.
    return m_wb && SilentModeChecked(m_wb->DownloadOptions());
}

bool BrowserController::javaScriptChecked() const {
    return m_wb && JavaScriptChecked(m_wb->DownloadOptions());
}

void BrowserController::toggleSilentMode(bool checked) {
    if (m_wb)
        m_wb->SetDownloadOptions(ToggleSilentMode(m_wb->DownloadOptions(), checked));
}

void BrowserController::toggleJavaScript(bool checked) {
    if (m_wb)
        m_wb->SetDownloadOptions(ToggleJavaScript(m_wb->DownloadOptions(), checked));
}

std::optional<BrowserController::Favourite> BrowserController::saveFavourite() {
    // Without an HTML document in the visible browser nothing is written and nullopt is returned.
    OrvoRef<IHTMLDocument2> doc(DocumentOf(m_wb));
    if (!doc)
        return std::nullopt;
    Favourite f{FromOrvoText(doc->GetTitle()), FromOrvoText(doc->GetURL())};
    QSettings settings = favouriteSettings();
    // When the store cannot be written, nothing is stored, but the page's title and address are
    // still returned.
    if (settings.isWritable()) {
        settings.setValue(kMyPage, f.title);
        settings.setValue(kMyUrl, f.url);
        // sync writes both entries to the store at once rather than waiting for the settings
        // object to be destroyed.
        settings.sync();
    }
    return f;
}

BrowserController::StoredFavourite BrowserController::storedFavourite() {
    StoredFavourite stored;
    const QSettings settings = favouriteSettings();
    // An unreadable store gives both fields as nullopt.
    if (settings.status() != QSettings::NoError)
        return stored;
    stored.title = storedText(settings, kMyPage);
    // The address is read only when the title was readable text, so a missing or bad title always
    // leaves the address empty too.
    if (stored.title)
        stored.url = storedText(settings, kMyUrl);
    return stored;
}

} // namespace browser
