// The detector on pages built here element by element, boxes included: which blocks are
// the records, what the columns are called and hold, the next control of every kind, and
// pages that try to break it.
#include "detect/Detect.h"

#include "plugins/DeclarativeFormat.h"
#include "tests/unit/plugins/PrintQt.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Time budgets hold for the optimised build; unoptimised and sanitizer builds (the
// sanitizer run of the pure units) are many times slower by nature.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr qint64 kSlowBuild = 20;
#else
// Multiplies every time budget below: here the 2000 ms budget in the hostile-page test stands as
// written, while the other branch's factor of 20 stretches it to 40000 ms.
constexpr qint64 kSlowBuild = 1;
#endif

using detect::Box;
using detect::Element;
using detect::Page;

// Builds a page in document order: every add() appends below a parent already added.
struct PageBuilder {
    // The page under construction; an element's index is its position in page.elements, and that
    // index is what the builder returns, what parents refer to and what Detection::records lists.
    Page page;

    // Seeds html at index 0 and body at index 1, both 1200 by 3000, so every test can hang its
    // blocks under kBody; the default address is only stored, and tests that check the template's
    // home compare against it.
    explicit PageBuilder(const QString& url = QStringLiteral("https://list.example/search")) {
        page.url = url;
        add(-1, QStringLiteral("html"), {}, {}, {0, 0, 1200, 3000});
        add(0, QStringLiteral("body"), {}, {}, {0, 0, 1200, 3000});
    }
    // Must match the order of the two adds in the constructor: if another element were added
    // before body, every test that passes kBody as a parent would hang its blocks under the wrong
    // element.
    static constexpr int kBody = 1;

    // Appends one element and returns its index; the parent must be an index already returned (or
    // -1 for none), which keeps the page in document order, and the default box is 300 by 20 at
    // the origin, so elements built without a box all overlap there.
    int add(int parent, const QString& tag, const QString& classes = {}, const QString& text = {},
            Box box = {0, 0, 300, 20}, const QString& href = {}) {
        Element e;
        e.parent = parent;
        e.tag = tag;
        // Splits on plain spaces only, dropping empty pieces, so "card sponsored" gives two
        // classes; tab or newline separators are not split here, unlike what parseCollected does
        // with a class attribute.
        e.classes = classes.split(u' ', Qt::SkipEmptyParts);
        e.text = text;
        e.box = box;
        e.href = href;
        page.elements.push_back(e);
        // The new element is last in the vector, so its index is the size less one: the html
        // element gets 0, body 1, the next add 2.
        return static_cast<int>(page.elements.size()) - 1;
    }
    // Returns a reference into the vector, which the next push_back in add() can move; each call
    // site uses it before adding again.
    Element& at(int i) { return page.elements[static_cast<std::size_t>(i)]; }

    // A menu of short links, the kind every page repeats in its header and footer.
    void menu(const QString& container, int count) {
        // The container carries the class "site", the same class the card's web link has, so a
        // selector for that link has to name its tag as well to avoid matching the menu; container
        // and list are 1200 by 40 at the top.
        const int nav = add(kBody, container, QStringLiteral("site"), {}, {0, 0, 1200, 40});
        const int ul = add(nav, QStringLiteral("ul"), {}, {}, {0, 0, 1200, 40});
        for (int i = 0; i < count; ++i) {
            // Items sit 100 px apart and 90 px wide on one row: with count 8 the last item starts
            // at x 700.
            const int li = add(ul, QStringLiteral("li"), {}, {}, {i * 100.0, 0, 90, 40});
            add(li, QStringLiteral("a"), {}, QStringLiteral("Section %1").arg(i),
                {i * 100.0, 0, 90, 40}, QStringLiteral("https://list.example/s%1").arg(i));
        }
    }

    // A card: name link, phone (unless skipped), street, e-mail link and web site.
    int card(int parent, int i, const QString& classes = QStringLiteral("card"),
             bool phone = true) {
        // Cards stack 120 px apart and are 110 high, leaving a 10 px gap: card 0 starts at y 100,
        // card 9 at y 1180; an index of 101 puts a card at y 12220, far below the rest.
        const double y = 100 + i * 120.0;
        const int c = add(parent, QStringLiteral("div"), classes, {}, {200, y, 600, 110});
        // The name is a link inside an h2, so the first column is read from the a inside the
        // record rather than from the h2.
        const int h = add(c, QStringLiteral("h2"), QStringLiteral("name"), {}, {200, y, 600, 30});
        add(h, QStringLiteral("a"), {}, QStringLiteral("Business %1").arg(i), {200, y, 300, 30},
            QStringLiteral("https://list.example/biz/%1").arg(i));
        // When the phone is skipped the street keeps its y offset but moves up one place among the
        // card's children, which is what tells a selector by class apart from one by position.
        if (phone)
            add(c, QStringLiteral("span"), QStringLiteral("phone"),
                QStringLiteral("(319) 555-%1").arg(1000 + i), {200, y + 30, 200, 20});
        add(c, QStringLiteral("span"), QStringLiteral("street"),
            QStringLiteral("%1 Main St").arg(100 + i), {200, y + 50, 200, 20});
        add(c, QStringLiteral("a"), QStringLiteral("mail"), QStringLiteral("E-mail"),
            {200, y + 70, 100, 20}, QStringLiteral("mailto:b%1@biz.example").arg(i));
        add(c, QStringLiteral("a"), QStringLiteral("site"), QStringLiteral("Website"),
            {300, y + 70, 100, 20}, QStringLiteral("https://biz%1.example/").arg(i));
        // Returns the card's own index so tests can collect the expected record list and retouch
        // the card through at().
        return c;
    }
};

// Copies and sorts because the test does not rely on the order detectListings reports records in;
// builder indices are pushed in ascending order, so the sorted copy compares directly.
std::vector<int> recordsOf(const detect::Detection& d) {
    std::vector<int> r = d.records;
    std::sort(r.begin(), r.end());
    return r;
}

// Returns the first column with exactly that name, or nullptr when none has it; tests assert
// nullptr to show a column was not proposed.
const declarative::Column* column(const declarative::Description& d, const QString& name) {
    for (const auto& c : d.columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

TEST(DetectRecords, CardsAmongMenusAndFooterWithNamedColumns) {
    PageBuilder b;
    b.menu(QStringLiteral("nav"), 8);
    // The results container has the default box, so only the cards' own boxes place the records on
    // the page; the menus before and after hold 8 and 12 items, each more numerous than the 10
    // cards.
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
    std::vector<int> cards;
    cards.reserve(10);
    for (int i = 0; i < 10; ++i)
        cards.push_back(b.card(list, i));
    b.menu(QStringLiteral("footer"), 12);

    // Menus of 8 and 12 link items compete with the 10 cards; the test expects exactly the card
    // indices as records and the class selector for them.
    const detect::Detection d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(recordsOf(d), cards);
    const declarative::Description& p = *d.proposal;
    EXPECT_EQ(p.records.text, QStringLiteral("div.card"));

    const auto* phone = column(p, QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->select.text, QStringLiteral("span.phone"));
    EXPECT_EQ(phone->clean, declarative::Clean::Phone);
    // Written without a country code, the numbers are North American ones.
    EXPECT_EQ(p.region, QStringLiteral("US"));
    const auto* mail = column(p, QStringLiteral("E-mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->attribute, QStringLiteral("href"));
    EXPECT_EQ(mail->clean, declarative::Clean::Email);
    const auto* street = column(p, QStringLiteral("Address"));
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->select.text, QStringLiteral("span.street"));
    const auto* web = column(p, QStringLiteral("Web"));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->attribute, QStringLiteral("href"));
    EXPECT_EQ(web->select.text, QStringLiteral("a.site"));
    // The name comes first, as the page shows it, and is a key.
    EXPECT_EQ(p.columns.front().name, QStringLiteral("Text 1"));
    EXPECT_TRUE(p.columns.front().key);
    EXPECT_EQ(p.columns.front().select.text, QStringLiteral("a"));
    // Link words that every record repeats ("Website", "E-mail") are labels, no columns.
    QStringList names;
    for (const auto& c : p.columns)
        names.append(c.name);
    // The full expected column order: any added, dropped or renamed column changes this joined
    // string, so it pins every column name at once.
    EXPECT_EQ(names.join(u','), QStringLiteral("Text 1,Link,Phone,Address,E-mail,Web"));
    // A successful detection carries an empty message; failures below carry "no listings found".
    EXPECT_EQ(d.message, QString());
}

TEST(DetectRecords, OptionalFieldMissingKeepsColumnsAligned) {
    PageBuilder b;
    const int list = b.add(PageBuilder::kBody, QStringLiteral("section"));
    std::vector<int> cards;
    cards.reserve(8);
    for (int i = 0; i < 8; ++i)
        cards.push_back(b.card(list, i, QStringLiteral("card"), i % 3 != 0));
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    EXPECT_EQ(recordsOf(d), cards);
    const auto* phone = column(*d.proposal, QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    // By class, not by place: where the phone is missing the street must not slip in, nor
    // the street split in two columns.
    EXPECT_EQ(phone->select.text, QStringLiteral("span.phone"));
    // A second Address column would mean the street had been split by position into two columns.
    EXPECT_EQ(column(*d.proposal, QStringLiteral("Address 2")), nullptr);
    const auto* street = column(*d.proposal, QStringLiteral("Address"));
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->select.text, QStringLiteral("span.street"));
}

TEST(DetectRecords, AdvertisingBlocksBetweenRecordsAreLeftOut) {
    PageBuilder b;
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
    std::vector<int> cards;
    for (int i = 0; i < 9; ++i) {
        cards.push_back(b.card(list, i, QStringLiteral("card")));
        // i % 4 == 1 holds for i 1 and 5, so two sponsored cards sit between the nine plain ones;
        // they share the class "card" and are told apart only by "sponsored".
        if (i % 4 == 1)
            b.card(list, 100 + i, QStringLiteral("card sponsored"));
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    EXPECT_EQ(recordsOf(d), cards);
    EXPECT_EQ(d.proposal->records.text, QStringLiteral("div.card:not(.sponsored)"));
}

// Records named by what they are beat records named by what they are not: the blocks
// excluded on this page are not those of the next (a notice of another generated class).
TEST(DetectRecords, AClassOrMarkOfTheRecordsBeatsAListOfExclusions) {
    // Each case says what it builds, whether the records carry a data-testid mark, and the
    // selector expected for the records.
    const struct {
        const char* what;
        bool marked; // every record carries data-testid, their classes differ
        const char* selector;
    } cases[] = {
        {"one generated class on every record", false, "div.css-1x9f2"},
        {"a test id on records of two kinds", true, "div[data-testid=\"result-card\"]"},
    };
    for (const auto& c : cases) {
        PageBuilder b;
        const int list =
            b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("css-l1st0"));
        b.add(list, QStringLiteral("div"), QStringLiteral("css-0q7kd"),
              QStringLiteral("Results for plumbers in the county"));
        std::vector<int> cards;
        for (int i = 0; i < 8; ++i) {
            // In the marked case cards 0, 3 and 6 get a different class, so no single class covers
            // all eight and only the shared data-testid mark does.
            const bool other = c.marked && i % 3 == 0;
            const int card =
                b.card(list, i, other ? QStringLiteral("css-f3a7c1") : QStringLiteral("css-1x9f2"));
            if (c.marked)
                b.at(card).marks = {{QStringLiteral("data-testid"), QStringLiteral("result-card")}};
            cards.push_back(card);
        }
        b.add(list, QStringLiteral("div"), QStringLiteral("css-p0w3d"),
              QStringLiteral("Prices include tax where it applies."));
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        EXPECT_EQ(recordsOf(d), cards) << c.what;
        // The expected selector names the shared class in the first case and the mark in the
        // second, never a list of :not() exclusions.
        EXPECT_EQ(d.proposal->records.text, QString::fromUtf8(c.selector)) << c.what;
    }
}

TEST(DetectRecords, TableRowsWithoutTheHeaderRow) {
    PageBuilder b;
    const int table =
        b.add(PageBuilder::kBody, QStringLiteral("table"), {}, {}, {0, 100, 900, 500});
    const int body = b.add(table, QStringLiteral("tbody"), {}, {}, {0, 100, 900, 500});
    // The header row is the first row of the tbody, with th cells at the default box, so the
    // record selector has to leave out the first child.
    const int head = b.add(body, QStringLiteral("tr"), {}, {}, {0, 100, 900, 20});
    for (const char* h : {"Name", "Phone", "City"})
        b.add(head, QStringLiteral("th"), {}, QString::fromUtf8(h));
    std::vector<int> rows;
    for (int i = 0; i < 6; ++i) {
        const int tr = b.add(body, QStringLiteral("tr"), {}, {}, {0, 120 + i * 20.0, 900, 20});
        rows.push_back(tr);
        b.add(tr, QStringLiteral("td"), {}, QStringLiteral("Firm %1").arg(i));
        // Numbers here carry a country code, unlike the cards' numbers.
        b.add(tr, QStringLiteral("td"), {}, QStringLiteral("+1 319 555 01%1").arg(10 + i));
        b.add(tr, QStringLiteral("td"), {}, QStringLiteral("Springfield"));
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    EXPECT_EQ(recordsOf(d), rows);
    EXPECT_EQ(d.proposal->records.text, QStringLiteral("tr:not(:first-child)"));
    const auto* phone = column(*d.proposal, QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    // The phone sits in the second td of every row, so its column is chosen by position among the
    // td siblings.
    EXPECT_EQ(phone->select.text, QStringLiteral("td:nth-of-type(2)"));
    // Exactly three columns, one per td: the header row adds none.
    ASSERT_EQ(d.proposal->columns.size(), 3u);
}

// A table's head row names its text columns, however the head is written; what the cells
// hold (a telephone number) still names theirs.
TEST(DetectRecords, TheTablesOwnCaptionsNameItsColumns) {
    // Where the header row lives: inside a thead, as the first tbody row of th cells, as a first
    // row of td cells marked as column headers, or nowhere.
    enum class Head { InThead, ThRowInBody, MarkedCells, None };
    const struct {
        const char* what;
        Head head;
        QStringList names;
    } cases[] = {
        {"a head row in thead", Head::InThead, {"Praxis", "Phone", "Ort"}},
        {"a first row of th cells", Head::ThRowInBody, {"Praxis", "Phone", "Ort"}},
        {"cells marked as column headers", Head::MarkedCells, {"Praxis", "Phone", "Ort"}},
        {"no head", Head::None, {"Text 1", "Phone", "Text 2"}},
    };
    for (const auto& c : cases) {
        PageBuilder b;
        const int table =
            b.add(PageBuilder::kBody, QStringLiteral("table"), {}, {}, {0, 100, 900, 500});
        // -1 means no head row; it stays so for Head::None.
        int head = -1;
        if (c.head == Head::InThead)
            head = b.add(b.add(table, QStringLiteral("thead")), QStringLiteral("tr"));
        const int body = b.add(table, QStringLiteral("tbody"), {}, {}, {0, 100, 900, 500});
        // Both of these kinds put the head row first in the tbody; they differ only in the cell
        // tag and the role mark.
        if (c.head == Head::ThRowInBody || c.head == Head::MarkedCells)
            head = b.add(body, QStringLiteral("tr"));
        // The head's second caption is replaced by "Phone" in the expected names because the
        // cells' numbers name that column; the other two captions are kept as written.
        if (head >= 0)
            for (const char* h : {"Praxis", "Telefon", "Ort"}) {
                const int cell = b.add(
                    head, c.head == Head::MarkedCells ? QStringLiteral("td") : QStringLiteral("th"),
                    {}, QString::fromUtf8(h));
                if (c.head == Head::MarkedCells)
                    b.at(cell).marks = {{QStringLiteral("role"), QStringLiteral("columnheader")}};
            }
        for (int i = 0; i < 6; ++i) {
            const int tr = b.add(body, QStringLiteral("tr"), {}, {}, {0, 120 + i * 20.0, 900, 20});
            b.add(tr, QStringLiteral("td"), {}, QStringLiteral("Praxis Nummer %1").arg(i));
            b.add(tr, QStringLiteral("td"), {}, QStringLiteral("+43 1 512 10%1").arg(10 + i));
            b.add(tr, QStringLiteral("td"), {}, QStringLiteral("Wien %1").arg(i + 1));
        }
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        // Six data rows in every case: the head row, wherever it is, is never a record.
        EXPECT_EQ(d.records.size(), 6u) << c.what;
        QStringList names;
        for (const auto& col : d.proposal->columns)
            names.append(col.name);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// Four digits alone are a postcode where the country writes postcodes so, and differ
// from record to record; elsewhere, or one for all, they stay text.
TEST(DetectRecords, FourDigitPostcodesWhereTheCountryHasThem) {
    const struct {
        const char* lang;
        bool differ;
        // Each case gives the page language, whether the four-digit values differ from record to
        // record, and whether a Postal Code column is expected.
        bool postcode;
    } cases[] = {
        {"en-AU", true, true},
        {"en-AU", false, false},
        {"en-US", true, false},
    };
    for (const auto& c : cases) {
        PageBuilder b;
        // Only the page language varies between the first and third case, so the country written
        // there decides whether four digits can be a postcode.
        b.page.lang = QString::fromUtf8(c.lang);
        const int list =
            b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
        for (int i = 0; i < 6; ++i) {
            const int r = b.add(list, QStringLiteral("div"), QStringLiteral("clinic"), {},
                                {0, 100 + i * 60.0, 800, 55});
            b.add(r, QStringLiteral("h3"), {}, QStringLiteral("Clinic %1").arg(i));
            b.add(r, QStringLiteral("span"), QStringLiteral("suburb"),
                  QStringLiteral("Parramatta"));
            // Differing values run 2150 to 2155; otherwise every record holds 2150, which the
            // expected result keeps as text.
            b.add(r, QStringLiteral("span"), QStringLiteral("pc"),
                  QString::number(c.differ ? 2150 + i : 2150));
        }
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.lang;
        const auto* pc = column(*d.proposal, QStringLiteral("Postal Code"));
        // The expectation is on presence alone; the selector is checked only where the column
        // exists.
        EXPECT_EQ(pc != nullptr, c.postcode) << c.lang << " " << c.differ;
        if (pc) {
            EXPECT_EQ(pc->select.text, QStringLiteral("span.pc"));
        }
    }
}

// A column reads its element's whole text: a field inside another field's element is no
// column of its own, unless it is recognised and the whole is not.
TEST(DetectRecords, AFieldHeldWhollyByAnotherColumnIsNoColumn) {
    // Each case sets the outer paragraph's own text and the inner span's text, with the column
    // names and selectors expected in order.
    const struct {
        const char* what;
        const char* outer; // the own text of the outer element
        const char* inner; // the text of the element inside it
        QStringList names;
        QStringList selects;
    } cases[] = {
        {"a rating inside the cuisine", "Indian ·", "3.6 ★", {"Text 1", "Text 2"}, {"h3", "p.x"}},
        {"the street inside the whole address",
         ", Springfield",
         "12 Main St",
         {"Text 1", "Address"},
         {"h3", "p.x"}},
        {"a number inside a line of words",
         "Call us any day on",
         "(319) 555-0100",
         {"Text 1", "Text 2", "Phone"},
         {"h3", "p.x", "span.y"}},
    };
    for (const auto& c : cases) {
        PageBuilder b;
        const int list =
            b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
        for (int i = 0; i < 6; ++i) {
            const int r = b.add(list, QStringLiteral("div"), QStringLiteral("place"), {},
                                {0, 100 + i * 60.0, 800, 55});
            // Every record has a heading, which gives the first column, and a p.x holding a span.y
            // inside it.
            b.add(r, QStringLiteral("h3"), {}, QStringLiteral("Place %1").arg(i));
            const int outer =
                b.add(r, QStringLiteral("p"), QStringLiteral("x"), QString::fromUtf8(c.outer));
            b.add(outer, QStringLiteral("span"), QStringLiteral("y"), QString::fromUtf8(c.inner));
        }
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        QStringList names, selects;
        for (const auto& col : d.proposal->columns) {
            names.append(col.name);
            selects.append(col.select.text);
        }
        // In the first two cases the span gets no column of its own; in the third the outer words
        // are unrecognised while the span holds a telephone number, so it becomes a Phone column
        // after the text.
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(selects, c.selects) << c.what;
    }
}

TEST(DetectRecords, GridRowsGiveWayToTheCardsInThem) {
    PageBuilder b;
    const int grid = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("grid"));
    std::vector<int> cards;
    for (int row = 0; row < 4; ++row) {
        const int r = b.add(grid, QStringLiteral("div"), QStringLiteral("row"), {},
                            {0, row * 200.0, 1200, 200});
        for (int k = 0; k < 3; ++k) {
            // Each row holds three cards classed "col"; the card index row * 3 + k keeps names and
            // numbers distinct across all twelve.
            const int c = b.card(r, row * 3 + k, QStringLiteral("col"));
            // Replaces the box card() gave with one in a three-column grid: card k of row r starts
            // at x 400k and y 200r and is 380 by 190.
            b.at(c).box = {k * 400.0, row * 200.0, 380, 190};
            cards.push_back(c);
        }
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    // Rows are also repeated blocks of one kind, and the test expects the twelve cards as records,
    // not the four rows.
    EXPECT_EQ(recordsOf(d), cards);
}

TEST(DetectRecords, ClasslessListOfEntries) {
    PageBuilder b;
    // The header menu is also a ul of li items, so the record selector must say which ul; the
    // expected one anchors it to body.
    b.menu(QStringLiteral("header"), 5);
    const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"));
    std::vector<int> items;
    for (int i = 0; i < 5; ++i) {
        const int li = b.add(ul, QStringLiteral("li"), {}, {}, {0, 100 + 50.0 * i, 800, 45});
        items.push_back(li);
        b.add(li, QStringLiteral("b"), {}, QStringLiteral("Shop %1").arg(i));
        // The address is plain text in an i element, not a link, and still gives an E-mail column
        // with its selector "i".
        b.add(li, QStringLiteral("i"), {}, QStringLiteral("info%1@shop.example").arg(i));
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    EXPECT_EQ(recordsOf(d), items);
    EXPECT_EQ(d.proposal->records.text, QStringLiteral("body > ul > li"));
    const auto* mail = column(*d.proposal, QStringLiteral("E-mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->select.text, QStringLiteral("i"));
    EXPECT_EQ(mail->clean, declarative::Clean::Email);
}

// Three bare lists side by side: a menu, the results, related links. The menu and the
// related links have more items, the results more content; lines of bare text between
// <br>s hold the telephone numbers.
TEST(DetectRecords, SiblingListsWithoutClassesAreToldApart) {
    PageBuilder b;
    // Builds a bare ul of link items 20 px apart, placed at y, under body with no class.
    auto links = [&](int count, double y) {
        const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"), {}, {}, {0, y, 1200, 40});
        for (int i = 0; i < count; ++i) {
            const int li = b.add(ul, QStringLiteral("li"), {}, {}, {0, y + i * 20.0, 300, 20});
            b.add(li, QStringLiteral("a"), {}, QStringLiteral("Link %1").arg(i),
                  {0, y + i * 20.0, 300, 20}, QStringLiteral("https://list.example/l%1").arg(i));
        }
    };
    // Six links above the results and twelve below: both lists have more items than the ten
    // results, so item count alone cannot pick the results.
    links(6, 0);
    const int results = b.add(PageBuilder::kBody, QStringLiteral("ul"), {}, {}, {0, 200, 900, 900});
    std::vector<int> entries;
    for (int i = 0; i < 10; ++i) {
        const double y = 200 + i * 90.0;
        const int li = b.add(results, QStringLiteral("li"), {}, {}, {0, y, 900, 85});
        entries.push_back(li);
        const QString street = QStringLiteral("%1 Elm Street").arg(10 + i);
        const QString phone = QStringLiteral("(319) 555-%1").arg(2000 + i);
        // parts holds the lines of the entry's own text; i % 4 == 3 leaves out the phone in
        // entries 3 and 7.
        b.at(li).parts = i % 4 == 3 ? QStringList{street} : QStringList{street, phone};
        // The whole text is the lines joined by a space, which is what the phone pattern is later
        // run on.
        b.at(li).text = b.at(li).parts.join(u' ');
        // A single line is no lines, the same rule parseCollected applies to a one-item array.
        if (b.at(li).parts.size() < 2)
            b.at(li).parts.clear();
        b.add(li, QStringLiteral("strong"), {}, QStringLiteral("Dr. Person %1").arg(i));
        // The two br elements get zero boxes, as line breaks have no area of their own.
        b.add(li, QStringLiteral("br"), {}, {}, {0, 0, 0, 0});
        b.add(li, QStringLiteral("br"), {}, {}, {0, 0, 0, 0});
        // i % 5 != 2 leaves out the e-mail link in entries 2 and 7.
        if (i % 5 != 2)
            b.add(li, QStringLiteral("a"), {}, QStringLiteral("person%1@clinic.example").arg(i),
                  {0, y + 60, 300, 20}, QStringLiteral("mailto:person%1@clinic.example").arg(i));
    }
    links(12, 1200);

    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(recordsOf(d), entries);
    // The results are the second of the three ul siblings under body, so the selector counts by
    // type.
    EXPECT_EQ(d.proposal->records.text, QStringLiteral("ul:nth-of-type(2) > li"));
    QStringList names;
    for (const auto& c : d.proposal->columns)
        names.append(c.name);
    EXPECT_EQ(names, (QStringList{"Text 1", "Phone", "E-mail"}));
    // The number is one line of the entry's own text: read from the entry's whole text.
    const auto* phone = column(*d.proposal, QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    // An empty select means the column reads the record's own text, and the pattern picks the
    // number out of it.
    EXPECT_TRUE(phone->select.empty());
    EXPECT_EQ(phone->clean, declarative::Clean::Phone);
    ASSERT_TRUE(phone->pattern);
    const auto pick = [&](const char* text) {
        return phone->pattern->Match(QString::fromUtf8(text)).value.toStdString();
    };
    // The text mixes name, street, number and e-mail the way the entry's whole text would read;
    // the match is the number alone.
    EXPECT_EQ(pick("Dr. Person 1 11 Elm Street (319) 555-2001 person1@clinic.example"),
              "(319) 555-2001");
    // An entry without a number gives an empty match, not the street's digits.
    EXPECT_EQ(pick("Dr. Person 3 13 Elm Street person3@clinic.example"), "");
    EXPECT_EQ(d.proposal->region, QStringLiteral("US"));
    const auto* mail = column(*d.proposal, QStringLiteral("E-mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->attribute, QStringLiteral("href"));
}

// Labelled fields of an Austrian directory: a paragraph holding the number, a fax and the
// address on lines of their own, and a number in an element of its own.
TEST(DetectRecords, LabelledLinesOfOneParagraph) {
    PageBuilder b(QStringLiteral("https://verzeichnis.example.at/suche"));
    // The page language is set to Austrian German, which the test expects to give the AT region.
    b.page.lang = QStringLiteral("de-AT");
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("treffer"));
    for (int i = 0; i < 6; ++i) {
        const double y = 100 + i * 120.0;
        const int r =
            b.add(list, QStringLiteral("div"), QStringLiteral("eintrag"), {}, {0, y, 800, 110});
        b.add(r, QStringLiteral("h3"), {}, QStringLiteral("Ordination %1").arg(i));
        const int p = b.add(r, QStringLiteral("p"), QStringLiteral("kontakt"));
        // The fax comes first, so picking the first number in the paragraph would pick the fax;
        // the pattern has to read the number after the Tel. label.
        b.at(p).parts = {QStringLiteral("Fax: 01 512 20%1").arg(10 + i),
                         QStringLiteral("Tel.: 01 512 10%1").arg(10 + i),
                         QStringLiteral("E-Mail: praxis%1@ordination.example.at").arg(i)};
        // The paragraph's text is its three lines joined by a space, the form the pattern is run
        // against.
        b.at(p).text = b.at(p).parts.join(u' ');
        // The mobile number, in an element of its own with a label, becomes a second phone column.
        b.add(r, QStringLiteral("span"), QStringLiteral("mobil"),
              QStringLiteral("Telefon: 0664 123 45%1").arg(10 + i));
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(d.proposal->region, QStringLiteral("AT"));
    const auto* phone = column(*d.proposal, QStringLiteral("Phone"));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->select.text, QStringLiteral("p.kontakt"));
    EXPECT_EQ(phone->clean, declarative::Clean::Phone);
    ASSERT_TRUE(phone->pattern);
    // After its label: the fax before it is not the number.
    EXPECT_EQ(phone->pattern
                  ->Match(QStringLiteral("Fax: 01 512 2010 Tel.: 01 512 1010 E-Mail: a@b.example"))
                  .value,
              QStringLiteral("01 512 1010"));
    // A word merely ending in the label's letters is no label: no number is read.
    EXPECT_EQ(phone->pattern->Match(QStringLiteral("Hotel 01 512 1010")).value, QString());
    const auto* mail = column(*d.proposal, QStringLiteral("E-mail"));
    ASSERT_NE(mail, nullptr);
    // The e-mail also comes from the labelled paragraph, so two columns share the selector
    // p.kontakt.
    EXPECT_EQ(mail->select.text, QStringLiteral("p.kontakt"));
    EXPECT_EQ(mail->clean, declarative::Clean::Email);
    const auto* mobile = column(*d.proposal, QStringLiteral("Phone 2"));
    ASSERT_NE(mobile, nullptr);
    EXPECT_EQ(mobile->select.text, QStringLiteral("span.mobil"));
    // The fax stays in the paragraph's own column, as text.
    const auto* text = column(*d.proposal, QStringLiteral("Text 2"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->select.text, QStringLiteral("p.kontakt"));
    EXPECT_EQ(text->clean, declarative::Clean::Text);

    // Written back and read again, the pattern is the same.
    const auto parsed = declarative::ParseTemplate(detect::templateJson(*d.proposal));
    ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
    const auto& back = parsed.description->columns;
    const auto again =
        std::find_if(back.begin(), back.end(), [](const auto& c) { return c.name == u"Phone"; });
    ASSERT_NE(again, back.end());
    ASSERT_TRUE(again->pattern);
    EXPECT_EQ(again->pattern->Source(), phone->pattern->Source());
}

TEST(DetectRecords, ASingleRecordInAResultList) {
    PageBuilder b;
    b.menu(QStringLiteral("nav"), 6);
    // One record only: a single item under a list classed "results" is still expected to be found.
    const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"), QStringLiteral("results"));
    const int li = b.add(ul, QStringLiteral("li"), {}, {}, {0, 100, 800, 80});
    b.add(li, QStringLiteral("h3"), {}, QStringLiteral("The only firm"));
    b.add(li, QStringLiteral("span"), {}, QStringLiteral("(319) 555-0100"));
    b.add(li, QStringLiteral("span"), {}, QStringLiteral("12 Elm Street"));
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(recordsOf(d), std::vector<int>{li});
}

TEST(DetectRecords, NoListingsOnAnArticleOrAnEmptyPage) {
    PageBuilder b;
    b.menu(QStringLiteral("nav"), 6);
    const int article = b.add(PageBuilder::kBody, QStringLiteral("article"));
    b.add(article, QStringLiteral("h1"), {}, QStringLiteral("About us"));
    // Six paragraphs of one tag under one parent, all long prose: repeated blocks of one kind that
    // the test expects not to be taken as listings.
    for (int i = 0; i < 6; ++i)
        b.add(article, QStringLiteral("p"), {},
              QStringLiteral("We have been in business since 19%1 and serve the whole county "
                             "with care.")
                  .arg(50 + i));
    const auto d = detect::detectListings(b.page);
    EXPECT_FALSE(d.proposal);
    EXPECT_EQ(d.message, QStringLiteral("no listings found"));

    // Blocks of one kind nested in one another, deeper than any page.
    PageBuilder nested;
    int parent = PageBuilder::kBody;
    // A chain of 3000 divs, each the only child of the one before, all with the same text.
    for (int i = 0; i < 3000; ++i)
        parent = nested.add(parent, QStringLiteral("div"), {}, QStringLiteral("x"));
    const auto deep = detect::detectListings(nested.page);
    EXPECT_FALSE(deep.proposal);
    EXPECT_EQ(deep.message, QStringLiteral("no listings found"));

    // A page with no elements at all; the message may go on after the expected words, so only its
    // start is compared.
    const auto empty = detect::detectListings(Page{});
    EXPECT_FALSE(empty.proposal);
    EXPECT_TRUE(empty.message.startsWith(QStringLiteral("no listings found")));
}

// ---------------------------------------------------------------------------------------

struct NextCase {
    const char* what;
    std::function<void(PageBuilder&, int list)> build;
    declarative::NextKind kind;
    QString selector;
    // Defaults to a CSS selector; the cases that expect an XPath set it.
    bool xpath = false;
};

TEST(DetectNext, EveryKindOfNextControl) {
    const QString page2 = QStringLiteral("https://list.example/search?p=2");
    const std::vector<NextCase> cases = {
        {"rel=next link",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             // The link's text is just the page number, so only rel marks it as next.
             const int a = b.add(pager, QStringLiteral("a"), {}, QStringLiteral("2"), {}, page2);
             b.at(a).rel = QStringLiteral("next");
         },
         declarative::NextKind::Link, QStringLiteral("a[rel~=next i]")},
        {"link element in the head",
         [&](PageBuilder& b, int) {
             // Index 0 is the html element, so the link sits outside body, where a head's link
             // would be.
             const int l = b.add(0, QStringLiteral("link"), {}, {}, {0, 0, 0, 0}, page2);
             // Any letter case, between any blanks: as HTML reads rel.
             b.at(l).rel = QStringLiteral("prefetch\tNext");
             b.at(l).visible = false;
         },
         declarative::NextKind::Link, QStringLiteral("link[rel~=next i]")},
        {"a link saying Next with a class",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             b.add(pager, QStringLiteral("a"), QStringLiteral("prev"), QStringLiteral("Previous"),
                   {}, page2);
             b.add(pager, QStringLiteral("a"), QStringLiteral("next-link"),
                   QStringLiteral("Next page"), {}, page2);
         },
         declarative::NextKind::Link, QStringLiteral("a.next-link")},
        {"an arrow with a label and nothing else",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             // The arrow alone says nothing, so the aria-label is what the selector names.
             const int a = b.add(pager, QStringLiteral("a"), {}, QStringLiteral("›"), {}, page2);
             b.at(a).ariaLabel = QStringLiteral("Weiter");
         },
         declarative::NextKind::Link, QStringLiteral("a[aria-label=\"Weiter\"]")},
        {"a plain arrow link",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             // No class, no label and no rel: the only thing to select by is the text, and CSS
             // cannot, so an XPath is expected.
             b.add(pager, QStringLiteral("a"), {}, QStringLiteral("»"), {}, page2);
         },
         declarative::NextKind::Link, QStringLiteral("//a[normalize-space(.)='»']"), true},
        {"an arrow with a label no selector can hold",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             const int a = b.add(pager, QStringLiteral("a"), {}, QStringLiteral("›"), {}, page2);
             // The trailing newline in the label cannot be quoted in the selector, so the expected
             // result falls back to an XPath on the arrow text.
             b.at(a).ariaLabel = QStringLiteral("Weiter\n");
         },
         declarative::NextKind::Link, QStringLiteral("//a[normalize-space(.)='›']"), true},
        {"a link whose words hold a no-break space",
         [&](PageBuilder& b, int) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             b.add(pager, QStringLiteral("a"), {}, QStringLiteral("Next\u00a0page"), {}, page2);
         },
         // As normalize-space() reads it: a no-break space is no blank there.
         declarative::NextKind::Link, QStringLiteral("//a[normalize-space(.)='Next\u00a0page']"),
         true},
        {"a Next link holding more than is read of it",
         [&](PageBuilder& b, int) {
             const int a = b.add(PageBuilder::kBody, QStringLiteral("a"), {},
                                 QStringLiteral("Next"), {}, page2);
             // 250 empty spans before the last span put that span's text beyond what is read of
             // the link, and the test expects no next control at all.
             for (int i = 0; i < 250; ++i)
                 b.add(a, QStringLiteral("span"));
             b.add(a, QStringLiteral("span"), {}, QStringLiteral("and more"));
         },
         declarative::NextKind::None, QString()},
        {"numbered pages, the current one marked on its list item",
         [&](PageBuilder& b, int) {
             const int ul =
                 b.add(PageBuilder::kBody, QStringLiteral("ul"), QStringLiteral("pages"));
             for (int n = 1; n <= 5; ++n) {
                 // The second item is marked active, so the expected next link is in the item
                 // right after it.
                 const int li =
                     b.add(ul, QStringLiteral("li"), n == 2 ? QStringLiteral("active") : QString());
                 b.add(li, QStringLiteral("a"), {}, QString::number(n), {},
                       QStringLiteral("https://list.example/search?p=%1").arg(n));
             }
         },
         declarative::NextKind::Link, QStringLiteral("li.active + li a")},
        {"numbered pages, the current one a bare number",
         [&](PageBuilder& b, int) {
             const int div =
                 b.add(PageBuilder::kBody, QStringLiteral("div"), {}, {}, {0, 0, 300, 20});
             // Page 2 is plain strong text between two links; the selector takes the link
             // following it.
             b.at(div).id = QStringLiteral("paging");
             b.add(div, QStringLiteral("a"), {}, QStringLiteral("1"), {}, page2);
             b.add(div, QStringLiteral("strong"), {}, QStringLiteral("2"));
             b.add(div, QStringLiteral("a"), {}, QStringLiteral("3"), {}, page2);
         },
         declarative::NextKind::Link, QStringLiteral("div#paging > strong + a")},
        {"a load-more button",
         [&](PageBuilder& b, int) {
             const int btn = b.add(PageBuilder::kBody, QStringLiteral("button"), {},
                                   QStringLiteral("Load more"));
             // The button's id gives the expected selector, and clicking is its kind.
             b.at(btn).id = QStringLiteral("more");
         },
         declarative::NextKind::Click, QStringLiteral("button#more")},
        {"an endless page's trigger",
         [&](PageBuilder& b, int) {
             // A small element classed as a loader far below the records gives Scroll with no
             // selector.
             b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("infinite-loader"), {},
                   {0, 2000, 10, 10});
         },
         declarative::NextKind::Scroll, QString()},
        {"an endless page's spinner below the records, named by nothing else",
         [&](PageBuilder& b, int) {
             // A spinner with no area at all, placed below the records, still counts.
             b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("feed-spinner"), {},
                   {0, 2000, 0, 0});
         },
         declarative::NextKind::Scroll, QString()},
        {"an endless page's loading line below the records",
         [&](PageBuilder& b, int) {
             // Here the text alone, and its place below the records, marks the endless page.
             b.add(PageBuilder::kBody, QStringLiteral("p"), {}, QStringLiteral("Loading more…"),
                   {0, 2000, 300, 20});
         },
         declarative::NextKind::Scroll, QString()},
        {"nothing: the last numbered page",
         [&](PageBuilder& b, int) {
             const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"));
             for (int n = 1; n <= 3; ++n) {
                 const int li = b.add(ul, QStringLiteral("li"));
                 const int a = b.add(li, QStringLiteral("a"), {}, QString::number(n), {}, page2);
                 // The current-page mark is on the last number, so there is nothing after it and
                 // the test expects no next control.
                 if (n == 3)
                     b.at(a).ariaCurrent = QStringLiteral("page");
             }
         },
         declarative::NextKind::None, QString()},
        {"nothing but a More link inside each record", [&](PageBuilder&, int) {},
         declarative::NextKind::None, QString()},
    };
    // Each case gets a fresh page with five cards before its build runs, so cases never see one
    // another's controls.
    for (const NextCase& c : cases) {
        PageBuilder b;
        const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("list"));
        for (int i = 0; i < 5; ++i) {
            const int card = b.card(list, i);
            // A link in every record that reads like a page control must not be taken.
            b.add(card, QStringLiteral("a"), QStringLiteral("more"), QStringLiteral("Show more"),
                  {}, QStringLiteral("https://list.example/biz/%1#more").arg(i));
        }
        c.build(b, list);
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        EXPECT_EQ(d.proposal->next.kind, c.kind) << c.what;
        EXPECT_EQ(d.proposal->next.selector.text, c.selector) << c.what;
        EXPECT_EQ(d.proposal->next.selector.xpath, c.xpath) << c.what;
    }
}

// Next words in any language with an arrow or quote before or after them; arrows back
// and words back are never next, whatever is beside them.
TEST(DetectNext, NextWordsWithArrowsAndQuotes) {
    // Each case is the text of a lone link to page 2 and whether it is expected to be taken as
    // next.
    const struct {
        const char* text;
        bool next;
    } cases[] = {
        {"Siguiente »", true},     {"Weiter »", true},         {"Suivant ›", true},
        {"Nächste Seite »", true}, {"Next Page »", true},      {"Página siguiente ›", true},
        {"  NEXT  →", true},       {"„Weiter“", true},         {"» »", true},
        {"« Zurück", false},       {"Previous", false},        {"‹", false},
        {"‹ Next", false},         {"Nächste Woche »", false}, {"Weiter lesen »", false},
    };
    for (const auto& c : cases) {
        PageBuilder b;
        const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("list"));
        for (int i = 0; i < 5; ++i)
            b.card(list, i);
        const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
        // The link has no class, label or rel, so its text alone decides.
        b.add(pager, QStringLiteral("a"), {}, QString::fromUtf8(c.text), {},
              QStringLiteral("https://list.example/search?p=2"));
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.text;
        // True cases expect Link and false ones None; the selector is not checked here.
        EXPECT_EQ(d.proposal->next.kind,
                  c.next ? declarative::NextKind::Link : declarative::NextKind::None)
            << c.text;
    }
}

// A next control's selector, run on the page, finds that control before anything else:
// links in the records, and marks elsewhere on the page, can look the same.
TEST(DetectNext, ItsSelectorFindsItFirst) {
    const QString page2 = QStringLiteral("https://list.example/search?p=2");
    // inRecord runs for each card, before adds elements ahead of the list, and pager adds the real
    // control after it.
    struct Case {
        const char* what;
        std::function<void(PageBuilder&, int card)> inRecord;
        std::function<void(PageBuilder&)> before; // elsewhere, before the records
        std::function<void(PageBuilder&)> pager;
        declarative::NextKind kind;
        QString selector;
    };
    const std::vector<Case> cases = {
        {"rel=next in the records as well",
         [&](PageBuilder& b, int card) {
             const int a = b.add(card, QStringLiteral("a"), {}, QStringLiteral("Profile"), {},
                                 QStringLiteral("https://list.example/biz/x"));
             // Every record also holds a rel=next link, so a selector on rel would find one of
             // those first; the expected selector uses the pager link's class.
             b.at(a).rel = QStringLiteral("next");
         },
         [](PageBuilder&) {},
         [&](PageBuilder& b) {
             const int a = b.add(PageBuilder::kBody, QStringLiteral("a"),
                                 QStringLiteral("pager-next"), QStringLiteral("2"), {}, page2);
             b.at(a).rel = QStringLiteral("next");
         },
         declarative::NextKind::Link, QStringLiteral("a.pager-next")},
        {"a rel=next link that leads nowhere first", [](PageBuilder&, int) {},
         [&](PageBuilder& b) {
             // A rel=next link that leads nowhere comes first; the expected selector is the real
             // link's id.
             const int a = b.add(PageBuilder::kBody, QStringLiteral("a"), {}, QStringLiteral("x"),
                                 {}, QStringLiteral("javascript:void(0)"));
             b.at(a).rel = QStringLiteral("next");
         },
         [&](PageBuilder& b) {
             const int a =
                 b.add(PageBuilder::kBody, QStringLiteral("a"), {}, QStringLiteral("2"), {}, page2);
             b.at(a).rel = QStringLiteral("next");
             b.at(a).id = QStringLiteral("forward");
         },
         declarative::NextKind::Link, QStringLiteral("a#forward")},
        {"the records' read-more links say Weiter too",
         [](PageBuilder& b, int card) {
             // The records' links carry the same word as the pager's link, which has no class of
             // its own, and the test expects no next control rather than a selector that would
             // find a record's link first.
             b.add(card, QStringLiteral("a"), {}, QStringLiteral("Weiter"), {},
                   QStringLiteral("https://list.example/biz/x"));
         },
         [](PageBuilder&) {},
         [&](PageBuilder& b) {
             b.add(PageBuilder::kBody, QStringLiteral("a"), {}, QStringLiteral("Weiter"), {},
                   page2);
         },
         declarative::NextKind::None, QString()},
        {"a slider's arrow above the records, the pager's link below", [](PageBuilder&, int) {},
         [](PageBuilder& b) {
             const int slider =
                 b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("teaser-slider"));
             // Two bare arrow buttons above the records; the pager link has no class, so the
             // expected selector is an XPath on its words, which no arrow has.
             b.add(slider, QStringLiteral("button"), {}, QStringLiteral("‹"));
             b.add(slider, QStringLiteral("button"), {}, QStringLiteral("›"));
         },
         [&](PageBuilder& b) {
             b.add(PageBuilder::kBody, QStringLiteral("a"), {}, QStringLiteral("Next page"), {},
                   page2);
         },
         declarative::NextKind::Link, QStringLiteral("//a[normalize-space(.)='Next page']")},
        {"a link in a carousel marked so, a load-more button below", [](PageBuilder&, int) {},
         [&](PageBuilder& b) {
             const int region = b.add(PageBuilder::kBody, QStringLiteral("section"));
             // The region is marked as a carousel, so its Next link is passed over and the
             // load-more button below the records is chosen.
             b.at(region).marks = {
                 {QStringLiteral("aria-roledescription"), QStringLiteral("carousel")}};
             b.add(region, QStringLiteral("a"), {}, QStringLiteral("Next"), {}, page2);
         },
         [](PageBuilder& b) {
             const int more = b.add(PageBuilder::kBody, QStringLiteral("button"), {},
                                    QStringLiteral("Load more"));
             b.at(more).id = QStringLiteral("more");
         },
         declarative::NextKind::Click, QStringLiteral("button#more")},
        {"a plain arrow button above the records, a Next link below", [](PageBuilder&, int) {},
         [](PageBuilder& b) {
             // The arrow button above the records has a class; the expected selector is the pager
             // link's class, which the button lacks.
             b.add(PageBuilder::kBody, QStringLiteral("button"), QStringLiteral("scroll-right"),
                   QStringLiteral("›"));
         },
         [&](PageBuilder& b) {
             b.add(PageBuilder::kBody, QStringLiteral("a"), QStringLiteral("forward"),
                   QStringLiteral("Next ›"), {}, page2);
         },
         declarative::NextKind::Link, QStringLiteral("a.forward")},
        {"previous and next of one class", [](PageBuilder&, int) {}, [](PageBuilder&) {},
         [&](PageBuilder& b) {
             const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
             // Previous and next share the class "pg", so a class selector would find Previous
             // first; the expected selector is an XPath on the words.
             b.add(pager, QStringLiteral("a"), QStringLiteral("pg"), QStringLiteral("Previous"), {},
                   QStringLiteral("https://list.example/search?p=0"));
             b.add(pager, QStringLiteral("a"), QStringLiteral("pg"), QStringLiteral("Next page"),
                   {}, page2);
         },
         declarative::NextKind::Link, QStringLiteral("//a[normalize-space(.)='Next page']")},
        {"a spinner above the records is no endless page's", [](PageBuilder&, int) {},
         [](PageBuilder& b) {
             // A spinner above the records, at the top of the page, does not make the page
             // endless.
             b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("spinner"), {},
                   {0, 0, 20, 20});
         },
         [](PageBuilder&) {}, declarative::NextKind::None, QString()},
        {"an earlier list with an active item", [](PageBuilder&, int) {},
         [&](PageBuilder& b) {
             const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"));
             // An earlier list's active item would be found by a selector of the form "li.active +
             // li a" before the pager's, so the test expects no next control.
             const int all = b.add(ul, QStringLiteral("li"), QStringLiteral("active"));
             b.add(all, QStringLiteral("a"), {}, QStringLiteral("All"), {},
                   QStringLiteral("https://list.example/all"));
             const int books = b.add(ul, QStringLiteral("li"));
             b.add(books, QStringLiteral("a"), {}, QStringLiteral("Books"), {},
                   QStringLiteral("https://list.example/books"));
         },
         [&](PageBuilder& b) {
             const int ul = b.add(PageBuilder::kBody, QStringLiteral("ul"));
             b.add(b.add(ul, QStringLiteral("li")), QStringLiteral("a"), {}, QStringLiteral("1"),
                   {}, page2);
             // The pager marks the current page with an active item holding a span, the same shape
             // as the earlier list.
             b.add(b.add(ul, QStringLiteral("li"), QStringLiteral("active")),
                   QStringLiteral("span"), {}, QStringLiteral("2"));
             b.add(b.add(ul, QStringLiteral("li")), QStringLiteral("a"), {}, QStringLiteral("3"),
                   {}, page2);
         },
         declarative::NextKind::None, QString()},
    };
    for (const Case& c : cases) {
        PageBuilder b;
        // The order of calls puts before's elements ahead of the records in document order and
        // pager's after them.
        c.before(b);
        const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("list"));
        for (int i = 0; i < 5; ++i)
            c.inRecord(b, b.card(list, i));
        c.pager(b);
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        EXPECT_EQ(d.proposal->next.kind, c.kind) << c.what;
        EXPECT_EQ(d.proposal->next.selector.text, c.selector) << c.what;
    }
}

// ---------------------------------------------------------------------------------------

TEST(DetectBounds, HostilePagesEndQuickly) {
    // Parents that point forward or nowhere, a chain far deeper than any page, and a
    // flat page at the element bound: an answer, quickly, each time.
    Page loops;
    for (int i = 0; i < 1000; ++i) {
        Element e;
        e.tag = QStringLiteral("div");
        // i % 3 picks the parent: 0 points five elements ahead, 1 points to -7, 2 points to the
        // element before; for example element 0 names 5 as parent and element 1 names -7.
        e.parent = i % 3 == 0 ? i + 5 : (i % 3 == 1 ? -7 : i - 1);
        e.text = QStringLiteral("x");
        loops.elements.push_back(e);
    }
    Page deep;
    // 20000 elements, each the child of the one before, alternating span and div.
    for (int i = 0; i < 20000; ++i) {
        Element e;
        e.tag = i % 2 ? QStringLiteral("div") : QStringLiteral("span");
        e.parent = i - 1;
        e.text = QStringLiteral("level");
        e.box = {0, 0, 100, 10};
        deep.elements.push_back(e);
    }
    Page flat;
    Element body;
    body.tag = QStringLiteral("body");
    flat.elements.push_back(body);
    // Five thousand more flat paragraphs than the element bound, all with the same text, directly
    // under the body at index 0.
    for (int i = 0; i < detect::kMaxElements + 5000; ++i) {
        Element e;
        e.tag = QStringLiteral("p");
        e.parent = 0;
        e.text = QStringLiteral("same");
        flat.elements.push_back(e);
    }
    for (const Page* p : {&loops, &deep, &flat}) {
        QElapsedTimer clock;
        clock.start();
        const auto d = detect::detectListings(*p);
        // The budget is 2000 ms times the build factor; the element count is printed when it
        // fails.
        EXPECT_LT(clock.elapsed(), 2000 * kSlowBuild) << p->elements.size();
        // Each hostile page must end with either a proposal or a message, never neither.
        EXPECT_TRUE(d.proposal || !d.message.isEmpty());
    }
}

// A cell in the middle of each row whose parent points nowhere: it lies within the row's
// elements but below none of them, and must not be taken as one of the row's cells.
TEST(DetectBounds, ACellOutsideItsRowAmongTheRowsCells) {
    PageBuilder b;
    const int table = b.add(PageBuilder::kBody, QStringLiteral("table"));
    const int body = b.add(table, QStringLiteral("tbody"));
    const int head = b.add(body, QStringLiteral("tr"));
    for (const char* h : {"Name", "Phone", "City"})
        b.add(head, QStringLiteral("th"), {}, QString::fromUtf8(h));
    for (int i = 0; i < 6; ++i) {
        const int tr = b.add(body, QStringLiteral("tr"), {}, {}, {0, 20.0 * i, 900, 20});
        b.add(tr, QStringLiteral("td"), {}, QStringLiteral("Firm %1").arg(i));
        // The stray cell's index lies between the row's first and last cells, but its parent is
        // -1, so a check by index range alone would count it in the row.
        b.add(-1, QStringLiteral("td"), QStringLiteral("stray"), QStringLiteral("stray %1").arg(i));
        b.add(tr, QStringLiteral("td"), {}, QStringLiteral("+1 319 555 01%1").arg(10 + i));
    }
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    // Six rows expected as records, the header row excluded as before.
    EXPECT_EQ(d.records.size(), 6u);
}

TEST(DetectBounds, ARecordCutShortAtTheElementBoundKeepsTheRest) {
    // The engine stops collecting at its bound, possibly inside a record: the records
    // before it are still found.
    PageBuilder b;
    std::vector<int> items;
    for (int i = 0; i < 50; ++i) {
        const int c = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("card"));
        items.push_back(c);
        b.add(c, QStringLiteral("b"), {}, QStringLiteral("Firm %1").arg(i));
        // The last card lacks its street line, as a record cut short at the bound would.
        if (i < 49)
            b.add(c, QStringLiteral("i"), {}, QStringLiteral("%1 Main St").arg(100 + i));
    }
    // Marks the page as cut short at the bound; all fifty cards are still expected.
    b.page.truncated = true;
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(recordsOf(d), items);
}

// Its time is measured in bench/bench_detect.cpp.
TEST(DetectBounds, AThousandListingsAreAllFound) {
    PageBuilder b;
    b.menu(QStringLiteral("nav"), 10);
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
    for (int i = 0; i < 1000; ++i)
        b.card(list, i);
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    // All thousand cards are expected, and the ten-item menu adds none.
    EXPECT_EQ(d.records.size(), 1000u);
}

// ---------------------------------------------------------------------------------------

// A kept template is called what its file is called, not after the host it was found on.
TEST(DetectTemplate, KeptUnderItsFilesName) {
    declarative::Description d;
    d.name = QStringLiteral("shop.example");
    d.version = QStringLiteral("1.0");
    d.home = QStringLiteral("https://shop.example/list");
    d.records.text = QStringLiteral("div.card");
    declarative::Column c;
    c.name = QStringLiteral("Text 1");
    d.columns.push_back(c);
    // A path ending in ".orp.json" loses that ending, a path with no ending is kept whole, and a
    // path that is only the ending falls back to the description's own name.
    for (const auto& [path, name] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("/t/Berlin Shops.orp.json"), QStringLiteral("Berlin Shops")},
             {QStringLiteral("/t/plain"), QStringLiteral("plain")},
             {QStringLiteral("/t/.orp.json"), QStringLiteral("shop.example")}}) {
        const auto parsed = declarative::ParseTemplate(detect::templateJsonKeptAs(d, path));
        ASSERT_TRUE(parsed.description) << path.toStdString() << parsed.error.toStdString();
        EXPECT_EQ(parsed.description->name, name) << path.toStdString();
    }
}

TEST(DetectTemplate, ProposalReadsBackAsATemplate) {
    PageBuilder b;
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
    for (int i = 0; i < 4; ++i)
        b.card(list, i);
    // The link's words hold both a double quote and an apostrophe; the variable itself is never
    // read again.
    const int more =
        b.add(PageBuilder::kBody, QStringLiteral("a"), {}, QStringLiteral("Next \"it's\""), {},
              QStringLiteral("https://list.example/?p=2"));
    Q_UNUSED(more)
    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal);
    // The same proposal is written with each next kind in turn.
    for (auto kind : {declarative::NextKind::None, declarative::NextKind::Link,
                      declarative::NextKind::Click, declarative::NextKind::Scroll}) {
        declarative::Description p = *d.proposal;
        p.next.kind = kind;
        // Quotes of both kinds survive the writing.
        const bool xpath = kind == declarative::NextKind::Click;
        p.next.selector = {xpath ? QStringLiteral("//button[@title='say \"more\"']")
                                 : QStringLiteral("a[title=\"x\\\"y\"]"),
                           xpath};
        // max is set for every kind but only checked for Click and Scroll.
        p.next.max = 7;
        const auto parsed = declarative::ParseTemplate(detect::templateJson(p));
        ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
        const declarative::Description& r = *parsed.description;
        EXPECT_EQ(r.name, p.name);
        // Named as its maker, so the caption's "created by" is never left dangling.
        EXPECT_EQ(r.author, QStringLiteral("Detect Listings"));
        // The home is the builder's default address, the page the proposal came from.
        EXPECT_EQ(r.home, QStringLiteral("https://list.example/search"));
        EXPECT_EQ(r.records.text, p.records.text);
        ASSERT_EQ(r.columns.size(), p.columns.size());
        for (std::size_t i = 0; i < r.columns.size(); ++i) {
            EXPECT_EQ(r.columns[i].name, p.columns[i].name);
            EXPECT_EQ(r.columns[i].select.text, p.columns[i].select.text);
            EXPECT_EQ(r.columns[i].attribute, p.columns[i].attribute);
            EXPECT_EQ(r.columns[i].clean, p.columns[i].clean);
            EXPECT_EQ(r.columns[i].key, p.columns[i].key);
            EXPECT_EQ(r.columns[i].width, p.columns[i].width);
        }
        EXPECT_EQ(r.next.kind, kind);
        // The selector is checked only for kinds that carry one: Link and Click.
        if (kind == declarative::NextKind::Link || kind == declarative::NextKind::Click) {
            EXPECT_EQ(r.next.selector.text, p.next.selector.text);
            EXPECT_EQ(r.next.selector.xpath, p.next.selector.xpath);
        }
        if (kind == declarative::NextKind::Click || kind == declarative::NextKind::Scroll) {
            EXPECT_EQ(r.next.max, 7);
        }
    }
}

TEST(DetectTemplate, TextsASelectorCanQuote) {
    const struct {
        QString text;
        // Each case pairs a text with whether it can be quoted in a selector: line breaks, tabs, a
        // noncharacter and unpaired surrogates cannot; an empty text and a character outside the
        // basic plane, written as a surrogate pair, can.
        bool quotable;
    } cases[] = {
        {QStringLiteral("Next page"), true},
        {QString(), true},
        {QStringLiteral("Weiter \u00bb \U0001F600"), true},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("record \u00a4 separator"), false},
        {QStringLiteral("non\uFFFFcharacter"), false},
        {QString(QChar(0xD83D)) + QStringLiteral("lone"), false},
        {QStringLiteral("lone") + QString(QChar(0xDE00)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect::quotable(c.text), c.quotable) << c.text.toStdString();
}

TEST(DetectTemplate, TagsNoSelectorCanNameAreLeftOut) {
    // Markup may make up tags ("<x.card>", "<svg:g>"): written into a selector they would
    // read as a class or a pseudo-class, and the template would not load.
    PageBuilder b;
    const int list = b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
    std::vector<int> records;
    for (int i = 0; i < 5; ++i) {
        // The record tag itself holds a dot, so a selector naming it would read the dot as a
        // class; the expected record selector is the class alone.
        const int r = b.add(list, QStringLiteral("x.card"), QStringLiteral("item"));
        records.push_back(r);
        b.add(r, QStringLiteral("svg:g"), QStringLiteral("name"), QStringLiteral("Firm %1").arg(i));
        // The phone's tag holds a colon, which a selector would read as a pseudo-class, and it has
        // no class, so only its place among the children is left.
        b.add(r, QStringLiteral("a:b"), {}, QStringLiteral("(319) 555-01%1").arg(10 + i));
    }
    const int pager = b.add(PageBuilder::kBody, QStringLiteral("div"));
    b.at(pager).id = QStringLiteral("paging");
    b.add(pager, QStringLiteral("a"), {}, QStringLiteral("1"), {},
          QStringLiteral("https://list.example/search?p=1"));
    // The current page's tag cannot be named either, so the expected next selector puts a
    // universal selector in its place.
    b.add(pager, QStringLiteral("my:b"), {}, QStringLiteral("2"));
    b.add(pager, QStringLiteral("a"), {}, QStringLiteral("3"), {},
          QStringLiteral("https://list.example/search?p=3"));

    const auto d = detect::detectListings(b.page);
    ASSERT_TRUE(d.proposal) << d.message.toStdString();
    EXPECT_EQ(recordsOf(d), records);
    const declarative::Description& p = *d.proposal;
    EXPECT_EQ(p.records.text, QStringLiteral(".item"));
    const auto* name = column(p, QStringLiteral("Text 1"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->select.text, QStringLiteral(".name"));
    // A field told by nothing but its tag gets a selector by place, which may not find it
    // in every record; it still loads.
    EXPECT_NE(column(p, QStringLiteral("Phone")), nullptr);
    EXPECT_EQ(p.next.selector.text, QStringLiteral("div#paging > * + a"));
    const auto parsed = declarative::ParseTemplate(detect::templateJson(p));
    // The template must still parse, which the tags written unchanged would prevent.
    EXPECT_TRUE(parsed.description) << parsed.error.toStdString();
}

TEST(DetectTemplate, ThePagesAddressAsAHomeTheTemplateKeeps) {
    // A 3000-character query: long, and still kept whole as the home.
    const QString search = QStringLiteral("https://list.example/search?q=") + QString(3000, u'x');
    const struct {
        const char* what;
        QString url;
        QString home;
    } cases[] = {
        {"a search page's long address", search, search},
        {"blanks around it", QStringLiteral(" https://list.example/a\t"),
         QStringLiteral("https://list.example/a")},
        {"a line break in it", QStringLiteral("https://list.example/a\nb"), QString()},
        {"beyond any address", QStringLiteral("https://list.example/") + QString(20000, u'x'),
         QString()},
    };
    for (const auto& c : cases) {
        PageBuilder b(c.url);
        const int list =
            b.add(PageBuilder::kBody, QStringLiteral("div"), QStringLiteral("results"));
        for (int i = 0; i < 4; ++i)
            b.card(list, i);
        const auto d = detect::detectListings(b.page);
        ASSERT_TRUE(d.proposal) << c.what;
        EXPECT_EQ(d.proposal->home, c.home) << c.what;
        const auto parsed = declarative::ParseTemplate(detect::templateJson(*d.proposal));
        ASSERT_TRUE(parsed.description) << c.what << ": " << parsed.error.toStdString();
        // The home survives writing and reading back, empty included.
        EXPECT_EQ(parsed.description->home, c.home) << c.what;
    }
}

TEST(DetectCollected, AnswersOfThePageScript) {
    const auto ok = detect::parseCollected(
        R"({"url":"https://x.example/","truncated":true,"e":[
            [-1,"HTML","","","","","","","",0,0,800,600,1],
            [0,"a","top","btn  next ","Next","https://x.example/2","next","Go on","",10,20,30,40,1],
            [9,"p","","","  hidden ","","","","",0,0,0,0,0],
            [0,"li","","card\tfeatured\n  x\fy\r","","","","","",0,0,1,1,1]]})");
    ASSERT_TRUE(ok.page) << ok.error.toStdString();
    const Page& p = *ok.page;
    EXPECT_TRUE(p.truncated);
    ASSERT_EQ(p.elements.size(), 4u);
    // An upper-case tag is read in lower case.
    EXPECT_EQ(p.elements[0].tag, QStringLiteral("html"));
    EXPECT_EQ(p.elements[1].classes, (QStringList{QStringLiteral("btn"), QStringLiteral("next")}));
    EXPECT_EQ(p.elements[1].rel, QStringLiteral("next"));
    EXPECT_EQ(p.elements[1].ariaLabel, QStringLiteral("Go on"));
    EXPECT_EQ(p.elements[1].box.h, 40);
    EXPECT_EQ(p.elements[2].parent, -1); // a parent after the element is none
    // The flag 0 makes the element invisible.
    EXPECT_FALSE(p.elements[2].visible);
    // A class attribute's names are split where HTML splits them, not only at spaces: a
    // record's "card" must not become "card\t".
    EXPECT_EQ(p.elements[3].classes, (QStringList{"card", "featured", "x", "y"}));
    // A row without the optional lines array has no parts, and without the marks object no marks.
    EXPECT_TRUE(p.elements[3].parts.isEmpty());
    EXPECT_TRUE(p.elements[3].marks.empty());

    // The lines of an element's text, and the attributes read as marks; other names than
    // those the script reads are not believed, one line is no lines.
    const auto lines = detect::parseCollected(
        R"js({"url":"https://x.example/","e":[
            [-1,"p","","","Tel.: 1 E-Mail: a@b.example","","","","",0,0,8,6,1,
             ["Tel.: 1","E-Mail: a@b.example"],{"data-testid":"card","onclick":"x()"}],
            [0,"p","","","one","","","","",0,0,8,6,1,["one"],0]]})js");
    ASSERT_TRUE(lines.page) << lines.error.toStdString();
    EXPECT_EQ(lines.page->elements[0].parts,
              (QStringList{QStringLiteral("Tel.: 1"), QStringLiteral("E-Mail: a@b.example")}));
    using Mark = std::pair<QString, QString>;
    // Of the two attributes only data-testid is kept; onclick is not one the collector is believed
    // to read.
    EXPECT_EQ(lines.page->elements[0].marks,
              (std::vector<Mark>{{QStringLiteral("data-testid"), QStringLiteral("card")}}));
    // A lines array of one item is no lines, and 0 in the marks position is accepted as no marks.
    EXPECT_TRUE(lines.page->elements[1].parts.isEmpty());

    for (const char* bad :
         {"", "not json", "[1,2]", "{\"e\":5}", "{\"e\":[[0,\"a\"]]}", "{\"e\":[\"text\"]}"}) {
        const auto r = detect::parseCollected(QByteArray(bad));
        EXPECT_FALSE(r.page) << bad;
        EXPECT_FALSE(r.error.isEmpty()) << bad;
    }
}

} // namespace

namespace {

TEST(DetectInPage, ThroughAScriptRunner) {
    // A page whose engine answers the collecting script with a small list.
    QByteArray elements = R"([-1,"html","","","","","","","",0,0,1000,900,1],)"
                          R"([0,"body","","","","","","","",0,0,1000,900,1],)"
                          R"([1,"ul","","results","","","","","",0,0,800,600,1])";
    for (int i = 0; i < 4; ++i) {
        // html, body and ul take indices 0 to 2 and each record adds three elements, so li i sits
        // at 3 + 3i: for i 1 the li is 6 and its b and span name 6 as parent.
        const int li = 3 + i * 3;
        // arg() fills every %3, so the phone for record 1 ends in 0111; the y of record i is 60i.
        elements +=
            QStringLiteral(R"(,[2,"li","","","","","","","",0,%1,800,50,1])"
                           R"(,[%2,"b","","","Firm %3","","","","",0,%1,200,20,1])"
                           R"(,[%2,"span","","","(319) 555-01%3%3","","","","",0,%1,200,20,1])")
                .arg(i * 60)
                .arg(li)
                .arg(i)
                .toUtf8();
    }
    const QString answer = QString::fromUtf8(
        R"({"url":"https://x.example/","truncated":false,"e":[)" + elements + "]}");
    QString asked;
    // The runner records the script it was asked to run and answers with the page JSON as a
    // string.
    const auto found = detect::detectInPage([&](const QString& script) {
        asked = script;
        return std::optional<QVariant>(answer);
    });
    // detectInPage is expected to run exactly the script collectScript returns.
    EXPECT_EQ(asked, detect::collectScript());
    ASSERT_TRUE(found.detection.proposal) << found.detection.message.toStdString();
    EXPECT_EQ(found.detection.records.size(), 4u);
    // The ul is classed "results" but the li items have no class, and the expected record selector
    // is just the tag.
    EXPECT_EQ(found.detection.proposal->records.text, QStringLiteral("li"));
    // The answer said truncated was false, and detectInPage passes that on.
    EXPECT_FALSE(found.truncated);

    // No answer in time, an answer of the wrong type, a wrong text: a message, no proposal.
    const std::vector<std::optional<QVariant>> failures = {std::nullopt, QVariant(42),
                                                           QVariant(QStringLiteral("{\"e\": 1}"))};
    for (const auto& f : failures) {
        const auto r = detect::detectInPage([&](const QString&) { return f; });
        EXPECT_FALSE(r.detection.proposal);
        EXPECT_FALSE(r.detection.message.isEmpty());
    }
}

} // namespace
