/*
 * Reads INI-style text, from a file or from bytes, into sections of key/value maps. decode picks
 * the text encoding, parse fills m_sections, and contains and value look names up. Section and key
 * names are lowercased both when stored and when looked up, so case never matters. A file that
 * cannot be opened leaves the object empty, and every lookup then returns its fallback.
 */
#include "platform/IniFile.h"

#include "platform/Utf16.h"

#include <QFile>
#include <QStringDecoder>

namespace platform {

namespace {

// Larger files are not configuration; reading them whole would only waste memory.
constexpr qint64 kMaxIniBytes = qint64{4} * 1024 * 1024;

// Removes one pair of matching outer quotes: 'x' becomes x. Mixed quotes such as "x' and a lone
// quote character are returned as given.
QString stripQuotes(const QString& v) {
    if (v.size() >= 2) {
        const QChar first = v.front();
        if ((first == u'"' || first == u'\'') && v.back() == first)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

} // namespace

// A UTF-8 byte-order mark is dropped, and UTF-16 marks select the matching byte order. Without a
// mark, the bytes are decoded as UTF-8 when valid. On any decoding error they are decoded as
// windows-1252, or as Latin-1 when that codec is unavailable.
QString IniFile::decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return PairedSurrogates(dec(bytes.mid(2)));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return PairedSurrogates(dec(bytes.mid(2)));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the file was written in the ANSI page.
    QStringDecoder ansi("windows-1252");
    if (ansi.isValid())
        return ansi(bytes);
    return QString::fromLatin1(bytes);
}

IniFile::IniFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // read(n) sets n bytes aside whatever the file holds: ask for what is there (a file
    // that tells no size, as under /proc, gets the limit).
    const qint64 size = f.size();
    parse(decode(f.read(size > 0 ? qMin(size, kMaxIniBytes) : kMaxIniBytes)));
}

IniFile IniFile::fromBytes(const QByteArray& bytes) {
    IniFile ini;
    ini.parse(decode(bytes));
    return ini;
}

// Lines end at CR or LF, so CRLF yields an empty line in between, which is skipped. Lines starting
// with ';' are comments. Key lines before the first section header are ignored, and a line whose
// '=' is missing or comes first is skipped.
void IniFile::parse(const QString& text) {
    QHash<QString, QString>* current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            qsizetype close = line.indexOf(u']');
            // Without a closing bracket the rest of the line is the name: "[Main" gives "main",
            // and "[]" gives an empty section name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toLower();
            current = &m_sections[name]; // a repeated section adds to the first
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // The first value of a key wins: "[A]", "k=1", "K=2" leaves k at "1".
        if (key.isEmpty() || current->contains(key))
            continue;
        current->insert(key, stripQuotes(line.mid(eq + 1).trimmed()));
    }
}

bool IniFile::contains(const QString& section, const QString& key) const {
    auto s = m_sections.constFind(section.toLower());
    return s != m_sections.cend() && s->contains(key.toLower());
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return fallback;
    auto v = s->constFind(key.toLower());
    return v == s->cend() ? fallback : *v;
}

// Opens and parses the whole file on each call.
QString IniFile::read(const QString& fileName, const QString& section, const QString& key,
                      const QString& fallback) {
    return IniFile(fileName).value(section, key, fallback);
}

} // namespace platform
