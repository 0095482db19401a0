/*
 * Reads the template's column count, captions and widths and applies them to the grid. Captions
 * and widths come as text split at '|'. ParseWidth turns each width piece into a 32-bit integer.
 * The columns must already exist when the widths are set: GetColWidths reports MissingColumn for
 * any column the grid lacks, so WriteColumnHeaders has to run first.
 */
#include "capture/Columns.h"

using namespace Qt::StringLiterals;

namespace capture {

namespace {
constexpr int kDefaultTemplateWidth = 100;
}

// An optional sign, then decimal digits only. An empty piece, a bare sign, a space or any other
// character gives nothing. So does a value outside int32, with "-2147483648" still accepted.
std::optional<std::int32_t> ParseWidth(QStringView piece) {
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // The limit of INT32_MAX + 1 stops the int64 from overflowing on long digit runs, while
        // leaving room for INT32_MIN once the value is negated.
        if (value > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return std::int32_t(value);
}

void WriteColumnHeaders(TGridModel& grid, ITemplateAccess& plugin) {
    // A failing template leaves the columns as far as they got.
    TemplateCalls calls(plugin);
    if (!calls.loaded())
        return;
    int n = calls.columnCount().value_or(0);
    if (n <= 0)
        return;
    if (n > kMaxColumnCount)
        n = kCappedColumnCount;
    const int c = grid.columns();
    if (c < n) {
        grid.appendColumns(n - c);
    } else {
        // Surplus columns are kept rather than removed; each is centred and captioned "--".
        for (int i = c - 1; i >= n; --i) {
            grid.setColumnAlignment(i, ColumnAlignment::Centre);
            grid.setColumnCaption(i, u"--"_s);
        }
    }
    const std::optional<QString> names = calls.columnNames();
    if (!names)
        return;
    int column = 0;
    qsizetype start = 0;
    // Each piece runs up to a '|' or the end of the text. "A|B" captions columns 0 and 1. "A|"
    // captions column 1 with an empty text. An empty text gives column 0 an empty caption.
    for (qsizetype i = 0;; ++i) {
        if (i < names->size() && (*names)[i] != u'|')
            continue;
        if (column >= grid.columns())
            return; // a piece for a column the grid does not have ends the step
        grid.setColumnCaption(column++, names->mid(start, i - start));
        if (i >= names->size())
            break;
        start = i + 1;
    }
}

ColWidthsResult GetColWidths(TGridModel& grid, ITemplateAccess& plugin) {
    ColWidthsResult result;
    TemplateCalls calls(plugin);
    if (!calls.loaded()) {
        result.error = ColWidthsError::NoTemplate;
        return result;
    }
    const std::optional<int> count = calls.columnCount();
    // A known count of zero or less is no error: the result is empty and nothing is set.
    if (count && *count <= 0)
        return result;
    const std::optional<QString> widths = count ? calls.columnWidths() : std::nullopt;
    if (!widths) {
        result.error = ColWidthsError::TemplateFailed;
        return result;
    }
    const int n = *count;
    const QString& text = *widths;
    // Only the pieces the text holds are kept: a count of millions must not become an
    // array of millions before the grid, which has at most 254 columns, refuses it.
    std::vector<std::int32_t> given;
    qsizetype start = 0;
    // Only pieces ended by '|' are parsed, so any text after the last '|' is dropped. With "10|20"
    // and n = 2, column 0 gets 10 and column 1 gets the default 100.
    for (qsizetype i = 0; i < text.size() && given.size() < std::size_t(n); ++i) {
        if (text[i] != u'|')
            continue;
        const auto width = ParseWidth(QStringView(text).mid(start, i - start));
        if (!width) {
            result.error = ColWidthsError::BadWidth;
            return result;
        }
        given.push_back(*width);
        start = i + 1;
    }
    const auto widthOf = [&](int i) {
        return std::size_t(i) < given.size() ? given[std::size_t(i)] : kDefaultTemplateWidth;
    };
    for (int i = 0; i < n; ++i) {
        // Columns before the missing one have already been given their widths when the error
        // returns.
        if (i >= grid.columns()) {
            result.error = ColWidthsError::MissingColumn;
            return result;
        }
        grid.setColumnWidth(i, widthOf(i));
    }
    result.widths.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        result.widths[std::size_t(i)] = widthOf(i);
    return result;
}

} // namespace capture
