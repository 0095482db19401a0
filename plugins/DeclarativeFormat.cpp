/*
 * Reads a template file into a Description or an error message. ParseTemplate first checks the raw
 * bytes (size, UTF-16 or UTF-32, well-formed UTF-8, emptiness), giving a line and column where it
 * can, then parses the JSON. The anonymous-namespace readers then walk the object from description
 * down through column, query and next, throwing a Refusal that names the dotted path of the bad
 * key. ParseTemplate catches it, so one call returns either the description or the message of the
 * first failure.
 */
#include "DeclarativeFormat.h"

#include "browser/CssSelector.h"
#include "browser/HtmlDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>

namespace declarative {

namespace {

// Thrown inside the reader only; ParseTemplate turns it into the error value.
struct Refusal {
    // Holds the full text shown to the user, with the path already put in front by refuse.
    QString message;
};

[[noreturn]] void refuse(const QString& path, const QString& reason) {
    // Example: path "columns[2].width" and reason "empty" give "columns[2].width: empty"; an empty
    // path gives the reason alone.
    throw Refusal{path.isEmpty() ? reason : path + QStringLiteral(": ") + reason};
}

QString join(const QString& path, const QString& key) {
    // Example: join("columns[0]", "name") is "columns[0].name"; at the top level the path is empty
    // and the key stands alone.
    return path.isEmpty() ? key : path + u'.' + key;
}

// Returns the article with the type so messages read "must be a string, not a number"; an
// undefined value is "nothing".
const char* typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

// Refuses the first key not in the list, in QJsonObject's key order, so a misspelt key fails
// rather than being silently ignored.
void onlyKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> known) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || it.key() == QLatin1String(k);
        if (!ok)
            refuse(join(path, it.key()), QStringLiteral("unknown key"));
    }
}

// A missing key is refused only if required, otherwise it gives an empty string; a present but
// blank value is refused only when required. The length check comes before the character scan, and
// the characters refused are the ones RecordField replaces with a blank.
QString text(const QJsonObject& o, const QString& path, const char* key, bool required,
             qsizetype maxLength = kMaxTextLength) {
    const QJsonValue v = o.value(QLatin1String(key));
    const QString where = join(path, QLatin1String(key));
    if (v.isUndefined()) {
        if (required)
            refuse(where, QStringLiteral("missing"));
        return {};
    }
    if (!v.isString())
        refuse(where, QStringLiteral("must be a string, not %1").arg(QLatin1String(typeName(v))));
    QString s = v.toString();
    if (s.size() > maxLength)
        refuse(where,
               QStringLiteral("%1 characters long, at most %2").arg(s.size()).arg(maxLength));
    if (required && s.trimmed().isEmpty())
        refuse(where, QStringLiteral("empty"));
    for (QChar c : s)
        if (c == u'\r' || c == u'\n' || c == u'\u00A4' || c == u'\0')
            refuse(where, QStringLiteral("line breaks, NUL and \u00A4 are not allowed"));
    return s;
}

int whole(const QJsonObject& o, const QString& path, const char* key, int low, int high,
          int fallback) {
    // A missing key gives the fallback, which is not range-checked: "last" uses 0 to mean "not
    // given" although its range starts at 1.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    const QString where = join(path, QLatin1String(key));
    const double d = v.toDouble(-1.0);
    // The range first: casting a huge number to an integer type is undefined.
    if (!v.isDouble() || !(d >= low && d <= high) || d != std::floor(d))
        refuse(where, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
    return static_cast<int>(d);
}

bool flag(const QJsonObject& o, const QString& path, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key counts as false.
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        refuse(join(path, QLatin1String(key)), QStringLiteral("must be true or false"));
    return v.toBool();
}

// A selector, checked now so that it cannot fail during a capture.
Query query(const QJsonObject& o, const QString& path, const char* key, bool required) {
    // A blank selector gives an empty Query. The prefix "xpath:" is case-sensitive and its
    // remainder is trimmed: "xpath: //a" gives an XPath query with text "//a". Anything else is
    // compiled as a CSS selector, so a bad selector is refused while loading.
    const QString where = join(path, QLatin1String(key));
    const QString s = text(o, path, key, required, kMaxSelectorLength);
    Query q;
    if (s.trimmed().isEmpty())
        return q;
    static const QString prefix = QStringLiteral("xpath:");
    if (s.startsWith(prefix)) {
        q.xpath = true;
        q.text = s.mid(prefix.size()).trimmed();
        const QString error = browser::XPathError(q.text);
        if (!error.isEmpty())
            refuse(where, QStringLiteral("XPath: ") + error);
    } else {
        q.text = s.trimmed();
        const browser::SelectorCompile c = browser::CompileSelectors(q.text);
        if (!c.selectors)
            refuse(where, c.error);
    }
    return q;
}

Column column(const QJsonValue& v, const QString& path) {
    if (!v.isObject())
        refuse(path, QStringLiteral("must be an object, not %1").arg(QLatin1String(typeName(v))));
    const QJsonObject o = v.toObject();
    onlyKeys(o, path,
             {"name", "select", "attribute", "pattern", "clean", "width", "key", "follow"});
    Column c;
    // The name is required and may not contain '|'.
    c.name = text(o, path, "name", true).trimmed();
    if (c.name.contains(u'|'))
        refuse(join(path, QStringLiteral("name")), QStringLiteral("'|' is not allowed"));
    c.select = query(o, path, "select", false);
    c.attribute = text(o, path, "attribute", false).trimmed().toLower();
    // contains distinguishes an absent attribute, which is allowed, from one given as "" or
    // blanks, which is refused; the value is lower-cased.
    if (o.contains(QLatin1String("attribute")) && c.attribute.isEmpty())
        refuse(join(path, QStringLiteral("attribute")), QStringLiteral("empty"));
    const QString pattern = text(o, path, "pattern", false, kMaxPatternLength);
    // The pattern is compiled only when the key is present, and a compile failure becomes the
    // refusal with the compiler's message.
    if (o.contains(QLatin1String("pattern"))) {
        QString error;
        c.pattern = Regex::Compile(pattern, &error);
        if (!c.pattern)
            refuse(join(path, QStringLiteral("pattern")), error);
    }
    const QString clean = text(o, path, "clean", false);
    // Absent, empty and "text" all keep the default clean; any other word is refused.
    if (clean == QLatin1String("phone"))
        c.clean = Clean::Phone;
    else if (clean == QLatin1String("email"))
        c.clean = Clean::Email;
    else if (!clean.isEmpty() && clean != QLatin1String("text"))
        refuse(join(path, QStringLiteral("clean")),
               QStringLiteral("'%1' is none of \"text\", \"phone\", \"email\"").arg(clean));
    c.width = whole(o, path, "width", 1, kMaxWidth, kDefaultWidth);
    c.key = flag(o, path, "key");
    c.follow = query(o, path, "follow", false);
    // As with attribute, "follow" may be absent but not given blank.
    if (o.contains(QLatin1String("follow")) && c.follow.empty())
        refuse(join(path, QStringLiteral("follow")), QStringLiteral("empty"));
    return c;
}

Next next(const QJsonValue& v) {
    const QString path = QStringLiteral("next");
    Next n;
    // "next" is optional; without it the default Next is returned.
    if (v.isUndefined())
        return n;
    if (!v.isObject())
        refuse(path, QStringLiteral("must be an object, not %1").arg(QLatin1String(typeName(v))));
    const QJsonObject o = v.toObject();
    int kinds = 0;
    for (const char* k : {"link", "url", "click", "scroll"})
        kinds += o.contains(QLatin1String(k)) ? 1 : 0;
    // Counts the kind keys: {} gives 0 and {"link": …, "url": …} gives 2, and both are refused.
    if (kinds != 1)
        refuse(path,
               QStringLiteral("needs exactly one of \"link\", \"url\", \"click\", \"scroll\""));
    if (o.contains(QLatin1String("link"))) {
        // Each kind allows only its own extra keys, so "max" next to "link" is refused as unknown.
        onlyKeys(o, path, {"link"});
        n.kind = NextKind::Link;
        n.selector = query(o, path, "link", true);
    } else if (o.contains(QLatin1String("url"))) {
        onlyKeys(o, path, {"url", "last"});
        n.kind = NextKind::Url;
        n.url = text(o, path, "url", true, kMaxAddressLength).trimmed();
        // Refuses an address with no "{page}" in it.
        if (!n.url.contains(QLatin1String("{page}")))
            refuse(join(path, QStringLiteral("url")), QStringLiteral("no {page}"));
        n.last = whole(o, path, "last", 1, kMaxPages, 0);
    } else if (o.contains(QLatin1String("click"))) {
        onlyKeys(o, path, {"click", "max"});
        n.kind = NextKind::Click;
        n.selector = query(o, path, "click", true);
        n.max = whole(o, path, "max", 1, kMaxPages, kDefaultMax);
    } else {
        onlyKeys(o, path, {"scroll", "max"});
        n.kind = NextKind::Scroll;
        // Compared with the JSON value true, so false, 1 and "yes" are all refused.
        if (o.value(QLatin1String("scroll")) != QJsonValue(true))
            refuse(join(path, QStringLiteral("scroll")), QStringLiteral("must be true"));
        n.max = whole(o, path, "max", 1, kMaxPages, kDefaultMax);
    }
    return n;
}

Description description(const QJsonObject& o) {
    // Unknown top-level keys are refused before any value is read.
    onlyKeys(
        o, {},
        {"trawlex", "name", "author", "version", "home", "region", "records", "columns", "next"});
    const QJsonValue format = o.value(QLatin1String("trawlex"));
    if (format.isUndefined())
        refuse(QStringLiteral("trawlex"), QStringLiteral("missing (the format version, 1)"));
    // JSON numbers are doubles, so 1 and 1.0 pass; "1" as a string is refused and the message
    // names its type.
    if (format != QJsonValue(1))
        refuse(QStringLiteral("trawlex"),
               QStringLiteral("format version %1 is not known; this program reads version 1")
                   .arg(format.isDouble() ? QString::number(format.toDouble())
                                          : QLatin1String(typeName(format))));
    Description d;
    d.name = text(o, {}, "name", true).trimmed();
    d.author = text(o, {}, "author", false);
    d.version = text(o, {}, "version", false);
    d.home = text(o, {}, "home", false, kMaxAddressLength).trimmed();
    d.region = text(o, {}, "region", false).trimmed();
    if (!d.region.isEmpty()) {
        // isLetter alone would accept letters such as "é", so both characters must also be below
        // 128; "us" passes and is stored as "US".
        const bool twoLetters = d.region.size() == 2 && d.region[0].isLetter() &&
                                d.region[1].isLetter() && d.region[0].unicode() < 128 &&
                                d.region[1].unicode() < 128;
        if (!twoLetters)
            refuse(
                QStringLiteral("region"),
                QStringLiteral("'%1' is no two-letter country code such as \"US\"").arg(d.region));
        d.region = d.region.toUpper();
    }
    d.records = query(o, {}, "records", true);
    const QJsonValue columns = o.value(QLatin1String("columns"));
    if (columns.isUndefined())
        refuse(QStringLiteral("columns"), QStringLiteral("missing"));
    if (!columns.isArray())
        refuse(QStringLiteral("columns"),
               QStringLiteral("must be an array, not %1").arg(QLatin1String(typeName(columns))));
    const QJsonArray list = columns.toArray();
    if (list.isEmpty())
        refuse(QStringLiteral("columns"), QStringLiteral("empty"));
    // The column count must be from 1 to kMaxColumns, and each column is refused under its own
    // path "columns[i]".
    if (list.size() > kMaxColumns)
        refuse(QStringLiteral("columns"),
               QStringLiteral("%1 columns, at most %2").arg(list.size()).arg(kMaxColumns));
    for (qsizetype i = 0; i < list.size(); ++i)
        d.columns.push_back(column(list.at(i), QStringLiteral("columns[%1]").arg(i)));
    d.next = next(o.value(QLatin1String("next")));
    return d;
}

// The first byte that is not part of well-formed UTF-8, or -1.
qsizetype invalidUtf8At(const QByteArray& b) {
    // NUL bytes count as invalid too. Lead bytes C0, C1 and F5 to FF have no length and fail at
    // once; a sequence cut off at the end fails on i + len > n.
    qsizetype i = 0;
    const qsizetype n = b.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            if (c == 0)
                return i;
            ++i;
            continue;
        }
        const int len = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (len == 0 || i + len > n)
            return i;
        // Keeps the payload bits of the lead byte: for len 3, 0xFF >> 4 is 0x0F.
        char32_t cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(b[i + k]);
            if ((cc & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        // Rejects overlong forms, surrogates and values above U+10FFFF: E0 80 80 decodes to 0,
        // below 0x800, and ED A0 80 decodes to U+D800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len;
    }
    return -1;
}

bool utf16or32(const QByteArray& b) {
    // A byte order mark decides at once; otherwise only the first two bytes are judged, e.g. "{"
    // then NUL, as UTF-16LE text starts.
    if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF"))
        return true;
    // Without a byte order mark: "{" or a blank next to NUL bytes.
    return b.size() >= 2 && ((b[0] == 0 && b[1] != 0) || (b[0] != 0 && b[1] == 0)) &&
           (b[0] == '{' || b[1] == '{' || b[0] == ' ' || b[1] == ' ' || b[0] == '\n' ||
            b[1] == '\n');
}

// Line and column (both from 1, the column in characters) of a byte offset.
QString position(const QByteArray& b, qsizetype offset) {
    // Offsets past the end are clamped. The column counts the decoded line prefix in UTF-16 units:
    // for "{\n  \"x\"" and offset 4, line is 2, lineStart 2, and the two blanks give column 3.
    offset = std::clamp<qsizetype>(offset, 0, b.size());
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i)
        if (b[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    const qsizetype column =
        QString::fromUtf8(b.constData() + lineStart, offset - lineStart).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace

bool LooksLikeJson(const QByteArray& head) {
    // Any text marked as UTF-8, UTF-16 or UTF-32 counts as JSON, so ParseTemplate can report its
    // encoding; otherwise the first non-blank byte decides, and a blank or empty head is not JSON.
    if (utf16or32(head) || head.startsWith(QByteArray("\0\0\xFE\xFF", 4)) ||
        head.startsWith("\xEF\xBB\xBF"))
        return true;
    for (char c : head) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{' || c == '[' || c == '"';
    }
    return false;
}

ParseResult ParseTemplate(const QByteArray& input) {
    ParseResult r;
    // The size is checked first, so an oversized file is never scanned.
    if (input.size() > kMaxFileBytes) {
        r.error = QStringLiteral("the file is %1 bytes long; a template holds at most %2")
                      .arg(input.size())
                      .arg(kMaxFileBytes);
        return r;
    }
    // Checked before the UTF-8 scan, which would otherwise report the first NUL byte instead of
    // the encoding.
    if (utf16or32(input)) {
        r.error = QStringLiteral("the file is UTF-16 or UTF-32 text; save it as UTF-8");
        return r;
    }
    QByteArray bytes = input;
    // The mark is removed so that the scan, the parse and every reported position start at the
    // first real character.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (const qsizetype bad = invalidUtf8At(bytes); bad >= 0) {
        r.error = QStringLiteral("%1: not UTF-8 text (byte 0x%2); a template is a UTF-8 JSON file")
                      .arg(position(bytes, bad))
                      .arg(static_cast<unsigned char>(bytes[bad]), 2, 16, QLatin1Char('0'));
        return r;
    }
    // An empty or all-blank file gets its own message rather than a parse error.
    if (bytes.trimmed().isEmpty()) {
        r.error = QStringLiteral("the file is empty");
        return r;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // The parser's offset is a byte offset into the same bytes, so position can turn it into a
        // line and column.
        r.error = QStringLiteral("%1: %2").arg(position(bytes, error.offset), error.errorString());
        return r;
    }
    if (!doc.isObject()) {
        r.error = QStringLiteral("the file holds a JSON %1, not an object")
                      .arg(doc.isArray() ? QStringLiteral("array") : QStringLiteral("value"));
        return r;
    }
    try {
        // Only Refusal is caught; on a refusal the description keeps its default value and the
        // error carries the message.
        r.description = description(doc.object());
    } catch (const Refusal& refusal) {
        r.error = refusal.message;
    }
    return r;
}

} // namespace declarative
