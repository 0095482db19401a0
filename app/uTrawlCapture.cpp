// The window's side of capture: the grid view, the capture commands forwarded to the
// capture controller, and what a run shows in the window's elements.
#include "app/uTrawlMain.h"

#include "browser/OrvoBrowser.h"
#include "capture/CaptureController.h"
#include "capture/GridView.h"
#include "capture/WebCapturePages.h"
#include "platform/AlertServer.h"
#include "platform/SideBar.h"
#include "platform/StatusBar.h"
#include "platform/Widgets.h"

#include <QDir>
#include <QLocale>
#include <QStyle>

// What a capture run shows, in the window's elements.
class TfrmTrawl::CaptureView final : public capture::CaptureDisplay {
public:
    // CaptureView holds a reference to the window, so it lives in m_captureView and must not
    // outlive the window.
    explicit CaptureView(TfrmTrawl& w) : m_w(w) {}

    QString indicatorText() override { return m_w.mmIndic->text(); }
    void setIndicatorText(const QString& text) override { m_w.setIndicator(text); }
    // The running state is shown as a badge on the capture item rather than in a separate control.
    void setRunningShown(bool shown) override { m_w.itiCapture->setBadgeVisible(shown); }
    void setWaitAnimation(bool running) override {
        if (running)
            m_w.ImgWait2->start();
        else
            m_w.ImgWait2->stop();
    }
    void setAddressText(const QString& text) override { m_w.edURL->setText(text); }
    // The controller supplies only the suffix; the application name is always put in front of it.
    void setTitleStatus(const QString& text) override { m_w.setWindowTitle(m_w.AppName + text); }
    void scrollCaption(const QString& text) override { m_w.scrollcaption(text); }
    void showSlowProcess() override {
        // Uses status panel 2, with a built-in English fallback when no translation is loaded.
        m_w.osb->setText(2, lingo::sSlowProcess.isEmpty()
                                ? QStringLiteral("Slow Process. Please wait...")
                                : lingo::sSlowProcess);
    }
    // The count passed in is ignored; updatecount works the figure out again itself.
    void showCount(int) override { m_w.updatecount(); }
    // Restores the idle texts. The "EXTRA DATA..." text is the one wb5DocumentComplete leaves in
    // place for about:blank.
    void resetDisplays() override {
        m_w.edURL->setText(QStringLiteral("No next page accessible..."));
        m_w.ImgWait2->stop();
        m_w.ImgLogo->setPixmap(m_w.ImgTrawlex2);
        m_w.mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
    }
    void setExtraNavCount(int value) override { m_w.ExtraNavCount = value; }
    void playSound() override { m_w.playNotificationSound(); }
    void showNotAccessible() override { m_w.showAlertServer(); }
    // The snapshot is always taken from the visible browser WB.
    void pageSnapshot(const QString& label) override { m_w.WebBrowserScreenShot(m_w.WB, label); }
    bool closing() override { return m_w.isClosing(); }

private:
    TfrmTrawl& m_w;
};

namespace {

// ExtrasButton keeps the command and its toolbar button checked together. The image index only
// picks between two standard icons.
class ExtrasButton final : public capture::ExtrasSwitch {
public:
    ExtrasButton(QAction& command, QToolButton& button, const QWidget& window)
        : m_command(command), m_button(button), m_window(window) {}
    void setPressed(bool pressed) override {
        m_command.setChecked(pressed);
        m_button.setChecked(pressed);
    }
    void setImageIndex(int index) override {
        // kExtrasOnImage selects the yes icon; any other index selects the information icon.
        m_command.setIcon(m_window.style()->standardIcon(index == capture::kExtrasOnImage
                                                             ? QStyle::SP_DialogYesButton
                                                             : QStyle::SP_MessageBoxInformation));
    }

private:
    QAction& m_command;
    QToolButton& m_button;
    const QWidget& m_window;
};

} // namespace

// The deleter is defined here, where CaptureView is a complete type, so the unique_ptr that owns
// it can be destroyed.
void TfrmTrawl::CaptureViewDeleter::operator()(CaptureView* view) const {
    delete view;
}

void TfrmTrawl::CreateCapture() {
    // The pages object is created first because the controller keeps a reference to it. The lambda
    // reads the current template anew each time the controller calls it.
    m_capturePages = std::make_unique<capture::WebCapturePages>();
    m_capture = new capture::CaptureController(
        *m_capturePages, [this] { return m_templates.current(); }, this);
    m_capture->setObjectName(QStringLiteral("capture"));
    // The display is attached right after the controller is created, before any run can need it.
    m_captureView.reset(new CaptureView(*this));
    m_capture->setDisplay(m_captureView.get());
    connect(m_capture.data(), &capture::CaptureController::journalFailed, this,
            [this] { showJournalWarning(); });
    connect(m_capture.data(), &capture::CaptureController::resumeChanged, this, [this] {
        // resumeChanged can fire before the actions exist. Once they do, the command, the menu
        // item and the toolbar button are enabled together, and all are disabled if the controller
        // is gone.
        if (!acResumeCapture) // not built yet
            return;
        const bool can = m_capture && m_capture->canResume();
        acResumeCapture->setEnabled(can);
        itiResume->setEnabled(can);
        tbbResume->setEnabled(can);
    });
}

namespace {

QString messageOr(const QString& translated, const char* builtIn) {
    return translated.isEmpty() ? QString::fromUtf8(builtIn) : translated;
}
} // namespace

void TfrmTrawl::OpenJournal() {
    // With no journal folder set, no journal is opened and nothing is shown.
    if (m_options.journalFolder.isEmpty())
        return;
    const journal::OpenReport report =
        m_capture->openJournal(m_options.journalFolder, {m_options.journalMaxBytes});
    // On failure the panel shows the bold warning, and its tooltip carries the detailed status
    // message.
    if (!report.status.ok()) {
        showJournalWarning();
        osb->label(kMessagePanel)->setToolTip(report.status.message);
    } else if (report.secondProcess) {
        osb->setText(kMessagePanel,
                     messageOr(lingo::sJournalSecondWindow,
                               "Another Trawlex window keeps the last session. This one keeps "
                               "its rows apart"));
    } else if (m_capture->restoredRows() > 0) {
        // English digit grouping, as the line count the user sees in the message.
        const QString count = QLocale(QLocale::English).toString(m_capture->restoredRows());
        osb->setText(
            kMessagePanel,
            messageOr(lingo::sRestoredLines, "Restored %1 lines from the last session").arg(count));
        // Shown as loading showed it: a name is text, whatever tags it holds.
        if (!m_capture->restoredTemplate().isEmpty())
            osb->setPlainText(1, m_capture->restoredTemplate());
    }
    // Reported whatever the branches above did: a journal that could not be read was moved aside,
    // and the user gets its path in native form.
    if (!report.movedAsideTo.isEmpty())
        platform::dialogs().message(messageOr(lingo::sJournalMovedAside,
                                              "The last session's journal could not be read. "
                                              "It was kept as %1 and the grid starts empty.")
                                        .arg(QDir::toNativeSeparators(report.movedAsideTo)));
}

void TfrmTrawl::showJournalWarning() {
    // The message panel renders this text as rich text, so the tags make it bold.
    osb->setText(kMessagePanel,
                 QStringLiteral("<B>") +
                     messageOr(lingo::sJournalNotKept,
                               "Warning: rows are not being kept (the journal cannot be written)") +
                     QStringLiteral("</B>"));
}

void TfrmTrawl::acResumeCaptureExecute() {
    m_capture->resume();
}

void TfrmTrawl::CreateGrid() {
    // The view shows the controller's own grid model rather than a copy of it.
    capture::attachGridView(*lv, m_capture->grid());
    // The run reads the switches when it needs them; the elements keep them current.
    m_capture->setAutoTurn(cbAutoTurn->isChecked());
    // The current values are pushed once and then kept up to date by the two connections below.
    m_capture->setPauseSeconds(spSpeed->value());
    connect(cbAutoTurn, &QCheckBox::toggled, m_capture.data(),
            &capture::CaptureController::setAutoTurn);
    connect(spSpeed, &QSpinBox::valueChanged, m_capture.data(),
            &capture::CaptureController::setPauseSeconds);
}

void TfrmTrawl::AttachCaptureBrowsers() {
    m_capturePages->setBrowser(capture::Browser::WB, WB);
    m_capturePages->setBrowser(capture::Browser::wb2, wb2);
    m_capturePages->setBrowser(capture::Browser::WBassist, WBassist);
}

capture::CaptureController& TfrmTrawl::captureController() {
    return *m_capture;
}

void TfrmTrawl::acCaptureExecute() {
    itiCaptureItemClick();
}

void TfrmTrawl::itiCaptureItemClick() {
    m_capture->capture();
}

void TfrmTrawl::acSetWantsEmailExecute() {
    // The button adapter lives only for this call; setWantsEmail gets it by reference.
    ExtrasButton button(*acSetWantsEmail, *tbbArobase, *this);
    m_capture->setWantsEmail(acSetWantsEmail->isChecked(), button);
}

void TfrmTrawl::acDeleteExecute() {
    // Each selected range adds its rows from top to bottom. Without a selection model the list
    // stays empty.
    std::vector<int> selected;
    if (const QItemSelectionModel* s = lv->selectionModel()) {
        for (const QItemSelectionRange& r : s->selection())
            for (int row = r.top(); row <= r.bottom(); ++row)
                selected.push_back(row);
    }
    m_capture->deleteRows(selected);
}

void TfrmTrawl::acClearGridExecute() {
    // The panel is emptied only when the grid really emptied and the journal is being kept.
    m_capture->clear();
    // An empty grid has nothing restored, and Empty Grid puts a journal that had failed
    // back in step: what the journal panel said no longer holds.
    if (m_capture->rowCount() == 0 && m_capture->journalKept())
        osb->setText(kMessagePanel, {});
}

void TfrmTrawl::adDeduplicateExecute() {
    m_capture->deleteDuplicates();
}

void TfrmTrawl::itiSaveGridItemClick() {
    pg->setCurrentIndex(1);
}

int TfrmTrawl::gridRowCount() const {
    // Returns 0 before the controller exists.
    return m_capture ? m_capture->rowCount() : 0;
}

bool TfrmTrawl::isCaptureRunning() const {
    // A run is judged by the badge being visible.
    return isCaptureBadgeVisible();
}

bool TfrmTrawl::PluginIsOK() {
    // These three forward to the controller and return its answer unchanged.
    return m_capture->templateLoaded();
}

void TfrmTrawl::WriteColumnHeaders() {
    m_capture->writeColumnHeaders();
}

bool TfrmTrawl::GetColWidths() {
    return m_capture->readColumnWidths();
}
