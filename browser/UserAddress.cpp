#include "browser/UserAddress.h"

#include <QRegularExpression>

namespace browser {

namespace {

UserAddress refused(const QString& typed) {
    return {{},
            QStringLiteral("Not an address Trawlex can open: %1\nType a web address "
                           "(https://www.example.com/results) or the path of a local page.")
                .arg(typed)};
}

// localhost or an IP address (IPv6 hosts are the ones with a colon).
bool isLocalHost(const QString& host) {
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]+(\\.[0-9]+){3}$"));
    return host == QLatin1String("localhost") || ipv4.match(host).hasMatch() || host.contains(u':');
}

} // namespace

UserAddress ParseUserAddress(const QString& typed, const QString& homeDir) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    if (text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return refused(text);
    if (text.startsWith(u'/') || text.startsWith(QLatin1String("~/"))) {
        const QString path = text.startsWith(u'~') ? homeDir + text.mid(1) : text;
        return {QUrl::fromLocalFile(path), {}};
    }
    // A scheme is letters, digits, + - . before the first ":"; "localhost:8080/x" and
    // "127.0.0.1:8080" have none, whatever QUrl makes of them.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = scheme.match(text);
    const QString named = m.hasMatch() ? m.captured(1).toLower() : QString();
    const bool hasScheme =
        m.hasMatch() &&
        !text.mid(m.capturedLength()).contains(QRegularExpression(QStringLiteral("^[0-9]+(/|$)")));
    QUrl url;
    if (hasScheme) {
        if (named != QLatin1String("http") && named != QLatin1String("https") &&
            named != QLatin1String("file"))
            return refused(text);
        url = QUrl(text, QUrl::StrictMode);
    } else {
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
        if (url.isValid() && !isLocalHost(url.host()))
            url.setScheme(QStringLiteral("https"));
    }
    if (!url.isValid())
        return refused(text);
    if (url.scheme() == QLatin1String("file")) {
        if (url.toLocalFile().isEmpty())
            return refused(text);
    } else if (url.host().isEmpty() ||
               (!hasScheme && !isLocalHost(url.host()) && !url.host().contains(u'.'))) {
        // Typed without a scheme, a single word is more likely a search than a host.
        return refused(text);
    }
    return {url, {}};
}

} // namespace browser
