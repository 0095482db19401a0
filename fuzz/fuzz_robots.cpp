// robots.txt as a site serves it, read by the batch program: any bytes give rules, and the
// rules decide the same way however the file ends its lines, with or without a byte-order
// mark, whatever letter case it gives the agent, whatever groups for other agents it has,
// and however a path escapes its plain characters; a file of plain rules decides as an independent
// reading of the longest-match rule does. Input: paths to ask about, one a line, then a NUL byte,
// then the file.
#include "FuzzSupport.h"

#include "batch/Robots.h"

#include <QStringList>
#include <QUrl>

#include <cmath>
#include <vector>

namespace {

using batch::RobotsRules;

const QString kAgent = QStringLiteral("trawlex");

// Whether pattern ("*" any run, "$" at the end anchors) matches the start of path, by
// dynamic programming over prefixes: slow, plain, and sure.
bool referenceMatch(QString pattern, const QString& path) {
    const bool anchored = pattern.endsWith(u'$');
    if (anchored)
        pattern.chop(1);
    const qsizetype p = pattern.size(), s = path.size();
    // can[j]: the pattern's first i characters match the path's first j.
    std::vector<char> can(std::size_t(s) + 1, 0);
    can[0] = 1;
    for (qsizetype i = 0; i < p; ++i) {
        std::vector<char> next(std::size_t(s) + 1, 0);
        for (qsizetype j = 0; j <= s; ++j) {
            if (pattern[i] == u'*')
                next[std::size_t(j)] = can[std::size_t(j)] || (j > 0 && next[std::size_t(j - 1)]);
            else
                next[std::size_t(j)] =
                    j > 0 && can[std::size_t(j - 1)] && pattern[i] == path[j - 1];
        }
        can = std::move(next);
    }
    if (anchored)
        return can[std::size_t(s)];
    for (const char c : can)
        if (c)
            return true;
    return false;
}

struct Rule {
    QString pattern;
    bool allow;
};

// The longest matching rule decides, Allow on a tie; no rule: allowed.
bool referenceAllowed(const std::vector<Rule>& rules, const QString& path) {
    if (path == u"/robots.txt")
        return true;
    qsizetype best = -1;
    bool allow = true;
    for (const Rule& r : rules)
        if (referenceMatch(r.pattern, path) &&
            (r.pattern.size() > best || (r.pattern.size() == best && r.allow))) {
            best = r.pattern.size();
            allow = r.allow;
        }
    return allow;
}

bool unreserved(QChar c) {
    return c.unicode() < 0x80 &&
           (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_' || c == u'~');
}

// Plain characters of path as percent escapes (in either letter case): the same path.
QString escaped(const QString& path, std::uint8_t seed) {
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (unreserved(c) && ((seed >> (i % 8)) & 1)) {
            const QString hex = QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            out += u'%' + ((seed & 0x80) ? hex.toUpper() : hex);
        } else {
            out += c;
        }
    }
    return out;
}

QString flippedCase(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choices = in.byte();
    QStringList paths = QString::fromUtf8(in.until('\0')).split(u'\n');
    paths << QStringLiteral("/") << QString() << QStringLiteral("/robots.txt");
    const QByteArray file = in.rest();

    const RobotsRules rules = RobotsRules::parse(file, kAgent);
    FUZZ_CHECK(rules.allowed(QStringLiteral("/robots.txt")));
    FUZZ_CHECK(rules.allowed(QString()) == rules.allowed(QStringLiteral("/")));
    if (const auto delay = rules.crawlDelay())
        FUZZ_CHECK(std::isfinite(*delay) && *delay >= 0 && *delay <= 86400);

    // The same file told differently: the same decisions.
    std::vector<RobotsRules> same{
        RobotsRules::parse(file, flippedCase(kAgent)),
        RobotsRules::parse("User-agent: otherbot\nDisallow: /\n" + file, kAgent)};
    if (!file.startsWith("\xEF\xBB\xBF"))
        same.push_back(RobotsRules::parse("\xEF\xBB\xBF" + file, kAgent));
    if (file.size() < 128 * 1024) {
        for (const char* end : {"\r\n", "\r"})
            same.push_back(RobotsRules::parse(QByteArray(file).replace("\n", end), kAgent));
    }
    for (const QString& path : paths) {
        const bool allowed = rules.allowed(path);
        for (const RobotsRules& other : same)
            FUZZ_CHECK(other.allowed(path) == allowed);
        if (!path.contains(u'%'))
            FUZZ_CHECK(rules.allowed(escaped(path, choices)) == allowed);
        const QUrl url(QStringLiteral("https://site.example") + path);
        if (url.isValid())
            (void)rules.allowed(url);
    }

    // Plain rules (no escapes) in one group for everybody, against the reference.
    std::vector<Rule> plain;
    QByteArray text = "User-agent: *\n";
    for (const QByteArray& line : file.split('\n')) {
        if (plain.size() >= 8 || line.contains('%') || line.contains('#') || line.contains('\r'))
            break;
        const QString pattern = QString::fromUtf8(line.left(48)).trimmed();
        if (pattern.isEmpty() || pattern.contains(u'\uFFFD'))
            continue;
        const bool allow = plain.size() % 2 == std::size_t(choices & 1);
        plain.push_back({pattern, allow});
        text += (allow ? "Allow: " : "Disallow: ") + pattern.toUtf8() + '\n';
    }
    const RobotsRules parsed = RobotsRules::parse(text, kAgent);
    for (const QString& path : paths) {
        if (path.contains(u'%'))
            continue;
        const QString asked = path.isEmpty() ? QStringLiteral("/") : path;
        FUZZ_CHECK(parsed.allowed(path) == referenceAllowed(plain, asked));
    }

    // What the HTTP status makes of the answer.
    FUZZ_CHECK(batch::rulesForStatus(404, file, kAgent).allowed(QStringLiteral("/x")));
    FUZZ_CHECK(!batch::rulesForStatus(503, file, kAgent).allowed(QStringLiteral("/x")));
    FUZZ_CHECK(batch::rulesForStatus(503, file, kAgent).allowed(QStringLiteral("/robots.txt")));

    // Where robots.txt is read for an address.
    const QUrl page(QString::fromUtf8(file.left(200)));
    const QUrl robots = batch::robotsUrlOf(page);
    if (!robots.isEmpty()) {
        FUZZ_CHECK(robots.path() == u"/robots.txt" && robots.host() == page.host());
        FUZZ_CHECK(robots.scheme() == u"http" || robots.scheme() == u"https");
    }
    return 0;
}
