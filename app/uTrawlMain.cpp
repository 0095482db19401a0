/*
 * Main application window: it builds a side bar, a tabbed web page and data page, a status bar and
 * an alert server, then starts the browsers, the language table, the journal, the logo and the
 * home page. The constructor's order matters. Actions come first, because addButton connects each
 * button to an existing action. Menus are built before the pages, because split buttons take them.
 * Commands are wired only once every widget exists. The pages have no layouts: FormResize places
 * their children whenever the window or a page is resized. Closing runs closeEvent, then
 * FormCloseQuery, then FormClose, guarded by m_closing; destruction runs FormDestroy once, guarded
 * by m_destroyed.
 */
#include "app/uTrawlMain.h"

#include "platform/CommandButtonAccessible.h"

#include "app/uSystools.h"
#include "browser/OrvoBrowser.h"
#include "capture/CaptureController.h"
#include "capture/WebCapturePages.h"
#include "export/ExportController.h"
#include "platform/AlertServer.h"
#include "platform/Failure.h"
#include "platform/SideBar.h"
#include "platform/StatusBar.h"
#include "platform/Ticks.h"
#include "platform/ToolDock.h"
#include "platform/Widgets.h"
#include "support/SupportController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The logo of the window design, shown until "index.png" replaces it.
QPixmap designLogo() {
    // The size matches ImgLogo's fixed 130 by 130 box, and the transparent fill lets the side
    // bar's background show past the rounded corners.
    QPixmap pm(130, 130);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 130);
    g.setColorAt(0, QColor(0x2a, 0x6f, 0xdb));
    g.setColorAt(1, QColor(0x16, 0x3d, 0x7a));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // Inset by 4 pixels on every side (4 + 122 + 4 = 130), with corners of radius 18.
    p.drawRoundedRect(QRectF(4, 4, 122, 122), 18, 18);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(24);
    p.setFont(f);
    // The title band spans y 30 to 70 and the subtitle band y 72 to 102, both centred across the
    // full 130-pixel width.
    p.drawText(QRect(0, 30, 130, 40), Qt::AlignCenter, QStringLiteral("Trawlex"));
    f.setBold(false);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(0, 72, 130, 30), Qt::AlignCenter, QStringLiteral("listings to table"));
    return pm;
}

// Icons come from the running application's style, so they follow the platform theme; a
// QApplication must already exist.
QIcon stdIcon(QStyle::StandardPixmap pm) {
    return QApplication::style()->standardIcon(pm);
}

} // namespace

TfrmTrawl::TfrmTrawl(const Options& options, QWidget* parent)
    : QMainWindow(parent), m_options(options) {
    setObjectName(QStringLiteral("frmTrawl"));
    // Called before any button below is created.
    platform::installCommandButtonAccessibility();
    // The capture and export controllers exist before any widget; the destructor later detaches
    // the capture controller from its display.
    CreateCapture();
    CreateExport();
    buildActions();
    buildElements();
    connectCommands();
    // Only a starting size: FormCreate maximizes the window once start-up succeeds.
    resize(1085, 679);
    FormCreate();
}

TfrmTrawl::~TfrmTrawl() {
    // FormDestroy returns at once when m_destroyed is already set, so it frees the template and
    // browsers at most once.
    FormDestroy();
    // The controller goes with the window's children, after the view it reports to.
    if (m_capture)
        m_capture->setDisplay(nullptr);
}

// ------------------------------------------------------------------------------------
// Elements

void TfrmTrawl::buildActions() {
    // The field is taken by reference, so each call fills the named member pointer; the window
    // parents and owns every action.
    const auto make = [this](QAction*& field, const char* name, const QString& text) {
        field = new QAction(text, this);
        field->setObjectName(QString::fromLatin1(name));
    };
    make(acGoback, "acGoback", QStringLiteral("Back"));
    make(acForward, "acForward", QStringLiteral("Forward"));
    make(acRefresh, "acRefresh", QStringLiteral("Refresh"));
    make(acStop, "acStop", QStringLiteral("Stop"));
    make(acHome, "acHome", QStringLiteral("Home"));
    make(acOpen, "acOpen", QStringLiteral("Open"));
    make(acOpenAddress, "acOpenAddress", QStringLiteral("Open Address"));
    // Qt::CTRL maps to the Command key on macOS.
    acOpenAddress->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // Its buttons only trigger it: a shortcut is live only on a widget holding the action.
    addAction(acOpenAddress);
    make(acShowBrowserImages, "acShowBrowserImages", QStringLiteral("Images"));
    make(acSetWantsEmail, "acSetWantsEmail", QStringLiteral("Extras"));
    make(acCapture, "acCapture", QStringLiteral("Capture"));
    make(acResumeCapture, "acResumeCapture", QStringLiteral("Resume Capture"));
    acResumeCapture->setEnabled(false); // until a restore brings an interrupted run
    make(acDetectListings, "acDetectListings", QStringLiteral("Detect Listings"));
    make(acSaveTemplate, "acSaveTemplate", QStringLiteral("Save Template"));
    acSaveTemplate->setEnabled(false); // until listings are detected
    // The name is used as it stands; connectCommands binds it to adDeduplicateExecute.
    make(adDeduplicate, "adDeduplicate", QStringLiteral("Duplicates"));
    make(acDelete, "acDelete", QStringLiteral("Delete"));
    make(acClearGrid, "acClearGrid", QStringLiteral("Clear"));
    make(acSaveExcel, "acSaveExcel", QStringLiteral("Excel"));
    make(acSave, "acSave", QStringLiteral("CSV"));
    make(acBugReport, "acBugReport", QStringLiteral("Report a problem"));
    make(acUpgrade, "acUpgrade", QStringLiteral("Upgrade?"));
    // Only these two actions are checkable: images start shown and extras start off. Their
    // triggered handlers run after the check state has flipped.
    acSetWantsEmail->setCheckable(true);
    acShowBrowserImages->setCheckable(true);
    acShowBrowserImages->setChecked(true);
}

void TfrmTrawl::buildMenus() {
    // Menus are parented to the window, and entry lets QMenu::addAction create and own each
    // action.
    const auto menu = [this](QMenu*& field, const char* name) {
        field = new QMenu(this);
        field->setObjectName(QString::fromLatin1(name));
    };
    const auto entry = [this](QMenu* m, QAction*& field, const char* name, const QString& text) {
        field = m->addAction(text);
        field->setObjectName(QString::fromLatin1(name));
    };
    menu(PopCSV, "PopCSV");
    entry(PopCSV, mnComma, "mnComma", QStringLiteral("Comma (\",\")"));
    entry(PopCSV, mnSemicolon, "mnSemicolon", QStringLiteral("Semi-colon (\";\")"));
    entry(PopCSV, mnTab, "mnTab", QStringLiteral("Tab (\"     \")"));
    // A QActionGroup is exclusive by default, so exactly one separator stays checked. Choosing
    // another separator toggles two actions, and the toggled connection in connectCommands runs
    // mnSeparatorClick once for each of them.
    auto* separators = new QActionGroup(this);
    for (QAction* a : {mnComma, mnSemicolon, mnTab}) {
        a->setCheckable(true);
        separators->addAction(a);
    }
    mnComma->setChecked(true);
    PopCSV->addSeparator();
    // Placed after the separator and outside the group, it is a plain command, not a choice.
    entry(PopCSV, mnJsonLines, "mnJsonLines", QStringLiteral("JSON Lines"));

    menu(mnPopHome, "mnPopHome");
    entry(mnPopHome, mnHomeTrawlex, "mnHomeTrawlex", QStringLiteral("Home - Trawlex"));
    entry(mnPopHome, mnPlugInHome, "mnPlugInHome", QStringLiteral("PlugIn - Home"));
    menu(mnFavoritePage, "mnFavoritePage");
    entry(mnFavoritePage, mnPopFavoritePage, "mnPopFavoritePage", QStringLiteral("Favorite Page"));
    menu(mnPopSilent, "mnPopSilent");
    entry(mnPopSilent, mnSilentMode, "mnSilentMode", QStringLiteral("Silent Mode ON/OFF"));
    entry(mnPopSilent, mnJavaScript, "mnJavaScript", QStringLiteral("JavaScript ON/OFF"));
    // Silent mode starts off and JavaScript starts on; mnPopSilentPopup runs before each showing
    // of this menu.
    mnSilentMode->setCheckable(true);
    mnJavaScript->setCheckable(true);
    mnJavaScript->setChecked(true);
}

// The button is only connected to the action's trigger and is not bound to it, so it never takes
// the action's text, icon, checked or enabled state. This is why callers disable buttons
// themselves and why the enabled state of Save Template is mirrored in connectCommands. Callers
// that pass no caption set an accessible name and tooltip afterwards.
QToolButton* TfrmTrawl::addButton(QToolBar* bar, const char* name, const QString& caption,
                                  const QIcon& icon, QAction* command, QMenu* menu) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    // Before anything that makes the button known to assistive technology: how it is
    // described there is settled when it is first asked for.
    if (menu) {
        b->setMenu(menu);
        // Split button: the main part clicks, the arrow part opens the menu.
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    if (!caption.isEmpty()) {
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAccessibleName(caption);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // With no command the button is left unconnected here; btnFavorite gets its own handler in
    // connectCommands.
    if (command)
        connect(b, &QToolButton::clicked, command, &QAction::trigger);
    bar->addWidget(b);
    return b;
}

void TfrmTrawl::buildSideBar() {
    vpl = new platform::SideBar(this);
    vpl->setObjectName(QStringLiteral("vpl"));
    // The same width as the first status-bar panel, so the progress panel lines up under the side
    // bar.
    vpl->setFixedWidth(175);
    // The id selector limits the background to the bar itself, not its child widgets.
    vpl->setStyleSheet(QStringLiteral("#vpl{background:#eef2f7;}"));

    hiBrowse = vpl->addHeader(QStringLiteral("hiBrowse"), QStringLiteral("Browsing"));
    itiCapture = vpl->addItem(QStringLiteral("itiCapture"), QStringLiteral("Capture"));
    itiCapture->setIcon(stdIcon(QStyle::SP_MediaPlay));
    // FormClose checks whether this badge is visible to decide whether a capture run must be
    // stopped.
    itiCapture->badge()->setFill(QColor(255, 0, 0));
    itiCapture->badge()->setCaption(QStringLiteral("Click to stop!") + QChar(0x00A0));
    itiResume = vpl->addItem(QStringLiteral("itiResume"), QStringLiteral("Resume Capture"));
    itiResume->setIcon(stdIcon(QStyle::SP_MediaSeekForward));
    itiResume->setAccessibleName(QStringLiteral("Resume Capture"));
    // Side-bar items only trigger their actions, so this one is disabled by hand, like
    // acResumeCapture.
    itiResume->setEnabled(false);
    itiDetect = vpl->addItem(QStringLiteral("itiDetect"), QStringLiteral("Detect Listings"));
    itiDetect->setIcon(stdIcon(QStyle::SP_FileDialogContentsView));
    itiDetect->setAccessibleName(QStringLiteral("Detect Listings"));

    cbAutoTurn = new QCheckBox(QStringLiteral("Automatic Page Turn"), vpl);
    cbAutoTurn->setObjectName(QStringLiteral("cbAutoTurn"));
    // Automatic page turning starts on.
    cbAutoTurn->setChecked(true);
    auto* autoRow = new QWidget(vpl);
    auto* autoLayout = new QHBoxLayout(autoRow);
    autoLayout->setContentsMargins(12, 2, 6, 2);
    autoLayout->addWidget(cbAutoTurn);
    vpl->addWidget(autoRow);

    auto* speedRow = new QWidget(vpl);
    auto* speedLayout = new QHBoxLayout(speedRow);
    speedLayout->setContentsMargins(12, 2, 6, 2);
    spSpeedLabel = new QLabel(QStringLiteral("Speed (seconds)"), speedRow);
    spSpeedLabel->setObjectName(QStringLiteral("spSpeedLabel"));
    spSpeed = new QSpinBox(speedRow);
    spSpeed->setObjectName(QStringLiteral("spSpeed"));
    // The delay is 0 to 60 whole seconds and starts at 3.
    spSpeed->setRange(0, 60);
    spSpeed->setSingleStep(1);
    spSpeed->setValue(3);
    // The buddy link makes the label's mnemonic move focus to the spin box.
    spSpeedLabel->setBuddy(spSpeed);
    spSpeed->setAccessibleName(QStringLiteral("Speed (seconds)"));
    // The label carries leading blanks; right-aligned and allowed to shrink, its words
    // stay next to the spin box.
    spSpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spSpeedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    speedLayout->addWidget(spSpeedLabel, 1);
    speedLayout->addWidget(spSpeed);
    vpl->addWidget(speedRow);

    auto* gridRow = new QWidget(vpl);
    auto* gridLayout = new QHBoxLayout(gridRow);
    gridLayout->setContentsMargins(0, 0, 6, 0);
    itiSaveGrid = new platform::SideBarItem(QStringLiteral("My Grid"), gridRow);
    itiSaveGrid->setObjectName(QStringLiteral("itiSaveGrid"));
    itiSaveGrid->setIcon(stdIcon(QStyle::SP_FileDialogDetailedView));
    // The badge beside My Grid shows a count and starts at 0.
    indicGrid = new platform::Badge(gridRow);
    indicGrid->setObjectName(QStringLiteral("indicGrid"));
    indicGrid->setCaption(QStringLiteral("0"));
    gridLayout->addWidget(itiSaveGrid, 1);
    gridLayout->addWidget(indicGrid);
    vpl->addWidget(gridRow);

    hiFeedback = vpl->addHeader(QStringLiteral("hiFeedback"), QStringLiteral("Exit"));
    itiClose = vpl->addItem(QStringLiteral("itiClose"), QStringLiteral("Close Application"));
    itiClose->setIcon(stdIcon(QStyle::SP_DialogCloseButton));

    ImgWait2 = new platform::WaitAnimation(vpl);
    ImgWait2->setObjectName(QStringLiteral("ImgWait2"));
    vpl->addWidget(ImgWait2, Qt::AlignHCenter);

    // The design logo is kept in m_designLogo; LoadLogo later replaces ImgLogo and ImgTrawlex2 but
    // leaves this copy as drawn.
    m_designLogo = designLogo();
    ImgLogo = new QLabel(vpl);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setFixedSize(130, 130);
    ImgLogo->setAlignment(Qt::AlignCenter);
    ImgLogo->setPixmap(m_designLogo);
    ImgLogo->setAccessibleName(QStringLiteral("Logo"));
    ImgTrawlex2 = m_designLogo;
    vpl->addWidget(ImgLogo, Qt::AlignHCenter);

    mmControl = new QPlainTextEdit(QStringLiteral("EXTRA DATA..."), vpl);
    mmControl->setObjectName(QStringLiteral("mmControl"));
    mmControl->setReadOnly(true);
    mmControl->setAccessibleName(QStringLiteral("Extra data"));
    mmControl->setMaximumHeight(110);
    vpl->addWidget(mmControl);

    // The support controller is parented to the window and given the side bar. Its update buttons
    // go into the bar here; its blink timer and caption signal are wired in connectCommands.
    m_support = new support::SupportController(vpl, this);
    m_support->setObjectName(QStringLiteral("support"));
    vpl->addWidget(m_support->programUpdateButton());
    vpl->addWidget(m_support->templateUpdateButton());
    // The stretch pushes every item above it to the top of the bar.
    vpl->addStretch();

    // Parented to the window and outside any layout, it stays hidden; NoWrap keeps each line
    // whole.
    mmMain = new QPlainTextEdit(QStringLiteral("mmMain"), this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    mmMain->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmMain->hide();
}

void TfrmTrawl::buildWebPage() {
    // The page has no layout: FormResize positions the dock, the browser view and the indicator.
    opWeb = new QWidget(pg);
    opWeb->setObjectName(QStringLiteral("opWeb"));
    dpWeb = new platform::ToolDock(QStringLiteral("Main"), QStringLiteral("navbar"), opWeb);
    dpWeb->setObjectName(QStringLiteral("dpWeb"));
    tbOpen = dpWeb->addToolBar(QStringLiteral("tbOpen"), QStringLiteral("Open"));
    tbCurrentPage =
        dpWeb->addToolBar(QStringLiteral("tbCurrentPage"), QStringLiteral("Current Page"));
    tbNavigate = dpWeb->addToolBar(QStringLiteral("tbNavigate"), QStringLiteral("Navigate"));
    tbData = dpWeb->addToolBar(QStringLiteral("tbData"), QStringLiteral("Data"));

    // The main part goes home through acHome; the arrow opens mnPopHome, whose first entry also
    // runs acHomeExecute.
    mnBtnHome =
        addButton(tbOpen, "mnBtnHome", {}, stdIcon(QStyle::SP_DirHomeIcon), acHome, mnPopHome);
    tbbOpen = addButton(tbOpen, "tbbOpen", {}, stdIcon(QStyle::SP_DialogOpenButton), acOpen);
    // The address line below the grid only reports; this is how any site is opened.
    tbbOpenAddress =
        addButton(tbOpen, "tbbOpenAddress", {}, stdIcon(QStyle::SP_DriveNetIcon), acOpenAddress);
    tbbOpenAddress->setAccessibleName(QStringLiteral("Open Address"));
    tbbOpenAddress->setToolTip(QStringLiteral("Open Address (Ctrl+L)"));
    // With no command, clicks reach btnFavoriteClick through connectCommands, and the arrow opens
    // mnFavoritePage.
    btnFavorite = addButton(tbOpen, "btnFavorite", {}, stdIcon(QStyle::SP_DialogApplyButton),
                            nullptr, mnFavoritePage);
    btnFavorite->setToolTip(QStringLiteral("Bookmark this page"));
    btnFavorite->setAccessibleName(QStringLiteral("Bookmark this page"));
    tbbStop = addButton(tbCurrentPage, "tbbStop", {}, stdIcon(QStyle::SP_BrowserStop), acStop);
    tbbRefresh =
        addButton(tbCurrentPage, "tbbRefresh", {}, stdIcon(QStyle::SP_BrowserReload), acRefresh);
    tbbBack = addButton(tbNavigate, "tbbBack", {}, stdIcon(QStyle::SP_ArrowBack), acGoback);
    tbbForward =
        addButton(tbNavigate, "tbbForward", {}, stdIcon(QStyle::SP_ArrowForward), acForward);
    // The images toggle also carries the silent mode and JavaScript menu.
    tbbNoImg = addButton(tbData, "tbbNoImg", {}, stdIcon(QStyle::SP_FileDialogContentsView),
                         acShowBrowserImages, mnPopSilent);
    tbbArobase = addButton(tbData, "tbbArobase", {}, stdIcon(QStyle::SP_MessageBoxInformation),
                           acSetWantsEmail);
    // The button's own check state starts unchecked, like acSetWantsEmail's; a click flips the
    // button and, through trigger, flips the action too.
    tbbArobase->setCheckable(true);
    tbbCapture = addButton(tbData, "tbbCapture", {}, stdIcon(QStyle::SP_MediaPlay), acCapture);
    tbbResume =
        addButton(tbData, "tbbResume", {}, stdIcon(QStyle::SP_MediaSeekForward), acResumeCapture);
    tbbResume->setAccessibleName(QStringLiteral("Resume Capture"));
    tbbResume->setToolTip(QStringLiteral("Resume Capture"));
    // Disabled by hand because the button does not follow acResumeCapture.
    tbbResume->setEnabled(false);
    tbbDetect = addButton(tbData, "tbbDetect", {}, stdIcon(QStyle::SP_FileDialogContentsView),
                          acDetectListings);
    tbbDetect->setAccessibleName(QStringLiteral("Detect Listings"));
    tbbDetect->setToolTip(QStringLiteral("Detect Listings"));
    tbbSaveTemplate = addButton(tbData, "tbbSaveTemplate", {}, stdIcon(QStyle::SP_DialogSaveButton),
                                acSaveTemplate);
    tbbSaveTemplate->setAccessibleName(QStringLiteral("Save Template"));
    tbbSaveTemplate->setToolTip(QStringLiteral("Save Template"));
    // Starts disabled; the changed handler in connectCommands keeps it matching acSaveTemplate
    // afterwards.
    tbbSaveTemplate->setEnabled(false);

    // Design hints that the language table replaces at start-up.
    setHint("tbbBack", QStringLiteral("Go back"));

    mmIndic = new platform::UpperCaseMemo(opWeb);
    mmIndic->setObjectName(QStringLiteral("mmIndic"));
    mmIndic->setAccessibleName(QStringLiteral("Progress indicator"));
    // FormResize reads this fixed height to keep the indicator on the page's bottom edge and the
    // browser view above it.
    mmIndic->setFixedHeight(77);
    mmIndic->setText(QStringLiteral("Progress Indicator"));
    // Without a layout, a resize of the page reaches FormResize only through this filter.
    opWeb->installEventFilter(this);
    // This is the first tab, index 0, which FormCreate selects at start-up.
    pg->addTab(opWeb, QStringLiteral("Web Navigation"));
}

void TfrmTrawl::buildDataPage() {
    opData = new QWidget(pg);
    opData->setObjectName(QStringLiteral("opData"));
    dpData = new platform::ToolDock(QStringLiteral("Main"), QStringLiteral("savebar"), opData);
    dpData->setObjectName(QStringLiteral("dpData"));
    tbDelete = dpData->addToolBar(QStringLiteral("tbDelete"), QStringLiteral("Delete"));
    tbSave = dpData->addToolBar(QStringLiteral("tbSave"), QStringLiteral("Save as..."));
    tbUpdate = dpData->addToolBar(QStringLiteral("tbUpdate"), QStringLiteral("Upgrade"));
    tbbDuplicates = addButton(tbDelete, "tbbDuplicates", {}, stdIcon(QStyle::SP_FileDialogListView),
                              adDeduplicate);
    tbbDelete = addButton(tbDelete, "tbbDelete", {}, stdIcon(QStyle::SP_TrashIcon), acDelete);
    tbbClear =
        addButton(tbDelete, "tbbClear", {}, stdIcon(QStyle::SP_DialogResetButton), acClearGrid);
    tbbSaveXLS = addButton(tbSave, "tbbSaveXLS", QStringLiteral("Excel"),
                           stdIcon(QStyle::SP_DialogSaveButton), acSaveExcel);
    // The main part saves CSV and the arrow opens the separator menu.
    tbbcsv = addButton(tbSave, "tbbcsv", QStringLiteral("CSV"),
                       stdIcon(QStyle::SP_DialogSaveButton), acSave, PopCSV);
    // The separator menu also opens on a right-button click.
    tbbcsv->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position is local to the button, so it is mapped to screen coordinates before
    // popping the menu up.
    connect(tbbcsv, &QWidget::customContextMenuRequested, PopCSV,
            [this](const QPoint& at) { PopCSV->popup(tbbcsv->mapToGlobal(at)); });
    AdvGlowButton1 = addButton(tbUpdate, "AdvGlowButton1", {},
                               stdIcon(QStyle::SP_MessageBoxWarning), acBugReport);
    AdvGlowButton1->setToolTip(QStringLiteral("Report a problem with this template"));
    AdvGlowButton1->setAccessibleName(QStringLiteral("Report a problem with this template"));
    btnUpgrade = addButton(tbUpdate, "btnUpgrade", QStringLiteral("Upgrade?"),
                           stdIcon(QStyle::SP_BrowserReload), acUpgrade);

    // Flat grid: no root decoration, uniform row heights for quick layout, and whole-row extended
    // selection.
    lv = new QTreeView(opData);
    lv->setObjectName(QStringLiteral("lv"));
    lv->setAccessibleName(QStringLiteral("Data grid"));
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setAlternatingRowColors(true);
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The last column is not stretched, so every column keeps its own width.
    lv->header()->setStretchLastSection(false);

    edURL = new QLineEdit(QStringLiteral("URL Navigator"), opData);
    edURL->setObjectName(QStringLiteral("edURL"));
    // Read-only and disabled, the line only shows the address and takes no input.
    edURL->setReadOnly(true);
    edURL->setEnabled(false);
    edURL->setAccessibleName(QStringLiteral("Address"));
    opData->installEventFilter(this);
    // The data grid is the second tab, index 1.
    pg->addTab(opData, QStringLiteral("Data Grid"));
}

void TfrmTrawl::buildElements() {
    // Menus first: both pages' split buttons take them.
    buildMenus();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("frmTrawlClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildSideBar();
    row->addWidget(vpl);
    pg = new QTabWidget(central);
    pg->setObjectName(QStringLiteral("pg"));
    // Tabs sit on the west edge beside the side bar; document mode drops the tab frame.
    pg->setTabPosition(QTabWidget::West);
    pg->setDocumentMode(true);
    buildWebPage();
    buildDataPage();
    row->addWidget(pg, 1);
    column->addLayout(row, 1);

    // Five panels, 175, 100, 200, 50 and 420 pixels wide, all centred except the last two. Only
    // the first shows progress.
    osb = new platform::StatusBar({{175, Qt::AlignHCenter, platform::StatusBar::Kind::Progress},
                                   {100, Qt::AlignHCenter, platform::StatusBar::Kind::Text},
                                   {200, Qt::AlignHCenter, platform::StatusBar::Kind::Text},
                                   {50, Qt::AlignLeft, platform::StatusBar::Kind::Text},
                                   // the capture journal: restored rows, rows not kept
                                   {420, Qt::AlignLeft, platform::StatusBar::Kind::Text}},
                                  central);
    osb->setObjectName(QStringLiteral("osb"));
    column->addWidget(osb);
    setCentralWidget(central);

    AlertServer = new platform::AlertServer(QStringLiteral("trawlex"), this);
    AlertServer->setAlertIcon(stdIcon(QStyle::SP_MessageBoxQuestion));
    // Two messages: one for a next page that cannot be reached and one for data already in the
    // grid.
    AlertServer->setMessages(
        {QStringLiteral(
             "<B>SERVER PROBLEM?</B><BR><BR>The next page is not accessible. There might "
             "be a problem with <BR>the server at the other end, or with your own "
             "connection to the web. <BR>Please check your <B>internet connection "
             "</B>and retry later...<BR>") +
             u'\n' + QStringLiteral("<BR>Trawlex -- information") + QString(5, u' ') + u'\n' +
             QString(34, u' '),
         QStringLiteral("<BR>Trawlex -- information (cnt'd)<BR><BR>") + QString(6, u' ') + u'\n' +
             QStringLiteral("This data is <B>already present</B> in the grid! <BR>Turn to the next "
                            "page <B>manually</B> if necessary...<BR>") +
             QString(25, u' ')});

    od.filter = QStringLiteral("OrvoPage Library|*.orp*");

    // Runs last, once lv and the rest of the pages exist.
    CreateGrid();
}

// Every command runs behind the application's error report.
using platform::reportingFailures;

void TfrmTrawl::connectCommands() {
    // Each action's triggered signal runs the given member function inside reportingFailures, so
    // an exception from a command is reported and does not reach the event loop.
    const auto on = [this](QAction* a, void (TfrmTrawl::*m)()) {
        connect(a, &QAction::triggered, this, reportingFailures([this, m] { (this->*m)(); }));
    };
    on(acGoback, &TfrmTrawl::acGobackExecute);
    on(acForward, &TfrmTrawl::acForwardExecute);
    on(acRefresh, &TfrmTrawl::acRefreshExecute);
    on(acStop, &TfrmTrawl::acStopExecute);
    on(acHome, &TfrmTrawl::acHomeExecute);
    on(mnHomeTrawlex, &TfrmTrawl::acHomeExecute);
    on(mnPlugInHome, &TfrmTrawl::mnPlugInHomeClick);
    on(acOpen, &TfrmTrawl::acOpenExecute);
    on(acOpenAddress, &TfrmTrawl::acOpenAddressExecute);
    on(acShowBrowserImages, &TfrmTrawl::acShowBrowserImagesExecute);
    on(mnPopFavoritePage, &TfrmTrawl::mnPopFavoritePageClick);
    on(mnSilentMode, &TfrmTrawl::mnSilentModeClick);
    on(mnJavaScript, &TfrmTrawl::mnJavaScriptClick);
    on(acSetWantsEmail, &TfrmTrawl::acSetWantsEmailExecute);
    on(acCapture, &TfrmTrawl::acCaptureExecute);
    on(acResumeCapture, &TfrmTrawl::acResumeCaptureExecute);
    on(acDetectListings, &TfrmTrawl::acDetectListingsExecute);
    on(acSaveTemplate, &TfrmTrawl::acSaveTemplateExecute);
    // Mirrors the action's enabled state onto the button, since addButton only forwards clicks.
    connect(acSaveTemplate, &QAction::changed, this,
            [this] { tbbSaveTemplate->setEnabled(acSaveTemplate->isEnabled()); });
    on(adDeduplicate, &TfrmTrawl::adDeduplicateExecute);
    on(acDelete, &TfrmTrawl::acDeleteExecute);
    on(acClearGrid, &TfrmTrawl::acClearGridExecute);
    on(acSaveExcel, &TfrmTrawl::acSaveExcelExecute);
    on(acSave, &TfrmTrawl::acSaveExecute);
    on(mnJsonLines, &TfrmTrawl::mnJsonLinesClick);
    for (QAction* a : {mnComma, mnSemicolon, mnTab})
        connect(a, &QAction::toggled, this, reportingFailures([this] { mnSeparatorClick(); }));
    on(acBugReport, &TfrmTrawl::acBugReportExecute);
    on(acUpgrade, &TfrmTrawl::btnUpgradeClick);
    connect(btnFavorite, &QToolButton::clicked, this,
            reportingFailures([this] { btnFavoriteClick(); }));
    // Runs just before each showing, so the menu's check marks can be refreshed.
    connect(mnPopSilent, &QMenu::aboutToShow, this,
            reportingFailures([this] { mnPopSilentPopup(); }));
    connect(itiCapture, &QPushButton::clicked, this,
            reportingFailures([this] { itiCaptureItemClick(); }));
    // These go through the actions, so the actions' wrapped handlers run; an action explicitly
    // disabled with setEnabled(false) ignores trigger, so the item does nothing while its action
    // is off.
    connect(itiResume, &QPushButton::clicked, acResumeCapture, &QAction::trigger);
    connect(itiDetect, &QPushButton::clicked, acDetectListings, &QAction::trigger);
    connect(itiSaveGrid, &QPushButton::clicked, this,
            reportingFailures([this] { itiSaveGridItemClick(); }));
    connect(itiClose, &QPushButton::clicked, this,
            reportingFailures([this] { itiCloseItemClick(); }));
    // Unlike the other handlers, the indicator's click is not wrapped in reportingFailures.
    connect(mmIndic, &platform::UpperCaseMemo::clicked, this, [this] { mmIndicClick(); });
    connect(m_support->programUpdateButton(), &QPushButton::clicked, this,
            reportingFailures([this] { btnupdateprogClick(); }));
    connect(m_support->templateUpdateButton(), &QPushButton::clicked, this,
            reportingFailures([this] { btnUpdatepluginClick(); }));
    connect(m_support->blinkTimer(), &QTimer::timeout, this,
            reportingFailures([this] { TimerTimer(); }));
    // The support controller's caption goes straight to the window title.
    connect(m_support, &support::SupportController::captionChanged, this, &QWidget::setWindowTitle);
    buildDetectCommands();
}

// ------------------------------------------------------------------------------------
// Start-up

QString TfrmTrawl::ReadAppName() const {
    // ProgDir is empty until FormCreate sets it, so these readers are only meaningful after that
    // step.
    return systools::ReadAppName(ProgDir);
}
QString TfrmTrawl::ReadDistrib() const {
    return systools::ReadDistrib(ProgDir);
}
QString TfrmTrawl::ReadLingo() const {
    return systools::ReadLingo(ProgDir);
}

void TfrmTrawl::FormCreate() {
    CreateBrowsers(); // steps 1 to 6
    AttachCaptureBrowsers();
    // The support controller gets both browsers, the logo label and a callback that tells it when
    // the window is closing.
    m_support->setBrowsers(WB, wb2);
    m_support->setLogo(ImgLogo);
    m_support->setClosingCheck([this] { return isClosing(); });
    InstallDownloadPrompt(); // files the user downloads in WB are saved where they choose
    // The progDir option, when given, overrides the executable's folder.
    ProgDir = systools::programFolder(
        m_options.progDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_options.progDir);
    m_support->setProgramFolder(ProgDir);
    NavigateBlankPages();
    AppName = ReadAppName();
    setWindowTitle(AppName + QStringLiteral("Welcome!"));
    try {
        // A missing or broken language file leaves the design's texts and only logs a warning.
        lingo::ApplyLingo(lingo::languageFilePath(ProgDir, ReadLingo()), *this);
    } catch (const std::exception& e) {
        // The design's texts stay; a language file is never worth a message at start-up.
        qWarning("The language file was not applied: %s", e.what());
    }
    updatecount();
    OpenJournal();
    LoadLogo();
    // If the home page fails, the error is shown and start-up stops here: the window is not
    // maximized, the command-line template is not loaded, the blink timer is not started and the
    // favorite page is not read.
    try {
        LoadHomePage();
    } catch (const std::exception& e) {
        platform::dialogs().error(platform::failureText(e));
        return;
    }
    pg->setCurrentIndex(0);
    setWindowState(windowState() | Qt::WindowMaximized);
    // The template named on the command line loads once the window is up and its event
    // loop runs: its home page and its update query need browsers the engine treats as on
    // screen, and a page requested from a hidden, never-shown view did not finish before
    // the update query gave up, so the update message came only now and then.
    const QString argument = m_options.arguments.value(0);
    // Only the first argument is used; value(0) yields an empty string when there are no
    // arguments, and then nothing is scheduled.
    m_commandLinePending = !argument.isEmpty();
    if (m_commandLinePending)
        QTimer::singleShot(0, this, [this, argument] {
            // The flag is cleared before the close checks, so it is false even when a close skips
            // the load.
            m_commandLinePending = false;
            if (m_closing || platform::isShuttingDown())
                return;
            loadtemplate(argument); // says itself what went wrong
        });
    m_support->blinkTimer()->start();
    ReadFavoritePage();
    // Moves the Upgrade toolbar to the top of the data page's dock.
    dpData->moveToTop(tbUpdate);
    update();
    mmControl->setPlainText(QStringLiteral("EXTRA DATA..."));
}

void TfrmTrawl::LoadLogo() {
    QPixmap logo;
    // The file name is appended directly, so ProgDir must end with a separator. A missing or
    // unreadable file keeps the design logo.
    if (!logo.load(ProgDir + QStringLiteral("index.png"), "PNG") || logo.isNull())
        return;
    // Fits the image inside 130 by 130 while keeping its proportions: for example, 260 by 130
    // becomes 130 by 65.
    ImgLogo->setPixmap(logo.scaled(130, 130, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // ImgTrawlex2 follows the scaled picture, while m_designLogo keeps the drawn one.
    ImgTrawlex2 = ImgLogo->pixmap();
}

// ------------------------------------------------------------------------------------
// Layout

bool TfrmTrawl::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == opWeb || watched == opData) && event->type() == QEvent::Resize)
        FormResize();
    // The filter only observes, so every event still goes on to the page.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmTrawl::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A window resize also resizes the pages, so FormResize can run twice for one change; each run
    // sets the same geometry.
    FormResize();
}

void TfrmTrawl::FormResize() {
    // Returns until both pages exist.
    if (!opWeb || !opData)
        return;
    // The docks span their page's top, the indicator and the address line its bottom.
    dpWeb->setGeometry(0, 0, opWeb->width(), dpWeb->sizeHint().height());
    mmIndic->setGeometry(0, opWeb->height() - mmIndic->height(), opWeb->width(), mmIndic->height());
    dpData->setGeometry(0, 0, opData->width(), dpData->sizeHint().height());
    const int urlHeight = edURL->sizeHint().height();
    edURL->setGeometry(0, opData->height() - urlHeight, opData->width(), urlHeight);

    // There are 5-pixel side margins, a 10-pixel gap under the dock and a 5-pixel gap above the
    // address line. For example, with a 600-pixel page, a 40-pixel dock and a 24-pixel address
    // line, the grid starts at y 50 and is 521 high, ending 5 pixels above the line at 576.
    if (lv)
        lv->setGeometry(5, dpData->height() + 10, opData->width() - 10,
                        opData->height() - urlHeight - dpData->height() - 15);
    // The browser view uses the same margins, with the 77-pixel indicator in place of the address
    // line.
    if (QWidget* view = viewOf(WB))
        view->setGeometry(5, dpWeb->height() + 10, opWeb->width() - 10,
                          opWeb->height() - dpWeb->height() - mmIndic->height() - 15);
    if (QWidget* assist = viewOf(WBassist))
        assist->move(-2500, -1500);
}

// ------------------------------------------------------------------------------------
// Shutdown

void TfrmTrawl::itiCloseItemClick() {
    // Goes through closeEvent like any other close request.
    close();
}

void TfrmTrawl::closeEvent(QCloseEvent* event) {
    // A second close request, made after FormClose has set m_closing, is accepted without running
    // shutdown again.
    if (m_closing) {
        event->accept();
        return;
    }
    bool canClose = true;
    // FormCloseQuery always answers true here, and the event is accepted either way.
    FormCloseQuery(canClose);
    event->accept();
    FormClose();
}

void TfrmTrawl::FormCloseQuery(bool& CanClose) {
    // The start page cannot always be rebuilt (its template removed, the temporary
    // folder gone); closing goes on all the same.
    try {
        // A failure to show the start page is only logged, so closing continues.
        acHomeExecute();
    } catch (const std::exception& e) {
        qWarning("The start page was not shown on closing: %s", e.what());
    }
    CanClose = true;
}

void TfrmTrawl::FormClose() {
    try {
        LoadHomePage();
    } catch (const std::exception& e) {
        qWarning("The start page was not rebuilt on closing: %s", e.what());
    }
    // Set before the capture stop, so the closing check given to the support controller and the
    // deferred command-line load both see it.
    m_closing = true;
    if (isCaptureBadgeVisible())
        acCaptureExecute(); // stops the run; a template failing to take the stop is noted
    AppName += QStringLiteral(" - Application Exit... Please wait!");
    // Lets pending events run, such as the capture stop, before the exit notice appears in the
    // title.
    platform::processMessages();
    setWindowTitle(AppName);
    // From here every wait returns at once, so a suspended capture run unwinds; the
    // window is destroyed after the event loop has ended.
    platform::beginShutdown();
    if (AlertServer)
        AlertServer->hide();
    hide();
    // With exitProcess set, the event loop is told to end with code 0; the window is destroyed
    // after that.
    if (m_options.exitProcess)
        QCoreApplication::exit(0);
}

void TfrmTrawl::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    // The template is released before the browsers are destroyed, and a failure to destroy the
    // browsers is only logged.
    ReleaseTemplate(); // template failures are answers there, never exceptions
    try {
        DestroyBrowsers();
    } catch (const std::exception& e) {
        qWarning("The browsers were not freed: %s", e.what());
    }
}
