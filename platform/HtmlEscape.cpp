/*
 * Replaces each &, <, >, double quote and apostrophe with its character entity, and copies every
 * other UTF-16 unit unchanged.
 */
#include "platform/HtmlEscape.h"

namespace platform {

QString HtmlEscape(const QString& text) {
    QString out;
    // The output is never shorter than the input, so its size is a lower bound.
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace platform
