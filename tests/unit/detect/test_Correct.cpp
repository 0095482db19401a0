// Corrections of a detected template by clicks: the column a clicked field becomes (its
// selector across records, its name), the edits of the columns and their refusals, the
// next control a clicked control becomes, and the page's queue read whatever it holds.
#include "detect/Correct.h"

#include "plugins/DeclarativeFormat.h"
#include "tests/unit/plugins/PrintQt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using detect::Element;
using detect::Page;

// The records around a click as the page's picker sends them: a stand-in root (0) whose
// children are the records.
struct Records {
    // Elements refer to their parent by index. Index 0 is the "#records" root added by the
    // constructor.
    Page page;
    // Indices of the card elements, filled in by cards().
    std::vector<int> records;

    // The root goes in first with parent -1 so that it sits at index 0. Every add(0, ...) after
    // that makes a record.
    Records() {
        page.url = QStringLiteral("https://list.example/search");
        add(-1, QStringLiteral("#records"));
    }
    // Appends one element and returns its index. Callers give an earlier index as parent, so the
    // tree runs forward. Classes are split on spaces, skipping empty pieces, and every element
    // gets the same 100x20 box at the origin.
    int add(int parent, const QString& tag, const QString& classes = {}, const QString& text = {},
            const QString& href = {}) {
        Element e;
        e.parent = parent;
        e.tag = tag;
        e.classes = classes.split(u' ', Qt::SkipEmptyParts);
        e.text = text;
        e.href = href;
        e.box = {0, 0, 100, 20};
        page.elements.push_back(e);
        return static_cast<int>(page.elements.size()) - 1;
    }
};

// Fields of one card, by what a test clicks.
struct Card {
    // Indices into Records::page.elements. note is -1 on cards that have none.
    int record, name, phone, street, mail, site, note, empty, logo, third;
};

// Cards with a name link, phone, street, e-mail link, a "Website" link elsewhere, an
// optional note (every other card), an empty spacer, a logo and three plain paragraphs.
Records cards(std::vector<Card>* out, int count = 6) {
    Records r;
    // Card i holds numbered text, e.g. card 3 has phone "(319) 555-1003" and street "103 Main St",
    // so each record reads differently.
    for (int i = 0; i < count; ++i) {
        Card c{};
        c.record = r.add(0, QStringLiteral("div"), QStringLiteral("card"));
        // The name link sits inside this h2, one level below the card, unlike the other fields.
        const int h = r.add(c.record, QStringLiteral("h2"), QStringLiteral("name"));
        c.name = r.add(h, QStringLiteral("a"), {}, QStringLiteral("Business %1").arg(i),
                       QStringLiteral("https://list.example/biz/%1").arg(i));
        c.phone = r.add(c.record, QStringLiteral("span"), QStringLiteral("phone"),
                        QStringLiteral("(319) 555-%1").arg(1000 + i));
        c.street = r.add(c.record, QStringLiteral("span"), QStringLiteral("street"),
                         QStringLiteral("%1 Main St").arg(100 + i));
        c.mail = r.add(c.record, QStringLiteral("a"), QStringLiteral("mail"),
                       QStringLiteral("E-mail"), QStringLiteral("mailto:b%1@biz.example").arg(i));
        c.site = r.add(c.record, QStringLiteral("a"), QStringLiteral("site"),
                       QStringLiteral("Website"), QStringLiteral("https://biz%1.example/").arg(i));
        // Only even cards get a note, so c[2].note exists while c[1].note is -1.
        c.note = i % 2 == 0 ? r.add(c.record, QStringLiteral("em"), QStringLiteral("note"),
                                    QStringLiteral("Open on Sundays %1").arg(i))
                            : -1;
        c.empty = r.add(c.record, QStringLiteral("div"), QStringLiteral("spacer"));
        c.logo = r.add(c.record, QStringLiteral("img"), QStringLiteral("logo"));
        // The three paragraphs have no class, so only their order tells them apart. The third is
        // kept for a by-place selector.
        r.add(c.record, QStringLiteral("p"), {}, QStringLiteral("Since 19%1").arg(10 + i));
        r.add(c.record, QStringLiteral("p"), {}, QStringLiteral("Family run"));
        c.third = r.add(c.record, QStringLiteral("p"), {}, QStringLiteral("Ask for %1").arg(i));
        r.records.push_back(c.record);
        out->push_back(c);
    }
    return r;
}

// A column with only its name set; every other field keeps its default.
declarative::Column named(const QString& name) {
    declarative::Column c;
    c.name = name;
    return c;
}

TEST(ColumnForPick, TheClickedFieldReadInEveryRecord) {
    std::vector<Card> c;
    const Records r = cards(&c);
    // One click and the column it should propose: the name, the CSS selector text, the attribute
    // read (empty means the text) and the cleaning.
    struct Case {
        const char* what;
        int clicked;
        std::vector<QString> existing;
        QString name;
        QString select;
        QString attribute;
        declarative::Clean clean;
    };
    using declarative::Clean;
    // Names take the first free number, compared without case. With "Phone" and "phone 2" taken
    // the click gives "Phone 3"; with "Text 1" taken it gives "Text 2", and with "Text 2" taken it
    // gives "Text 1". A click on the record itself yields an empty selector.
    const std::vector<Case> cases = {
        {"phone", c[1].phone, {}, "Phone", "span.phone", {}, Clean::Phone},
        {"phone, a Phone column there",
         c[1].phone,
         {"Phone", "phone 2"},
         "Phone 3",
         "span.phone",
         {},
         Clean::Phone},
        {"street", c[3].street, {}, "Address", "span.street", {}, Clean::Text},
        {"e-mail link: its address", c[0].mail, {}, "E-mail", "a.mail", "href", Clean::Email},
        {"labelled link elsewhere: its address",
         c[2].site,
         {},
         "Web",
         "a.site",
         "href",
         Clean::Text},
        {"name link: its words", c[4].name, {"Text 1"}, "Text 2", "a", {}, Clean::Text},
        {"optional field, clicked where it is",
         c[2].note,
         {"Text 2"},
         "Text 1",
         "em.note",
         {},
         Clean::Text},
        {"logo: its address", c[0].logo, {}, "Image", "img.logo", "src", Clean::Text},
        {"plain paragraph by its place",
         c[5].third,
         {},
         "Text 1",
         "p:nth-of-type(3)",
         {},
         Clean::Text},
        {"the record itself", c[1].record, {}, "Text 1", {}, {}, Clean::Text},
    };
    for (const Case& k : cases) {
        // Turns the case's names into bare columns, the ones a new name must avoid.
        std::vector<declarative::Column> existing;
        for (const QString& n : k.existing)
            existing.push_back(named(n));
        QString why;
        // On failure the reason goes into why, which the ASSERT prints.
        const auto col = detect::columnForPick(r.page, k.clicked, existing, &why);
        ASSERT_TRUE(col) << k.what << ": " << why.toStdString();
        EXPECT_EQ(col->name, k.name) << k.what;
        EXPECT_EQ(col->select.text, k.select) << k.what;
        // Every column proposed here is selected by CSS, not XPath.
        EXPECT_FALSE(col->select.xpath) << k.what;
        EXPECT_EQ(col->attribute, k.attribute) << k.what;
        EXPECT_EQ(col->clean, k.clean) << k.what;
        // What it proposes is a column a template file accepts.
        declarative::Description d;
        // The minimal description that ParseTemplate accepts: a name, a record selector and the
        // one proposed column.
        d.name = QStringLiteral("t");
        d.records.text = QStringLiteral("div.card");
        d.columns = {*col};
        const auto parsed = declarative::ParseTemplate(detect::templateJson(d));
        ASSERT_TRUE(parsed.description) << k.what << ": " << parsed.error.toStdString();
        // The selector must come back from the file unchanged, not just be accepted.
        EXPECT_EQ(parsed.description->columns.front().select.text, k.select) << k.what;
    }
}

TEST(ColumnForPick, ClicksThatCannotBeAColumnSayWhy) {
    std::vector<Card> c;
    const Records r = cards(&c);
    struct Case {
        const char* what;
        int clicked;
        const char* reason;
    };
    // Index 0, -1 and one past the end are all refused the same way. The spacer at c[1].empty has
    // no text of its own, so it is refused for that.
    const std::vector<Case> cases = {
        {"the stand-in root", 0, "not inside a listing"},
        {"before the first element", -1, "not inside a listing"},
        {"past the last element", static_cast<int>(r.page.elements.size()), "not inside a listing"},
        {"an element without text", c[1].empty, "holds no text"},
    };
    for (const Case& k : cases) {
        QString why;
        EXPECT_FALSE(detect::columnForPick(r.page, k.clicked, {}, &why)) << k.what;
        // Only a fragment of the reason is checked, so its wording around the fragment may change.
        EXPECT_TRUE(why.contains(QLatin1String(k.reason))) << k.what << ": " << why.toStdString();
    }
}

TEST(ColumnForPick, DeepAndCyclicMarkupIsBounded) {
    Records r;
    // One card with 5000 nested divs below it, and a span with text at the bottom.
    const int rec = r.add(0, QStringLiteral("div"), QStringLiteral("card"));
    int e = rec;
    for (int i = 0; i < 5000; ++i)
        e = r.add(e, QStringLiteral("div"));
    const int deep = r.add(e, QStringLiteral("span"), {}, QStringLiteral("deep"));
    QString why;
    // The depth refusal shows up in why as "too deep".
    EXPECT_FALSE(detect::columnForPick(r.page, deep, {}, &why));
    EXPECT_TRUE(why.contains(QLatin1String("too deep"))) << why.toStdString();
    // A parent given after its child makes the child a root of its own, outside the records.
    r.page.elements[static_cast<std::size_t>(rec)].parent = deep;
    // The call must still come back, and without a column.
    EXPECT_FALSE(detect::columnForPick(r.page, deep, {}, &why));
}

// A field click as the picker sends it. records carries the whole page, clicked is the element
// index, and hits lists indices of existing columns whose field is the clicked one.
detect::Pick fieldPick(const Records& r, int clicked, std::vector<int> hits = {}) {
    detect::Pick p;
    p.kind = detect::Pick::Kind::Field;
    p.records = r.page;
    p.clicked = clicked;
    p.hits = std::move(hits);
    return p;
}

// after lists column indices whose field comes after the clicked one. A new column is placed
// before the lowest valid index among them.
detect::Pick withAfter(detect::Pick p, std::vector<int> after) {
    p.after = std::move(after);
    return p;
}

// Three columns as a detection might leave them: "Text 1" is the key, "Phone" reads text, and
// "Web" reads href.
declarative::Description detected() {
    declarative::Description d;
    d.name = QStringLiteral("list");
    d.records.text = QStringLiteral("div.card");
    for (const char* n : {"Text 1", "Phone", "Web"})
        d.columns.push_back(named(QString::fromLatin1(n)));
    d.columns.front().key = true;
    d.columns.back().attribute = QStringLiteral("href");
    return d;
}

QStringList names(const declarative::Description& d) {
    QStringList out;
    for (const auto& c : d.columns)
        out.append(c.name);
    return out;
}

// A click on a field that columns already use removes one of them; otherwise it adds a column. An
// error means nothing changed.
TEST(ApplyFieldPick, AddsTheFieldOrRemovesTheColumnsItWasOn) {
    std::vector<Card> c;
    const Records r = cards(&c);
    struct Case {
        const char* what;
        detect::Pick pick;
        bool changed;
        QStringList after;
        // On success this is what the edit says; otherwise it is the error.
        QString said; // or the error, when nothing changed
    };
    // A default Pick, which carries no page and no click.
    detect::Pick outside;
    // With hits {2,0,2} a text column goes before attribute columns, so "Text 1" goes and not
    // "Web". Repeated hits are tolerated. Out-of-range indices in hits or after ({7,-1}, {9,-1})
    // are ignored, so the click adds a column, appended at the end. With after {2,1} "Address"
    // lands at index 1, before "Phone".
    const std::vector<Case> cases = {
        {"a new field",
         fieldPick(r, c[2].street),
         true,
         {"Text 1", "Phone", "Web", "Address"},
         "Column \"Address\" added"},
        {"a column's field",
         fieldPick(r, c[2].phone, {1}),
         true,
         {"Text 1", "Web"},
         "Column \"Phone\" removed"},
        {"two columns' field: the words go first",
         fieldPick(r, c[2].site, {2, 0, 2}),
         true,
         {"Phone", "Web"},
         "Column \"Text 1\" removed"},
        {"two attribute columns' field: the first goes",
         fieldPick(r, c[2].site, {2, 2}),
         true,
         {"Text 1", "Phone"},
         "Column \"Web\" removed"},
        {"a new field goes before the first column whose field comes after it",
         withAfter(fieldPick(r, c[2].street), {2, 1}),
         true,
         {"Text 1", "Address", "Phone", "Web"},
         "Column \"Address\" added"},
        {"columns after it that are no columns: at the end",
         withAfter(fieldPick(r, c[2].street), {9, -1}),
         true,
         {"Text 1", "Phone", "Web", "Address"},
         "Column \"Address\" added"},
        {"hits past the columns are not columns",
         fieldPick(r, c[2].street, {7, -1}),
         true,
         {"Text 1", "Phone", "Web", "Address"},
         "Column \"Address\" added"},
        {"every column's field: one at a time",
         fieldPick(r, c[2].site, {0, 1, 2}),
         true,
         {"Phone", "Web"},
         "Column \"Text 1\" removed"},
        {"outside the records",
         outside,
         false,
         {"Text 1", "Phone", "Web"},
         "The click was not inside a listing"},
        {"an empty element",
         fieldPick(r, c[2].empty),
         false,
         {"Text 1", "Phone", "Web"},
         "The element clicked holds no text"},
    };
    for (const Case& k : cases) {
        // A fresh description for each case, since applyFieldPick edits it in place.
        declarative::Description d = detected();
        const detect::Edit e = detect::applyFieldPick(d, k.pick);
        EXPECT_EQ(e.changed, k.changed) << k.what;
        EXPECT_EQ(names(d), k.after) << k.what;
        // Compares said when the edit changed something, and error when it did not.
        EXPECT_EQ(k.changed ? e.said : e.error, k.said) << k.what;
    }
}

TEST(ApplyFieldPick, TheLastColumnStays) {
    std::vector<Card> c;
    const Records r = cards(&c);
    declarative::Description d = detected();
    d.columns.resize(1);
    // Hit {0} names the only column left, so removing it would empty the template.
    const detect::Edit e = detect::applyFieldPick(d, fieldPick(r, c[2].site, {0}));
    EXPECT_FALSE(e.changed);
    EXPECT_EQ(names(d), QStringList{QStringLiteral("Text 1")});
    EXPECT_EQ(e.error, QStringLiteral("A template keeps at least one column"));
}

TEST(ApplyFieldPick, AColumnPastTheTemplateLimitIsRefused) {
    std::vector<Card> c;
    const Records r = cards(&c);
    declarative::Description d = detected();
    while (static_cast<int>(d.columns.size()) < declarative::kMaxColumns)
        d.columns.push_back(named(QStringLiteral("C%1").arg(d.columns.size())));
    const detect::Edit e = detect::applyFieldPick(d, fieldPick(r, c[0].street));
    EXPECT_FALSE(e.changed);
    // The refused edit leaves the column count at the limit.
    EXPECT_EQ(static_cast<int>(d.columns.size()), declarative::kMaxColumns);
    EXPECT_FALSE(e.error.isEmpty());
}

TEST(RenameColumn, TakesANameTheTemplateCanHold) {
    struct Case {
        const char* what;
        int index;
        QString name;
        bool changed;
        QString column1; // the second column's name after
        QString error;
    };
    // Names are trimmed and inner runs of blanks become one space: "Office\t phone" gives "Office
    // phone". Renaming to the current name is no change and no error. Clashes are found without
    // case: "web" against "Web". Index 3 and -1 are both out of range for three columns.
    const std::vector<Case> cases = {
        {"a new name", 1, "  Telephone ", true, "Telephone", {}},
        {"blanks collapsed", 1, "Office\t phone", true, "Office phone", {}},
        {"the same name", 1, "Phone", false, "Phone", {}},
        {"another column's name, other case", 1, "web", false, "Phone",
         "Another column is called \"Web\""},
        {"empty", 1, "   ", false, "Phone", "A column needs a name"},
        {"with the grid's separator", 1, "a|b", false, "Phone",
         "'|' is not allowed in a column name"},
        {"too long", 1, QString(declarative::kMaxTextLength + 1, u'x'), false, "Phone",
         "A column name has at most 1000 characters"},
        {"no such column", 3, "X", false, "Phone", "There is no such column"},
        {"a negative index", -1, "X", false, "Phone", "There is no such column"},
    };
    for (const Case& k : cases) {
        declarative::Description d = detected();
        const detect::Edit e = detect::renameColumn(d, k.index, k.name);
        EXPECT_EQ(e.changed, k.changed) << k.what;
        // Always reads column 1. Refused edits, including those aimed at index 3 or -1, must leave
        // "Phone" there.
        EXPECT_EQ(d.columns[1].name, k.column1) << k.what;
        EXPECT_EQ(e.error, k.error) << k.what;
    }
}

TEST(SetKey, MarksAndUnmarksAndSurvivesTheFile) {
    declarative::Description d = detected();
    EXPECT_TRUE(detect::setKey(d, 1, true).changed);
    // Marking a column that is already a key reports no change.
    EXPECT_FALSE(detect::setKey(d, 1, true).changed); // already a key
    EXPECT_TRUE(detect::setKey(d, 0, false).changed);
    // Index 5 is past the three columns.
    EXPECT_EQ(detect::setKey(d, 5, true).error, QStringLiteral("There is no such column"));
    EXPECT_TRUE(detect::renameColumn(d, 1, QStringLiteral("Telephone")).changed);
    // Key flags and the new name must survive being written by templateJson and read back by
    // ParseTemplate.
    const auto parsed = declarative::ParseTemplate(detect::templateJson(d));
    ASSERT_TRUE(parsed.description) << parsed.error.toStdString();
    std::vector<bool> keys;
    for (const auto& c : parsed.description->columns)
        keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(parsed.description->columns[1].name, QStringLiteral("Telephone"));
}

// A pattern comes only from page 1 to page 2 when the page number is the only difference, with the
// number replaced by {page}. Other number pairs, a differing path, no number, an empty current
// url, and a zero-padded "00000000002" are all refused.
TEST(PageUrlPattern, TheFirstPageAndItsNext) {
    struct Case {
        const char* current;
        const char* target;
        const char* pattern; // null: none
    };
    const std::vector<Case> cases = {
        {"https://x.example/list?page=1", "https://x.example/list?page=2",
         "https://x.example/list?page={page}"},
        {"https://x.example/list/p1/", "https://x.example/list/p2/",
         "https://x.example/list/p{page}/"},
        {"https://x.example/l?page=1&q=a", "https://x.example/l?page=2&q=a",
         "https://x.example/l?page={page}&q=a"},
        // Not the page after the first.
        {"https://x.example/list?page=1", "https://x.example/list?page=3", nullptr},
        {"https://x.example/list?page=2", "https://x.example/list?page=3", nullptr},
        {"https://x.example/list?page=11", "https://x.example/list?page=12", nullptr},
        // A number that is not the only difference, or no number at all.
        {"https://x.example/a?page=1", "https://x.example/b?page=2", nullptr},
        {"https://x.example/list", "https://x.example/list?page=2", nullptr},
        {"https://x.example/list", "https://x.example/list", nullptr},
        {"", "https://x.example/list?page=2", nullptr},
        {"https://x.example/p=1", "https://x.example/p=00000000002", nullptr},
    };
    for (const Case& k : cases) {
        const auto got =
            detect::pageUrlPattern(QString::fromLatin1(k.current), QString::fromLatin1(k.target));
        if (k.pattern) {
            ASSERT_TRUE(got) << k.current << " -> " << k.target;
            EXPECT_EQ(*got, QString::fromLatin1(k.pattern));
        } else {
            // The pattern it gave is printed so an unwanted one can be seen.
            EXPECT_FALSE(got) << k.current << " -> " << k.target << ": "
                              << got.value_or(QString()).toStdString();
        }
    }
}

// A clicked control as the picker reports it, with arguments in the order tag, text, href,
// classes, rel, aria label, type. pageUrl is always page=1, so an href with page=2 reads as the
// next page.
detect::ControlPick control(const char* tag, const char* text, const char* href = "",
                            const char* classes = "", const char* rel = "", const char* label = "",
                            const char* type = "") {
    detect::ControlPick c;
    c.ariaLabel = QString::fromUtf8(label);
    c.type = QString::fromLatin1(type);
    c.pageUrl = QStringLiteral("https://x.example/list?page=1");
    c.tag = QString::fromLatin1(tag);
    c.text = QString::fromUtf8(text);
    c.href = QString::fromLatin1(href);
    c.classes = QString::fromLatin1(classes).split(u' ', Qt::SkipEmptyParts);
    c.rel = QString::fromLatin1(rel);
    return c;
}

TEST(NextForPick, LinksButtonsAndPageNumbers) {
    using declarative::NextKind;
    // firstSelector picks which candidate the page is said to have found the control by. The
    // expected next control is a selector, or a url for NextKind::Url.
    struct Case {
        const char* what;
        detect::ControlPick control;
        QString firstSelector; // what the page finds the control by
        NextKind kind;
        QString selectorOrUrl;
    };
    // rel is matched without case and as one word among others. A link to page 2 numbered "2"
    // becomes a Url pattern, while "7" becomes a Link by its words. Only the first class of "more
    // css-1x2y3z" is used. A link back to the same page with "#", or a javascript: link, becomes a
    // Click.
    const std::vector<Case> cases = {
        {"a rel=next link", control("a", "Next", "https://x.example/list?page=2", "btn", "next"),
         "a[rel~=\"next\" i]", NextKind::Link, "a[rel~=\"next\" i]"},
        {"a rel=Next link among other words",
         control("a", "Next", "https://x.example/list?page=2", "btn", "nofollow\tNext"),
         "a[rel~=\"next\" i]", NextKind::Link, "a[rel~=\"next\" i]"},
        {"a link by its words", control("a", "Next »", "https://x.example/n?c=abc"),
         "//a[normalize-space(.)='Next »']", NextKind::Link, "//a[normalize-space(.)='Next »']"},
        {"the second page's number", control("a", "2", "https://x.example/list?page=2", "pg"),
         "a.pg", NextKind::Url, "https://x.example/list?page={page}"},
        {"a page number not after the first", control("a", "7", "https://x.example/list?page=7"),
         "//a[normalize-space(.)='7']", NextKind::Link, "//a[normalize-space(.)='7']"},
        {"a button", control("button", "Load more", "", "more css-1x2y3z"), "button.more",
         NextKind::Click, "button.more"},
        {"an icon link by its label",
         control("a", "", "https://x.example/n?c=abc", "", "", "Next page"),
         "a[aria-label=\"Next page\"]", NextKind::Link, "a[aria-label=\"Next page\"]"},
        {"a submit input", control("input", "Show more", "", "", "", "", "submit"),
         "input[value=\"Show more\"]", NextKind::Click, "input[value=\"Show more\"]"},
        {"a link to the page itself", control("a", "More", "https://x.example/list?page=1#"),
         "//a[normalize-space(.)='More']", NextKind::Click, "//a[normalize-space(.)='More']"},
        {"a script link", control("a", "More", "javascript:void(0)"),
         "//a[normalize-space(.)='More']", NextKind::Click, "//a[normalize-space(.)='More']"},
    };
    for (const Case& k : cases) {
        // The candidates come back in order of preference; found is the position of the one the
        // page found.
        const auto selectors = detect::controlSelectors(k.control);
        int found = -1;
        for (std::size_t i = 0; i < selectors.size(); ++i) {
            const QString text =
                (selectors[i].xpath ? QStringLiteral("xpath:") : QString()) + selectors[i].text;
            if (selectors[i].text == k.firstSelector)
                found = static_cast<int>(i);
            // Every candidate is a selector a template file accepts.
            declarative::Description d = detected();
            // Each candidate goes into a template as the next control and must be accepted by
            // ParseTemplate.
            d.next.kind = NextKind::Link;
            d.next.selector = selectors[i];
            EXPECT_TRUE(declarative::ParseTemplate(detect::templateJson(d)).description)
                << k.what << ": " << text.toStdString();
        }
        ASSERT_GE(found, 0) << k.what;
        QString why;
        // Given the control and the index of the selector that found it; on refusal why receives
        // the reason.
        const auto next = detect::nextForPick(k.control, found, &why);
        ASSERT_TRUE(next) << k.what << ": " << why.toStdString();
        EXPECT_EQ(next->kind, k.kind) << k.what;
        // A Url answer is compared by its pattern, the others by selector text.
        EXPECT_EQ(k.kind == NextKind::Url ? next->url : next->selector.text, k.selectorOrUrl)
            << k.what;
        // Every accepted next control must have a description.
        EXPECT_FALSE(detect::describeNext(*next).isEmpty());
    }
}

// The first selector that finds the clicked control is kept. A class shared with the
// "Previous" control would find that one from the second page on; words with a number in
// them change from page to page.
detect::ControlPick withId(detect::ControlPick c, const char* id) {
    // Sets only the id; the other fields keep what control() gave.
    c.id = QString::fromLatin1(id);
    return c;
}

TEST(NextForPick, WordsBeforeASharedClassUnlessTheyHoldANumber) {
    struct Case {
        const char* what;
        detect::ControlPick control;
        QString first;
    };
    // Words go before the shared class "pg". Words holding a digit, or a bare page number, fall
    // back to "a.pg". An id goes before both.
    const std::vector<Case> cases = {
        {"words", control("a", "Next page", "https://x.example/p2", "pg"),
         "//a[normalize-space(.)='Next page']"},
        {"words in a button", control("button", "Suivant", "", "pg"),
         "//button[normalize-space(.)='Suivant']"},
        {"words with a number", control("a", "Page 3 âº", "https://x.example/p3", "pg"),
         "a.pg"},
        {"a page number", control("a", "3", "https://x.example/p3", "pg"), "a.pg"},
        {"an id still first", withId(control("a", "Next", "https://x.example/p2", "pg"), "go"),
         "a#go"},
    };
    for (const Case& k : cases) {
        const auto selectors = detect::controlSelectors(k.control);
        ASSERT_FALSE(selectors.empty()) << k.what;
        EXPECT_EQ(selectors.front().text, k.first) << k.what;
    }
}

TEST(NextForPick, AControlThePageCannotFindAgainIsRefused) {
    const detect::ControlPick c = control("a", "Next", "https://x.example/list?page=2");
    // -1 and 99 are both outside the candidate list, so neither names a selector.
    for (int found : {-1, 99}) {
        QString why;
        EXPECT_FALSE(detect::nextForPick(c, found, &why)) << found;
        EXPECT_FALSE(why.isEmpty());
    }
    // A tag the page could not have (hostile answer): nothing to find it by.
    EXPECT_TRUE(detect::controlSelectors(control("a b{", "x")).empty());
    // Quotes of both kinds and escapes are left out rather than written wrong.
    detect::ControlPick odd = control("a", "it's \"odd\"");
    odd.ariaLabel = QStringLiteral("say \"hi\"");
    odd.id = QStringLiteral("1bad");
    // The text holds both kinds of quote, the label holds double quotes and the id starts with a
    // digit, so none of these can be used and only the bare tag is left.
    const auto selectors = detect::controlSelectors(odd);
    ASSERT_EQ(selectors.size(), 1u);
    EXPECT_EQ(selectors.front().text, QStringLiteral("a"));
    // So are texts no template holds: the record separator U+00A4, control characters.
    const auto input = detect::controlSelectors(
        control("input", "Go \xc2\xa4", "", "", "", "Weiter \xc2\xa4", "sub\x01mit"));
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input.front().text, QStringLiteral("input"));
}

// Wraps picks in the object parsePicks reads: a mode plus a "picks" array.
QByteArray queue(const QJsonArray& picks) {
    return QJsonDocument(QJsonObject{{"mode", "field"}, {"picks", picks}}).toJson();
}

TEST(ParsePicks, ReadsWhatThePickerQueuedAndNothingElse) {
    // Each row is positional: the parent index first, then the tag, with classes in the fourth
    // slot and text in the fifth.
    const QJsonArray rows{
        QJsonArray{-1, "#records", "", "", "", "", "", "", "", 0, 0, 0, 0, 1},
        QJsonArray{0, "div", "", "card\r\nwide", "", "", "", "", "", 0, 0, 9, 9, 1},
        QJsonArray{1, "span", "", "phone", "(319) 555-1000", "", "", "", "", 0, 0, 9, 9, 1}};
    // hits and after keep only their integers, so {1,"x",3} reads as {1,3} and {2,{},0} as {2,0}.
    const QJsonObject field{{"kind", "field"},
                            {"url", "https://x.example/"},
                            {"e", rows},
                            {"clicked", 2},
                            {"hits", QJsonArray{1, "x", 3}},
                            {"after", QJsonArray{2, QJsonObject{}, 0}}};
    // The tag is lowercased, the text is trimmed with inner whitespace collapsed, and classes are
    // split on tabs and newlines.
    const QJsonObject ctl{{"kind", "control"},
                          {"url", "https://x.example/?page=1"},
                          {"tag", "A"},
                          {"cls", "next \t big\n"},
                          {"text", " Next\n page "},
                          {"href", "https://x.example/?page=2"},
                          {"rel", "next"}};
    // "cancel" and "outside" picks are kept, while the unknown kind and the bare 42 are dropped,
    // which leaves four picks.
    const detect::PickQueue q = detect::parsePicks(queue(
        QJsonArray{field, ctl, QJsonObject{{"kind", "cancel"}}, QJsonObject{{"kind", "outside"}},
                   QJsonObject{{"kind", "something"}}, 42}));
    ASSERT_TRUE(q.present);
    ASSERT_EQ(q.picks.size(), 4u);
    EXPECT_EQ(q.picks[0].kind, detect::Pick::Kind::Field);
    EXPECT_EQ(q.picks[0].clicked, 2);
    EXPECT_EQ(q.picks[0].hits, (std::vector<int>{1, 3}));
    EXPECT_EQ(q.picks[0].after, (std::vector<int>{2, 0}));
    ASSERT_EQ(q.picks[0].records.elements.size(), 3u);
    EXPECT_EQ(q.picks[0].records.elements[2].text, QStringLiteral("(319) 555-1000"));
    // Class names split where HTML splits them, not only at spaces.
    EXPECT_EQ(q.picks[0].records.elements[1].classes, (QStringList{"card", "wide"}));
    EXPECT_EQ(q.picks[1].kind, detect::Pick::Kind::Control);
    EXPECT_EQ(q.picks[1].control.tag, QStringLiteral("a"));
    EXPECT_EQ(q.picks[1].control.text, QStringLiteral("Next page"));
    EXPECT_EQ(q.picks[1].control.classes, (QStringList{"next", "big"}));
    EXPECT_EQ(q.picks[2].kind, detect::Pick::Kind::Cancel);
    EXPECT_EQ(q.picks[3].kind, detect::Pick::Kind::Outside);

    // The clicked element, when it is not one of the records' elements, is no click.
    QJsonObject stray = field;
    // clicked 3 is one past the three elements.
    stray.insert("clicked", 3);
    QJsonObject broken = field;
    // A row with only two values is not an element row.
    broken.insert("e", QJsonArray{QJsonArray{-1, "x"}});
    const detect::PickQueue bad = detect::parsePicks(queue(QJsonArray{stray, broken}));
    ASSERT_EQ(bad.picks.size(), 2u);
    // The out-of-range click is kept as a pick but with clicked set to -1.
    EXPECT_EQ(bad.picks[0].clicked, -1);
    // A page that cannot be read turns the whole pick into an outside click.
    EXPECT_EQ(bad.picks[1].kind, detect::Pick::Kind::Outside);
    declarative::Description d = detected();
    for (const detect::Pick& p : bad.picks)
        EXPECT_FALSE(detect::applyFieldPick(d, p).changed);
}

TEST(ParsePicks, APageWithoutPickerOrAFloodOfPicks) {
    // Empty, malformed or non-object answers, and objects without a "picks" array, all mean no
    // picker is present.
    for (const char* answer : {"", "null", "{", "[]", "{\"picks\": 3}", "{\"mode\": \"field\"}"})
        EXPECT_FALSE(detect::parsePicks(QByteArray(answer)).present) << answer;
    QJsonArray many;
    for (int i = 0; i < 500; ++i)
        many.append(QJsonObject{{"kind", "outside"}});
    const detect::PickQueue q = detect::parsePicks(queue(many));
    EXPECT_TRUE(q.present);
    // 500 queued picks are cut to kMaxQueuedPicks, and the queue still counts as present.
    EXPECT_EQ(static_cast<int>(q.picks.size()), detect::kMaxQueuedPicks);
}

} // namespace
