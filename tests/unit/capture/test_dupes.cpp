// Delete Duplicates by the template's key columns: the key text, the key match, and the
// indexed answers against the plain scan on grids built to provoke every path.
#include "capture/Dupes.h"
#include "capture/GridEditing.h"
#include "capture/PlainScan.h"

#include "FakeTemplate.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace capture;
using namespace Qt::StringLiterals;

namespace {

// The no-value marker as a one-character string; cells holding it never count as equal keys, in
// the fixed cases and in the random grids alike.
const QString NBSP = QString(QChar(kNoValueMarker));

// Each row's fields in display order, to compare with a case's remaining rows.
std::vector<QStringList> rowsOf(const TGridModel& m) {
    std::vector<QStringList> out;
    out.reserve(std::size_t(m.rows()));
    for (int r = 0; r < m.rows(); ++r)
        out.push_back(m.rowFields(r));
    return out;
}

// Runs GetDupes on a FakeTemplate given only a column count and key text, so each case sets just
// these two inputs.
TDupeArray flagsFor(int columns, const QString& keyText) {
    FakeTemplate t;
    t.columnCount = columns;
    t.dupes = keyText;
    return GetDupes(t);
}

} // namespace

// columns is the template's column count, text its key text, and keys the column indexes that
// GetDupes must flag.
struct KeyTextCase {
    const char* name;
    int columns;
    QString text;
    std::vector<int> keys;
};

class KeyTextTest : public ::testing::TestWithParam<KeyTextCase> {};

// Together the cases show the rule. Entry i of the '|'-separated text decides column i + 1, so the
// caption column is never a key. An entry is on only if its last digit is 1, and an empty entry is
// off. Entries past the last column are dropped. The walk stops at the first character that is
// neither a digit nor '|', keeping what it had read.
TEST_P(KeyTextTest, ReadsOneCharacterAtATime) {
    const KeyTextCase& c = GetParam();
    const TDupeArray flags = flagsFor(c.columns, c.text);
    EXPECT_EQ(flags.keys(), c.keys);
    // size is the column count, or 0 when that count is not positive, however few keys there are.
    EXPECT_EQ(flags.size(), c.columns > 0 ? c.columns : 0);
}

// Traces: in "1x|1" the 1 sets column 1 and the x stops the walk, so the second entry is never
// read and keys are {1}. In "21|0" the last digit 1 turns column 1 on and 0 leaves column 2 off.
// In "+1|1" the sign stops the walk before any digit, so no column is a key.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTextTest,
    ::testing::Values(KeyTextCase{"ZeroOne", 3, u"0|1"_s, {2}},
                      KeyTextCase{"OneOne", 3, u"1|1"_s, {1, 2}},
                      KeyTextCase{"WalkStopsAtX", 3, u"1x|1"_s, {1}},
                      KeyTextCase{"LastDigitDecides", 3, u"12"_s, {}},
                      KeyTextCase{"LastDigitOne", 3, u"21|0"_s, {1}},
                      KeyTextCase{"EmptyEntryStaysOff", 4, u"1||1"_s, {1, 3}},
                      KeyTextCase{"EntriesBeyondTheColumnsIgnored", 3, u"0|1|1|1"_s, {2}},
                      KeyTextCase{"Empty", 3, u""_s, {}}, KeyTextCase{"ZeroZero", 3, u"0|0"_s, {}},
                      KeyTextCase{"SignIsNoDigit", 3, u"+1|1"_s, {}},
                      KeyTextCase{"NoColumns", 0, u"1|1"_s, {}},
                      KeyTextCase{"NegativeCount", -4, u"1|1"_s, {}},
                      KeyTextCase{"HugeCountCostsNothing", INT32_MAX, u"0|0|1"_s, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyText, FailingTemplateKeepsWhatWasRead) {
    FakeTemplate t;
    t.dupesThrow = true;
    // A template whose key text throws gives no keys but still a size from its column count; the
    // two throwing calls show no message, since the count is 1 only after the unloaded call.
    EXPECT_TRUE(GetDupes(t).keys().empty());
    EXPECT_EQ(GetDupes(t).size(), 3);
    t.loaded = false;
    // An unloaded template gives an empty array and one no-template message.
    EXPECT_TRUE(GetDupes(t).empty());
    EXPECT_EQ(t.noTemplateMessages, 1);
}

struct DedupeCase {
    const char* name;
    int columns;
    QString keyText;
    std::vector<QStringList> rows; // added in this order; the grid keeps caption order
    // The rows that must stay after the command, in the grid's order.
    std::vector<QStringList> remaining;
};

class DedupeTest : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(DedupeTest, RemovesRowsAnEarlierRowMatches) {
    const DedupeCase& c = GetParam();
    TGridModel grid;
    // A grid starts with one column, so columns - 1 more give the template's count.
    grid.appendColumns(c.columns - 1);
    for (const QStringList& r : c.rows)
        grid.addRow(r);
    const TDupeArray flags = flagsFor(c.columns, c.keyText);
    // The indexed answer and the plain scan must agree on which rows are duplicates before the
    // command runs.
    EXPECT_EQ(DuplicateRows(grid, flags), plain::DuplicateRows(grid, flags));

    FakeTemplate t;
    t.columnCount = c.columns;
    t.dupes = c.keyText;
    int counts = 0;
    // The callback runs once per command, also when nothing is deleted.
    DeleteDuplicates(grid, t, [&] { ++counts; });
    EXPECT_EQ(rowsOf(grid), c.remaining);
    EXPECT_EQ(counts, 1);
}

// In ChainQRI the keys are columns 1 and 2: row 1 matches row 0 on a, and row 2 matches row 1 on
// c, so both go; a row is matched against every earlier row, even one that is itself deleted.
// CaptionCaseCounts shows the caption is compared with case, OneKeyIsEnough that one equal key
// column suffices, EmptyKeysMatch that empty cells (unlike markers) are equal, and
// ShortRowMatchingOnAnEarlierKey that a short row still matches on a key it has.
INSTANTIATE_TEST_SUITE_P(
    Cases, DedupeTest,
    ::testing::Values(
        DedupeCase{"SecondOfEqualKeyDeleted",
                   3,
                   u"0|1"_s,
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smith"_s, u"B"_s, u"555"_s}},
                   {{u"Smith"_s, u"A"_s, u"555"_s}}},
        DedupeCase{"CaptionsDiffer",
                   3,
                   u"0|1"_s,
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smyth"_s, u"A"_s, u"555"_s}},
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smyth"_s, u"A"_s, u"555"_s}}},
        DedupeCase{"CaptionCaseCounts",
                   2,
                   u"1"_s,
                   {{u"Smith"_s, u"A"_s}, {u"smith"_s, u"A"_s}},
                   {{u"Smith"_s, u"A"_s}, {u"smith"_s, u"A"_s}}},
        DedupeCase{"OneKeyIsEnough",
                   3,
                   u"1|1"_s,
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smith"_s, u"A"_s, u"777"_s}},
                   {{u"Smith"_s, u"A"_s, u"555"_s}}},
        DedupeCase{"NoKeysNoDeletion",
                   3,
                   u"0|0"_s,
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smith"_s, u"A"_s, u"555"_s}},
                   {{u"Smith"_s, u"A"_s, u"555"_s}, {u"Smith"_s, u"A"_s, u"555"_s}}},
        DedupeCase{"EmptyKeyText",
                   2,
                   u""_s,
                   {{u"Smith"_s, u"A"_s}, {u"Smith"_s, u"A"_s}},
                   {{u"Smith"_s, u"A"_s}, {u"Smith"_s, u"A"_s}}},
        DedupeCase{"NoValueMarkerNeverMatches",
                   2,
                   u"1"_s,
                   {{u"Smith"_s, NBSP}, {u"Smith"_s, NBSP}},
                   {{u"Smith"_s, NBSP}, {u"Smith"_s, NBSP}}},
        DedupeCase{"EmptyKeysMatch",
                   2,
                   u"1"_s,
                   {{u"Smith"_s, u""_s}, {u"Smith"_s, u""_s}},
                   {{u"Smith"_s, u""_s}}},
        DedupeCase{"ChainQRI",
                   3,
                   u"1|1"_s,
                   {{u"X"_s, u"a"_s, u"b"_s}, {u"X"_s, u"a"_s, u"c"_s}, {u"X"_s, u"d"_s, u"c"_s}},
                   {{u"X"_s, u"a"_s, u"b"_s}}},
        DedupeCase{"StopAtX",
                   3,
                   u"1x|1"_s,
                   {{u"X"_s, u"a"_s, u"b"_s}, {u"X"_s, u"c"_s, u"b"_s}, {u"X"_s, u"a"_s, u"z"_s}},
                   {{u"X"_s, u"a"_s, u"b"_s}, {u"X"_s, u"c"_s, u"b"_s}}},
        DedupeCase{"TwelveIsNoKey",
                   3,
                   u"12"_s,
                   {{u"X"_s, u"a"_s, u"b"_s}, {u"X"_s, u"a"_s, u"b"_s}},
                   {{u"X"_s, u"a"_s, u"b"_s}, {u"X"_s, u"a"_s, u"b"_s}}},
        // A row lacking a key field fails the match for every row after it with its
        // caption, even when a later row would match.
        DedupeCase{"ShortRowEndsTheMatch",
                   3,
                   u"0|1"_s,
                   {{u"X"_s, u"a"_s}, {u"X"_s, u"b"_s, u"1"_s}, {u"X"_s, u"c"_s, u"1"_s}},
                   {{u"X"_s, u"a"_s}, {u"X"_s, u"b"_s, u"1"_s}, {u"X"_s, u"c"_s, u"1"_s}}},
        DedupeCase{"ShortRowMatchingOnAnEarlierKey",
                   3,
                   u"1|1"_s,
                   {{u"X"_s, u"a"_s}, {u"X"_s, u"a"_s, u"1"_s}},
                   {{u"X"_s, u"a"_s}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dedupe, IsAlreadyInGivesTheFirstMatchAndLeavesIdxAloneOtherwise) {
    TGridModel grid;
    grid.appendColumns(2);
    grid.addRow({u"X"_s, u"a"_s, u"b"_s});
    grid.addRow({u"X"_s, u"d"_s, u"c"_s});
    grid.addRow({u"X"_s, u"a"_s, u"c"_s});
    grid.addRow({u"Y"_s, NBSP, NBSP});
    // Key columns 1 and 2 over the rows X a b, X d c, X a c and Y with two markers, kept in the
    // order added because their captions are equal or later.
    TDupeScan scan(grid, flagsFor(3, u"1|1"_s));
    int idx = -7;
    // Row 2 shares a with row 0 and c with row 1; the first earlier match, row 0, is the one
    // given.
    EXPECT_TRUE(scan.IsAlreadyIn(2, idx));
    EXPECT_EQ(idx, 0);
    // Row 1 matches no earlier row, so the scan reaches row 1 itself and reports it.
    EXPECT_TRUE(scan.IsAlreadyIn(1, idx));
    EXPECT_EQ(idx, 1); // itself
    idx = -7;
    EXPECT_FALSE(scan.IsAlreadyIn(3, idx)); // only markers: not even itself
    EXPECT_EQ(idx, -7);
}

TEST(Dedupe, WithoutTemplateShowsTheMessageAndDeletesNothing) {
    TGridModel grid;
    grid.appendColumns(1);
    grid.addRow({u"X"_s, u"a"_s});
    grid.addRow({u"X"_s, u"a"_s});
    FakeTemplate t;
    t.loaded = false;
    int counts = 0;
    // Without a template nothing is deleted, the message shows once and the callback still runs
    // once.
    DeleteDuplicates(grid, t, [&] { ++counts; });
    EXPECT_EQ(grid.rows(), 2);
    EXPECT_EQ(t.noTemplateMessages, 1);
    EXPECT_EQ(counts, 1);
}

TEST(Dedupe, TheRowsThatStayKeepTheirOrigins) {
    TGridModel grid;
    grid.appendColumns(1);
    // Two origins, differing in address and in capture time.
    const auto first = grid.addOrigin(u"https://x.example/1"_s, QDateTime::fromSecsSinceEpoch(10));
    const auto second = grid.addOrigin(u"https://x.example/2"_s, QDateTime::fromSecsSinceEpoch(20));
    grid.addRow({u"X"_s, u"a"_s}, first);
    grid.addRow({u"Y"_s, u"b"_s}, first);
    grid.addRow({u"X"_s, u"a"_s}, second); // the duplicate of the first row
    grid.addRow({u"Z"_s, u"c"_s}, second);
    FakeTemplate t;
    t.dupes = u"1|1"_s;
    // Rows sort by caption with equal captions in arrival order, so the grid is X from first, X
    // from second, Y, Z. The second X goes, and the rest keep their own address and their 10 or 20
    // seconds.
    DeleteDuplicates(grid, t, [] {});
    ASSERT_EQ(grid.rows(), 3);
    QStringList seen;
    for (int r = 0; r < grid.rows(); ++r)
        seen << grid.caption(r).toString() + u' ' + grid.rowSource(r) + u' ' +
                    QString::number(grid.rowCaptured(r).toSecsSinceEpoch());
    EXPECT_EQ(seen, (QStringList{u"X https://x.example/1 10"_s, u"Y https://x.example/1 10"_s,
                                 u"Z https://x.example/2 20"_s}));
}

// Random grids with few captions (large groups take the value index, small ones the
// member scan), short rows, markers, empty cells and a random order: the indexed
// answers must be the plain scan's, row by row and for the whole command.
TEST(Dedupe, IndexedAnswersEqualThePlainScan) {
    // A fixed seed makes every round reproducible; each failure message carries the round number.
    std::mt19937 rng(2024);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const QString values[] = {u"a"_s, u"b"_s, u"c"_s, u""_s, NBSP};
    const QString keyTexts[] = {u"1"_s, u"0|1"_s, u"1|1"_s, u"1|0|1"_s, u"1|1|1|1"_s, u"0|0|0|1"_s};
    for (int round = 0; round < 60; ++round) {
        const int columns = 2 + pick(4);
        TGridModel grid;
        grid.appendColumns(columns - 1);
        const int rows = 20 + pick(400);
        // Odd rounds draw from 1 to 3 captions, which gives large groups, and even rounds from up
        // to 40, which gives small ones.
        const int captions = 1 + pick(round % 2 ? 3 : 40);
        for (int r = 0; r < rows; ++r) {
            QStringList f{QString::number(pick(captions))};
            // One row in ten gets between none and columns - 1 fields after its caption, so short
            // rows appear; the rest are full.
            const int n = pick(10) == 0 ? pick(columns) : columns - 1;
            for (int i = 0; i < n; ++i)
                f.append(values[pick(5)]);
            grid.addRow(f);
        }
        // Half the rounds first sort by a random column, so row positions stop following arrival
        // order.
        if (pick(2))
            grid.sort(pick(columns), pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
        const TDupeArray flags = flagsFor(columns, keyTexts[pick(6)]);

        // The scan is built once for the grid as it stands, then asked about every row.
        TDupeScan scan(grid, flags);
        for (int r = 0; r < grid.rows(); ++r) {
            // Both indexes start at -1, so a lookup that leaves its index alone must do so on both
            // sides.
            int a = -1, b = -1;
            const bool fast = scan.IsAlreadyIn(r, a);
            const bool slow = plain::IsAlreadyIn(grid, r, flags, b);
            ASSERT_EQ(fast, slow) << "round " << round << " row " << r;
            ASSERT_EQ(a, b) << "round " << round << " row " << r;
        }
        ASSERT_EQ(DuplicateRows(grid, flags), plain::DuplicateRows(grid, flags)) << round;
    }
}
