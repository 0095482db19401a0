// Writers round trip: a random grid written as CSV (each separator), .xls, .xlsx and JSON
// Lines, read back by independent readers, must give back what each format promises to
// keep.
// Input: one byte of choices, then UTF-16 code units; U+001E ends a row, U+001F a cell,
// and the first row holds the column captions.
#include "FuzzSupport.h"

#include "export/CsvWriter.h"
#include "export/GridSource.h"
#include "export/JsonLinesWriter.h"
#include "export/XlsWriter.h"
#include "export/XlsxWriter.h"
#include "readers/CsvReader.h"
#include "readers/JsonLinesReader.h"
#include "readers/XlsReader.h"
#include "readers/XlsxReader.h"

#include <QBuffer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using exporter::GridData;

// What survives a UTF-8 or UTF-16 file: unpaired surrogates become U+FFFD. (Qt's own
// toUtf8() would give "?", so the rule is spelled out here.)
QString encodable(const QString& s) {
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// Runs a writer against a QBuffer over an in-memory byte array. It returns the bytes written and
// hands the writer's status back through `status`.
QByteArray written(const std::function<exporter::ExportStatus(QIODevice*)>& write,
                   exporter::ExportStatus& status) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    status = write(&buffer);
    return bytes;
}

void checkCsv(const GridData& grid, exporter::CsvSeparator separator) {
    exporter::ExportStatus status;
    const QByteArray bytes =
        written([&](QIODevice* d) { return exporter::MySaveToCSV(grid, separator, d); }, status);
    FUZZ_CHECK(status.ok());
    QString error;
    // The separator's QChar is narrowed to a char for the reader; all three separators are ASCII.
    const auto lines =
        fuzzread::ReadCsv(bytes, char(exporter::separatorChar(separator).unicode()), error);
    if (!lines) {
        std::fprintf(stderr, "CSV unreadable: %s\n", qPrintable(error));
        fuzz::fail("the CSV reads back", __FILE__, __LINE__);
    }

    std::vector<QStringList> want;
    // When rowCount() is zero, the CSV must read back as no lines at all, not even a caption line.
    if (grid.rowCount() > 0) {
        QStringList captions;
        for (const QString& c : grid.captions)
            captions << encodable(c);
        want.push_back(captions); // an empty line for a grid of no columns
        for (const QStringList& row : grid.rows) {
            QStringList cells;
            for (const QString& c : row)
                cells << encodable(QString(c).remove(u'\r').remove(u'\n'));
            // A row with no cells is expected to read back as a line holding one empty field.
            want.push_back(cells.isEmpty() ? QStringList{QString()} : cells);
        }
    }
    FUZZ_CHECK(*lines == want);
}

void checkXls(const GridData& grid) {
    exporter::ExportStatus status;
    const QByteArray bytes =
        written([&](QIODevice* d) { return exporter::SaveToXLS(grid, d); }, status);
    // What the format cannot hold is refused, nothing written, in this order.
    const bool tooWide = std::any_of(grid.rows.begin(), grid.rows.end(), [](const QStringList& r) {
        return r.size() > exporter::kXlsMaxColumns;
    });
    const bool tooLong = std::any_of(grid.rows.begin(), grid.rows.end(), [](const QStringList& r) {
        return std::any_of(r.begin(), r.end(), [](const QString& c) {
            return exporter::WorksheetCellText(c).size() > exporter::kXlsMaxCellLength;
        });
    });
    using exporter::ExportError;
    const std::optional<ExportError> refused = grid.rows.size() > std::size_t(exporter::kXlsMaxRows)
                                                   ? ExportError::TooManyRows
                                               : tooWide ? ExportError::TooManyColumns
                                               : tooLong ? std::optional(ExportError::CellTooLong)
                                                         : std::nullopt;
    if (refused) {
        FUZZ_CHECK(status.code == *refused && bytes.isEmpty());
        return;
    }
    FUZZ_CHECK(status.ok());
    QString error;
    const auto cells = fuzzread::ReadXls(bytes, error);
    if (!cells) {
        std::fprintf(stderr, "workbook unreadable: %s\n", qPrintable(error));
        fuzz::fail("the workbook reads back", __FILE__, __LINE__);
    }

    // Captions are not expected in the .xls at all. Data row r sits at row r, and cells empty
    // after StripMarkup are absent. A cell is expected with format 16 when its text holds a line
    // feed, and 15 otherwise.
    fuzzread::XlsCells want;
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        const QStringList& row = grid.rows[r];
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString text = encodable(exporter::StripMarkup(row[i]));
            if (!text.isEmpty())
                want[{int(r), int(i)}] = {text, text.contains(u'\n') ? 16 : 15};
        }
    }
    // Equal sizes, together with every expected cell being found, mean the workbook holds no extra
    // cells.
    FUZZ_CHECK(cells->size() == want.size());
    for (const auto& [at, cell] : want) {
        const auto it = cells->find(at);
        FUZZ_CHECK(it != cells->end());
        FUZZ_CHECK(it->second.text == cell.text);
        FUZZ_CHECK(it->second.format == cell.format);
    }
}

void checkXlsx(const GridData& grid) {
    static const QString file = fuzz::scratchFolder() + QStringLiteral("/grid.xlsx");
    // Removing the file first lets the existence check after a refusal catch a new write, not a
    // leftover from an earlier input.
    QFile::remove(file);
    const exporter::ExportStatus status = exporter::SaveToXLSX(grid, file);
    const auto anyTooLong = [](const QStringList& cells) {
        return std::any_of(cells.begin(), cells.end(), [](const QString& c) {
            return exporter::WorksheetCellText(c).size() > exporter::kXlsxMaxCellLength;
        });
    };
    // Unlike the .xls check, captions count toward the length limit. The width is taken from
    // leadingColumns() rather than from the rows. Either limit means a failed status and no file.
    const bool tooLong =
        anyTooLong(grid.captions) || std::any_of(grid.rows.begin(), grid.rows.end(), anyTooLong);
    const bool tooWide = exporter::sourcecolumns::leadingColumns(grid) > exporter::kXlsxMaxColumns;
    if (tooLong || tooWide) {
        FUZZ_CHECK(!status.ok() && !QFile::exists(file));
        return;
    }
    if (!status.ok()) {
        std::fprintf(stderr, "workbook not written: %s\n", qPrintable(status.message));
        fuzz::fail("the workbook is written", __FILE__, __LINE__);
    }
    QFile f(file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    QString error;
    const auto cells = fuzzread::ReadXlsx(f.readAll(), error);
    if (!cells) {
        std::fprintf(stderr, "workbook unreadable: %s\n", qPrintable(error));
        fuzz::fail("the workbook reads back", __FILE__, __LINE__);
    }
    // Captions fill row 0 and data row r fills row r + 1. Captions are compared after the
    // surrogate rule, and data cells as WorksheetCellText gives them. Empty texts are not
    // expected.
    fuzzread::XlsxCells want;
    for (qsizetype i = 0; i < grid.captions.size(); ++i)
        if (!grid.captions[i].isEmpty())
            want[{0, int(i)}] = encodable(grid.captions[i]);
    for (std::size_t r = 0; r < grid.rows.size(); ++r)
        for (qsizetype i = 0; i < grid.rows[r].size(); ++i)
            if (const QString text = exporter::WorksheetCellText(grid.rows[r][i]); !text.isEmpty())
                want[{int(r) + 1, int(i)}] = text;
    for (const auto& [at, text] : want) {
        const auto it = cells->find(at);
        if (it == cells->end() || it->second != text) {
            std::fprintf(stderr, "cell (%d, %d): wrote \"%s\", read \"%s\"\n", at.first, at.second,
                         qPrintable(text), it == cells->end() ? "(none)" : qPrintable(it->second));
            fuzz::fail("every cell reads back", __FILE__, __LINE__);
        }
    }
    // After every expected cell has been found, equal sizes rule out extra cells.
    FUZZ_CHECK(cells->size() == want.size());
}

void checkJsonLines(const GridData& grid) {
    exporter::ExportStatus status;
    const QByteArray bytes =
        written([&](QIODevice* d) { return exporter::SaveToJsonLines(grid, d); }, status);
    FUZZ_CHECK(status.ok());
    // The keys must be distinct, since a JSON object with a repeated key could not carry every
    // column.
    const QStringList keys = exporter::JsonLinesKeys(grid, false);
    FUZZ_CHECK(QSet<QString>(keys.begin(), keys.end()).size() == keys.size());
    // Output ending in a line feed splits with an empty last piece, which is removed. With no rows
    // the bytes are empty, the split gives one empty piece, and no lines remain.
    QList<QByteArray> lines = bytes.split('\n');
    FUZZ_CHECK(lines.takeLast().isEmpty()); // every line ends with a line feed
    // One line per data row; captions give no line of their own.
    FUZZ_CHECK(std::size_t(lines.size()) == grid.rows.size());
    for (qsizetype r = 0; r < lines.size(); ++r) {
        QString error;
        const auto members = fuzzread::ReadJsonObjectLine(lines[r], error);
        if (!members) {
            std::fprintf(stderr, "line %d is no JSON object of strings (%s): %s\n", int(r),
                         qPrintable(error), lines[r].toHex(' ').constData());
            fuzz::fail("every line is a JSON object", __FILE__, __LINE__);
        }
        FUZZ_CHECK(members->size() == std::size_t(keys.size()));
        const QStringList& row = grid.rows[std::size_t(r)];
        // Member i must carry key i, with the row's cell i as its value. QStringList::value gives
        // an empty string past the row's end, so a short row's missing cells are expected as "".
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto& [key, value] = (*members)[std::size_t(i)];
            if (key != keys[i] || value != encodable(row.value(i))) {
                std::fprintf(stderr, "row %d member %d: %s\n", int(r), int(i),
                             lines[r].toHex(' ').constData());
                fuzz::fail("every value reads back under its key, in column order", __FILE__,
                           __LINE__);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const QString text = fuzz::utf16Of(in.rest());

    GridData grid;
    // U+001E separates rows, and the first piece becomes the captions. An empty piece gives no
    // cells rather than one empty cell. For example, "a\x1Fb\x1E\x1Ec" gives captions [a, b] and
    // rows [] and [c].
    const QStringList rows = text.split(QChar(0x1E));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].isEmpty() ? QStringList() : rows[r].split(QChar(0x1F));
        if (r == 0)
            grid.captions = cells;
        else
            grid.rows.push_back(cells);
    }

    static constexpr exporter::CsvSeparator separators[] = {exporter::CsvSeparator::Comma,
                                                            exporter::CsvSeparator::Semicolon,
                                                            exporter::CsvSeparator::Tab};
    // The low bits of the choice byte, taken modulo 3, pick the CSV separator.
    checkCsv(grid, separators[choice % 3]);
    checkXls(grid);
    checkJsonLines(grid);
    // A workbook goes through files; one input in four keeps the search fast.
    if (choice & 0x40 && choice & 0x80)
        checkXlsx(grid);
    return 0;
}
