/*
 * Tests for SaveToXLSX and its damage check. Grids are built in memory, or made cell by cell on
 * demand, and written into a temporary directory. The result is read back by an external reader
 * script through exporttest::runReader, or by a short Python zipfile probe. Each refusal or
 * failure case first writes "previous" at the target and then checks that those bytes survive and
 * that no other directory entry appears. A scoped RLIMIT_FSIZE stands in for a full disc.
 * XlsxDamage is fed copies of a good workbook damaged in several ways, and the test checks the
 * text of each finding.
 */
#include "ExportTestSupport.h"

#include "export/XlsWriter.h"
#include "export/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace exporter;
using exporttest::grid;

namespace {

// An unopenable file yields an empty array, so a comparison with the expected bytes fails instead
// of aborting.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test keeps running
// after a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Hidden entries are listed too, so a leftover temporary file whose name starts with a dot still
// shows up.
QStringList entries(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// These are EXPECT checks, not ASSERT, so the parsed object is still returned and the callers' row
// checks still run.
QJsonObject readXlsx(const QString& path, bool layout = false) {
    QStringList args{path};
    if (layout)
        args << u"layout"_qs;
    QJsonObject read = exporttest::runReader(u"read_xlsx.py"_qs, args);
    EXPECT_EQ(read.value(u"problems"_qs).toArray(), QJsonArray());
    EXPECT_EQ(read.value(u"sheets"_qs).toArray().size(), 1);
    return read;
}

// Drops trailing empty cells so that expected rows end at their last nonempty cell. For example
// {"a", "", ""} becomes {"a"}, and an all-empty row becomes an empty list.
QStringList trimmed(QStringList cells) {
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

// What a reader should find: the captions, then each row's cell texts.
std::vector<QStringList> expectedSheet(const GridData& g) {
    // Captions are only trimmed, not passed through WorksheetCellText, because captions are kept
    // as written.
    std::vector<QStringList> out{trimmed(g.captions)};
    for (const QStringList& row : g.rows) {
        QStringList cells;
        for (const QString& v : row)
            cells.append(WorksheetCellText(v));
        out.push_back(trimmed(cells));
    }
    return out;
}

// A grid of any size whose cells are made on demand; it fails the test when a cell is
// read while `cellsForbidden`, for refusals that must come before any work.
struct GeneratedGrid final : IGridSource {
    // Number of data rows reported by rowCount.
    int rows = 0;
    // Cell count of the single row at index wideRowAt; every other row has one cell.
    int widestRow = 1;
    int wideRowAt = 0;
    // When set, any cell read is a test failure, so a refusal must be decided from rowCount and
    // cellCount alone.
    bool cellsForbidden = false;
    // Only two captions exist, but a row can hold more cells, so the sheet's width comes from
    // widestRow.
    int columnCount() const override { return 2; }
    QString columnCaption(int c) const override { return c ? u"Value"_qs : u"Row"_qs; }
    int rowCount() const override { return rows; }
    int cellCount(int row) const override { return row == wideRowAt ? widestRow : 1; }
    QString cell(int row, int index) const override {
        if (cellsForbidden)
            ADD_FAILURE() << "cell read";
        // Cell 0 holds the row number and every later cell holds "w", so the last cell of the
        // widest row has a known text.
        return index == 0 ? QString::number(row) : u"w"_qs;
    }
};

// Fails reading row `failAt`, as a grid changed under the writer would.
struct BrokenGrid final : IGridSource {
    int columnCount() const override { return 1; }
    QString columnCaption(int) const override { return u"A"_qs; }
    // Rows 0 to 3999 read normally and row 4000 throws, so the failure comes after a good part of
    // the sheet has been written.
    int rowCount() const override { return 5000; }
    int cellCount(int) const override { return 1; }
    QString cell(int row, int) const override {
        if (row == 4000)
            throw std::runtime_error("row is gone");
        return u"value %1"_qs.arg(row);
    }
};

// Every write beyond `bytes` in any file fails while it lives, as on a full disc.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // test process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered, so the destructor can raise it back to its old value.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the old handler comes back, so no write can raise SIGXFSZ under
    // the default action in between.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    // The limits in force before construction, restored on destruction.
    rlimit m_old{};
    // The SIGXFSZ handler that was replaced, reinstated on destruction.
    void (*m_handler)(int) = nullptr;
};

} // namespace

// Zero and negative widths give 0, and the result is capped at 255. Above that, 64 px gives 59/7,
// which is (64−5)/7. At 1790 px, (1790−5)/7 is exactly 255.
TEST(XlsxColumnWidth, PixelsBecomeCharacterUnits) {
    const struct {
        int pixels;
        double width;
    } cases[] = {{-5, 0},        {0, 0},          {6, 0.5},    {12, 1},
                 {64, 59.0 / 7}, {100, 95.0 / 7}, {1790, 255}, {100000, 255}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(XlsxColumnWidth(c.pixels), c.width) << c.pixels;
}

// Captions in a bold, frozen first row, the grid's widths, the cells as the .xls writer
// makes them and read back exactly as a spreadsheet shows them.
TEST(XlsxWriter, ReadsBackCellsCaptionsWidthsAndTheFrozenHeader) {
    // A high surrogate with no low surrogate after it, which is not valid UTF-16 on its own.
    const QString loneHigh = QString(QChar(0xD83D));
    // Captions are no markup: they stay as they are.
    GridData g = grid({u"Name"_qs, u"Town & <Zip>"_qs, u"Hidden"_qs, u"Note "_qs + loneHigh},
                      {
                          {u"Smith, \"John\""_qs, u"Zürich 東京 😀"_qs, u"h"_qs, u"a < b"_qs},
                          {u"<b>bold</b> text"_qs, u"line<br>break"_qs, u""_qs, u"two\nlines"_qs},
                          {u"ctl \u0001\u001f tab\t"_qs, u"_x0041_ stays"_qs, u"\uFFFE\uFFFF"_qs,
                           u"nul\0and what follows it"_qs},
                          {u"lone "_qs + loneHigh, u"<name@example.com>"_qs},
                          {},
                          {u"a"_qs, u""_qs, u""_qs, u"d"_qs, u"beyond the columns"_qs},
                      });
    // Column 2's 12 px must come back visible and column 3's 0 px hidden, while column 4 gets no
    // width entry at all.
    g.widths = {100, 12, 0}; // the fourth column's width is not known
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_qs);
    const ExportStatus status = SaveToXLSX(g, path);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    // Only the output remains in the directory, with no temporary file left beside it.
    EXPECT_EQ(entries(dir), QStringList{u"out.xlsx"_qs});

    const QJsonObject read = readXlsx(path, true);
    std::vector<QStringList> expected = expectedSheet(g);
    // The lone surrogate in a caption reads back as U+FFFD, and "&" and "<>" stay literal.
    expected[0] = QStringList{u"Name"_qs, u"Town & <Zip>"_qs, u"Hidden"_qs, u"Note \uFFFD"_qs};
    exporttest::expectSameRows(exporttest::rowsOf(read.value(u"rows"_qs)), expected);
    EXPECT_EQ(expected[2][1], u"line\nbreak"_qs);
    EXPECT_EQ(expected[3][0], u"ctl \u0001\u001f tab\t"_qs);
    // "nul" (3) + NUL (1) + "and what follows it" (19) = 23 units, so the NUL does not end the
    // cell.
    EXPECT_EQ(expected[3][3].size(), 23); // the NUL and all after it
    EXPECT_EQ(read.value(u"freeze"_qs).toString(), u"A2"_qs);
    // Every cell is stored as a string, the number-like ones included.
    EXPECT_EQ(read.value(u"types"_qs).toArray(), QJsonArray{u"s"_qs});

    const QJsonObject widths = read.value(u"widths"_qs).toObject();
    // The stored width shows as about seven pixels a unit.
    EXPECT_NEAR(widths[u"1"_qs][u"width"_qs].toDouble() * 7, 100, 0.5);
    EXPECT_NEAR(widths[u"2"_qs][u"width"_qs].toDouble() * 7, 12, 0.5);
    EXPECT_FALSE(widths[u"2"_qs][u"hidden"_qs].toBool());
    EXPECT_TRUE(widths[u"3"_qs][u"hidden"_qs].toBool());
    EXPECT_FALSE(widths.contains(u"4"_qs));

    // Every caption in the header row is bold, including the one with the lone surrogate; data
    // rows are not bold.
    const QJsonArray bold = read.value(u"bold"_qs).toArray();
    EXPECT_TRUE(bold[0].toArray()[0].toBool());
    EXPECT_TRUE(bold[0].toArray()[3].toBool());
    EXPECT_FALSE(bold[1].toArray()[0].toBool());
    // Index 2 is the second data row. Its cells with line breaks, from "<br>" and from "\n", are
    // set to wrap, while an ordinary cell is not.
    const QJsonArray wrapped = read.value(u"wrapped"_qs).toArray();
    EXPECT_TRUE(wrapped[2].toArray()[1].toBool());
    EXPECT_TRUE(wrapped[2].toArray()[3].toBool());
    EXPECT_FALSE(wrapped[1].toArray()[0].toBool());
}

TEST(XlsxWriter, SourceColumnsFollowTheWidestRow) {
    // A fixed UTC time makes the Captured text exact.
    const QDateTime morning(QDate(2026, 3, 1), QTime(9, 0, 5), Qt::UTC);
    GridData g = grid({u"Name"_qs, u"Source"_qs},
                      {{u"a"_qs}, {u"b"_qs, u"x"_qs, u"wide"_qs}, {}, {u"d"_qs}});
    // The origins give, in order, a URL with a time, a URL only, a time only, and nothing for the
    // fourth row.
    g.origins = {{u"https://x.example/?q=<a>&p=2"_qs, morning}, {u"p2"_qs, {}}, {{}, morning}};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_qs);
    // Source columns start after the widest row's three cells, so the third header cell has no
    // caption. A row with no origin gets no source cells.
    ASSERT_TRUE(SaveToXLSX(g, path, true).ok());
    const QJsonObject read = readXlsx(path, true);
    exporttest::expectSameRows(
        exporttest::rowsOf(read.value(u"rows"_qs)),
        {{u"Name"_qs, u"Source"_qs, u""_qs, u"Source"_qs, u"Captured"_qs},
         {u"a"_qs, u""_qs, u""_qs, u"https://x.example/?q=<a>&p=2"_qs, u"2026-03-01T09:00:05Z"_qs},
         {u"b"_qs, u"x"_qs, u"wide"_qs, u"p2"_qs},
         {u""_qs, u""_qs, u""_qs, u""_qs, u"2026-03-01T09:00:05Z"_qs},
         {u"d"_qs}});
    const QJsonObject widths = read.value(u"widths"_qs).toObject();
    EXPECT_GT(widths[u"4"_qs][u"width"_qs].toDouble(), 30);
    // Both source columns are given widths wide enough for a URL and a full timestamp.
    EXPECT_GT(widths[u"5"_qs][u"width"_qs].toDouble(), 20); // the whole time shows
}

// The longest cell a worksheet holds, counted in UTF-16 units as the spreadsheet does,
// with characters outside the BMP taking two.
TEST(XlsxWriter, LongestCellsAreKeptWhole) {
    const QString emoji = u"😀"_qs;
    // The limit is filled with ASCII, with surrogate pairs counted as two units plus one "z", and
    // with "é", which counts as one unit despite being two bytes in UTF-8.
    GridData g = grid({u"Text"_qs}, {{QString(kXlsxMaxCellLength, u'y')},
                                     {emoji.repeated(kXlsxMaxCellLength / 2) + u"z"_qs},
                                     {QString(kXlsxMaxCellLength, u'\u00e9')}});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_qs);
    ASSERT_TRUE(SaveToXLSX(g, path).ok());
    exporttest::expectSameRows(exporttest::rowsOf(readXlsx(path).value(u"rows"_qs)),
                               expectedSheet(g));
}

TEST(XlsxWriter, HundredThousandRowsReadBack) {
    GridData g = grid({u"Name"_qs, u"Town"_qs, u"Note"_qs}, {});
    // Rows with r % 7 == 0 leave the middle cell empty, so empty cells inside a row are also
    // checked.
    for (int r = 0; r < 100000; ++r)
        g.rows.push_back({u"Name %1 ü"_qs.arg(r), r % 7 ? u"Town %1"_qs.arg(r % 13) : QString(),
                          u"東 %1 😀"_qs.arg(r)});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.xlsx"_qs);
    ASSERT_TRUE(SaveToXLSX(g, path).ok());
    const QJsonObject read = readXlsx(path);
    // 100000 data rows plus the header row.
    EXPECT_EQ(read.value(u"max_row"_qs).toInt(), 100001);
    exporttest::expectSameRows(exporttest::rowsOf(read.value(u"rows"_qs)), expectedSheet(g));
}

// Refusals that come before anything is written: the old file stays, nothing is added.
TEST(XlsxWriter, RefusesWhatAWorksheetCannotHold) {
    // kXlsxMaxRows data rows plus the header is one row too many. In the last case the two source
    // columns push kXlsxMaxColumns − 1 cells past the limit.
    const struct {
        const char* name;
        int rows;
        int widestRow;
        bool sourceColumns;
        ExportError error;
    } cases[] = {
        {"OneRowTooManyWithTheHeader", kXlsxMaxRows, 1, false, ExportError::TooManyRows},
        {"FarTooManyRows", 2000000000, 1, false, ExportError::TooManyRows},
        {"RowTooWide", 10, kXlsxMaxColumns + 1, false, ExportError::TooManyColumns},
        {"TooWideWithTheSourceColumns", 10, kXlsxMaxColumns - 1, true, ExportError::TooManyColumns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.xlsx"_qs);
        writeFile(path, "previous");
        GeneratedGrid g;
        g.rows = c.rows;
        g.widestRow = c.widestRow;
        // Each refusal must be decided from the counts alone, before any cell is read.
        g.cellsForbidden = true;
        const ExportStatus status = SaveToXLSX(g, path, c.sourceColumns);
        EXPECT_EQ(status.code, c.error);
        EXPECT_FALSE(status.message.isEmpty());
        EXPECT_EQ(readFile(path), "previous");
        EXPECT_EQ(entries(dir), QStringList{u"out.xlsx"_qs});
    }
}

// The fullest worksheet: every row up to the last one the format has, and the widest
// row (the reader only looks at the part's text, as loading a million rows takes long).
TEST(XlsxWriter, WritesTheLastRowAndColumnAWorksheetHas) {
    GeneratedGrid g;
    // kXlsxMaxRows − 1 data rows plus the header fill every row. Row index 7 is sheet row 9, so
    // its last cell is expected at XFD9.
    g.rows = kXlsxMaxRows - 1;
    g.widestRow = kXlsxMaxColumns;
    g.wideRowAt = 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"full.xlsx"_qs);
    const ExportStatus status = SaveToXLSX(g, path);
    ASSERT_TRUE(status.ok()) << status.message.toStdString();
    QProcess p;
    // The probe reads the worksheet part as text, counts row elements, takes the reference after
    // the last cell start, and checks for the XFD9 cell.
    p.start(u"/usr/bin/python3"_qs,
            {u"-c"_qs,
             u"import sys, zipfile\n"
             "x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
             "last = x[x.rfind('<c r=\"') + 6:].split('\"')[0]\n"
             "print(x.count('<row '), last, '<c r=\"XFD9\"' in x)"_qs,
             path});
    // Two minutes, because the worksheet part for a million rows is large.
    ASSERT_TRUE(p.waitForFinished(120000));
    // The last row holds a single cell, so the last reference is column A of the final row.
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "1048576 A1048576 True");
}

TEST(XlsxWriter, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    // The rows repeat one text, so the compressed workbook stays small while the uncompressed
    // worksheet data is large.
    GridData compressible = grid({u"A"_qs}, {});
    for (int r = 0; r < 20000; ++r)
        compressible.rows.push_back({u"same text in every row"_qs});
    // One unit longer than a worksheet cell may be.
    GridData tooLong = grid({u"A"_qs}, {{u"a"_qs}, {QString(kXlsxMaxCellLength + 1, u'y')}});
    BrokenGrid broken;
    const struct {
        const char* name;
        const IGridSource& grid;
        rlim_t fileSizeLimit; // 0: none
        ExportError error;
    } cases[] = {
        {"CellTooLong", tooLong, 0, ExportError::CellTooLong},
        {"GridFailsToRead", broken, 0, ExportError::SourceFailed},
        // The workbook itself cannot grow past 4 KB.
        {"DiscFullForTheWorkbook", compressible, 4096, ExportError::WriteFailed},
        // The workbook is small enough, but the library's own temporary copy of the
        // worksheet is cut short, and it still reports success.
        {"DiscFullForTheWorksheetData", compressible, rlim_t{64} * 1024, ExportError::WriteFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.xlsx"_qs);
        writeFile(path, "previous");
        ExportStatus status;
        // The limit lives only inside this block, so it is lifted before the file is read back and
        // checked.
        if (c.fileSizeLimit > 0) {
            FileSizeLimit limit(c.fileSizeLimit);
            status = SaveToXLSX(c.grid, path);
        } else {
            status = SaveToXLSX(c.grid, path);
        }
        EXPECT_EQ(status.code, c.error) << status.message.toStdString();
        EXPECT_FALSE(status.message.isEmpty());
        EXPECT_EQ(readFile(path), "previous");
        EXPECT_EQ(entries(dir), QStringList{u"out.xlsx"_qs});
    }
    // Without the limit the same grid is written.
    QTemporaryDir dir;
    // The same grid succeeds without a limit, which shows that the failures above came from the
    // limit.
    ASSERT_TRUE(SaveToXLSX(compressible, dir.filePath(u"out.xlsx"_qs)).ok());
    // 20000 data rows plus the header row.
    EXPECT_EQ(readXlsx(dir.filePath(u"out.xlsx"_qs)).value(u"max_row"_qs).toInt(), 20001);
}

TEST(XlsxWriter, UnwritablePlacesAreAnErrorAndCreateNothing) {
    QTemporaryDir dir;
    writeFile(dir.filePath(u"file"_qs), "x");
    const GridData g = grid({u"A"_qs}, {{u"a"_qs}});
    // One parent directory does not exist and the other is a regular file; neither attempt may
    // leave anything behind.
    for (const QString& name : {u"missing/out.xlsx"_qs, u"file/out.xlsx"_qs}) {
        SCOPED_TRACE(name.toStdString());
        const ExportStatus status = SaveToXLSX(g, dir.filePath(name));
        EXPECT_EQ(status.code, ExportError::OpenFailed);
        EXPECT_FALSE(status.message.isEmpty());
        EXPECT_EQ(entries(dir), QStringList{u"file"_qs});
    }
}

TEST(XlsxWriter, ReplacesAFileWholeAndKeepsItsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_qs);
    writeFile(path, QByteArray(200000, 'x'));
    // A mode unlike any default, so a kept mode can be told apart from a fresh one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(SaveToXLSX(grid({u"A"_qs}, {{u"new"_qs}}), path).ok());
    // "PK" is the ZIP signature, and the smaller size shows the old 200000 bytes were replaced,
    // not overwritten in place.
    EXPECT_TRUE(readFile(path).startsWith("PK"));
    EXPECT_LT(QFileInfo(path).size(), 200000);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    exporttest::expectSameRows(exporttest::rowsOf(readXlsx(path).value(u"rows"_qs)),
                               {{u"A"_qs}, {u"new"_qs}});

    // A new file gets what the file mode mask allows, not a temporary file's 0600.
    const QString fresh = dir.filePath(u"fresh.xlsx"_qs);
    // 0666 masked by 022 gives 0644. The old mask is restored at once so later tests are
    // unaffected.
    const mode_t old = ::umask(022);
    const ExportStatus status = SaveToXLSX(grid({u"A"_qs}, {{u"new"_qs}}), fresh);
    ::umask(old);
    ASSERT_TRUE(status.ok());
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The read-back that stands between a finished workbook and the rename: every kind of
// damage a failed or lost write leaves must be found, and a whole file must pass.
TEST(XlsxDamage, FindsWhatAFailedWriteLeaves) {
    GridData g = grid({u"A"_qs, u"B"_qs}, {});
    // Values multiplied by large primes vary from row to row, which keeps the compressed worksheet
    // large enough to damage.
    for (int r = 0; r < 3000; ++r)
        g.rows.push_back({QString::number(r * 7919), QString::number(r * 104729)});
    // 2 captions plus 2 cells in each of 3000 rows.
    const qint64 cells = 2 + 2 * 3000;
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.xlsx"_qs);
    ASSERT_TRUE(SaveToXLSX(g, good).ok());
    const QByteArray bytes = readFile(good);
    const QByteArray part("xl/worksheets/sheet1.xml");
    // The offset just past the first place the part's name appears, which lies near the start of
    // its compressed data.
    const qsizetype sheetData = bytes.indexOf(part) + part.size();
    // Guarantees that the damage offsets below, up to sheetData + 2000, fall inside the file.
    ASSERT_GT(bytes.size(), sheetData + 4000) << "the worksheet part is too small to damage";

    // "ACellMissing" keeps the bytes intact but expects one cell more, so only the count can be at
    // fault. "Whole" must produce an empty finding.
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        qint64 cells;
        const char16_t* found; // part of the finding; empty: the file is whole
    } cases[] = {
        {"Whole", [](QByteArray b) { return b; }, cells, u""},
        {"ACellMissing", [](QByteArray b) { return b; }, cells + 1, u"cells"},
        {"Empty", [](const QByteArray&) { return QByteArray(); }, cells, u"too short"},
        {"CutShort", [](const QByteArray& b) { return b.left(b.size() - 100); }, cells,
         u"end record"},
        {"PieceMissingInTheMiddle", [&](QByteArray b) { return b.remove(sheetData + 1000, 512); },
         cells, u"directory"},
        {"ByteChangedInTheWorksheet",
         [&](QByteArray b) {
             // XOR with a nonzero constant always changes the byte.
             b[sheetData + 2000] = char(b[sheetData + 2000] ^ 0x5A);
             return b;
         },
         cells, u"sheet1.xml"},
        {"NoWorksheet",
         [&](QByteArray b) { return b.replace(part, QByteArray("xl/worksheets/sheet9.xml")); },
         cells, u"worksheet is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, named after the case.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeFile(path, c.damage(bytes));
        // An empty QString means the file passed; anything else is a finding whose text is checked
        // for the expected fragment.
        const QString found = detail::XlsxDamage(path, c.cells);
        const QString expected = QString::fromUtf16(c.found);
        if (expected.isEmpty())
            EXPECT_EQ(found, QString());
        else
            EXPECT_TRUE(found.contains(expected)) << found.toStdString();
    }
    // A file that does not exist is reported as damage even when zero cells are expected.
    EXPECT_FALSE(detail::XlsxDamage(dir.filePath(u"missing"_qs), 0).isEmpty());
}
