/*
 * Tests the JSON Lines export, covering key naming through JsonLinesKeys, whole files written by
 * SaveToJsonLines and read back by a Python script, exact bytes written into a QBuffer, and
 * failure paths. The round-trip tests go through writeAndRead, which saves to a temporary file,
 * runs read_jsonl.py through exporttest::runReader, and returns the reader's keys, rows, line
 * count and line-ending flag. The failure tests feed the writer a BrokenGrid that throws while a
 * row is read, or an exporttest::FailingDevice that refuses writes past a byte limit. They then
 * check the status code and message, that the earlier file is untouched, and that no temporary
 * file is left.
 */
#include "ExportTestSupport.h"

#include "export/JsonLinesWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace exporter;
using exporttest::grid;

namespace {

// A file that cannot be opened reads as an empty QByteArray, so a missing file compares like an
// empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from the helper, so the calling test still runs
// after a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Uses expectations rather than assertions, so a failed save still runs the reader. If the reader
// fails, the result is an empty object, and keysOf then returns an empty list.
QJsonObject writeAndRead(const IGridSource& g, bool sourceColumns, const QTemporaryDir& dir) {
    const QString path = dir.filePath(u"out.jsonl"_qs);
    const ExportStatus status = SaveToJsonLines(g, path, sourceColumns);
    EXPECT_TRUE(status.ok()) << status.message.toStdString();
    QJsonObject read = exporttest::runReader(u"read_jsonl.py"_qs, {path});
    EXPECT_EQ(read.value(u"problems"_qs).toArray(), QJsonArray());
    return read;
}

QStringList keysOf(const QJsonObject& read) {
    QStringList keys;
    for (const auto& k : read.value(u"keys"_qs).toArray())
        keys.append(k.toString());
    return keys;
}

// Fails reading row `failAt`, as a grid changed under the writer would.
struct BrokenGrid final : IGridSource {
    // With failAt 1 and rows 3, row 0 reads fine and row 1 throws; the exception's text becomes
    // the status message checked below.
    int failAt = 1;
    int rows = 3;
    int columnCount() const override { return 1; }
    QString columnCaption(int) const override { return u"A"_qs; }
    int rowCount() const override { return rows; }
    int cellCount(int) const override { return 1; }
    QString cell(int row, int) const override {
        if (row == failAt)
            throw std::runtime_error("row is gone");
        return u"v"_qs;
    }
};

} // namespace

TEST(JsonLinesKeys, CaptionsBecomeUniqueKeys) {
    const struct {
        const char* name;
        QStringList captions;
        std::vector<QStringList> rows;
        bool sourceColumns;
        QStringList keys;
    } cases[] = {
        {"Plain", {u"Name"_qs, u"Town"_qs}, {{u"a"_qs}}, false, {u"Name"_qs, u"Town"_qs}},
        {"Repeated",
         {u"Name"_qs, u"Name"_qs, u"Town"_qs, u"Name"_qs},
         {{u"a"_qs}},
         false,
         {u"Name"_qs, u"Name (2)"_qs, u"Town"_qs, u"Name (3)"_qs}},
        // A caption that looks like a numbered one takes its place first.
        {"NumberedCaptionTaken",
         {u"A (2)"_qs, u"A"_qs, u"A"_qs},
         {{u"a"_qs}},
         false,
         {u"A (2)"_qs, u"A"_qs, u"A (3)"_qs}},
        // Numbers go on past those the captions took meanwhile, and a numbered caption
        // that is itself taken gets a number of its own.
        {"NumbersTakenBetweenRepeats",
         {u"A"_qs, u"A"_qs, u"A (3)"_qs, u"A"_qs, u"A (2)"_qs},
         {{u"a"_qs}},
         false,
         {u"A"_qs, u"A (2)"_qs, u"A (3)"_qs, u"A (4)"_qs, u"A (2) (2)"_qs}},
        {"EmptyCaptionsAndWideRows",
         {u""_qs, u"Town"_qs},
         {{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}, {u"e"_qs}},
         false,
         {u"Column 1"_qs, u"Town"_qs, u"Column 3"_qs, u"Column 4"_qs}},
        {"NoColumnsStillHasTheCaption", {}, {{}}, false, {u"Column 1"_qs}},
        {"SourceKeys", {u"Name"_qs}, {{u"a"_qs}}, true, {u"Name"_qs, u"Source"_qs, u"Captured"_qs}},
        // The grid's columns come first, so a column named like a source key keeps it.
        {"SourceKeyTakenByACaption",
         {u"Source"_qs, u"Captured"_qs},
         {{u"a"_qs}},
         true,
         {u"Source"_qs, u"Captured"_qs, u"Source (2)"_qs, u"Captured (2)"_qs}},
        {"CaseMatters", {u"name"_qs, u"Name"_qs}, {{u"a"_qs}}, false, {u"name"_qs, u"Name"_qs}},
        // Different unpaired surrogates are one U+FFFD in the file: still two keys.
        {"UnpairedSurrogatesAsWritten",
         {QString(QChar(0xD800)), QString(QChar(0xDC00)), u"\U0001F600"_qs},
         {{u"a"_qs}},
         false,
         {u"\uFFFD"_qs, u"\uFFFD (2)"_qs, u"\U0001F600"_qs}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's name, since all the cases share one loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonLinesKeys(grid(c.captions, c.rows), c.sourceColumns), c.keys);
    }

    // One caption in every column of a wide grid: each repeat takes the next number.
    const QStringList same(3000, u"Text"_qs);
    // 3000 captions of "Text" with source columns give 3002 keys: "Text", then "Text (2)" up to
    // "Text (3000)", then "Source" and "Captured".
    const QStringList keys = JsonLinesKeys(grid(same, {{u"a"_qs}}), true);
    ASSERT_EQ(keys.size(), same.size() + 2);
    EXPECT_EQ(keys.front(), u"Text"_qs);
    for (qsizetype i = 1; i < same.size(); ++i)
        ASSERT_EQ(keys[i], QStringLiteral("Text (%1)").arg(i + 1));
    EXPECT_EQ(keys.mid(same.size()), (QStringList{u"Source"_qs, u"Captured"_qs}));
}

// Python's json module must give back every text exactly, under the keys, in order.
TEST(JsonLinesWriter, PythonReadsBackEveryValue) {
    // Unpaired surrogates cannot be encoded, so the rows expected back hold U+FFFD in their place,
    // one for each lone surrogate.
    const QString loneHigh = QString(QChar(0xD83D));
    const QString loneLow = QString(QChar(0xDE00));
    // The row with four cells widens the keys. The empty third caption and the extra fourth column
    // are named by their 1-based position, giving "Column 3" and "Column 4".
    GridData g = grid({u"Name"_qs, u"Name"_qs, u""_qs},
                      {
                          {u"Smith, \"John\""_qs, u"back\\slash /"_qs, u"tab\there"_qs},
                          {u"line\r\nbreak"_qs, u"\u0001\u001f\u007f"_qs, u"<b>kept</b> &amp;"_qs},
                          {u"Zürich 東京 😀"_qs, u"\u2028\u2029"_qs},
                          {u"lone "_qs + loneHigh + u" high"_qs, loneLow, loneHigh + loneHigh},
                          {},
                          {u"a"_qs, u"b"_qs, u"c"_qs, u"beyond the columns"_qs},
                      });
    QTemporaryDir dir;
    const QJsonObject read = writeAndRead(g, false, dir);
    EXPECT_EQ(keysOf(read),
              (QStringList{u"Name"_qs, u"Name (2)"_qs, u"Column 3"_qs, u"Column 4"_qs}));
    // Line ends stay LF only, even though a value holds "\r\n", because that value is escaped
    // inside its JSON string.
    EXPECT_FALSE(read.value(u"crlf"_qs).toBool());
    // One line per row, the empty row included, so six rows give six lines.
    EXPECT_EQ(read.value(u"lines"_qs).toInt(), 6);
    const QString fffd = QString(QChar(0xFFFD));
    exporttest::expectSameRows(
        exporttest::rowsOf(read.value(u"rows"_qs)),
        {
            {u"Smith, \"John\""_qs, u"back\\slash /"_qs, u"tab\there"_qs, u""_qs},
            {u"line\r\nbreak"_qs, u"\u0001\u001f\u007f"_qs, u"<b>kept</b> &amp;"_qs, u""_qs},
            {u"Zürich 東京 😀"_qs, u"\u2028\u2029"_qs, u""_qs, u""_qs},
            {u"lone "_qs + fffd + u" high"_qs, fffd, fffd + fffd, u""_qs},
            {u""_qs, u""_qs, u""_qs, u""_qs},
            {u"a"_qs, u"b"_qs, u"c"_qs, u"beyond the columns"_qs},
        });
}

TEST(JsonLinesWriter, SourceKeysTellWhereEachRowCameFrom) {
    GridData g = grid({u"Name"_qs}, {{u"a"_qs}, {u"b"_qs}, {u"c"_qs}});
    // Only two origins for three rows, so the third row is written with empty Source and Captured.
    // The milliseconds are dropped (09:00:05.999 becomes 09:00:05Z), and 10:30 at +3600 seconds
    // becomes 09:30Z.
    g.origins = {{u"https://x.example/list?page=2&q=\"a\""_qs,
                  QDateTime(QDate(2026, 3, 1), QTime(9, 0, 5, 999), Qt::UTC)},
                 // Given with an offset, written in UTC.
                 {u"https://x.example/3"_qs,
                  QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::OffsetFromUTC, 3600)}};
    QTemporaryDir dir;
    const QJsonObject read = writeAndRead(g, true, dir);
    EXPECT_EQ(keysOf(read), (QStringList{u"Name"_qs, u"Source"_qs, u"Captured"_qs}));
    exporttest::expectSameRows(
        exporttest::rowsOf(read.value(u"rows"_qs)),
        {
            {u"a"_qs, u"https://x.example/list?page=2&q=\"a\""_qs, u"2026-03-01T09:00:05Z"_qs},
            {u"b"_qs, u"https://x.example/3"_qs, u"2026-03-01T09:30:00Z"_qs},
            {u"c"_qs, u""_qs, u""_qs},
        });
}

// Enough rows to cross the writer's blocks many times, and one value larger than a block.
TEST(JsonLinesWriter, PythonReadsBackManyRowsAndAHugeValue) {
    GridData g = grid({u"Name"_qs, u"Town"_qs, u"Note"_qs}, {});
    // Every seventh row (r % 7 == 0) has an empty Town, so empty cells are spread through the
    // blocks.
    for (int r = 0; r < 30000; ++r)
        g.rows.push_back({u"Name %1 ü"_qs.arg(r), r % 7 ? u"Town \"%1\""_qs.arg(r % 13) : QString(),
                          u"東 %1 😀"_qs.arg(r)});
    // A single cell of 200000 two-byte UTF-8 characters, which is larger than a block according to
    // the comment above the test.
    g.rows[12345][2] = QString(200000, u'\u00e9');
    QTemporaryDir dir;
    const QJsonObject read = writeAndRead(g, false, dir);
    exporttest::expectSameRows(exporttest::rowsOf(read.value(u"rows"_qs)), g.rows);
}

TEST(JsonLinesWriter, EmptyGridWritesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.jsonl"_qs);
    // An empty grid creates no file at all, and it writes no bytes to a device.
    EXPECT_TRUE(SaveToJsonLines(grid({u"A"_qs}, {}), path).ok());
    EXPECT_FALSE(QFile::exists(path));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(SaveToJsonLines(grid({u"A"_qs}, {}), &buffer).ok());
    EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(JsonLinesWriter, ExactBytes) {
    struct Case {
        QStringList captions;
        std::vector<QStringList> rows;
        QByteArray bytes;
    };
    // A missing cell is written as "", a newline inside a value is escaped, and each line ends
    // with a single "\n". A key outside ASCII goes out as raw UTF-8 bytes rather than as an
    // escape.
    const Case cases[] = {
        {{u"A"_qs, u"B"_qs},
         {{u"x"_qs, u"y\n"_qs}, {u"z"_qs}},
         "{\"A\":\"x\",\"B\":\"y\\n\"}\n{\"A\":\"z\",\"B\":\"\"}\n"},
        // Each key shorter than the one before: no key may carry the end of another.
        {{u"Address"_qs, u"Phone"_qs, u"\U0001F600"_qs},
         {{u"1 Main St"_qs, u"555"_qs, u"!"_qs}},
         "{\"Address\":\"1 Main St\",\"Phone\":\"555\",\"\xF0\x9F\x98\x80\":\"!\"}\n"},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(SaveToJsonLines(grid(c.captions, c.rows), &buffer).ok());
        EXPECT_EQ(buffer.data(), c.bytes);
    }
}

TEST(JsonLinesWriter, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.jsonl"_qs);
    writeFile(path, "previous");

    // Reading the grid fails half-way.
    BrokenGrid broken;
    // The status carries the exception's text as its message, the old contents stay in place, and
    // the directory holds only the original file.
    ExportStatus status = SaveToJsonLines(broken, path);
    EXPECT_EQ(status.code, ExportError::SourceFailed);
    EXPECT_EQ(status.message, u"row is gone"_qs);
    EXPECT_EQ(readFile(path), "previous");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.jsonl"_qs});

    // A folder that does not exist.
    status = SaveToJsonLines(grid({u"A"_qs}, {{u"a"_qs}}), dir.filePath(u"missing/out.jsonl"_qs));
    // A path in a folder that does not exist gives OpenFailed, and neither the folder nor a file
    // is created.
    EXPECT_EQ(status.code, ExportError::OpenFailed);
    EXPECT_FALSE(status.message.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{u"out.jsonl"_qs});
}

TEST(JsonLinesWriter, WriteFailureIsReported) {
    GridData g = grid({u"Name"_qs}, {});
    for (int r = 0; r < 20000; ++r)
        g.rows.push_back({u"row %1"_qs.arg(r)});
    // Limits of 0, 100 and 70000 bytes make the write fail at the first write, early on and later
    // on. Each case must report WriteFailed with the device's own error string.
    for (const qint64 limit : {0, 100, 70000}) {
        SCOPED_TRACE(limit);
        exporttest::FailingDevice device(limit);
        const ExportStatus status = SaveToJsonLines(g, &device);
        EXPECT_EQ(status.code, ExportError::WriteFailed);
        EXPECT_EQ(status.message, u"No space left on device"_qs);
    }
    // A QBuffer that was never opened is reported as OpenFailed, not as a write failure.
    QBuffer closed;
    EXPECT_EQ(SaveToJsonLines(g, &closed).code, ExportError::OpenFailed);
}
