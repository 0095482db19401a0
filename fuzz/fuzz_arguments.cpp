// trawlex-batch's command line, as scripts build it from addresses and file names found
// elsewhere: any words are a run or one line saying why not; a run's options written out
// plainly read back as the same run; the command printed to go on with an interrupted run
// is that run, resuming; and the words as the shell is told them come back as they were.
// Input: one byte of choices, then the words, separated by NUL bytes.
#include "FuzzSupport.h"

#include "batch/Options.h"

#include <QStringList>

#include <optional>

namespace {

using batch::Options;
using batch::ProgressMode;

bool same(const Options& a, const Options& b) {
    return a.templatePath == b.templatePath && a.startUrl == b.startUrl && a.detect == b.detect &&
           a.saveTemplate == b.saveTemplate && a.output == b.output && a.separator == b.separator &&
           a.pages == b.pages && a.delayMs == b.delayMs && a.extras == b.extras &&
           a.resume == b.resume && a.dedupe == b.dedupe && a.sourceColumns == b.sourceColumns &&
           a.ignoreRobots == b.ignoreRobots && a.progress == b.progress &&
           a.timeoutMs == b.timeoutMs && a.help == b.help;
}

QString seconds(int ms) {
    return QString::number(ms / 1000.0, 'f', 3);
}

// The run's options, every one spelt out, the words after "--".
QStringList plainly(const Options& o) {
    QStringList w;
    if (o.detect)
        w << QStringLiteral("--detect");
    w << QStringLiteral("--output") << o.output;
    w << QStringLiteral("--separator")
      << (o.separator == exporter::CsvSeparator::Tab         ? QStringLiteral("tab")
          : o.separator == exporter::CsvSeparator::Semicolon ? QStringLiteral("semicolon")
                                                             : QStringLiteral("comma"));
    if (o.pages > 0)
        w << QStringLiteral("--pages=%1").arg(o.pages);
    w << QStringLiteral("--delay") << seconds(o.delayMs);
    w << QStringLiteral("--timeout=") + seconds(o.timeoutMs);
    w << QStringLiteral("--progress")
      << (o.progress == ProgressMode::Bar    ? QStringLiteral("bar")
          : o.progress == ProgressMode::Json ? QStringLiteral("json")
                                             : QStringLiteral("none"));
    if (!o.saveTemplate.isEmpty())
        w << QStringLiteral("--save-template") << o.saveTemplate;
    const std::pair<bool, const char*> flags[] = {{o.extras, "--extras"},
                                                  {o.resume, "--resume"},
                                                  {o.dedupe, "--dedupe"},
                                                  {o.sourceColumns, "--source-columns"},
                                                  {o.ignoreRobots, "--ignore-robots"}};
    for (const auto& [on, name] : flags)
        if (on)
            w << QString::fromLatin1(name);
    w << QStringLiteral("--");
    if (o.detect) {
        w << o.startUrl;
    } else {
        w << o.templatePath;
        if (!o.startUrl.isEmpty())
            w << o.startUrl;
    }
    return w;
}

// A POSIX shell's reading of a command line into words: blanks between words, '...' and
// "..." quoting, backslash escapes. Null when a quote is left open.
std::optional<QStringList> shellWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == u'\'') {
            const qsizetype close = line.indexOf(u'\'', i + 1);
            if (close < 0)
                return std::nullopt;
            word += line.mid(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == u'"') {
            for (++i; i < line.size() && line[i] != u'"'; ++i) {
                if (line[i] == u'\\' && i + 1 < line.size() &&
                    QStringView(u"$`\"\\\n").contains(line[i + 1]))
                    ++i;
                word += line[i];
            }
            if (i >= line.size())
                return std::nullopt;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else {
            // What a shell would expand or act on never stands unquoted in a word.
            FUZZ_CHECK(!QStringView(u"$`;&|<>()*?[]{}~!#\\").contains(c));
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const bool terminal = in.byte() & 1;
    QStringList args;
    while (!in.atEnd() && args.size() < 40)
        args << QString::fromUtf8(in.until('\0'));

    const batch::ParsedArguments parsed = batch::parseArguments(args, terminal);
    FUZZ_CHECK(parsed.options.has_value() == parsed.error.isEmpty());
    FUZZ_CHECK(!parsed.error.contains(u'\n') || args.join(QString()).contains(u'\n'));
    if (parsed.options && !parsed.options->help) {
        const Options& o = *parsed.options;
        FUZZ_CHECK(!o.output.isEmpty());
        FUZZ_CHECK(o.pages >= 0);
        FUZZ_CHECK(o.delayMs >= 0 && o.delayMs <= 86'400'000);
        FUZZ_CHECK(o.timeoutMs >= 1 && o.timeoutMs <= 86'400'000);
        if (o.detect)
            FUZZ_CHECK(o.templatePath.isEmpty());

        const batch::ParsedArguments again = batch::parseArguments(plainly(o), !terminal);
        FUZZ_CHECK(again.options && same(*again.options, o));

        const batch::ParsedArguments resumed =
            batch::parseArguments(batch::resumeArguments(args), terminal);
        Options want = o;
        want.resume = true;
        FUZZ_CHECK(resumed.options && same(*resumed.options, want));
    }

    // The command line printed for the user, read by a shell, gives the words back.
    QStringList quoted;
    for (const QString& a : args)
        quoted << batch::shellQuoted(a);
    const std::optional<QStringList> words = shellWords(quoted.join(u' '));
    FUZZ_CHECK(words && *words == args);
    return 0;
}
