/*
 * Turns the batch tool's command line into an Options value and checks what it names before a run.
 * parseArguments reads the arguments once, left to right: options take their value either after
 * "=" or from the next argument, and everything else is collected as positionals. Those
 * positionals then become the template path and start address, or only the start address in detect
 * mode. checkOutput and startAddress check the output file and resolve the start address, and
 * resumeArguments and shellQuoted build a command line that continues a run.
 */
#include "batch/Options.h"

#include "export/SaveCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace batch {

namespace {

// Accepts only whole numbers of at least 1: "3" gives 3, while "0", "-2" and "2.5" give nullopt
// because toInt fails or the value is below 1.
std::optional<int> parseCount(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    return n;
}

// Seconds, fractions allowed, as milliseconds; at most a day so nothing overflows.
std::optional<int> parseSeconds(const QString& text, bool zeroAllowed) {
    bool ok = false;
    const double s = text.toDouble(&ok);
    // zeroAllowed separates a delay, where 0 is allowed, from a timeout, where it is not;
    // negative, NaN and infinite input are rejected in both cases.
    if (!ok || !std::isfinite(s) || s < 0 || s > 86400 || (!zeroAllowed && s <= 0))
        return std::nullopt;
    // Rounds to the nearest millisecond: "1.5" gives 1500. "0.0004" passes the check above but
    // rounds to 0, which is why the timeout caller also rejects results below 1.
    return static_cast<int>(std::lround(s * 1000));
}

} // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: trawlex-batch TEMPLATE [START-URL] -o FILE [options]\n"
        "       trawlex-batch --detect START-URL -o FILE [options]\n"
        "  TEMPLATE            a compiled (.orp) or declarative (.orp.json) template\n"
        "  START-URL           where the run starts (default: the template's home page)\n"
        "  --detect            no template: find the listings and next control on START-URL\n"
        "  --save-template F   write the template the run used (declarative) to F\n"
        "  -o, --output FILE   .csv, .xls, .xlsx or .jsonl; \"-\" writes CSV to stdout\n"
        "  --separator C       comma (default), semicolon or tab, for CSV\n"
        "  --pages N           stop after N pages\n"
        "  --delay SECONDS     pause between pages (default 1; 0 allowed)\n"
        "  --extras            the extras switch on (e-mail and other detail pages)\n"
        "  --dedupe            delete duplicates before writing\n"
        "  --source-columns    add the \"Source\" and \"Captured\" columns\n"
        "  --resume            continue the interrupted run of this template and output\n"
        "  --progress MODE     bar (default on a terminal), json, none\n"
        "  --timeout SECONDS   longest wait for one page to load (default 60)\n"
        "  --ignore-robots     do not read robots.txt\n"
        "  -h, --help          this text\n"
        "Exit codes: 0 completed, 2 bad arguments or refused start, 3 failed part-way\n"
        "(rows so far written), 130 interrupted (rows so far written, resumable).\n");
}

// The terminal flag is irrelevant here because only the resume flag is read; arguments that fail
// to parse still get "--resume" prepended.
QStringList resumeArguments(const QStringList& args) {
    const ParsedArguments parsed = parseArguments(args, false);
    // Arguments that already ask to resume are returned unchanged, so the flag is never added
    // twice.
    if (parsed.options && parsed.options->resume)
        return args;
    // First: an option anywhere before a "--", and nobody's value.
    return QStringList{QStringLiteral("--resume")} + args;
}

// Text made only of these characters passes through bare; empty text is never plain, so it comes
// back as two single quotes.
QString shellQuoted(const QString& text) {
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"_-+=@%:,./").contains(c);
    });
    if (plain)
        return text;
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Returns either options or an error text, never both. The first error stops parsing, and help
// stops it at once, so later arguments are never checked.
ParsedArguments parseArguments(const QStringList& args, bool stderrIsTerminal) {
    Options o;
    // The bar is the default only when stderr is a terminal; a later --progress overrides it.
    o.progress = stderrIsTerminal ? ProgressMode::Bar : ProgressMode::None;
    QStringList positional;
    std::optional<QString> detectAddress; // given as --detect=ADDRESS
    bool outputSet = false;
    auto fail = [](const QString& text) { return ParsedArguments{std::nullopt, text}; };

    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString value;
        bool hasInlineValue = false;
        // Only long options are split, at the first "=": "--delay=0.5" gives "--delay" and "0.5".
        // "-o=x" is not split and is reported as an unknown option.
        if (arg.startsWith(QStringLiteral("--")) && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInlineValue = true;
        }
        // The option's value: inline after "=", or the next argument.
        auto takeValue = [&]() -> std::optional<QString> {
            if (hasInlineValue)
                return value;
            if (i + 1 >= args.size())
                return std::nullopt;
            // Advancing i keeps the value from being read again as a positional. A value that
            // starts with "-" is taken as is, so "-o -" writes to stdout.
            return args.at(++i);
        };
        auto missing = [&] { return fail(arg + QStringLiteral(" needs a value")); };

        if (arg == u"-h" || arg == u"--help") {
            o.help = true;
            return {o, {}};
        } else if (arg == u"-o" || arg == u"--output") {
            const auto v = takeValue();
            // An inline "--output=" yields an empty value, which counts as missing.
            if (!v || v->isEmpty())
                return missing();
            o.output = *v;
            outputSet = true;
        } else if (arg == u"--separator") {
            const auto v = takeValue();
            if (!v)
                return missing();
            // Matching is case-insensitive, so "Comma" is accepted; "\t" is a real tab character.
            const QString s = v->toLower();
            if (s == u"comma" || s == u",")
                o.separator = exporter::CsvSeparator::Comma;
            else if (s == u"semicolon" || s == u";")
                o.separator = exporter::CsvSeparator::Semicolon;
            else if (s == u"tab" || s == u"\t")
                o.separator = exporter::CsvSeparator::Tab;
            else
                return fail(
                    QStringLiteral("--separator: \"%1\" is not comma, semicolon or tab").arg(*v));
        } else if (arg == u"--pages") {
            const auto v = takeValue();
            if (!v)
                return missing();
            const auto n = parseCount(*v);
            if (!n)
                return fail(
                    QStringLiteral("--pages: \"%1\" is not a whole number of at least 1").arg(*v));
            o.pages = *n;
        } else if (arg == u"--delay") {
            const auto v = takeValue();
            if (!v)
                return missing();
            const auto ms = parseSeconds(*v, true);
            if (!ms)
                return fail(
                    QStringLiteral("--delay: \"%1\" is not a number of seconds from 0 to 86400")
                        .arg(*v));
            o.delayMs = *ms;
        } else if (arg == u"--timeout") {
            const auto v = takeValue();
            if (!v)
                return missing();
            const auto ms = parseSeconds(*v, false);
            if (!ms || *ms < 1)
                return fail(
                    QStringLiteral(
                        "--timeout: \"%1\" is not a number of seconds above 0, at most 86400")
                        .arg(*v));
            o.timeoutMs = *ms;
        } else if (arg == u"--progress") {
            const auto v = takeValue();
            if (!v)
                return missing();
            // Unlike the separator, these names are case-sensitive: "Bar" is rejected.
            if (*v == u"bar")
                o.progress = ProgressMode::Bar;
            else if (*v == u"json")
                o.progress = ProgressMode::Json;
            else if (*v == u"none")
                o.progress = ProgressMode::None;
            else
                return fail(QStringLiteral("--progress: \"%1\" is not bar, json or none").arg(*v));
        } else if (arg == u"--save-template") {
            const auto v = takeValue();
            if (!v || v->isEmpty())
                return missing();
            o.saveTemplate = *v;
        } else if (arg == u"--detect") {
            o.detect = true;
            // --detect only takes its address inline. With "--detect URL", the URL is kept as an
            // ordinary positional.
            if (hasInlineValue) {
                if (value.trimmed().isEmpty())
                    return missing();
                detectAddress = value;
            }
        } else if (!hasInlineValue && arg == u"--extras") {
            o.extras = true;
        } else if (!hasInlineValue && arg == u"--resume") {
            o.resume = true;
        } else if (!hasInlineValue && arg == u"--dedupe") {
            o.dedupe = true;
        } else if (!hasInlineValue && arg == u"--source-columns") {
            o.sourceColumns = true;
        } else if (!hasInlineValue && arg == u"--ignore-robots") {
            o.ignoreRobots = true;
        } else if (arg == u"--") {
            positional.append(args.mid(i + 1));
            break;
        } else if (arg.startsWith(u'-') && arg != u"-") {
            return fail(QStringLiteral("unknown option %1").arg(args.at(i)));
        } else {
            positional.append(arg);
        }
    }
    // The inline address goes first, so "--detect=A B" leaves two positionals and is rejected.
    if (o.detect) {
        if (detectAddress)
            positional.prepend(*detectAddress);
        // Detection needs a page to look at, and there is no template to name one.
        if (positional.isEmpty())
            return fail(QStringLiteral("--detect needs the start address"));
        if (positional.size() > 1)
            return fail(QStringLiteral("--detect takes no template: unexpected argument \"%1\"")
                            .arg(positional.at(1)));
    } else {
        if (positional.isEmpty())
            return fail(QStringLiteral("no template given"));
        if (positional.size() > 2)
            return fail(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(2)));
    }
    // Checked only after the positionals, so a missing template is reported before a missing
    // output.
    if (!outputSet)
        return fail(QStringLiteral("no output file given (-o FILE)"));
    if (o.detect) {
        o.startUrl = positional.at(0);
    } else {
        // Without detect there are one or two positionals: the template, then an optional start
        // address.
        o.templatePath = positional.at(0);
        if (positional.size() == 2)
            o.startUrl = positional.at(1);
    }
    return {o, {}};
}

// An empty result means the output is usable; any other result is the message to show.
QString checkOutput(const QString& output) {
    // Standard output needs no file checks.
    if (output == u"-")
        return {};
    const QFileInfo info(output);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a file").arg(output);
    // The file type is decided from the name alone, so "out.txt" is refused before the folder is
    // looked at.
    if (!exporter::FileTypeOfName(output))
        return QStringLiteral("%1: the file type is not one of .csv, .xls, .xlsx, .jsonl")
            .arg(output);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(output);
    // A relative output is resolved against the current folder.
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.path());
    // Creating a real file proves the folder is writable; QTemporaryFile deletes it again when
    // probe goes out of scope.
    QTemporaryFile probe(folder.filePath(QStringLiteral(".trawlex-batch-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("the folder %1 cannot be written to: %2")
            .arg(folder.path(), probe.errorString());
    return {};
}

// The tests run in order, and the first one that matches decides. Empty input gives an invalid
// QUrl.
QUrl startAddress(const QString& text, const QString& base) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(u'/'))
        return QUrl::fromLocalFile(QDir::cleanPath(t));
    // "~/x" becomes the home folder plus "/x".
    if (t.startsWith(QStringLiteral("~/")))
        return QUrl::fromLocalFile(QDir::cleanPath(QDir::homePath() + t.mid(1)));
    // A scheme, not a host and its port ("localhost:8080").
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
    // The lookahead rejects a colon followed by a digit: "localhost:8080" is not a scheme, while
    // "https:" and "file:" are.
    if (scheme.match(t).hasMatch())
        return QUrl(t, QUrl::TolerantMode);
    // An existing local path wins over a host guess, so a folder named "example.com" under base
    // opens as a file.
    const QString local = QDir(base).absoluteFilePath(t);
    if (t.startsWith(QStringLiteral("./")) || t.startsWith(QStringLiteral("../")) ||
        QFileInfo::exists(local))
        return QUrl::fromLocalFile(QDir::cleanPath(local));
    // A host: a name with a dot or "localhost", or an IPv4 address, then a port and a path.
    static const QRegularExpression host(QStringLiteral(
        "^(localhost|[0-9]{1,3}(\\.[0-9]{1,3}){3}|[A-Za-z0-9\\x{80}-\\x{10FFFF}]([A-Za-z0-9"
        "\\x{80}-\\x{10FFFF}-]*[A-Za-z0-9\\x{80}-\\x{10FFFF}])?(\\.[A-Za-z0-9\\x{80}-"
        "\\x{10FFFF}]([A-Za-z0-9\\x{80}-\\x{10FFFF}-]*[A-Za-z0-9\\x{80}-\\x{10FFFF}])?)+)"
        "(:[0-9]{1,5})?([/?#].*)?$"));
    // "page.html" is a file that is not there, not a host in a top-level domain "html".
    static const QRegularExpression page(QStringLiteral("\\.(x?html?|php|asp|aspx|jsp)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Group 1 is the host name. "index.html" matches the host pattern, but the page test sends it
    // on to the file fallback.
    if (const QRegularExpressionMatch m = host.match(t);
        m.hasMatch() && !page.match(m.captured(1)).hasMatch()) {
        const QString name = m.captured(1).toLower();
        const bool onThisMachine = name == u"localhost" || m.capturedLength(2) > 0;
        QUrl url((onThisMachine ? QStringLiteral("http://") : QStringLiteral("https://")) + t,
                 QUrl::TolerantMode);
        if (url.isValid())
            return url;
    }
    // Whatever is left becomes a local file path under base, even when the file does not exist.
    return QUrl::fromLocalFile(QDir::cleanPath(local));
}

} // namespace batch
