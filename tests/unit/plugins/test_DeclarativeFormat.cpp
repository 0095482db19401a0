// The declarative template format: what a file may say, and the message for each way a
// file can be wrong.
#include "DeclarativeFormat.h"
#include "PrintQt.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace declarative;

namespace {

// b stops at the first NUL. The binary and UTF-16 rows therefore build their QByteArray with an
// explicit length instead.
QByteArray b(const char* s) {
    return QByteArray(s);
}

// A valid file whose parts the cases below replace.
QByteArray withColumns(const QByteArray& columns, const QByteArray& rest = {}) {
    // Builds the smallest valid template, with version 1, name "T" and records "li". The columns
    // text goes inside the array, and rest is inserted before the closing brace, so it must begin
    // with a comma. For example, withColumns(kCol) gives {"trawlex": 1, "name": "T", "records":
    // "li", "columns": [{"name": "A"}]}.
    return "{\"trawlex\": 1, \"name\": \"T\", \"records\": \"li\", \"columns\": [" + columns + "]" +
           rest + "}";
}

TEST(Format, ReadsEveryKey) {
    const ParseResult r = ParseTemplate(b(R"json({
      "trawlex": 1, "name": " US-CARDS ", "author": "A. Author", "version": "1.0",
      "home": "https://directory.example/search?q=plumbers", "region": "us",
      "records": "div.card",
      "columns": [
        {"name": "Name", "select": "h2.title", "width": 220},
        {"name": "Phone", "select": "[itemprop=telephone]", "key": true, "clean": "phone"},
        {"name": "Street", "select": "xpath: .//address/span[1]"},
        {"name": "Web", "select": "a.site", "attribute": "HREF"},
        {"name": "E-mail", "follow": "h2.title a", "select": "a[href^='mailto:']",
         "attribute": "href", "pattern": "^mailto:([^?]+)", "key": true, "clean": "email"},
        {"name": "Whole"}
      ],
      "next": {"url": "https://x.example/list?page={page}", "last": 40}
    })json"));
    // ASSERT ends the test before the empty description would be dereferenced below.
    ASSERT_TRUE(r.description) << r.error.toStdString();
    const Description& d = *r.description;
    // The name " US-CARDS " comes back trimmed.
    EXPECT_EQ(d.name, QStringLiteral("US-CARDS"));
    EXPECT_EQ(d.author, QStringLiteral("A. Author"));
    EXPECT_EQ(d.version, QStringLiteral("1.0"));
    EXPECT_EQ(d.home, QStringLiteral("https://directory.example/search?q=plumbers"));
    // The region "us" comes back as "US".
    EXPECT_EQ(d.region, QStringLiteral("US"));
    EXPECT_EQ(d.records.text, QStringLiteral("div.card"));
    EXPECT_FALSE(d.records.xpath);
    ASSERT_EQ(d.columns.size(), 6u);
    EXPECT_EQ(d.columns[0].width, 220);
    // A column with no width gets kDefaultWidth.
    EXPECT_EQ(d.columns[1].width, kDefaultWidth);
    EXPECT_TRUE(d.columns[1].key);
    EXPECT_FALSE(d.columns[0].key);
    EXPECT_EQ(d.columns[1].clean, Clean::Phone);
    EXPECT_TRUE(d.columns[2].select.xpath);
    // The "xpath:" prefix sets the xpath flag and is removed together with the blank after it.
    EXPECT_EQ(d.columns[2].select.text, QStringLiteral(".//address/span[1]"));
    // The attribute "HREF" comes back as "href".
    EXPECT_EQ(d.columns[3].attribute, QStringLiteral("href"));
    EXPECT_EQ(d.columns[4].follow.text, QStringLiteral("h2.title a"));
    EXPECT_TRUE(d.columns[4].pattern);
    EXPECT_EQ(d.columns[4].clean, Clean::Email);
    // A column that gives only a name has an empty select.
    EXPECT_TRUE(d.columns[5].select.empty());
    EXPECT_EQ(d.next.kind, NextKind::Url);
    EXPECT_EQ(d.next.url, QStringLiteral("https://x.example/list?page={page}"));
    EXPECT_EQ(d.next.last, 40);
}

struct NextCase {
    const char* next;
    NextKind kind;
    int max;
};
class NextKinds : public ::testing::TestWithParam<NextCase> {};
// When max is not given it comes out as 50; the click row gives 7 and keeps it.
TEST_P(NextKinds, AreRead) {
    const ParseResult r =
        ParseTemplate(withColumns(b("{\"name\": \"A\"}"), b(", \"next\": ") + GetParam().next));
    ASSERT_TRUE(r.description) << r.error.toStdString();
    EXPECT_EQ(r.description->next.kind, GetParam().kind);
    EXPECT_EQ(r.description->next.max, GetParam().max);
}
INSTANTIATE_TEST_SUITE_P(
    Format, NextKinds,
    ::testing::Values(NextCase{"{\"link\": \"a[rel=next], a.pager-next\"}", NextKind::Link, 50},
                      NextCase{"{\"url\": \"/p/{page}\"}", NextKind::Url, 50},
                      NextCase{"{\"click\": \"button.more\", \"max\": 7}", NextKind::Click, 7},
                      NextCase{"{\"scroll\": true}", NextKind::Scroll, 50}));

// The 5000-character query passes here, while the "long home" case shows that 10001 characters are
// refused.
TEST(Format, AddressesAsLongAsPagesHaveThem) {
    // A search page's address with its query: longer than any name, within the bound.
    const QByteArray home = "https://x.example/search?" + QByteArray(5000, 'q');
    const ParseResult r = ParseTemplate(
        "{\"trawlex\": 1, \"name\": \"T\", \"home\": \"" + home +
        "\", \"records\": \"li\", \"columns\": [{\"name\": \"A\"}], \"next\": {\"url\": \"" + home +
        "&p={page}\"}}");
    ASSERT_TRUE(r.description) << r.error.toStdString();
    // fromLatin1 is enough because the address is all ASCII.
    EXPECT_EQ(r.description->home, QString::fromLatin1(home));
    EXPECT_EQ(r.description->next.url, QString::fromLatin1(home + "&p={page}"));
}

// The UTF-8 mark is skipped before parsing. A file with no "next" key gets NextKind::None.
TEST(Format, AByteOrderMarkAndNoNextAreFine) {
    const ParseResult r = ParseTemplate("\xEF\xBB\xBF" + withColumns(b("{\"name\": \"A\"}")));
    ASSERT_TRUE(r.description) << r.error.toStdString();
    EXPECT_EQ(r.description->next.kind, NextKind::None);
}

struct BadFile {
    const char* what;
    QByteArray bytes;
    const char* error;
};
// Prints only the row's label, so failure output shows "what" instead of gtest's byte dump of the
// struct.
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.what;
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};
// Both the missing description and the exact wording of the error are checked.
TEST_P(BadFiles, AreRefusedSayingWhereAndWhy) {
    const ParseResult r = ParseTemplate(GetParam().bytes);
    EXPECT_FALSE(r.description);
    EXPECT_EQ(r.error, QString::fromUtf8(GetParam().error));
}

// The smallest valid column, reused by the rows that need a valid column before the faulty one.
const QByteArray kCol = b("{\"name\": \"A\"}");

// Line and column count from 1, and columns count characters, not bytes. In "unterminated", the
// three characters of "été" take five bytes, yet the end is column 14. The "huge" file is all
// blanks but is not reported as empty, so the size check comes first. The split "\x7f" "ELF" stops
// E from joining the hex escape. The binary and latin-1 rows show that a byte which is not UTF-8
// is reported with its column.
INSTANTIATE_TEST_SUITE_P(
    Json, BadFiles,
    ::testing::Values(
        BadFile{"empty", b("  \n"), "the file is empty"},
        BadFile{"not json", b("{\n  \"trawlex\": 1,\n  \"name\": oops\n}"),
                "line 3, column 11: illegal number"},
        BadFile{"unterminated", b("{\"name\": \"\xc3\xa9t\xc3\xa9"),
                "line 1, column 14: unterminated string"},
        BadFile{"array", b("[1, 2]"), "the file holds a JSON array, not an object"},
        BadFile{"utf-16 with mark", QByteArray("\xFF\xFE{\0}\0", 6),
                "the file is UTF-16 or UTF-32 text; save it as UTF-8"},
        BadFile{"utf-16 without mark", QByteArray("{\0\"\0", 4),
                "the file is UTF-16 or UTF-32 text; save it as UTF-8"},
        BadFile{"binary",
                QByteArray("\x7f"
                           "ELF\x02\x01\x01\0\0\0",
                           10),
                "line 1, column 8: not UTF-8 text (byte 0x00); a template is a UTF-8 JSON file"},
        BadFile{"latin-1", b("{\"name\": \"caf\xe9\"}"),
                "line 1, column 14: not UTF-8 text (byte 0xe9); a template is a UTF-8 JSON file"},
        BadFile{"deep", QByteArray(5000, '['), "line 1, column 1026: too deeply nested document"},
        BadFile{"huge", QByteArray(qsizetype{10} * 1024 * 1024, ' '),
                "the file is 10485760 bytes long; a template holds at most 1048576"}));

// Each message starts with the path to the key, such as columns[1].widht. "no version" has a name
// but still fails on trawlex, and a version that is not a number is described by its type. Unknown
// keys are refused, which catches typos such as "naem". The home and author limits are 10000 and
// 1000 characters.
INSTANTIATE_TEST_SUITE_P(
    Keys, BadFiles,
    ::testing::Values(
        BadFile{"no version", b("{\"name\": \"T\"}"), "trawlex: missing (the format version, 1)"},
        BadFile{"version 2", b("{\"trawlex\": 2}"),
                "trawlex: format version 2 is not known; this program reads version 1"},
        BadFile{"version text", b("{\"trawlex\": \"1\"}"),
                "trawlex: format version a string is not known; this program reads version 1"},
        BadFile{"unknown top key", b("{\"trawlex\": 1, \"naem\": \"T\"}"), "naem: unknown key"},
        BadFile{"no name", b("{\"trawlex\": 1, \"records\": \"li\"}"), "name: missing"},
        BadFile{"blank name", b("{\"trawlex\": 1, \"name\": \"  \"}"), "name: empty"},
        BadFile{"name not text", b("{\"trawlex\": 1, \"name\": 5}"),
                "name: must be a string, not a number"},
        BadFile{"name with a line break", b("{\"trawlex\": 1, \"name\": \"a\\nb\"}"),
                "name: line breaks, NUL and \xc2\xa4 are not allowed"},
        BadFile{"long home",
                "{\"trawlex\": 1, \"name\": \"T\", \"home\": \"" + QByteArray(10001, 'h') + "\"}",
                "home: 10001 characters long, at most 10000"},
        BadFile{"long author",
                "{\"trawlex\": 1, \"name\": \"T\", \"author\": \"" + QByteArray(1001, 'a') + "\"}",
                "author: 1001 characters long, at most 1000"},
        BadFile{"region", b("{\"trawlex\": 1, \"name\": \"T\", \"region\": \"USA\"}"),
                "region: 'USA' is no two-letter country code such as \"US\""},
        BadFile{"no records", b("{\"trawlex\": 1, \"name\": \"T\"}"), "records: missing"},
        BadFile{"no columns", b("{\"trawlex\": 1, \"name\": \"T\", \"records\": \"li\"}"),
                "columns: missing"},
        BadFile{"columns not a list",
                b("{\"trawlex\": 1, \"name\": \"T\", \"records\": \"li\", \"columns\": {}}"),
                "columns: must be an array, not an object"},
        BadFile{"no column", withColumns({}), "columns: empty"},
        BadFile{"column not an object", withColumns(b("\"Name\"")),
                "columns[0]: must be an object, not a string"},
        BadFile{"column without name", withColumns(kCol + ", {\"select\": \"b\"}"),
                "columns[1].name: missing"},
        BadFile{"unknown column key", withColumns(kCol + ", {\"name\": \"B\", \"widht\": 3}"),
                "columns[1].widht: unknown key"},
        BadFile{"pipe in a caption", withColumns(b("{\"name\": \"A|B\"}")),
                "columns[0].name: '|' is not allowed"},
        BadFile{"width zero", withColumns(b("{\"name\": \"A\", \"width\": 0}")),
                "columns[0].width: must be a whole number from 1 to 10000"},
        BadFile{"width fraction", withColumns(b("{\"name\": \"A\", \"width\": 1.5}")),
                "columns[0].width: must be a whole number from 1 to 10000"},
        BadFile{"width text", withColumns(b("{\"name\": \"A\", \"width\": \"9\"}")),
                "columns[0].width: must be a whole number from 1 to 10000"},
        BadFile{"width huge", withColumns(b("{\"name\": \"A\", \"width\": 1e300}")),
                "columns[0].width: must be a whole number from 1 to 10000"},
        BadFile{"key not boolean", withColumns(b("{\"name\": \"A\", \"key\": 1}")),
                "columns[0].key: must be true or false"},
        BadFile{"clean", withColumns(b("{\"name\": \"A\", \"clean\": \"fax\"}")),
                "columns[0].clean: 'fax' is none of \"text\", \"phone\", \"email\""},
        BadFile{"empty attribute", withColumns(b("{\"name\": \"A\", \"attribute\": \" \"}")),
                "columns[0].attribute: empty"},
        BadFile{"empty follow", withColumns(b("{\"name\": \"A\", \"follow\": \"\"}")),
                "columns[0].follow: empty"}));

// Selector errors give the position from the selector's own parser after the key path, and pattern
// errors carry the regex compiler's message. The 100000-character selector is refused by its
// length, with the limit stated.
INSTANTIATE_TEST_SUITE_P(
    Selectors, BadFiles,
    ::testing::Values(
        BadFile{"pseudo-class",
                withColumns(kCol + "," + kCol + ", {\"name\": \"C\", \"select\": \"a:foo\"}"),
                "columns[2].select: unknown pseudo-class ':foo'"},
        BadFile{"records", b("{\"trawlex\": 1, \"name\": \"T\", \"records\": \"li[\"}"),
                "records: attribute name expected after '[' at position 4"},
        BadFile{"blank records", b("{\"trawlex\": 1, \"name\": \"T\", \"records\": \" \"}"),
                "records: empty"},
        BadFile{"follow", withColumns(b("{\"name\": \"A\", \"follow\": \"a >\"}")),
                "columns[0].follow: unexpected end of selector"},
        BadFile{"xpath", withColumns(b("{\"name\": \"A\", \"select\": \"xpath: //a[\"}")),
                "columns[0].select: XPath: invalid expression at offset 4"},
        BadFile{"xpath string",
                withColumns(b("{\"name\": \"A\", \"select\": \"xpath://a[@x='1]\"}")),
                "columns[0].select: XPath: unfinished string at offset 10"},
        BadFile{"empty xpath", withColumns(b("{\"name\": \"A\", \"select\": \"xpath:\"}")),
                "columns[0].select: XPath: empty expression"},
        BadFile{"long selector",
                withColumns("{\"name\": \"A\", \"select\": \"" + QByteArray(100000, 'a') + "\"}"),
                "columns[0].select: 100000 characters long, at most 10000"},
        BadFile{"pattern", withColumns(b("{\"name\": \"A\", \"pattern\": \"(ab\"}")),
                "columns[0].pattern: missing closing parenthesis at offset 3"}));

// next must have exactly one kind. last is refused next to link, url must contain {page}, scroll
// must be true, and last and max must be within 1 to 1000000.
INSTANTIATE_TEST_SUITE_P(
    Next, BadFiles,
    ::testing::Values(
        BadFile{"no page",
                withColumns(kCol, b(", \"next\": {\"url\": \"https://x.example/?p=2\"}")),
                "next.url: no {page}"},
        BadFile{"two kinds",
                withColumns(kCol, b(", \"next\": {\"link\": \"a\", \"scroll\": true}")),
                "next: needs exactly one of \"link\", \"url\", \"click\", \"scroll\""},
        BadFile{"no kind", withColumns(kCol, b(", \"next\": {}")),
                "next: needs exactly one of \"link\", \"url\", \"click\", \"scroll\""},
        BadFile{"not object", withColumns(kCol, b(", \"next\": \"a.next\"")),
                "next: must be an object, not a string"},
        BadFile{"last with link",
                withColumns(kCol, b(", \"next\": {\"link\": \"a\", \"last\": 3}")),
                "next.last: unknown key"},
        BadFile{"last zero",
                withColumns(kCol, b(", \"next\": {\"url\": \"/{page}\", \"last\": 0}")),
                "next.last: must be a whole number from 1 to 1000000"},
        BadFile{"scroll false", withColumns(kCol, b(", \"next\": {\"scroll\": false}")),
                "next.scroll: must be true"},
        BadFile{"max", withColumns(kCol, b(", \"next\": {\"click\": \"b\", \"max\": -1}")),
                "next.max: must be a whole number from 1 to 1000000"},
        BadFile{"bad click", withColumns(kCol, b(", \"next\": {\"click\": \"button:hover\"}")),
                "next.click: unknown pseudo-class ':hover'"}));

// The 10000 columns must be refused within 2000 ms, with a message giving the count and the limit
// of 254.
TEST(Format, TenThousandColumnsAreRefusedQuickly) {
    QByteArray columns;
    for (int i = 0; i < 10000; ++i)
        columns += (i ? "," : "") + kCol;
    QElapsedTimer timer;
    timer.start();
    const ParseResult r = ParseTemplate(withColumns(columns));
    EXPECT_EQ(r.error, QStringLiteral("columns: 10000 columns, at most 254"));
    EXPECT_LT(timer.elapsed(), 2000);
}

struct Sniff {
    QByteArray head;
    bool json;
};
class Sniffing : public ::testing::TestWithParam<Sniff> {};
// Leading blanks and a UTF-8 mark are skipped before the first character is checked, and a UTF-16
// LE mark followed by '{' also counts as JSON. An empty head, plain text and the two binary heads
// do not.
TEST_P(Sniffing, TellsJsonFromALibrary) {
    EXPECT_EQ(LooksLikeJson(GetParam().head), GetParam().json)
        << GetParam().head.toHex().constData();
}
INSTANTIATE_TEST_SUITE_P(
    Format, Sniffing,
    ::testing::Values(Sniff{b("{\"trawlex\": 1}"), true}, Sniff{b("\n\t [1]"), true},
                      Sniff{b("\xEF\xBB\xBF{"), true}, Sniff{QByteArray("\xFF\xFE{\0", 4), true},
                      Sniff{QByteArray("\x7f"
                                       "ELF\x02\x01",
                                       6),
                            false},
                      Sniff{b("MZ\x90"), false}, Sniff{b("plain text"), false}, Sniff{{}, false}));

} // namespace
