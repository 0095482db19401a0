/*
 * Checks the document object built by CreateHtmlDocument: lookups by id, tag and class, element
 * properties, rendered text, CSS selectors and XPath from the document or an element, which
 * content types are accepted, recovery from broken markup, and bounds on hostile queries and very
 * large pages. Every interface pointer a call returns is wrapped in an OrvoRef right away, and the
 * helpers below turn collections into strings of ids or lengths. Most expectations therefore
 * compare one string or number.
 */
#include "browser/HtmlDocument.h"

#include "browser/CssSelector.h"

#include <QFile>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace browser;

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}
// Callers pass c.str() of the returned temporary straight into a call; the temporary lives until
// the end of that full expression, which covers the call.
std::u16string u(const char* s) {
    return q(s).toStdU16String();
}
QString text(const char16_t* s) {
    return FromOrvoText(s);
}

// A missing fixture is recorded as a failure but the test goes on, with the empty text that
// readAll gives for a file that did not open.
QString fixture(const char* name) {
    QFile f(QStringLiteral(TRAWLEX_FIXTURES_DIR "/browser/") + q(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return QString::fromUtf8(f.readAll());
}

// The braces fill the source in order: markup, URL, content type, and optional body text. The body
// text, when given, replaces the rendered text of the body only (see
// TheBodyTextIsTheEnginesWhenGiven).
OrvoRef<IHTMLDocument2> parse(const QString& html, const QString& url = q("http://127.0.0.1/p"),
                              std::optional<QString> bodyText = std::nullopt) {
    return OrvoRef<IHTMLDocument2>(
        CreateHtmlDocument({html, url, q("text/html"), std::move(bodyText)}));
}

// The ids (or tag names where there is no id) of a collection, blank-separated.
QString ids(IHTMLElementCollection* c) {
    // Callers pass the raw result of a query, and it is owned here. A null collection, as returned
    // for an invalid selector or XPath, reads "<null>", while an empty collection reads as an
    // empty string.
    OrvoRef<IHTMLElementCollection> owned(c);
    if (!owned)
        return q("<null>");
    QStringList out;
    for (int i = 0; i < owned->GetLength(); ++i) {
        OrvoRef<IHTMLElement> e(owned->Item(i));
        const QString id = text(e->GetId());
        // GetTagName answers in upper case ("BODY"), so it is lowered to match the expected lists.
        out << (id.isEmpty() ? text(e->GetTagName()).toLower() : id);
    }
    return out.join(u' ');
}

class ListingPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The search URL is the one GetURL must report back unchanged.
        doc = parse(fixture("listing_results_page.html"), q("http://127.0.0.1:8000/search?q=x"));
        ASSERT_TRUE(doc);
    }
    OrvoRef<IHTMLElement> byId(const char* id) {
        // byId returns an empty OrvoRef for unknown or empty ids, which the EXPECT_FALSE checks
        // rely on.
        return OrvoRef<IHTMLElement>(doc->GetElementById(u(id).c_str()));
    }
    OrvoRef<IHTMLDocument2> doc;
};

TEST_F(ListingPage, DocumentPropertiesAndLookups) {
    EXPECT_EQ(text(doc->GetURL()), q("http://127.0.0.1:8000/search?q=x"));
    EXPECT_EQ(text(doc->GetTitle()), q("Plumbers in Springfield & Shelbyville"));

    OrvoRef<IHTMLElement> body(doc->GetBody());
    ASSERT_TRUE(body);
    EXPECT_EQ(text(body->GetId()), q("page"));
    EXPECT_EQ(text(body->GetTagName()), q("BODY"));
    OrvoRef<IHTMLElement> root(doc->GetDocumentElement());
    EXPECT_EQ(text(root->GetTagName()), q("HTML"));
    EXPECT_EQ(text(root->GetAttribute(u"LANG")), q("en"));
    EXPECT_FALSE(root->GetParentElement());

    EXPECT_FALSE(byId("nothing"));
    EXPECT_FALSE(byId(""));
    EXPECT_FALSE(doc->GetElementById(nullptr));
    // Ids are exact.
    EXPECT_FALSE(byId("E1"));
    EXPECT_EQ(text(byId("e2")->GetClassName()), q("entry"));

    // Counting blanks plus one gives the number of entries. An empty result would also count as 1,
    // so this works only for collections known to be non-empty.
    EXPECT_EQ(ids(doc->GetElementsByTagName(u"SPAN")).count(u' ') + 1, 4);
    EXPECT_EQ(ids(doc->GetElementsByTagName(u"table")), q("grid"));
    EXPECT_EQ(ids(doc->GetElementsByClassName(u"entry")), q("e1 e2 e3"));
    // The class list is split on blanks and tabs, and an element must carry every listed class in
    // any order; only e1 is both featured and an entry.
    EXPECT_EQ(ids(doc->GetElementsByClassName(u"  featured\tentry ")), q("e1"));
    // Class names are case-sensitive, and an empty class list matches nothing.
    EXPECT_EQ(ids(doc->GetElementsByClassName(u"Entry")), QString());
    EXPECT_EQ(ids(doc->GetElementsByClassName(u"")), QString());
    EXPECT_EQ(ids(byId("results")->GetElementsByTagName(u"*")).count(u' ') + 1, 11);
}

TEST_F(ListingPage, ElementProperties) {
    auto e1 = byId("e1");
    ASSERT_TRUE(e1);
    // Attribute names are matched case-insensitively. A missing attribute gives nullptr, while an
    // attribute present with no value ("title" on the phone span) gives an empty, non-null text.
    EXPECT_EQ(text(e1->GetAttribute(u"data-rank")), q("1"));
    EXPECT_EQ(text(e1->GetAttribute(u"DATA-RANK")), q("1"));
    EXPECT_EQ(e1->GetAttribute(u"missing"), nullptr);
    EXPECT_EQ(e1->GetAttribute(nullptr), nullptr);
    OrvoRef<IHTMLElement> phone(e1->QuerySelector(u".phone"));
    ASSERT_NE(phone->GetAttribute(u"title"), nullptr);
    EXPECT_EQ(text(phone->GetAttribute(u"title")), QString());

    OrvoRef<IHTMLElementCollection> kids(e1->GetChildren());
    EXPECT_EQ(kids->GetLength(), 3);
    // Both index 3, one past the last child, and -1 give null rather than failing.
    EXPECT_FALSE(kids->Item(3));
    EXPECT_FALSE(kids->Item(-1));
    OrvoRef<IHTMLElement> link(kids->Item(0));
    EXPECT_EQ(text(link->GetInnerText()), q("Acme\u00A0Pipes"));
    OrvoRef<IHTMLElement> parent(link->GetParentElement());
    EXPECT_EQ(text(parent->GetId()), q("e1"));

    auto e2 = byId("e2");
    OrvoRef<IHTMLElement> name(e2->QuerySelector(u"a.name"));
    // textContent decodes the entity to "&", while outerHTML and innerHTML escape it again as
    // "&amp;".
    EXPECT_EQ(text(name->GetTextContent()), q("Böhm & Söhne"));
    EXPECT_EQ(text(name->GetOuterHTML()),
              q("<a class=\"name\" href=\"/firm/102\">Böhm &amp; Söhne</a>"));
    EXPECT_EQ(text(name->GetInnerHTML()), q("Böhm &amp; Söhne"));
    const QString inner = text(byId("heading")->GetInnerHTML());
    EXPECT_EQ(inner, q("Results for <em>plumbers</em>"));
}

TEST_F(ListingPage, TextsStayValidUntilTheSameMethodIsCalledAgain) {
    auto e1 = byId("e1");
    // These pointers are read only after GetAttribute("id") and GetOuterHTML have run on the same
    // element. Those later calls must therefore leave the earlier returned buffers intact.
    const char16_t* id = e1->GetId();
    const char16_t* cls = e1->GetClassName();
    const char16_t* rank = e1->GetAttribute(u"data-rank");
    e1->GetAttribute(u"id");
    e1->GetOuterHTML();
    EXPECT_EQ(text(id), q("e1"));
    EXPECT_EQ(text(cls), q("entry featured"));
    EXPECT_EQ(text(rank), q("1"));
}

TEST_F(ListingPage, ElementsKeepTheirDocumentAlive) {
    OrvoRef<IHTMLElementCollection> rows(doc->GetElementsByTagName(u"tr"));
    // The document and then the row collection are released before the row is used. The element
    // alone must keep the parsed tree alive for its text and for the walk up to the table.
    doc = OrvoRef<IHTMLDocument2>();
    ASSERT_EQ(rows->GetLength(), 3);
    OrvoRef<IHTMLElement> last(rows->Item(2));
    rows = OrvoRef<IHTMLElementCollection>();
    EXPECT_EQ(text(last->GetInnerText()), q("北京水管\tShelbyville"));
    OrvoRef<IHTMLElement> table(last->GetParentElement());
    while (table && text(table->GetTagName()) != q("TABLE"))
        table = OrvoRef<IHTMLElement>(table->GetParentElement());
    ASSERT_TRUE(table);
    EXPECT_EQ(text(table->GetId()), q("grid"));
}

TEST_F(ListingPage, RenderedTextOfElements) {
    // Cells are joined by tabs and rows by newlines; each list item of the pager stands on its own
    // line.
    EXPECT_EQ(text(byId("grid")->GetInnerText()),
              q("Name\tTown\nAcme\tSpringfield\n北京水管\tShelbyville"));
    EXPECT_EQ(text(byId("pager")->GetInnerText()), q("1\n2\nNext"));
    // The raw element's inner spacing and line break are kept as written, while e3 renders as
    // empty.
    EXPECT_EQ(text(byId("raw")->GetInnerText()), q("  keep   this\n    spacing"));
    EXPECT_EQ(text(byId("e3")->GetInnerText()), QString());
    EXPECT_EQ(text(byId("heading")->GetInnerText()), q("Results for plumbers"));

    // Without the engine's text the body's is rendered the same way; script, style and
    // the hidden entry are left out, paragraphs get a blank line.
    OrvoRef<IHTMLElement> body(doc->GetBody());
    const QString all = text(body->GetInnerText());
    EXPECT_TRUE(
        all.startsWith(q("Results for plumbers\nAcme\u00A0Pipes 12 Main St (555) 010-0101\n")))
        << all.toStdString();
    EXPECT_TRUE(all.endsWith(q("spacing\n\nFirst paragraph.\n\nSecond\nline.")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(q("Old Firm")));
    EXPECT_FALSE(all.contains(q("written")));
    EXPECT_FALSE(all.contains(q("display")));
}

// The given text replaces only the body's innerText. Element d still renders from the parsed
// markup, and ReadDocumentFacts reports the given text as the body's.
TEST(HtmlDocument, TheBodyTextIsTheEnginesWhenGiven) {
    auto doc = parse(q("<body><p>parsed</p><div id=d>inner</div></body>"), q("http://h/"),
                     q("as the engine renders it"));
    OrvoRef<IHTMLElement> body(doc->GetBody());
    EXPECT_EQ(text(body->GetInnerText()), q("as the engine renders it"));
    OrvoRef<IHTMLElement> d(doc->GetElementById(u"d"));
    EXPECT_EQ(text(d->GetInnerText()), q("inner"));
    const auto facts = ReadDocumentFacts(*doc);
    EXPECT_TRUE(facts.hasBody);
    EXPECT_EQ(facts.bodyInnerText, q("as the engine renders it"));
    EXPECT_EQ(facts.url, q("http://h/"));
}

struct SelectorCase {
    const char* selector;
    const char* expected; // ids in document order; "<null>" for a selector that is not valid
};

class Selectors : public ListingPage, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(Selectors, MatchInDocumentOrder) {
    // A case expecting no match or "<null>" must also give a null QuerySelector result.
    const auto& c = GetParam();
    const std::u16string sel = u(c.selector);
    EXPECT_EQ(ids(doc->QuerySelectorAll(sel.c_str())), q(c.expected)) << c.selector;
    OrvoRef<IHTMLElement> first(doc->QuerySelector(sel.c_str()));
    const QString firstExpected = q(c.expected).section(u' ', 0, 0);
    if (firstExpected.isEmpty() || firstExpected == q("<null>"))
        EXPECT_FALSE(first) << c.selector;
    else
        EXPECT_EQ(ids(doc->QuerySelectorAll(sel.c_str())).section(u' ', 0, 0), firstExpected);
}

// Anchors have no id, so they are listed as "a". "[CLASS=ENTRY i]" matches only e2, whose class is
// exactly "entry", while e1 is "entry featured". "#grid td, #heading" lists the heading first
// because it comes first in the page.
INSTANTIATE_TEST_SUITE_P(
    Listing, Selectors,
    ::testing::Values(
        SelectorCase{"#e2", "e2"}, SelectorCase{"DIV#e2.entry", "e2"},
        SelectorCase{"div.entry", "e1 e2 e3"}, SelectorCase{".entry.featured", "e1"},
        SelectorCase{"#results > .entry:not(.closed)", "e1 e2"},
        SelectorCase{"body > div .name", "a a a"}, SelectorCase{"body > .name", ""},
        SelectorCase{"[data-rank]", "e1 e2 e3"}, SelectorCase{"[data-rank='2']", "e2"},
        SelectorCase{"[data-rank=\"3\"]", "e3"}, SelectorCase{"[class~=closed]", "e3"},
        SelectorCase{"a[href^=http]", "a"}, SelectorCase{"a[href$=\".org\"]", "a"},
        SelectorCase{"a[href*=firm]", "a a a"}, SelectorCase{"[lang|=en]", "html"},
        SelectorCase{"[CLASS=ENTRY i]", "e2"}, SelectorCase{"h1 em", "em"},
        SelectorCase{"#e1 + div", "e2"}, SelectorCase{"#e1 ~ div", "e2 e3"},
        SelectorCase{"#pager li:first-child", "li"},
        SelectorCase{"#pager li:nth-child(2n+1)", "li li"},
        SelectorCase{"#pager li:last-child a[rel=next]", "a"},
        SelectorCase{"tr:nth-child(odd) td", "td td"},
        SelectorCase{"#grid td, #heading", "heading td td td td"}, SelectorCase{"*#raw", "raw"},
        SelectorCase{"span:empty", ""}, SelectorCase{":root", "html"},
        SelectorCase{"div[", "<null>"}, SelectorCase{"#", "<null>"}, SelectorCase{"a >", "<null>"},
        SelectorCase{"", "<null>"}, SelectorCase{"a,,b", "<null>"},
        SelectorCase{"li:hover", "<null>"}, SelectorCase{"[data-rank=='1']", "<null>"}));

struct XPathCase {
    const char* expr;
    // value is EvaluateXPath's text result; elements lists the element nodes of SelectNodes.
    const char* value;    // EvaluateXPath; "<null>" when not valid
    const char* elements; // SelectNodes; "<null>" when no node-set
};

class XPath : public ListingPage, public ::testing::WithParamInterface<XPathCase> {};

TEST_P(XPath, EvaluatesFromTheDocument) {
    const auto& c = GetParam();
    const std::u16string e = u(c.expr);
    const char16_t* v = doc->EvaluateXPath(e.c_str());
    EXPECT_EQ(v ? text(v) : q("<null>"), q(c.value)) << c.expr;
    EXPECT_EQ(ids(doc->SelectNodes(e.c_str())), q(c.elements)) << c.expr;
}

// Attribute and text results give a value but no elements, so elements is "". count() and string()
// return no node-set, so SelectNodes gives null. For "//h1 | //table" the value is the text of the
// first node in document order. "//TR" finds nothing because the parser stores element names in
// lower case and XPath names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Listing, XPath,
    ::testing::Values(XPathCase{"//div[@class='entry']/@id", "e2", ""},
                      XPathCase{"//div[contains(@class,'entry')]/@data-rank", "1", ""},
                      XPathCase{"//div[contains(@class,'featured')]/a", "Acme\u00A0Pipes", "a"},
                      XPathCase{"count(//tr)", "3", "<null>"},
                      XPathCase{"string(//a[@rel='next']/@href)", "?page=3", "<null>"},
                      XPathCase{"(//span[@class='phone'])[2]/text()", "(555) 010-0102", ""},
                      XPathCase{"normalize-space(//title)", "Plumbers in Springfield & Shelbyville",
                                "<null>"},
                      XPathCase{"//h1 | //table", "Results for plumbers", "heading grid"},
                      XPathCase{"//TR", "", ""}, XPathCase{"//div[", "<null>", "<null>"},
                      XPathCase{"", "<null>", "<null>"},
                      XPathCase{"nosuchfunction()", "<null>", "<null>"}));

// e2 is the context node: "span" means e2's child spans, ".." its parent, and SelectSingleNode
// gives null when nothing matches.
TEST_F(ListingPage, XPathFromAnElementIsRelativeToIt) {
    auto e2 = byId("e2");
    EXPECT_EQ(text(e2->EvaluateXPath(u"string(a[@class='mail']/@href)")),
              q("mailto:info@example.org"));
    EXPECT_EQ(ids(e2->SelectNodes(u"span")), q("span span"));
    EXPECT_EQ(ids(e2->SelectNodes(u"..")), q("results"));
    OrvoRef<IHTMLElement> single(e2->SelectSingleNode(u"following-sibling::div"));
    EXPECT_EQ(text(single->GetId()), q("e3"));
    EXPECT_FALSE(e2->SelectSingleNode(u"table"));
    EXPECT_EQ(ids(e2->QuerySelectorAll(u"#results .street")), q("span"));
}

// A document answers every XPath query in one evaluation context: a query stopped at its
// limit, or refused as not valid, leaves nothing behind that changes the next answers.
TEST_F(ListingPage, XPathAnswersDoNotDependOnTheQueriesBefore) {
    auto e2 = byId("e2");
    // Nine answers: four from the document, four from e2, and one node-set; before[3] and
    // before[6] are the two name(.) queries.
    const auto answers = [&] {
        QStringList out;
        for (const char16_t* expr : {u"count(//span)", u"string(//div[last()]/@id)",
                                     u"string(//div[position()=2]/@id)", u"name(.)"})
            out << text(doc->EvaluateXPath(expr));
        for (const char16_t* expr :
             {u"count(span)", u"string(span[last()])", u"name(.)", u"count(preceding::*)"})
            out << text(e2->EvaluateXPath(expr));
        out << ids(e2->SelectNodes(u"following-sibling::div[1]"));
        return out;
    };
    const QStringList before = answers();
    EXPECT_EQ(before[3], q(""));    // the document node has no name
    EXPECT_EQ(before[6], q("div")); // the element is the context
    // This query is refused, and so are the two invalid ones after it. The second call to answers
    // must then return exactly the same list as the first.
    EXPECT_EQ(doc->EvaluateXPath(u"count(//*[count(//*[count(//*[count(//*[count(//*)])])])])"),
              nullptr);                                            // stopped at its limit
    EXPECT_EQ(e2->EvaluateXPath(u"string(span[last()]"), nullptr); // not valid
    EXPECT_EQ(e2->EvaluateXPath(u"nosuchfunction(position(), last())"), nullptr);
    EXPECT_EQ(answers(), before);
}

TEST(HtmlDocument, MalformedMarkupIsRecovered) {
    // The fixture's markup is broken, yet titles, table cells, duplicate ids, attributes and the
    // elements after a script are all expected to come through.
    auto doc = parse(fixture("malformed_unclosed_tags.html"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(text(doc->GetTitle()).left(11), q("Broken page"));
    OrvoRef<IHTMLElement> body(doc->GetBody());
    ASSERT_TRUE(body);
    EXPECT_EQ(ids(doc->QuerySelectorAll(u"td")), q("cell1 cell2 cell3"));
    OrvoRef<IHTMLElement> dup(doc->GetElementById(u"dup"));
    ASSERT_TRUE(dup);
    EXPECT_EQ(text(dup->GetAttribute(u"href")), q("x.html"));
    OrvoRef<IHTMLElement> attrs(doc->GetElementById(u"attrs"));
    EXPECT_EQ(text(attrs->GetAttribute(u"data-x")), q("1"));
    EXPECT_NE(attrs->GetAttribute(u"data-empty"), nullptr);
    OrvoRef<IHTMLElement> after(doc->GetElementById(u"after"));
    ASSERT_TRUE(after);
    EXPECT_EQ(text(after->GetInnerText()), q("after script"));
    EXPECT_TRUE(OrvoRef<IHTMLElement>(doc->GetElementById(u"trailing")));
    // Every element serializes without losing the rest of the page.
    OrvoRef<IHTMLElement> root(doc->GetDocumentElement());
    // The root is serialized and parsed again; the same ids in the same order show that nothing
    // after a broken spot was lost.
    const QString html = text(root->GetOuterHTML());
    auto again = parse(html);
    EXPECT_EQ(ids(again->QuerySelectorAll(u"[id]")), ids(doc->QuerySelectorAll(u"[id]")));
}

struct NotHtmlCase {
    const char* contentType;
    bool html;
};

class ContentTypes : public ::testing::TestWithParam<NotHtmlCase> {};

// The same markup and body text are offered under each content type; only the type decides whether
// a document is created.
TEST_P(ContentTypes, OnlyHtmlBecomesADocument) {
    OrvoRef<IHTMLDocument2> doc(
        CreateHtmlDocument({q("<html><body><pre>text</pre></body></html>"), q("http://h/x"),
                            q(GetParam().contentType), q("text")}));
    EXPECT_EQ(static_cast<bool>(doc), GetParam().html) << GetParam().contentType;
}

// Case and parameters are ignored, an empty type counts as HTML, and application/xhtml+xml is
// accepted while text/xml is not.
INSTANTIATE_TEST_SUITE_P(Types, ContentTypes,
                         ::testing::Values(NotHtmlCase{"text/html", true},
                                           NotHtmlCase{"TEXT/HTML; charset=utf-8", true},
                                           NotHtmlCase{"application/xhtml+xml", true},
                                           NotHtmlCase{"", true}, NotHtmlCase{"text/plain", false},
                                           NotHtmlCase{"image/png", false},
                                           NotHtmlCase{"application/octet-stream", false},
                                           NotHtmlCase{"text/xml", false}));

TEST(HtmlDocument, DocumentsWithoutABody) {
    // Empty markup still gives a document, but it has no root or body, an empty title and no
    // elements.
    auto empty = parse(QString());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(OrvoRef<IHTMLElement>(empty->GetBody()));
    EXPECT_FALSE(OrvoRef<IHTMLElement>(empty->GetDocumentElement()));
    EXPECT_EQ(text(empty->GetTitle()), QString());
    EXPECT_EQ(ids(empty->QuerySelectorAll(u"*")), QString());
    EXPECT_FALSE(ReadDocumentFacts(*empty).hasBody);

    // In the frameset page the frameset element stands in as the body.
    auto frames = parse(fixture("frameset_page.html"));
    OrvoRef<IHTMLElement> body(frames->GetBody());
    ASSERT_TRUE(body);
    EXPECT_EQ(text(body->GetTagName()), q("FRAMESET"));
    EXPECT_EQ(ids(frames->GetElementsByTagName(u"frame")), q("frame frame"));
}

TEST(HtmlDocument, ControlCharactersAndBrokenSurrogatesAreNoObstacle) {
    // The markup contains NUL, a lone high surrogate and control characters; only the starts of
    // the texts are checked, since how these characters come out is left open.
    QString html = q("<html><body><p id=a>one");
    html += QChar(u'\0');
    html += q("two</p>");
    html += QChar(0xD800); // a lone high surrogate
    html += q("<p id=b>three\x01\x1F</p></body></html>");
    auto doc = parse(html);
    ASSERT_TRUE(doc);
    OrvoRef<IHTMLElement> b(doc->GetElementById(u"b"));
    ASSERT_TRUE(b);
    EXPECT_TRUE(text(b->GetTextContent()).startsWith(q("three")));
    OrvoRef<IHTMLElement> a(doc->GetElementById(u"a"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(text(a->GetInnerText()).startsWith(q("one")));
}

TEST(HtmlDocument, DeepNestingNeedsNoDeepStack) {
    // 100000 nested divs around one b; the body still renders "x", and "div > b" still finds the
    // b.
    const int depth = 100000;
    QString html;
    html.reserve(qsizetype{depth} * 12);
    for (int i = 0; i < depth; ++i)
        html += q("<div>");
    html += q("<b id=deep>x</b>");
    auto doc = parse(html);
    ASSERT_TRUE(doc);
    OrvoRef<IHTMLElement> body(doc->GetBody());
    EXPECT_EQ(text(body->GetInnerText()), q("x"));
    OrvoRef<IHTMLElement> deep(doc->QuerySelector(u"div > b"));
    EXPECT_TRUE(deep);
    EXPECT_GT(text(body->GetTextContent()).size(), 0);
}

// Nested elements, `depth` levels below the body, each with the given tag.
QString nested(const char* tag, int depth) {
    QString html = q("<html><body>");
    for (int i = 0; i < depth; ++i)
        html += u'<' + q(tag) + u'>';
    for (int i = 0; i < depth; ++i)
        html += q("</") + q(tag) + u'>';
    return html + q("</body></html>");
}

QString repeated(const char* piece, int count, const char* separator = "") {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << q(piece);
    return parts.join(q(separator));
}

// -1 marks a null collection, that is, a query refused as not valid, as distinct from 0 matches.
std::int32_t lengthOf(IHTMLElementCollection* c) {
    OrvoRef<IHTMLElementCollection> owned(c);
    return owned ? owned->GetLength() : -1;
}

// Chains of descendant or sibling combinators used to be tried path by path: on a page
// nested 300 deep a chain of twelve took hours. Each answer is exact and immediate now.
TEST(HtmlDocument, CombinatorChainsOnDeepOrWidePagesAnswerAtOnce) {
    struct Case {
        const char* tag;
        const char* selectorHead; // then eleven more of the tag
        const char* combinator;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"div", "div", " ", 300 - 11}, // each div with eleven div ancestors
        {"div", "x", " ", 0},          // no x anywhere: every path fails
        {"div", "div", " > ", 300 - 11},
        {"p", "p", " ~ ", 300 - 11}, // each p with eleven earlier siblings
        {"p", "x", " ~ ", 0},
        {"p", "p", " + ", 300 - 11},
    };
    for (const Case& c : cases) {
        const bool siblings =
            QByteArray(c.combinator).contains('~') || QByteArray(c.combinator).contains('+');
        // The sibling cases use an empty body into which 300 p siblings are inserted; the others
        // nest 300 elements deep.
        QString html = nested(c.tag, siblings ? 0 : 300);
        if (siblings)
            html.replace(q("<body>"), q("<body>") + repeated("<p></p>", 300));
        auto doc = parse(html);
        ASSERT_TRUE(doc);
        // The head is followed by eleven copies of the tag, all joined by the combinator, which
        // makes twelve compounds.
        const QString selector =
            q(c.selectorHead) + q(c.combinator) + repeated(c.tag, 11, c.combinator);
        EXPECT_EQ(lengthOf(doc->QuerySelectorAll(selector.toStdU16String().c_str())), c.expected)
            << selector.toStdString();
    }
}

// Selectors are bounded: :not() takes no further :not() and a chain holds at most 64
// compounds, so hostile texts are answered as not valid, never with a deep recursion.
TEST(HtmlDocument, SelectorNestingAndLengthAreBounded) {
    auto doc = parse(q("<p class=a>x</p>"));
    ASSERT_TRUE(doc);
    const auto notNested = [](int levels) {
        return repeated(":not(", levels) + q(".b") + repeated(")", levels);
    };
    struct Case {
        QString selector;
        std::int32_t expected; // -1: not valid
    };
    const Case cases[] = {
        {q("p") + notNested(1), 1},
        {q("p") + notNested(2), -1},
        {q("p") + notNested(100000), -1},
        {repeated("*", 64, " "), 0}, // html body p is only three deep
        {q("html, ") + repeated("*", 65, " "), -1},
        {repeated("p", 100000, ">"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lengthOf(doc->QuerySelectorAll(c.selector.toStdU16String().c_str())), c.expected)
            << c.selector.left(40).toStdString();
}

// libxml2's work for chained "//" steps grows with the nesting depth to the power of their
// number, and its operation limit does not see it: such expressions are answered as not
// valid, while ordinary pages keep the usual ones.
TEST(HtmlDocument, RunawayXPathIsRefusedInsteadOfFreezing) {
    auto deep = parse(nested("div", 300));
    ASSERT_TRUE(deep);
    // On 300 nested divs three "//" steps are refused, while two still answer: every div but the
    // outermost has a div ancestor, so 299.
    EXPECT_EQ(lengthOf(deep->SelectNodes(u"//*//*//*")), -1);
    EXPECT_EQ(deep->EvaluateXPath(u"count(//div//div//div)"), nullptr);
    EXPECT_EQ(text(deep->EvaluateXPath(u"count(//div//div)")), q("299"));
    // The "//" inside the quoted literal is not counted as a step, so the query runs and finds no
    // such attribute.
    EXPECT_EQ(text(deep->EvaluateXPath(u"count(//div[@x='//a//b//c'])")), q("0"));

    auto wide = parse(q("<html><body>") + repeated("<p>x</p>", 400) + q("</body></html>"));
    ASSERT_TRUE(wide);
    // Nested counts over 400 paragraphs are refused, while three "//" steps on this shallow page
    // still answer 400.
    EXPECT_EQ(wide->EvaluateXPath(u"count(//*[count(//*[count(//*[count(//*)])])])"), nullptr);
    EXPECT_EQ(text(wide->EvaluateXPath(u"count(//body//p//text())")), q("400"));

    // Found by fuzzing: "//*" twelve times on a page only 44 levels deep.
    auto middling = parse(nested("div", 42));
    EXPECT_EQ(lengthOf(middling->SelectNodes(repeated("//*", 12).toStdU16String().c_str())), -1);
    // With 42 divs, four steps need a div with three div ancestors, so 42 - 3 = 39. With 20 divs
    // and five steps, 20 - 4 = 16.
    EXPECT_EQ(text(middling->EvaluateXPath(u"count(//div//div//div//div)")), q("39"));

    auto shallow = parse(nested("div", 20));
    EXPECT_EQ(text(shallow->EvaluateXPath(u"count(//div//div//div//div//div)")), q("16"));
}

TEST(HtmlDocument, TwentyMegabytePage) {
    const int rows = 230000;
    QString html = q("<html><head><title>Big</title></head><body><table id=t>");
    for (int i = 0; i < rows; ++i)
        html += QStringLiteral(
                    "<tr class=r id=r%1><td>Name %1</td><td>Street %1</td><td>555-%1</td></tr>\n")
                    .arg(i);
    // The trailing paragraph holds 1 << 20 = 1,048,576 'z' characters; the checks confirm the page
    // exceeds 20 million UTF-8 bytes.
    html += q("</table><p>") + QString(1 << 20, u'z') + q("</p></body></html>");
    ASSERT_GT(html.size(), 20 * 1000 * 1000 / 2);
    ASSERT_GT(html.toUtf8().size(), 20 * 1000 * 1000);

    auto doc = parse(html);
    ASSERT_TRUE(doc);
    OrvoRef<IHTMLElementCollection> trs(doc->GetElementsByClassName(u"r"));
    EXPECT_EQ(trs->GetLength(), rows);
    OrvoRef<IHTMLElement> last(doc->GetElementById(u"r229999"));
    ASSERT_TRUE(last);
    EXPECT_EQ(text(last->GetInnerText()), q("Name 229999\tStreet 229999\t555-229999"));
    // Three cells per row: 3 × 230000 = 690000.
    EXPECT_EQ(text(doc->EvaluateXPath(u"count(//td)")), QString::number(rows * 3));
    OrvoRef<IHTMLElement> p(doc->QuerySelector(u"body > p"));
    EXPECT_EQ(text(p->GetTextContent()).size(), 1 << 20);
}

} // namespace
