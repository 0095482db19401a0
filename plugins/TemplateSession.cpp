/*
 * Turns the load of a template file into either a new current template or a one-line refusal, and
 * logs the failures of guarded calls. load drops the current template first only when it is the
 * compiled library of the same file. It then creates the new template, asks it for its column
 * count through CallTemplate, and replaces m_current only when that count is positive.
 */
#include "TemplateSession.h"

#include <QFileInfo>

namespace {

QString problemOf(const QString& fileName, const PluginError& error) {
    QString reason;
    switch (error.code) {
    case PluginErrorCode::InvalidTemplate:
        // detail alone, because message already begins with the file name.
        reason = error.detail;
        break;
    case PluginErrorCode::LoadFailed:
        reason = error.detail.isEmpty()
                     ? error.message
                     : error.message + QStringLiteral(" (") + error.detail + u')';
        break;
    case PluginErrorCode::NoEntryPoint:
        reason = QStringLiteral("not a template library: it has no CreatePlugin");
        break;
    case PluginErrorCode::CreateFailed:
        reason = QStringLiteral("the template failed to start");
        break;
    case PluginErrorCode::None:
        break;
    }
    return QFileInfo(fileName).fileName() + QStringLiteral(": ") + reason;
}

bool sameFile(const QString& a, const QString& b) {
    // A missing file has an empty canonical path, so two missing paths never count as the same
    // file.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

std::optional<TemplateSession::Refusal> TemplateSession::load(const QString& fileName,
                                                              const QString& programDir) {
    // Only a compiled template is let go early; a declarative one is reread from its file anyway.
    if (m_current && !m_current->Declarative() &&
        sameFile(ResolveTemplatePath(fileName, programDir), m_current->FileName()))
        m_current.reset();

    PluginLoad load = TPlugin::Create(fileName, programDir);
    if (!load)
        return Refusal{problemOf(fileName, load.error)};
    // A throw gives an empty answer, and failure() carries text only for a standard exception.
    const TemplateAnswer<std::int32_t> counted =
        CallTemplate([&] { return load.plugin->Instance()->GetColumnCount(); });
    if (!counted) {
        const std::optional<QString>& reason = counted.failure();
        return Refusal{QFileInfo(fileName).fileName() +
                       QStringLiteral(": the template failed to give its columns") +
                       (reason ? QStringLiteral(" (") + *reason + u')' : QString())};
    }
    const std::int32_t columns = *counted;
    if (columns <= 0)
        return Refusal{QFileInfo(fileName).fileName() +
                       QStringLiteral(": the template has no columns (%1)").arg(columns)};
    // The replaced template is released by this assignment, unless a caller still holds a copy.
    m_current = std::move(load.plugin);
    return std::nullopt;
}

void TemplateSession::logFailure(const char* what, const std::optional<QString>& reason) {
    qWarning("The template failed in %s: %s", what,
             reason ? qPrintable(*reason) : "not a standard exception");
}
