// Listing detection on hostile pages: element trees of any shape (deep, wide, parents
// that point nowhere, boxes that are NaN, infinite or negative, odd tags and texts), as the
// page's script answers them or built from a compact script, and the page's queue of
// clicks that correct a proposal. Whatever the page, the answer is a proposal or a
// reason; a proposal is a template that loads back as it was, and every selector in it
// compiles and finds, on that same page, what it was proposed for.
//
// Input: one byte of choices, then
//   choices % 4 == 0..1  a page script (see readPage),
//   choices % 4 == 2     the collecting script's JSON answer,
//   choices % 4 == 3     a queue of picks (JSON) applied to a proposal.
#include "FuzzSupport.h"

#include "browser/CssSelector.h"
#include "browser/HtmlDocument.h"
#include "detect/Correct.h"
#include "detect/Detect.h"
#include "plugins/DeclarativeFormat.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using detect::Element;
using detect::Page;

// ---------------------------------------------------------------------------------------
// The page script: each step adds an element, a chain of nested ones or copies of a
// subtree, so that a few bytes make the pages detection is about (many records alike).

// Enough for the detector's bounds on records (more than 200 of them, fields deeper than
// 12) and deeper than the page script goes (256), at a few milliseconds an input; pages
// at the engine's own bound, and records of more than 2,000 elements, are the unit tests'
// and the benchmark's.
constexpr std::size_t kMaxElements = 1000;

const char* const kTags[] = {"html",    "body",    "div",
                             "ul",      "li",      "a",
                             "span",    "p",       "table",
                             "tbody",   "tr",      "td",
                             "th",      "h2",      "h3",
                             "b",       "i",       "nav",
                             "footer",  "section", "article",
                             "button",  "link",    "img",
                             "strong",  "input",   "header",
                             "aside",   "em",      "ol",
                             "my-card", "a.b",     "svg:g",
                             "x y",     "",        "a[x]",
                             "DIV",     "é",       "td:first-child"};

const char* const kClasses[] = {
    "card", "item", "name",       "phone",           "street",  "mail",      "site", "results",
    "list", "row",  "col",        "active",          "current", "sponsored", "next", "pager",
    "more", "menu", "css-1q2w3e", "sc-bdVaJa",       "x1y2z3",  "-a",        "_b",   "a.b",
    "1st",  "Card", "card--big",  "infinite-loader", "nav",     "footer",    "on",   "is-active"};

const char* const kTexts[] = {"Business %1",
                              "(319) 555-01%1",
                              "%1 Main St",
                              "info%1@shop.example",
                              "https://biz%1.example/",
                              "Website",
                              "E-mail",
                              "Next",
                              "Next page",
                              "»",
                              "›",
                              ">",
                              "Load more",
                              "Show more",
                              "1",
                              "2",
                              "3",
                              "%1",
                              "Weiter",
                              "x",
                              "Since 19%1",
                              "Ask for \"%1\"",
                              "it's %1",
                              "both ' and \"",
                              "Next\xc2\xa0page",
                              " spaced  out ",
                              "+49 30 1234%1",
                              "Firm %1",
                              "12345",
                              "next \xc2\xbb",
                              "Voir plus",
                              "\xe6\xac\xa1\xe3\x81\xb8"};

const char* const kHrefs[] = {"https://list.example/biz/%1",
                              "https://list.example/search?p=2",
                              "mailto:b%1@biz.example",
                              "javascript:void(0)",
                              "https://list.example/#",
                              "https://biz%1.example/",
                              "/relative/%1",
                              "file:///tmp/x",
                              "https://list.example/search?p=%1"};

const double kOddNumbers[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              -1,
                              0,
                              1e308,
                              -1e308,
                              std::numeric_limits<double>::denorm_min(),
                              1200,
                              1e-300};

template <std::size_t N> QString pick(fuzz::Input& in, const char* const (&table)[N]) {
    const std::uint8_t b = in.byte();
    if (b < N)
        return QString::fromUtf8(table[b]);
    if (b < 2 * N)
        return QString::fromUtf8(table[b - N]);
    return QString::fromUtf8(in.until('\0').left(120));
}

double number(fuzz::Input& in) {
    const std::uint8_t b = in.byte();
    if (b < std::size(kOddNumbers))
        return kOddNumbers[b];
    if (b < 0xF0)
        return double(b) * 7;
    double d = 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(in.byte()) << (8 * i);
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QString numbered(QString s, int n) {
    return s.replace(QStringLiteral("%1"), QString::number(n));
}

Element element(fuzz::Input& in, int parent, std::size_t index) {
    Element e;
    e.parent = parent;
    e.tag = pick(in, kTags).toLower();
    const std::uint8_t f = in.byte();
    e.visible = !(f & 1);
    if (f & 2)
        e.id = pick(in, kClasses);
    for (int k = 0; k < ((f >> 2) & 3); ++k)
        // Class tokens as the engine's class list gives them: split at blanks.
        e.classes +=
            pick(in, kClasses)
                .split(QRegularExpression(QStringLiteral("[ \t\n\r\f]+")), Qt::SkipEmptyParts);
    if (f & 16)
        e.text = pick(in, kTexts);
    if (f & 32)
        e.href = pick(in, kHrefs);
    if (f & 64)
        e.rel = (in.byte() & 1) ? QStringLiteral("next") : QStringLiteral("Prefetch NEXT");
    if (f & 128) {
        const std::uint8_t a = in.byte();
        if (a & 1)
            e.ariaLabel = pick(in, kTexts);
        if (a & 2)
            e.ariaCurrent = (a & 4) ? QStringLiteral("page") : QStringLiteral("true");
    }
    const std::uint8_t boxMode = in.byte() % 4;
    if (boxMode == 0)
        e.box = {0, double(index) * 20, 600, 20};
    else if (boxMode == 1)
        e.box = {double(index % 3) * 400, double(index / 3) * 100, 380, 90};
    else
        e.box = {number(in), number(in), number(in), number(in)};
    return e;
}

// Copies element `from` and everything below it under the same parent, `%1` in its texts
// and addresses counting the copies.
void repeat(Page& page, int from, int copies) {
    const int end = [&] {
        int last = from + 1;
        while (last < int(page.elements.size()) &&
               page.elements[std::size_t(last)].parent >= from &&
               page.elements[std::size_t(last)].parent < last)
            ++last;
        return last;
    }();
    const std::vector<Element> subtree(page.elements.begin() + from, page.elements.begin() + end);
    for (int c = 1; c <= copies && page.elements.size() + subtree.size() <= kMaxElements; ++c) {
        const int base = int(page.elements.size());
        for (std::size_t k = 0; k < subtree.size(); ++k) {
            Element e = subtree[k];
            if (k > 0)
                e.parent = e.parent - from + base;
            e.text = numbered(e.text, c + 1);
            e.href = numbered(e.href, c + 1);
            e.ariaLabel = numbered(e.ariaLabel, c + 1);
            e.box.y += c * 120.0;
            page.elements.push_back(std::move(e));
        }
    }
}

Page readPage(fuzz::Input& in) {
    Page page;
    const std::uint8_t head = in.byte();
    page.url = (head & 1) ? QString::fromUtf8(in.until('\0'))
                          : QStringLiteral("https://list.example/search?p=1");
    page.lang = (head & 2) ? QString::fromUtf8(in.until('\0').left(40)) : QString();
    page.truncated = head & 4;
    while (!in.atEnd() && page.elements.size() < kMaxElements) {
        const std::size_t i = page.elements.size();
        const std::uint8_t op = in.byte();
        if (op == 0xFF && i > 0) {
            // A chain far deeper than any page.
            const int depth = 1 + in.byte() * 2;
            const QString tag = pick(in, kTags).toLower();
            for (int d = 0; d < depth && page.elements.size() < kMaxElements; ++d) {
                Element e;
                e.parent = int(page.elements.size()) - 1;
                e.tag = tag;
                e.text = QStringLiteral("level");
                e.box = {0, 0, 100, 10};
                page.elements.push_back(std::move(e));
            }
        } else if (op == 0xFE && i > 0) {
            const int from = int(i) - 1 - in.byte() % int(i);
            repeat(page, from, 1 + in.byte() % 32);
        } else {
            // 0: a root; 0xFD: a parent after the element, which no engine gives.
            const int parent = op == 0 || i == 0 ? -1
                               : op == 0xFD      ? int(i) + 3
                                                 : int(i) - 1 - (op - 1) % int(i);
            page.elements.push_back(element(in, parent, i));
        }
    }
    return page;
}

// ---------------------------------------------------------------------------------------
// The page as a document, to run the proposal's selectors on as a template runs them.

void quiet(void*, const char*, ...) {}
void quietStructured(void*, xmlErrorPtr) {}

struct Document {
    xmlDocPtr doc = nullptr;
    std::vector<xmlNode*> nodes; // by element index
    // As an engine gives a page: one tree, its elements in document order (each one's
    // parent among the elements still open), no NUL (which a document's names and values
    // cannot hold). Only such a page's document tells what a selector finds first.
    bool faithful = true;

    explicit Document(const Page& page) {
        doc = htmlNewDocNoDtD(nullptr, nullptr);
        const std::size_t n = page.elements.size();
        nodes.assign(n, nullptr);
        int roots = 0;
        std::vector<int> open;
        for (std::size_t i = 0; i < n; ++i) {
            const Element& e = page.elements[i];
            const int p = e.parent;
            while (!open.empty() && open.back() != p)
                open.pop_back();
            faithful = faithful && (open.empty() == (p == -1));
            open.push_back(int(i));
            for (const QString* text :
                 {&e.tag, &e.id, &e.text, &e.href, &e.rel, &e.ariaLabel, &e.ariaCurrent})
                faithful = faithful && !text->contains(QChar(0));
            for (const QString& c : e.classes)
                faithful = faithful && !c.contains(QChar(0));
            for (const auto& m : e.marks)
                faithful = faithful && !m.second.contains(QChar(0));
            if (p < 0 || p >= int(i)) {
                if (++roots > 1) {
                    faithful = false;
                    continue; // a second tree is left out of the document
                }
            }
            const QByteArray tag = e.tag.toUtf8();
            xmlNode* node = xmlNewDocNode(doc, nullptr, BAD_CAST tag.constData(), nullptr);
            node->_private = reinterpret_cast<void*>(std::uintptr_t(i + 1));
            auto attr = [&](const char* name, const QString& value) {
                if (!value.isEmpty())
                    xmlNewProp(node, BAD_CAST name, BAD_CAST value.toUtf8().constData());
            };
            attr("id", e.id);
            attr("class", e.classes.join(u' '));
            attr("href", e.href);
            attr("rel", e.rel);
            attr("aria-label", e.ariaLabel);
            attr("aria-current", e.ariaCurrent);
            for (const auto& [name, value] : e.marks)
                attr(name.toUtf8().constData(), value);
            // The element's own text first, then its children: the order fullText reads.
            if (!e.text.isEmpty())
                xmlAddChild(
                    node, xmlNewDocText(doc, BAD_CAST(u' ' + e.text + u' ').toUtf8().constData()));
            if (p >= 0 && p < int(i)) {
                if (!nodes[std::size_t(p)]) {
                    xmlFreeNode(node);
                    continue;
                }
                xmlAddChild(nodes[std::size_t(p)], node);
            } else {
                xmlDocSetRootElement(doc, node);
            }
            nodes[i] = node;
        }
    }
    ~Document() { xmlFreeDoc(doc); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    static int indexOf(const xmlNode* n) {
        return int(reinterpret_cast<std::uintptr_t>(n->_private)) - 1;
    }

    // Elements below scope (the whole document for null) that the CSS list matches, in
    // document order.
    std::vector<int> css(const QString& text, const xmlNode* scope = nullptr) const {
        const auto list = browser::ParseSelectors(text);
        FUZZ_CHECK(list);
        browser::SelectorMatcher matcher(*list);
        std::vector<int> out;
        const xmlNode* root = scope ? scope : xmlDocGetRootElement(doc);
        if (!root)
            return out;
        if (!scope && matcher.matches(root))
            out.push_back(indexOf(root));
        // Document order without recursion: pages nest thousands deep.
        const xmlNode* n = root->children;
        while (n && n != root) {
            if (n->type == XML_ELEMENT_NODE) {
                if (matcher.matches(n))
                    out.push_back(indexOf(n));
                if (n->children) {
                    n = n->children;
                    continue;
                }
            }
            while (n != root && !n->next)
                n = n->parent;
            if (n != root)
                n = n->next;
        }
        return out;
    }

    std::vector<int> xpath(const QString& text) const {
        FUZZ_CHECK(browser::XPathError(text).isEmpty());
        std::vector<int> out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST text.toUtf8().constData(), ctx);
        if (r && r->type == XPATH_NODESET && r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i)
                if (r->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                    out.push_back(indexOf(r->nodesetval->nodeTab[i]));
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(ctx);
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// What a proposal must be.

bool sameQuery(const declarative::Query& a, const declarative::Query& b) {
    return a.text == b.text && a.xpath == b.xpath;
}

void checkCompiles(const declarative::Query& q) {
    if (q.empty())
        return;
    if (q.xpath)
        FUZZ_CHECK(browser::XPathError(q.text).isEmpty());
    else
        FUZZ_CHECK(browser::CompileSelectors(q.text).selectors);
}

// Saved as a file and loaded again, the proposal is the same template.
void checkLoadsBack(const declarative::Description& d) {
    const declarative::ParseResult back = declarative::ParseTemplate(detect::templateJson(d));
    if (!back.description) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(back.error));
        fuzz::fail("the proposal loads back", __FILE__, __LINE__);
    }
    const declarative::Description& r = *back.description;
    FUZZ_CHECK(r.name == d.name && r.home == d.home && r.region == d.region);
    FUZZ_CHECK(sameQuery(r.records, d.records));
    FUZZ_CHECK(r.columns.size() == d.columns.size());
    for (std::size_t i = 0; i < r.columns.size(); ++i) {
        const declarative::Column& a = r.columns[i];
        const declarative::Column& b = d.columns[i];
        FUZZ_CHECK(a.name == b.name && sameQuery(a.select, b.select) &&
                   a.attribute == b.attribute && a.clean == b.clean && a.width == b.width &&
                   a.key == b.key);
    }
    FUZZ_CHECK(r.next.kind == d.next.kind);
    if (d.next.kind == declarative::NextKind::Link || d.next.kind == declarative::NextKind::Click)
        FUZZ_CHECK(sameQuery(r.next.selector, d.next.selector));
    checkCompiles(d.records);
    for (const declarative::Column& c : d.columns)
        checkCompiles(c.select);
    checkCompiles(d.next.selector);
}

void checkDetection(const Page& page) {
    const detect::Detection d = detect::detectListings(page);
    const int n = int(std::min<std::size_t>(page.elements.size(), detect::kMaxElements));
    FUZZ_CHECK(d.proposal.has_value() == d.message.isEmpty());
    FUZZ_CHECK(d.proposal.has_value() == !d.records.empty());
    FUZZ_CHECK(d.nextElement >= -1 && d.nextElement < n);
    std::set<int> records;
    for (const int r : d.records) {
        FUZZ_CHECK(r >= 0 && r < n);
        FUZZ_CHECK(records.insert(r).second);
    }
    if (!d.proposal)
        return;
    const declarative::Description& p = *d.proposal;
    FUZZ_CHECK(!p.columns.empty() && int(p.columns.size()) <= detect::kMaxColumns);
    FUZZ_CHECK(!p.records.xpath);
    checkLoadsBack(p);

    const Document doc(page);
    if (!doc.faithful || page.elements.size() > std::size_t(detect::kMaxElements))
        return;
    // The records' selector finds records, and nothing of another kind.
    const std::vector<int> found = doc.css(p.records.text);
    FUZZ_CHECK(std::any_of(found.begin(), found.end(), [&](int e) { return records.count(e); }));
    // A tag that can be written as a type selector is: the records' selector names it.
    const QString& tag = page.elements[std::size_t(*records.begin())].tag;
    static const QRegularExpression cssName(QStringLiteral("^-?[A-Za-z_][A-Za-z0-9_-]{0,99}$"));
    if (cssName.match(tag).hasMatch())
        for (const int e : found)
            FUZZ_CHECK(page.elements[std::size_t(e)].tag.compare(tag, Qt::CaseInsensitive) == 0);
    // The next control is what its selector finds first.
    const declarative::Next& next = p.next;
    if (next.kind == declarative::NextKind::Link || next.kind == declarative::NextKind::Click) {
        const std::vector<int> hits =
            next.selector.xpath ? doc.xpath(next.selector.text) : doc.css(next.selector.text);
        if (hits.empty() || hits.front() != d.nextElement) {
            std::fprintf(stderr, "next %s finds %d first, not %d\n", qPrintable(next.selector.text),
                         hits.empty() ? -1 : hits.front(), d.nextElement);
            fuzz::fail("the next selector finds the next control first", __FILE__, __LINE__);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Corrections: the page's queue of clicks applied to a proposal.

const declarative::Description& baseProposal() {
    static const declarative::Description d = [] {
        declarative::Description p;
        p.name = QStringLiteral("LIST.EXAMPLE");
        p.home = QStringLiteral("https://list.example/search");
        p.records.text = QStringLiteral("div.card");
        for (const char* name : {"Text 1", "Phone", "Address"}) {
            declarative::Column c;
            c.name = QString::fromUtf8(name);
            c.select.text = QStringLiteral("span");
            p.columns.push_back(c);
        }
        return p;
    }();
    return d;
}

void checkPicks(const QByteArray& json, std::uint8_t choices) {
    const detect::PickQueue queue = detect::parsePicks(json);
    FUZZ_CHECK(queue.present || queue.picks.empty());
    FUZZ_CHECK(int(queue.picks.size()) <= detect::kMaxQueuedPicks);
    declarative::Description d = baseProposal();
    for (const detect::Pick& pick : queue.picks) {
        const std::size_t before = d.columns.size();
        switch (pick.kind) {
        case detect::Pick::Kind::Field: {
            for (const Element& e : pick.records.elements)
                for (const QString& c : e.classes)
                    FUZZ_CHECK(!c.isEmpty() &&
                               !c.contains(QRegularExpression(QStringLiteral("[ \t\n\r\f]"))));
            const detect::Edit edit = detect::applyFieldPick(d, pick);
            FUZZ_CHECK(edit.changed == edit.error.isEmpty());
            FUZZ_CHECK(edit.changed ? d.columns.size() != before : d.columns.size() == before);
            if (!edit.changed || d.columns.size() < before)
                break;
            // An added column reads, in its record, the field clicked.
            const declarative::Column& added = d.columns.back();
            checkCompiles(added.select);
            const Document doc(pick.records);
            if (!doc.faithful || added.select.xpath)
                break;
            int record = pick.clicked;
            while (record >= 0 && pick.records.elements[std::size_t(record)].parent != 0)
                record = pick.records.elements[std::size_t(record)].parent;
            FUZZ_CHECK(record > 0);
            if (added.select.empty()) {
                FUZZ_CHECK(record == pick.clicked);
            } else {
                const std::vector<int> hits =
                    doc.css(added.select.text, doc.nodes[std::size_t(record)]);
                FUZZ_CHECK(!hits.empty() && hits.front() == pick.clicked);
            }
            break;
        }
        case detect::Pick::Kind::Control: {
            const std::vector<declarative::Query> selectors =
                detect::controlSelectors(pick.control);
            for (const declarative::Query& q : selectors)
                checkCompiles(q);
            QString why;
            const int found = int(choices % 8) - 1;
            const auto next = detect::nextForPick(pick.control, found, &why);
            FUZZ_CHECK(next.has_value() == (found >= 0 && found < int(selectors.size())));
            FUZZ_CHECK(next || !why.isEmpty());
            if (next) {
                (void)detect::describeNext(*next);
                if (next->kind == declarative::NextKind::Url)
                    FUZZ_CHECK(next->url.contains(QStringLiteral("{page}")));
                d.next = *next;
            }
            break;
        }
        case detect::Pick::Kind::Outside:
        case detect::Pick::Kind::Cancel:
            FUZZ_CHECK(!detect::applyFieldPick(d, pick).changed);
            break;
        }
        FUZZ_CHECK(!d.columns.empty() && int(d.columns.size()) <= declarative::kMaxColumns);
    }
    checkLoadsBack(d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
        return true;
    }();
    (void)silenced;
    fuzz::Input in(data, size);
    const std::uint8_t choices = in.byte();
    switch (choices % 4) {
    case 0:
    case 1:
        checkDetection(readPage(in));
        break;
    case 2: {
        const detect::ParsedPage parsed = detect::parseCollected(in.rest());
        FUZZ_CHECK(parsed.page.has_value() == parsed.error.isEmpty());
        if (!parsed.page)
            break;
        for (const Element& e : parsed.page->elements) {
            // Class tokens, as the page's class list has them.
            for (const QString& c : e.classes)
                FUZZ_CHECK(!c.isEmpty() &&
                           !c.contains(QRegularExpression(QStringLiteral("[ \t\n\r\f]"))));
        }
        checkDetection(*parsed.page);
        break;
    }
    case 3:
        checkPicks(in.rest(), choices >> 2);
        break;
    }
    return 0;
}
