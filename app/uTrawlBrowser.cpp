// The window's browsers: their creation, the commands on the visible browser, and the
// event handlers all four share.
#include "app/uTrawlMain.h"

#include "browser/BrowserController.h"
#include "browser/BrowserEvents.h"
#include "browser/HtmlDocument.h"
#include "browser/OrvoBrowser.h"
#include "browser/UserAddress.h"
#include "lingo/uLingo.h"
#include "platform/Dialogs.h"
#include "platform/StatusBar.h"
#include "platform/Widgets.h"
#include "platform/web/WebBrowser.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <stdexcept>

namespace {

// Falls back to the built-in English text when the translated text is empty.
QString browserReadyText() {
    return lingo::sBrowserReady.isEmpty() ? QStringLiteral("Browser ready") : lingo::sBrowserReady;
}

// The two states of the images switch: the browser icon, crossed out while pictures are
// hidden.
QIcon imagesIcon(bool imagesShown) {
    // The style's standard icon is used as it is when pictures are shown; otherwise it is redrawn
    // at 32×32 with a red diagonal stroke.
    QIcon base = QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
    if (imagesShown)
        return base;
    QPixmap pm = base.pixmap(32, 32);
    // If the style gives no pixmap, the stroke is drawn on a transparent 32×32 canvas, so the
    // crossed-out state still differs from the plain icon.
    if (pm.isNull()) {
        pm = QPixmap(32, 32);
        pm.fill(Qt::transparent);
    }
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 3));
    // On a 32×32 pixmap this runs from (4,4) to (28,28): a 3-pixel line inset 4 pixels from each
    // corner.
    p.drawLine(4, 4, pm.width() - 4, pm.height() - 4);
    return QIcon(pm);
}

// The browsers' handlers and the favourite page show nothing of their own; a failure
// inside one stays there.
template <class F> void dropFailures(F f) {
    // Only exceptions derived from std::exception are caught and logged; any other thrown type
    // still leaves the handler.
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("A browser event was not handled: %s", e.what());
    }
}

} // namespace

QWidget* TfrmTrawl::viewOf(TOrvoBrowser* browser) {
    return browser;
}

void TfrmTrawl::CreateBrowsers() {
    // The controller builds its browsers inside opWeb, and its four browsers are copied into WB,
    // WBassist, wb2 and wb5. Every browser event reaches this window through the controller's
    // signals, so the four browsers share these handlers.
    m_browsers = new browser::BrowserController(opWeb, this);
    m_browsers->setObjectName(QStringLiteral("browsers"));
    WB = m_browsers->visible();
    WBassist = m_browsers->assistant();
    wb2 = m_browsers->service();
    wb5 = m_browsers->spare();

    using B = platform::TWebBrowser;
    using C = browser::BrowserController;
    // The cancel flag comes in as a pointer but the handler takes a bool&, so it goes through a
    // local copy. If the handler throws, the write-back is skipped and *cancel keeps the value it
    // came in with.
    connect(m_browsers, &C::beforeNavigate, this, [this](B* s, const QString& url, bool* cancel) {
        dropFailures([&] {
            bool c = *cancel;
            wb5BeforeNavigate2(s, url, c);
            *cancel = c;
        });
    });
    connect(m_browsers, &C::documentComplete, this, [this](B* s, const QString& url) {
        dropFailures([&] { wb5DocumentComplete(s, url); });
    });
    connect(m_browsers, &C::downloadComplete, this,
            [this](B* s) { dropFailures([&] { wb5DownloadComplete(s); }); });
    connect(m_browsers, &C::progressChanged, this, [this](B* s, int position, int maximum) {
        dropFailures([&] { wb5ProgressChange(s, position, maximum); });
    });

    // The images switch starts with the controller's current state, so its icon matches before it
    // is first pressed.
    acShowBrowserImages->setIcon(imagesIcon(m_browsers->imagesShown()));
    FormResize();
}

void TfrmTrawl::NavigateBlankPages() {
    m_browsers->navigateBlankPages();
}

// WB and WBassist are nulled so that code testing WB, such as acOpenAddressExecute, returns early
// after the browsers are gone.
void TfrmTrawl::DestroyBrowsers() {
    if (m_browsers)
        m_browsers->destroyBrowsers();
    WB = nullptr;
    WBassist = nullptr;
}

// ------------------------------------------------------------------------------------
// Commands on the visible browser

void TfrmTrawl::acGobackExecute() {
    // Back, Forward, Refresh and Stop are passed to the controller unchanged; the controller
    // decides which browser they act on.
    m_browsers->goBack();
}

void TfrmTrawl::acForwardExecute() {
    m_browsers->goForward();
}

void TfrmTrawl::acRefreshExecute() {
    m_browsers->refresh();
}

void TfrmTrawl::acStopExecute() {
    m_browsers->stop();
}

void TfrmTrawl::acHomeExecute() {
    LoadHomePage();
}

void TfrmTrawl::acOpenAddressExecute() {
    // Nothing opens while there is no browser or while a capture run is shown as running.
    if (!WB || isCaptureRunning())
        return;
    // The page on show is offered for editing when it is a web page, not the start page.
    const QString current = WB->LocationURL();
    const bool onWeb = current.startsWith(QLatin1String("http://")) ||
                       current.startsWith(QLatin1String("https://"));
    const std::optional<QString> typed = platform::dialogs().text(
        QStringLiteral("Address of the page to open:"), onWeb ? current : QString());
    // An empty optional means the dialog was cancelled.
    if (!typed)
        return;
    const browser::UserAddress address = browser::ParseUserAddress(*typed, QDir::homePath());
    // A parse error is shown as the parser wrote it. An empty URL with no error opens nothing.
    if (!address.error.isEmpty()) {
        platform::dialogs().message(address.error);
        return;
    }
    if (address.url.isEmpty())
        return;
    // The web page of the pager is brought forward before navigating, so the page loading is on
    // show.
    pg->setCurrentWidget(opWeb);
    WB->Navigate(address.url.toString(QUrl::FullyEncoded));
}

void TfrmTrawl::acShowBrowserImagesExecute() {
    // toggleImages returns the new state; the icon and the check mark both follow it.
    const bool shown = m_browsers->toggleImages();
    acShowBrowserImages->setIcon(imagesIcon(shown));
    acShowBrowserImages->setChecked(shown);
}

void TfrmTrawl::mnPopSilentPopup() {
    // The two marks are refreshed from the controller each time the drop-down opens, so they never
    // show a stale state.
    mnSilentMode->setChecked(m_browsers->silentModeChecked());
    mnJavaScript->setChecked(m_browsers->javaScriptChecked());
}

void TfrmTrawl::mnJavaScriptClick() {
    // The mark as the drop-down showed it; choosing does not move it by itself.
    const bool checked = m_browsers->javaScriptChecked();
    mnJavaScript->setChecked(checked);
    m_browsers->toggleJavaScript(checked);
}

void TfrmTrawl::mnSilentModeClick() {
    const bool checked = m_browsers->silentModeChecked();
    mnSilentMode->setChecked(checked);
    m_browsers->toggleSilentMode(checked);
}

void TfrmTrawl::btnFavoriteClick() {
    // An empty result throws and leaves the favourite menu item as it was. This handler does not
    // catch the failure itself.
    const auto kept = m_browsers->saveFavourite();
    if (!kept)
        throw std::runtime_error("Interface not supported");
    // The URL goes in the item's data, where mnPopFavoritePageClick reads it, and the title
    // becomes the visible text.
    mnPopFavoritePage->setData(kept->url);
    mnPopFavoritePage->setText(kept->title);
    platform::dialogs().message(QStringLiteral("OrvoBookMark Saved") + u'\n' + kept->title + u'\n' +
                                kept->url);
}

void TfrmTrawl::ReadFavoritePage() {
    // A stored favourite without a title changes nothing. Its URL is optional, so the item can
    // show a title while its data stays empty.
    dropFailures([this] {
        const auto stored = browser::BrowserController::storedFavourite();
        if (!stored.title)
            return;
        mnPopFavoritePage->setText(*stored.title);
        if (stored.url)
            mnPopFavoritePage->setData(*stored.url);
    });
}

void TfrmTrawl::mnPopFavoritePageClick() {
    // The data stays empty until a favourite has been saved or read, and then the click does
    // nothing.
    const QString url = mnPopFavoritePage->data().toString();
    if (!url.isEmpty())
        m_browsers->navigate(url);
}

// ------------------------------------------------------------------------------------
// Event handlers

void TfrmTrawl::wb5BeforeNavigate2(platform::TWebBrowser* ASender, const QString& URL,
                                   bool& Cancel) {
    if (browser::IsTemplateLink(URL)) {
        Cancel = true;
        // Loaded once the engine's call has returned: loading sends the browser on to the
        // template's home page and may show a message, neither of which belongs inside it.
        const QString path = browser::TemplateLinkPath(URL);
        QTimer::singleShot(0, this, [this, path] { loadtemplate(path); });
        return;
    }
    // For pages that are not outside pages, the navigation goes ahead and the title is left alone.
    if (!browser::IsOutsidePage(URL))
        return;
    // Before leaving an HTML page with a body, the extra-data browser may update the indicator
    // from that page's URL. The address box then mirrors the indicator, and the title and
    // ExtraNavCount advance together from their current values.
    if (m_browsers->isExtraDataBrowser(ASender)) {
        const platform::DocumentFacts leaving = ASender->CurrentDocumentFacts();
        if (browser::IsHtmlContentType(leaving.contentType) && leaving.hasBody) {
            if (const auto message = browser::GettingExtraDataMessage(leaving.url))
                mmIndic->setText(*message);
        }
        edURL->setText(mmIndic->text());
        const auto next = browser::AdvanceExtraNavigation(windowTitle(), AppName, ExtraNavCount,
                                                          isCaptureBadgeVisible());
        setWindowTitle(next.title);
        ExtraNavCount = next.extraNavCount;
    } else {
        // Every other browser shows the address being loaded in the title.
        setWindowTitle(browser::LoadingPageTitle(AppName, URL));
    }
}

void TfrmTrawl::wb5DocumentComplete(platform::TWebBrowser* ASender, const QString&) {
    // Status panel 0 returns to the ready text for every browser, before the extra-data filter
    // below.
    osb->setText(0, browserReadyText());
    if (!m_browsers->isExtraDataBrowser(ASender))
        return;
    browser::OrvoRef<IHTMLDocument2> doc(browser::DocumentOf(ASender));
    // Not an HTML document, or one without a body: nothing to show.
    if (doc) {
        const browser::DocumentFacts facts = browser::ReadDocumentFacts(*doc);
        if (facts.hasBody) {
            if (const auto message = browser::DoneCollectingMessage(facts.url))
                mmIndic->setText(*message);
            // The blank page loaded at start-up has no text; it leaves the idle
            // "EXTRA DATA..." in place instead of emptying the box.
            if (ASender == WBassist && facts.url != u"about:blank")
                mmControl->setPlainText(browser::AssistTextSlice(facts.bodyInnerText));
        }
    }
    // The address box mirrors the indicator even when the document could not be read.
    edURL->setText(mmIndic->text());
}

void TfrmTrawl::wb5DownloadComplete(platform::TWebBrowser*) {
    osb->setText(0, browserReadyText());
}

void TfrmTrawl::wb5ProgressChange(platform::TWebBrowser*, int Progress, int ProgressMax) {
    // Progress goes to status panel 0, the same panel the ready text uses.
    osb->setProgress(0, Progress, ProgressMax);
}
