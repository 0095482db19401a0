// The command line of the batch program: what a run is asked to do, read and checked
// before anything is started.
#pragma once

#include "export/CsvWriter.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace batch {

enum class ProgressMode { Bar, Json, None };

struct Options {
    QString templatePath; // empty with detect
    QString startUrl;     // empty: the template's home page
    bool detect = false;  // the template is detected on the start page
    QString saveTemplate; // where the template the run used is written; empty: nowhere
    QString output;       // "-" writes CSV to stdout
    exporter::CsvSeparator separator = exporter::CsvSeparator::Comma;
    int pages = 0; // 0: no limit
    int delayMs = 1000;
    bool extras = false;
    bool resume = false;
    bool dedupe = false;
    bool sourceColumns = false;
    bool ignoreRobots = false;
    ProgressMode progress = ProgressMode::Bar;
    int timeoutMs = 60000;
    bool help = false;
};

struct ParsedArguments {
    std::optional<Options> options;
    QString error; // one line saying what is wrong, when options is empty
};

// args without the program name. The progress bar is the default only on a terminal.
ParsedArguments parseArguments(const QStringList& args, bool stderrIsTerminal);

QString usageText();

// The command line that goes on with an interrupted run of these arguments: the same
// arguments with --resume among the options (never after a "--", where it would be read
// as the start address).
QStringList resumeArguments(const QStringList& args);

// text as one word of a POSIX shell command line, quoted only when it needs to be: the
// command a user is told to run again must run as shown (addresses hold "&" and "?").
QString shellQuoted(const QString& text);

// Why the run could not write `output`: not a file type of ours, a folder, a folder that
// does not exist or cannot be written to. Empty when it can (or for "-"). Tried by
// creating and removing a file beside it, which is what the final write will need.
QString checkOutput(const QString& output);

// The page a start address names: an address with its scheme ("https:", "file:") as it
// is; a path, absolute or relative to `base`, that names a file, or starts with "/", "./"
// or "~/", as that file; a host with an optional port and path ("shop.example/list",
// "127.0.0.1:8080/x") as the window's Open Address takes it (http for a local host or an
// IP address, https otherwise); anything else as a file relative to `base`.
QUrl startAddress(const QString& text, const QString& base);

} // namespace batch
