// The window's four browsers as one object: the visible browser WB, the hidden assistant
// WBassist and the hidden service browsers wb2 and wb5. It makes them (names, places,
// download settings), runs the commands on the visible browser, keeps the images switch
// and the drop-down's settings, and passes on what the browsers report as its signals,
// which the window wires to its handlers.
#pragma once

#include "browser/DownloadOptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;
class TOrvoBrowser;
namespace platform {
class TWebBrowser;
class TEmbeddedWB;
} // namespace platform

namespace browser {

class BrowserController : public QObject {
    Q_OBJECT
public:
    // The browsers become children of page, the hidden ones off screen. Every browser is
    // shown: the engine treats a never-shown view as off screen and holds back its work.
    explicit BrowserController(QWidget* page, QObject* parent = nullptr);
    ~BrowserController() override;

    // The browsers, or null once destroyed.
    TOrvoBrowser* visible() const { return m_wb; }
    TOrvoBrowser* assistant() const { return m_assist; }
    platform::TEmbeddedWB* service() const { return m_wb2; }
    platform::TEmbeddedWB* spare() const { return m_wb5; }
    // True for the browsers that fetch extra data for a template (wb2 and WBassist).
    bool isExtraDataBrowser(const platform::TWebBrowser* browser) const;

    // The service browser and the assistant start on a blank page.
    void navigateBlankPages();
    // The visible browser and the assistant go at once; the service browsers go with
    // their page.
    void destroyBrowsers();

    // Commands on the visible browser. The engine's call failing changes nothing.
    void navigate(const QString& url);
    void goBack();
    void goForward();
    void refresh();
    void stop();

    // The images switch: true while pictures are shown. Toggling changes the next load.
    bool imagesShown() const { return m_imagesShown; }
    bool toggleImages();
    // The drop-down's marks for the visible browser's set, and choosing an entry, with
    // the mark as the drop-down showed it.
    bool silentModeChecked() const;
    bool javaScriptChecked() const;
    void toggleSilentMode(bool checked);
    void toggleJavaScript(bool checked);

    // The favourite page, kept in the user's settings. Saving keeps the visible browser's
    // page (its title and address) and gives what was kept; nothing when the browser shows
    // no HTML document. A settings store that cannot be written keeps nothing, silently.
    struct Favourite {
        QString title;
        QString url;
    };
    std::optional<Favourite> saveFavourite();
    // What the settings hold: no title when there is none readable (or it is not text),
    // and then no address either; a missing entry reads as empty.
    struct StoredFavourite {
        std::optional<QString> title;
        std::optional<QString> url;
    };
    static StoredFavourite storedFavourite();

signals:
    // What any of the four reports. A receiver of beforeNavigate sets *cancel to keep
    // the browser where it is; it is called before the browser goes on.
    void beforeNavigate(platform::TWebBrowser* sender, const QString& url, bool* cancel);
    void documentComplete(platform::TWebBrowser* sender, const QString& url);
    void downloadComplete(platform::TWebBrowser* sender);
    // Not for wb5, whose loads the status bar does not show.
    void progressChanged(platform::TWebBrowser* sender, int progress, int progressMax);

private:
    void attach(platform::TWebBrowser* browser, bool progress);

    QPointer<TOrvoBrowser> m_wb;
    QPointer<TOrvoBrowser> m_assist;
    QPointer<platform::TEmbeddedWB> m_wb2;
    QPointer<platform::TEmbeddedWB> m_wb5;
    bool m_imagesShown = true;
};

} // namespace browser
