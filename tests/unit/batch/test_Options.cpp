// The batch command line: every option, the defaults, and the errors that must end the
// program with one line before anything starts.
#include "batch/Options.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using batch::parseArguments;
using batch::ProgressMode;
using batch::startAddress;
using namespace Qt::StringLiterals;

// Splits on single spaces and drops empty pieces, so "" gives an empty list and no argument can
// contain a space.
QStringList split(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// With the terminal flag false, progress falls back to None; the last check shows the same
// arguments with the flag true giving a Bar.
TEST(BatchOptions, DefaultsWithTheLeastArguments) {
    const auto parsed = parseArguments(split("t.orp.json -o out.csv"), false);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    const batch::Options& o = *parsed.options;
    EXPECT_EQ(o.templatePath, QStringLiteral("t.orp.json"));
    EXPECT_TRUE(o.startUrl.isEmpty());
    EXPECT_EQ(o.output, QStringLiteral("out.csv"));
    EXPECT_EQ(o.separator, exporter::CsvSeparator::Comma);
    EXPECT_EQ(o.pages, 0);
    EXPECT_EQ(o.delayMs, 1000);
    EXPECT_EQ(o.timeoutMs, 60000);
    EXPECT_EQ(o.progress, ProgressMode::None); // not a terminal
    // All five switches are off unless given.
    EXPECT_FALSE(o.extras || o.resume || o.dedupe || o.sourceColumns || o.ignoreRobots);
    // Dereferences options directly; the arguments are the same minimal form that parsed just
    // above.
    EXPECT_EQ(parseArguments(split("t -o o.csv"), true).options->progress, ProgressMode::Bar);
}

// Mixes value-after-space and "=value" forms, puts an option before the positionals, and passes
// two positionals: template first, then start address.
TEST(BatchOptions, EveryOptionInBothSpellings) {
    const auto parsed = parseArguments(
        split("--pages 3 t.orp http://x/a --output=o.xlsx --separator tab --delay 0 "
              "--timeout=2.5 --extras --resume --dedupe --source-columns --ignore-robots "
              "--progress=json"),
        true);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    const batch::Options& o = *parsed.options;
    EXPECT_EQ(o.templatePath, QStringLiteral("t.orp"));
    EXPECT_EQ(o.startUrl, QStringLiteral("http://x/a"));
    EXPECT_EQ(o.output, QStringLiteral("o.xlsx"));
    EXPECT_EQ(o.separator, exporter::CsvSeparator::Tab);
    EXPECT_EQ(o.pages, 3);
    EXPECT_EQ(o.delayMs, 0);
    // --timeout is read in seconds: 2.5 × 1000 gives 2500 ms, while --delay 0 is accepted as zero.
    EXPECT_EQ(o.timeoutMs, 2500);
    EXPECT_TRUE(o.extras && o.resume && o.dedupe && o.sourceColumns && o.ignoreRobots);
    EXPECT_EQ(o.progress, ProgressMode::Json);
}

// "-" as output is kept as is; separator names match regardless of case, and the ';' character
// itself is accepted.
TEST(BatchOptions, StdoutAndSeparators) {
    const struct {
        const char* args;
        exporter::CsvSeparator separator;
    } cases[] = {
        {"t -o - --separator comma", exporter::CsvSeparator::Comma},
        {"t -o - --separator semicolon", exporter::CsvSeparator::Semicolon},
        {"t -o - --separator SEMICOLON", exporter::CsvSeparator::Semicolon},
        {"t -o - --separator=;", exporter::CsvSeparator::Semicolon},
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(split(c.args), false);
        ASSERT_TRUE(parsed.options) << c.args;
        EXPECT_EQ(parsed.options->output, QStringLiteral("-")) << c.args;
        EXPECT_EQ(parsed.options->separator, c.separator) << c.args;
    }
}

// Help wins over the missing template or output, but not over an argument that failed earlier: "t
// --bogus -h" reports --bogus.
TEST(BatchOptions, HelpUnlessAnEarlierArgumentIsWrong) {
    const struct {
        const char* args;
        bool help;
    } cases[] = {{"--help", true},
                 {"-h", true},
                 {"t -o o.csv -h", true},
                 {"t --bogus -h", false},
                 {"--pages x --help", false}};
    for (const auto& c : cases) {
        const auto parsed = parseArguments(split(c.args), false);
        // Help and an empty error always go together, so help is never reported with an error.
        EXPECT_EQ(parsed.options && parsed.options->help, c.help) << c.args;
        EXPECT_EQ(parsed.error.isEmpty(), c.help) << c.args;
    }
}

// Each expected text only has to appear inside the error; the last check makes every error a
// single line.
TEST(BatchOptions, BadArgumentsSayWhat) {
    const struct {
        const char* args;
        const char* error; // a part of the one line
    } cases[] = {
        {"", "no template"},
        {"-o out.csv", "no template"},
        {"t", "no output"},
        {"t -o", "-o needs a value"},
        {"t --output=", "--output needs a value"},
        {"t -o o.csv --frobnicate", "unknown option --frobnicate"},
        {"t -o o.csv -x", "unknown option -x"},
        {"t -o o.csv --extras=1", "unknown option --extras"},
        {"t u extra -o o.csv", "unexpected argument \"extra\""},
        {"t -o o.csv --separator pipe", "--separator: \"pipe\""},
        {"t -o o.csv --pages 0", "--pages: \"0\""},
        {"t -o o.csv --pages -2", "--pages: \"-2\""},
        {"t -o o.csv --pages many", "--pages: \"many\""},
        {"t -o o.csv --pages", "--pages needs a value"},
        {"t -o o.csv --delay -1", "--delay: \"-1\""},
        {"t -o o.csv --delay nan", "--delay: \"nan\""},
        {"t -o o.csv --delay inf", "--delay: \"inf\""},
        {"t -o o.csv --delay 1e9", "--delay: \"1e9\""},
        {"t -o o.csv --timeout 0", "--timeout: \"0\""},
        {"t -o o.csv --progress loud", "--progress: \"loud\""},
        {"--detect -o o.csv", "--detect needs the start address"},
        {"--detect http://x/ extra -o o.csv", "unexpected argument \"extra\""},
        {"--detect http://x/", "no output"},
        {"t -o o.csv --save-template", "--save-template needs a value"},
        {"t -o o.csv --detect=yes", "--detect takes no template"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseArguments(split(c.args), false);
        EXPECT_FALSE(parsed.options) << c.args;
        EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.error)))
            << c.args << " gave: " << parsed.error.toStdString();
        EXPECT_FALSE(parsed.error.contains(u'\n')) << c.args;
    }
}

// In detect mode the address fills startUrl and templatePath stays empty; --save-template gives
// where to write the detected template.
TEST(BatchOptions, DetectTakesTheStartAddressInPlaceOfATemplate) {
    const auto parsed = parseArguments(
        split("--detect https://list.example/?q=a -o o.csv --save-template found.orp.json"), false);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    const batch::Options& o = *parsed.options;
    EXPECT_TRUE(o.detect);
    EXPECT_TRUE(o.templatePath.isEmpty());
    EXPECT_EQ(o.startUrl, QStringLiteral("https://list.example/?q=a"));
    EXPECT_EQ(o.saveTemplate, QStringLiteral("found.orp.json"));

    // As the manual writes it, with its value after an equals sign.
    const auto inlineValue = parseArguments(split("--detect=list.example/a -o o.csv"), false);
    ASSERT_TRUE(inlineValue.options) << inlineValue.error.toStdString();
    EXPECT_TRUE(inlineValue.options->detect);
    EXPECT_EQ(inlineValue.options->startUrl, QStringLiteral("list.example/a"));
    // A positional after the detect address, in either spelling, counts as a template and is
    // refused.
    for (const char* wrong : {"--detect=list.example/a b.orp.json -o o.csv",
                              "--detect list.example/a b.orp.json -o o.csv"}) {
        const auto both = parseArguments(split(wrong), false);
        EXPECT_FALSE(both.options) << wrong;
        EXPECT_TRUE(both.error.contains(QStringLiteral("--detect takes no template")))
            << wrong << ": " << both.error.toStdString();
    }
    // An empty inline detect address is refused.
    EXPECT_FALSE(parseArguments(split("--detect= -o o.csv"), false).options);

    // --save-template is accepted without --detect as well.
    const auto plain =
        parseArguments(split("t.orp.json -o o.csv --save-template=copy.orp.json"), false);
    ASSERT_TRUE(plain.options) << plain.error.toStdString();
    EXPECT_FALSE(plain.options->detect);
    EXPECT_EQ(plain.options->templatePath, QStringLiteral("t.orp.json"));
    EXPECT_EQ(plain.options->saveTemplate, QStringLiteral("copy.orp.json"));
}

// The start address as a user types it in a shell: the same forms the window's Open
// Address takes, and files beside the command.
TEST(BatchStartAddress, AddressesHostsAndFiles) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The files are created empty; "shop.example" exists to show that a file beside the command
    // wins over a host of that name.
    for (const char* name : {"page.html", "shop.example"}) {
        QFile f(base.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString b = base.path();
    // Builds the expected file URL for a name resolved against the temporary folder.
    const auto file = [&](const QString& name) {
        return QUrl::fromLocalFile(QDir(b).absoluteFilePath(name)).toString();
    };
    // The scheme is lower-cased, about: stays, absolute paths become file URLs, host:port and
    // localhost get http, dotted hosts get https, outer spaces are trimmed, and the remaining
    // relative names map to files in the folder whether or not they exist.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"https://list.example/?q=a&b=2"_s, u"https://list.example/?q=a&b=2"_s},
        {u"HTTP://list.example/x"_s, u"http://list.example/x"_s},
        {u"about:blank"_s, u"about:blank"_s},
        {u"/srv/site/index.html"_s, u"file:///srv/site/index.html"_s},
        {u"127.0.0.1:8815/shops/?page=1"_s, u"http://127.0.0.1:8815/shops/?page=1"_s},
        {u"localhost:8080"_s, u"http://localhost:8080"_s},
        {u"localhost/list"_s, u"http://localhost/list"_s},
        {u"shop.example.com/list?p=1"_s, u"https://shop.example.com/list?p=1"_s},
        {u"  shop.example.com  "_s, u"https://shop.example.com"_s},
        // A file beside the command wins over a host of the same name.
        {u"shop.example"_s, file(u"shop.example"_s)},
        {u"page.html"_s, file(u"page.html"_s)},
        {u"missing.html"_s, file(u"missing.html"_s)},
        {u"./sub/list"_s, file(u"sub/list"_s)},
        {u"results"_s, file(u"results"_s)},
        {u"two words.example"_s, file(u"two words.example"_s)},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(startAddress(typed, b).toString(), expected) << typed.toStdString();
    // A blank entry yields an empty URL.
    EXPECT_TRUE(startAddress(u"   "_s, b).isEmpty());
}

// "--" ends option parsing, so a following word starting with '-' is taken as the template.
TEST(BatchOptions, DoubleDashEndsTheOptions) {
    const auto parsed = parseArguments(QStringList{"-o", "o.csv", "--", "-odd-name.orp"}, false);
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->templatePath, QStringLiteral("-odd-name.orp"));
}

// checkOutput returns an empty string when the output can be written and a message otherwise; "-"
// always passes, and the .JSONL case shows extensions match regardless of case.
TEST(BatchOutputCheck, RefusesWhatCannotBeWrittenBeforeTheRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub.csv")));
    EXPECT_EQ(batch::checkOutput(QStringLiteral("-")), QString());
    EXPECT_EQ(batch::checkOutput(folder + QStringLiteral("/fine.xlsx")), QString());
    EXPECT_EQ(batch::checkOutput(folder + QStringLiteral("/FINE.JSONL")), QString());
    EXPECT_TRUE(batch::checkOutput(folder + QStringLiteral("/sub.csv")).contains(u"is a folder"));
    EXPECT_TRUE(batch::checkOutput(folder + QStringLiteral("/x.txt")).contains(u"file type"));
    EXPECT_TRUE(
        batch::checkOutput(folder + QStringLiteral("/none/x.csv")).contains(u"does not exist"));
    // Not even root creates files in /proc.
    EXPECT_TRUE(batch::checkOutput(QStringLiteral("/proc/x.csv")).contains(u"cannot be written"));
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// The command printed to go on with an interrupted run is the same run, resuming.
TEST(BatchOptions, TheResumeCommandIsTheSameRunResuming) {
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"plain", {"t.orp", "-o", "out.csv", "--pages", "3"}},
        // After "--" every word is a template or an address: --resume must come before.
        {"words after --", {"-o", "out.csv", "--", "-odd-name.orp", "https://x.example/"}},
        {"detection after --", {"--detect", "-o", "out.csv", "--", "https://x.example/"}},
        {"an output file called --resume", {"t.orp", "-o", "--resume"}},
        {"resuming already", {"t.orp", "--resume", "-o", "out.csv"}},
    };
    // Each case is parsed, turned into resume arguments, and parsed again; the second parse must
    // equal the first with only resume switched on.
    for (const auto& c : cases) {
        const auto first = parseArguments(c.args, false);
        ASSERT_TRUE(first.options) << c.what << ": " << first.error.toStdString();
        // In the "--resume" output case, -o takes "--resume" as its value, so resuming still has
        // to be added as a separate option.
        const QStringList again = batch::resumeArguments(c.args);
        const auto second = parseArguments(again, false);
        ASSERT_TRUE(second.options) << c.what << ": " << second.error.toStdString();
        batch::Options want = *first.options;
        want.resume = true;
        const batch::Options& got = *second.options;
        EXPECT_TRUE(got.resume) << c.what;
        EXPECT_EQ(got.templatePath, want.templatePath) << c.what;
        EXPECT_EQ(got.startUrl, want.startUrl) << c.what;
        EXPECT_EQ(got.detect, want.detect) << c.what;
        EXPECT_EQ(got.output, want.output) << c.what;
        EXPECT_EQ(got.pages, want.pages) << c.what;
        // Arguments that already resume must come back unchanged, with no second --resume.
        if (first.options->resume) {
            EXPECT_EQ(again, c.args) << c.what;
        }
    }
}

// The resume command printed for the user must give the program back the very same
// arguments: each quoted word goes through a real shell and must come out unchanged.
TEST(BatchShellQuoting, EveryWordSurvivesTheShell) {
    // Covers the empty word, spaces, both quote kinds, variables, command substitution,
    // separators, globs, tilde, a newline, non-ASCII text, a backslash, a lone quote and '!'.
    const QStringList words{
        "plain", "--delay=0",   "/tmp/out.csv", "https://example.com/r?q=a&page=2",
        "",      "two words",   "it's",         "say \"hi\"",
        "$HOME", "`id`",        "a;b",          "*.csv",
        "~",     "line\nbreak", "Z\u00fcrich",  "back\\slash",
        "'",     "!x"};
    QStringList quoted;
    for (const QString& w : words)
        quoted.append(batch::shellQuoted(w));
    // Words that need nothing are left as they are.
    EXPECT_EQ(quoted[0], QStringLiteral("plain"));
    EXPECT_EQ(quoted[1], QStringLiteral("--delay=0"));
    EXPECT_EQ(quoted[2], QStringLiteral("/tmp/out.csv"));

    // The shell loops over the quoted words and prints each one followed by a NUL byte, so words
    // holding spaces or newlines come back whole; an empty word must arrive as an empty argument.
    QProcess sh;
    sh.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("for a in %1; do printf '%s\\0' \"$a\"; done").arg(quoted.join(u' '))});
    // Waits up to 10 seconds for the shell to finish.
    ASSERT_TRUE(sh.waitForFinished(10000));
    QList<QByteArray> back = sh.readAllStandardOutput().split('\0');
    ASSERT_FALSE(back.isEmpty());
    // Splitting on NUL leaves an empty piece after the final terminator.
    back.removeLast(); // after the last terminator
    // On a count mismatch the shell's error output is printed.
    ASSERT_EQ(back.size(), words.size()) << sh.readAllStandardError().toStdString();
    for (qsizetype i = 0; i < words.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(back[i]), words[i]) << quoted[i].toStdString();
}

} // namespace
