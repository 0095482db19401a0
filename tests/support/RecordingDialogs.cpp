/*
 * Stands in for the platform dialogs in tests: every call appends an Entry, and answers come from
 * queues that the setNext methods fill and each call consumes front first. Questions, file dialogs
 * and text prompts each have a queue of their own, so their scripts do not mix.
 */
#include "tests/support/RecordingDialogs.h"

namespace platform {

void RecordingDialogs::message(const QString& text) {
    entries.append({Kind::Message, text, {}});
}

void RecordingDialogs::error(const QString& text) {
    entries.append({Kind::Error, text, {}});
}

bool RecordingDialogs::question(const QString& text) {
    entries.append({Kind::Question, text, {}});
    // An empty queue answers yes.
    return m_answers.isEmpty() ? true : m_answers.takeFirst();
}

FileDialogResult RecordingDialogs::nextFile(const FileDialogRequest& request) {
    // Without a scripted file the result is default-constructed.
    if (m_files.isEmpty())
        return {};
    const ScriptedFile next = m_files.takeFirst();
    FileDialogResult result = next.result;
    // A scripted check box of nullopt keeps the state the request set.
    result.checkBoxChecked = next.checkBox.value_or(request.checkBoxChecked);
    return result;
}

FileDialogResult RecordingDialogs::openFile(const FileDialogRequest& request) {
    // The entry is recorded before the answer, under the request's title.
    entries.append({Kind::OpenFile, request.title, request});
    return nextFile(request);
}

FileDialogResult RecordingDialogs::saveFile(const FileDialogRequest& request) {
    entries.append({Kind::SaveFile, request.title, request});
    return nextFile(request);
}

std::optional<QString> RecordingDialogs::text(const QString& label, const QString&) {
    entries.append({Kind::Text, label, {}});
    if (m_texts.isEmpty())
        return std::nullopt;
    return m_texts.takeFirst();
}

void RecordingDialogs::setNextFileName(const QString& fileName, int filterIndex,
                                       std::optional<bool> checkBox) {
    m_files.append({FileDialogResult{true, fileName, filterIndex, false}, checkBox});
}

// File-dialog entries carry the request title as their text; the order is that of the calls.
QStringList RecordingDialogs::texts(Kind kind) const {
    QStringList out;
    for (const Entry& e : entries)
        if (e.kind == kind)
            out << e.text;
    return out;
}

} // namespace platform
