/*
 * Answers the program's dialog requests with Qt message boxes, an input dialog and QFileDialog,
 * all parented to m_parent and titled by applicationTitle() unless a file request brings its own
 * title. Opening and saving share runFileDialog, differing only in accept and file modes, and
 * filter indexes are 1-based on both sides. installDesktopServices hands the link and beep
 * handlers to QDesktopServices and QApplication.
 */
#include "platform/WidgetDialogs.h"

#include "platform/Sound.h"
#include "platform/UrlOpener.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>

namespace platform {

// Each caption and pattern pair from parseFilter becomes one Qt filter; semicolons turn into
// spaces, Qt's pattern separator, so "Pages" with "*.htm;*.html" gives "Pages (*.htm *.html)".
QStringList toQtNameFilters(const QString& filter) {
    QStringList out;
    for (const auto& [caption, pattern] : parseFilter(filter)) {
        QString p = pattern;
        p.replace(u';', u' ');
        out << QStringLiteral("%1 (%2)").arg(caption, p);
    }
    return out;
}

void WidgetDialogs::message(const QString& text) {
    QMessageBox::information(m_parent, applicationTitle(), text);
}

void WidgetDialogs::error(const QString& text) {
    QMessageBox::critical(m_parent, applicationTitle(), text);
}

// Any button other than Yes answers false.
bool WidgetDialogs::question(const QString& text) {
    return QMessageBox::question(m_parent, applicationTitle(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// nullopt only when the dialog is cancelled; an accepted empty field answers an empty string.
std::optional<QString> WidgetDialogs::text(const QString& label, const QString& initial) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, applicationTitle(), label, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

namespace {

FileDialogResult runFileDialog(QWidget* parent, const FileDialogRequest& r, bool save) {
    QFileDialog dialog(parent, r.title.isEmpty() ? applicationTitle() : r.title, r.directory);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = toQtNameFilters(r.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex is 1-based and clamped into the list: 0 or less picks the first filter, and
        // 5 with three filters picks the third.
        dialog.selectNameFilter(
            filters.value(std::clamp<int>(r.filterIndex - 1, 0, filters.size() - 1)));
    }
    if (!r.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(r.defaultSuffix);
    if (!r.fileName.isEmpty())
        dialog.selectFile(r.fileName);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
    QCheckBox* option = nullptr;
    if (!r.checkBoxText.isEmpty()) {
        // The desktop's own dialog cannot carry a widget of ours: Qt's dialog can, below
        // its file-type row, where keyboard and screen readers reach it like its others.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        option = new QCheckBox(r.checkBoxText, &dialog);
        option->setObjectName(QStringLiteral("fileDialogOption"));
        option->setAccessibleName(r.checkBoxText);
        option->setChecked(r.checkBoxChecked);
        // Appended as a new row spanning every column of the dialog's grid; any other layout gets
        // it added at its end.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(option, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dialog.layout())
            dialog.layout()->addWidget(option);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    FileDialogResult result;
    result.accepted = true;
    // With no checkbox shown, the requested state is answered unchanged.
    result.checkBoxChecked = option ? option->isChecked() : r.checkBoxChecked;
    result.fileName = dialog.selectedFiles().constFirst();
    // Back to 1-based: a filter not in the list gives indexOf -1, so 0, which then becomes 1.
    result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (result.filterIndex <= 0)
        result.filterIndex = 1;
    return result;
}

} // namespace

FileDialogResult WidgetDialogs::openFile(const FileDialogRequest& request) {
    return runFileDialog(m_parent, request, false);
}

FileDialogResult WidgetDialogs::saveFile(const FileDialogRequest& request) {
    return runFileDialog(m_parent, request, true);
}

void installDesktopServices() {
    setUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    setBeepFallback([] { QApplication::beep(); });
}

} // namespace platform
