/*
 * Builds a queryable view of an HTML page parsed by libxml2. CreateHtmlDocument parses the source
 * into a Snapshot, and the Document, Element and Collection wrappers all hold that Snapshot
 * through a shared pointer, so the tree lives as long as any wrapper does. Queries walk the tree
 * in document order: by tag, by class, by CSS selector through one SelectorMatcher, or by XPath
 * through one reused libxml2 context. Facts about the page are computed on first need and cached
 * in the Snapshot: the id index, the tree's shape for XPath cost limits, and the XPath context.
 * XPathError compiles an expression without a document to say why it is not valid.
 */
#include "browser/HtmlDocument.h"

#include "browser/CssSelector.h"
#include "browser/HtmlText.h"
#include "browser/XmlUtil.h"

#include <orvo/RefCounted.h>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser {

namespace {

// Structured-error sink placed on the evaluation context, so a failing XPath prints nothing and
// the caller sees only a null result.
void ignoreXmlError(void*, xmlErrorPtr) {}
void ignoreGenericError(void*, const char*, ...) {}

// libxml2 prints some XPath failures through its generic handler as well; a template's
// bad expression is answered with null, not with noise on the terminal.
class QuietGenericErrors {
public:
    // Saves the current generic handler and its context so the destructor can restore them; until
    // then every generic message goes to ignoreGenericError.
    QuietGenericErrors() : m_func(xmlGenericError), m_context(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_func); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_func;
    void* m_context;
};

// Everything one parsed page shares among its Document, Element and Collection wrappers. Every
// xmlNode* those wrappers hold points into doc, so the Snapshot must outlive them, which the
// shared pointer ensures. It cannot be copied because its destructor frees libxml2 objects.
struct Snapshot {
    xmlDocPtr doc = nullptr;
    std::u16string url;
    // Body inner text supplied with the source; when it is present, the body element's
    // GetInnerText returns it instead of computing text from the tree.
    std::optional<QString> bodyText;
    xmlNode* body = nullptr;
    // Built on the first GetElementById call, mapping each id value to the first element that
    // carries it.
    std::optional<std::unordered_map<std::string, xmlNode*>> ids;
    // Measured on the first XPath query: the deepest nesting of elements, and all nodes.
    struct Shape {
        int depth = 0;
        long long nodes = 0;
    };
    std::optional<Shape> shape;
    // One XPath context for every query on the document: making one registers every
    // XPath function anew (tens of allocations), more than a query on a record costs.
    xmlXPathContextPtr xpath = nullptr;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    // The XPath context is freed before the document it was created for.
    ~Snapshot() {
        if (xpath)
            xmlXPathFreeContext(xpath);
        if (doc)
            xmlFreeDoc(doc);
    }
};
using SnapshotPtr = std::shared_ptr<Snapshot>;

// libxml2's xmlDoc starts with the same fields as xmlNode (type, name, children and so on), so the
// document can be walked as the tree's root node.
xmlNode* asNode(xmlDocPtr doc) {
    return reinterpret_cast<xmlNode*>(doc);
}

// QString stores UTF-16 code units, so they are copied as char16_t without any conversion.
std::u16string toU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

QString fromXml(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QByteArray toUtf8(const char16_t* s) {
    return FromOrvoText(s).toUtf8();
}

// Only the letters A to Z change; every other byte passes through unchanged, including the bytes
// of UTF-8 sequences.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// The next node in document order below root, descending into elements only.
xmlNode* nextInTree(xmlNode* n, const xmlNode* root) {
    // Text, comments and other non-elements are not descended into. Otherwise the walk climbs
    // until some ancestor has a following sibling; getting back to root, or running out of
    // parents, ends it with null.
    if (n->type == XML_ELEMENT_NODE && n->children)
        return n->children;
    while (n && n != root) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

// Calls f for every element below root in document order until f answers false.
template <class F> void forEachDescendant(xmlNode* root, F f) {
    if (root == nullptr)
        return;
    // root itself is never passed to f; only the nodes below it are.
    for (xmlNode* n = root->children; n; n = nextInTree(n, root))
        if (n->type == XML_ELEMENT_NODE && !f(n))
            return;
}

// nullopt means the attribute is absent, which GetAttribute reports as null. The value is copied
// out before storage goes out of scope.
std::optional<std::string> attributeOf(const xmlNode* el, const char* name) {
    const xmlAttr* a = xml::findAttr(el, name);
    if (!a)
        return std::nullopt;
    std::string storage;
    return std::string(xml::attrValue(a, storage));
}

std::vector<xmlNode*> byTagName(xmlNode* root, const char16_t* tagName) {
    std::vector<xmlNode*> out;
    // Lower-casing is ASCII only, and the match below uses xmlStrcasecmp, so "DIV" and "div"
    // select the same elements. An empty name gives an empty list, and "*" takes every element
    // below root.
    const std::string name = lowerAscii(toUtf8(tagName).toStdString());
    if (name.empty())
        return out;
    const bool all = name == "*";
    forEachDescendant(root, [&](xmlNode* n) {
        if (all || (n->name && xmlStrcasecmp(n->name, BAD_CAST name.c_str()) == 0))
            out.push_back(n);
        return true;
    });
    return out;
}

std::vector<xmlNode*> byClassName(xmlNode* root, const char16_t* classNames) {
    std::vector<xmlNode*> out;
    const std::string names = toUtf8(classNames).toStdString();
    // The views point into names, which lives until the function returns.
    std::vector<std::string_view> wanted;
    xml::anyWord(names, [&](std::string_view w) {
        wanted.push_back(w);
        return false;
    });
    // When anyWord reports no words, nothing can match and the list is empty.
    if (wanted.empty())
        return out;
    std::string storage;
    forEachDescendant(root, [&](xmlNode* n) {
        const xmlAttr* a = xml::findAttr(n, "class");
        if (!a)
            return true;
        const std::string_view have = xml::attrValue(a, storage);
        // An element is kept only when hasWord finds every wanted word in its class value.
        if (std::all_of(wanted.begin(), wanted.end(),
                        [have](std::string_view w) { return xml::hasWord(have, w); }))
            out.push_back(n);
        return true;
    });
    return out;
}

std::optional<std::vector<xmlNode*>> bySelector(xmlNode* root, const char16_t* selectors,
                                                bool firstOnly) {
    // Selector text that cannot be parsed yields nullopt. QuerySelectorAll turns that into a null
    // collection and QuerySelector into null, whereas a valid selector that matches nothing gives
    // an empty collection.
    const auto list = ParseSelectors(FromOrvoText(selectors));
    if (!list)
        return std::nullopt;
    std::vector<xmlNode*> out;
    // One matcher serves the whole walk, so what it learns about the page while testing one
    // element helps with the next; the tree is not changed during the walk.
    SelectorMatcher matcher(*list);
    forEachDescendant(root, [&](xmlNode* n) {
        if (matcher.matches(n)) {
            out.push_back(n);
            // Returning false stops forEachDescendant once the first match is found, when
            // firstOnly is set.
            return !firstOnly;
        }
        return true;
    });
    return out;
}

// Steps (nodes visited, operations evaluated) one expression may take: per node of the
// page, far more than a listing's queries need (they visit each node a few times), with a
// floor for small pages. Counts within counts on a small page stop after a few tens of
// milliseconds; a 20 MB page still has room for every plain query.
constexpr unsigned long kXPathOperationsPerNode = 16;
// At 16 steps per node the floor applies up to 62,500 nodes; a page of 200,000 nodes gets
// 3,200,000 steps.
constexpr unsigned long kXPathMinimumOperations = 1'000'000;
// The page's nesting depth to the power of the searching steps: three at depth 215, four
// at 56, five at 25; listing pages nest 15 to 35 deep.
constexpr long long kXPathCostBudget = 10'000'000;

struct XPathObjectDeleter {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectDeleter>;

// How deep elements nest below root, and how many nodes it holds.
Snapshot::Shape shapeOf(xmlNode* root) {
    // Walks the tree without recursion, keeping depth equal to the number of element ancestors of
    // n below root. Every node counts toward nodes. For example, the document holding
    // <html><body><p>x</p></body></html> gives depth 3 and nodes 4.
    Snapshot::Shape shape;
    int depth = 0;
    for (xmlNode* n = root->children; n;) {
        ++shape.nodes;
        if (n->type == XML_ELEMENT_NODE) {
            shape.depth = std::max(shape.depth, depth + 1);
            if (n->children) {
                ++depth;
                n = n->children;
                continue;
            }
        }
        // Climbing out of an element removes one level of depth, and reaching root ends the walk.
        while (n && n->next == nullptr) {
            n = n->parent;
            if (n == root)
                n = nullptr;
            else if (n && n->type == XML_ELEMENT_NODE)
                --depth;
        }
        if (n)
            n = n->next;
    }
    return shape;
}

// Steps that search a whole subtree or a whole line of ancestors or siblings ("//" and
// the axes that do the same), outside string literals.
long long searchingSteps(const QByteArray& expr) {
    // Counts each "//" and each "::" preceded by descendant, ancestor, following or preceding (or
    // their -or-self and -sibling forms), skipping text inside quotes. "//div[ancestor::table]//a"
    // counts 3, "./x/y" counts 0 and "//a[@title='//']" counts 1.
    long long steps = 0;
    char quote = 0;
    for (qsizetype i = 0; i < expr.size(); ++i) {
        const char c = expr[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < expr.size() && expr[i + 1] == '/') {
            ++steps;
            ++i;
        } else if (c == ':' && i + 1 < expr.size() && expr[i + 1] == ':') {
            for (const char* axis : {"descendant", "ancestor", "following", "preceding"}) {
                // The text before "::" is trimmed first, so "ancestor ::" still counts.
                const QByteArray before = expr.left(i).trimmed();
                if (before.endsWith(axis) || before.endsWith(QByteArray(axis) + "-or-self") ||
                    before.endsWith(QByteArray(axis) + "-sibling")) {
                    ++steps;
                    break;
                }
            }
            ++i;
        }
    }
    return steps;
}

// libxml2's work for chained searching steps grows with the page's nesting depth to the
// power of their number, beyond the reach of its operation limit: "//*" six times takes
// seconds on a page nested 20 deep, three times takes minutes at 300 deep. An expression
// whose estimate exceeds about a second of work is refused (as one that is not valid).
// Two searching steps are always allowed.
bool tooCostly(const Snapshot& snap, const QByteArray& expr) {
    const long long steps = searchingSteps(expr);
    if (steps <= 2)
        return false;
    // Depth is taken as at least 2, so the estimate still grows on a flat page. At depth 20, five
    // steps estimate 3,200,000 and pass, while six reach 64,000,000, go over the 10,000,000 budget
    // and are refused.
    const long long depth = std::max(2, snap.shape->depth);
    long long estimate = 1;
    for (long long i = 0; i < steps; ++i) {
        estimate *= depth;
        // The check follows each multiplication, so the loop stops before the estimate can
        // overflow.
        if (estimate > kXPathCostBudget)
            return true;
    }
    return false;
}

// Returns null for blank text, a missing document, an expression judged too costly, a context that
// could not be made, or a failed evaluation. The page's shape is measured once per snapshot, on
// the first call.
XPathObject evalXPath(Snapshot& snap, xmlNode* context, const char16_t* expr) {
    xmlDocPtr doc = snap.doc;
    const QByteArray text = toUtf8(expr);
    if (text.trimmed().isEmpty() || doc == nullptr)
        return nullptr;
    if (!snap.shape)
        snap.shape = shapeOf(asNode(doc));
    if (tooCostly(snap, text))
        return nullptr;
    // The context is created on first use and kept in the snapshot, whose destructor frees it.
    if (snap.xpath == nullptr)
        snap.xpath = xmlXPathNewContext(doc);
    xmlXPathContextPtr ctx = snap.xpath;
    if (ctx == nullptr)
        return nullptr;
    // As a new context starts: an evaluation stopped part-way may leave its own set.
    ctx->node = context;
    ctx->contextSize = -1;
    ctx->proximityPosition = -1;
    ctx->depth = 0;
    ctx->error = ignoreXmlError;
    // A template's expression that would take minutes on a page (nested "//" steps,
    // counts within counts) is stopped and answered as not valid instead of freezing
    // the program.
    ctx->opLimit =
        std::max(kXPathMinimumOperations,
                 kXPathOperationsPerNode * static_cast<unsigned long>(snap.shape->nodes));
    // The count starts at zero for each evaluation, so the limit applies to each expression on its
    // own and not to the shared context's whole lifetime.
    ctx->opCount = 0;
    // Generic error output stays silenced only while the expression is evaluated; the old handler
    // comes back when quiet leaves scope.
    const QuietGenericErrors quiet;
    XPathObject result(xmlXPathEvalExpression(BAD_CAST text.constData(), ctx));
    return result;
}

std::optional<std::vector<xmlNode*>> xpathElements(Snapshot& doc, xmlNode* context,
                                                   const char16_t* expr) {
    const XPathObject r = evalXPath(doc, context, expr);
    // A number, string or boolean result is not an element list and gives nullopt, so SelectNodes
    // returns null rather than an empty collection. Text and attribute nodes inside a node-set are
    // dropped.
    if (!r || r->type != XPATH_NODESET)
        return std::nullopt;
    std::vector<xmlNode*> out;
    if (r->nodesetval) {
        for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
            xmlNode* n = r->nodesetval->nodeTab[i];
            if (n && n->type == XML_ELEMENT_NODE)
                out.push_back(n);
        }
    }
    return out;
}

std::optional<QString> xpathText(Snapshot& doc, xmlNode* context, const char16_t* expr) {
    const XPathObject r = evalXPath(doc, context, expr);
    if (!r)
        return std::nullopt;
    // Any result type is converted as XPath's string() would convert it: a node-set gives the
    // string value of its first node, and an empty node-set gives "".
    xmlChar* s = xmlXPathCastToString(r.get());
    QString text = fromXml(s);
    xmlFree(s);
    return text;
}

// Writes HTML into a growing memory buffer with no encoder, so the bytes stay UTF-8, then decodes
// them. innerHTML dumps each child in turn and outerHTML dumps the node itself. If the buffer
// cannot be allocated, the result is an empty string.
QString serialize(xmlDocPtr doc, xmlNode* node, bool childrenOnly) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (out == nullptr)
        return {};
    if (childrenOnly) {
        for (xmlNode* c = node->children; c; c = c->next)
            htmlNodeDumpFormatOutput(out, doc, c, "UTF-8", 0);
    } else {
        htmlNodeDumpFormatOutput(out, doc, node, "UTF-8", 0);
    }
    xmlOutputBufferFlush(out);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                                  static_cast<qsizetype>(xmlOutputBufferGetSize(out)));
    xmlOutputBufferClose(out);
    return s;
}

// Drops leading and trailing whitespace and turns each inner run into one space, so "  Shop \n Now
// " becomes "Shop Now". blank is set only once out holds something, so a leading run adds nothing
// and a trailing run is never written.
QString collapseBlanks(const QString& s) {
    QString out;
    bool blank = false;
    for (QChar c : s) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

IHTMLElement* wrapElement(const SnapshotPtr& snap, xmlNode* node);
IHTMLElementCollection* wrapCollection(const SnapshotPtr& snap, std::vector<xmlNode*> nodes);

// A fixed list of elements taken when the collection is made; it holds the snapshot so those nodes
// stay alive.
class Collection final : public orvo::RefCounted<IHTMLElementCollection> {
public:
    Collection(SnapshotPtr snap, std::vector<xmlNode*> nodes)
        : m_snap(std::move(snap)), m_nodes(std::move(nodes)) {}

    std::int32_t GetLength() override {
        // The length is clamped to INT32_MAX to fit the interface's 32-bit count.
        return static_cast<std::int32_t>(std::min<size_t>(m_nodes.size(), INT32_MAX));
    }
    IHTMLElement* Item(std::int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
            return nullptr;
        // Each call makes a new Element wrapper for the node.
        return wrapElement(m_snap, m_nodes[static_cast<size_t>(index)]);
    }

private:
    SnapshotPtr m_snap;
    std::vector<xmlNode*> m_nodes;
};

// Wraps one element node. Each string getter writes its answer into a slot this object owns and
// returns a pointer into that slot. The pointer stays valid until the same getter runs again on
// this Element or the Element is destroyed.
class Element final : public orvo::RefCounted<IHTMLElement> {
public:
    Element(SnapshotPtr snap, xmlNode* node) : m_snap(std::move(snap)), m_node(node) {}

    const char16_t* GetTagName() override {
        // Upper-cased, the way DOM tagName reports HTML elements.
        return set(m_tagName, fromXml(m_node->name).toUpper());
    }
    const char16_t* GetId() override {
        // A missing id or class gives an empty string, not null, unlike GetAttribute.
        return set(m_id, QString::fromStdString(attributeOf(m_node, "id").value_or("")));
    }
    const char16_t* GetClassName() override {
        return set(m_className, QString::fromStdString(attributeOf(m_node, "class").value_or("")));
    }
    const char16_t* GetAttribute(const char16_t* name) override {
        // Names are lower-cased (ASCII) before lookup. Each name has its own slot in m_attributes,
        // so results for different names stay valid side by side.
        const std::string key = lowerAscii(toUtf8(name).toStdString());
        if (key.empty())
            return nullptr;
        const auto value = attributeOf(m_node, key.c_str());
        if (!value) {
            // The slot for an absent attribute is dropped, which invalidates any pointer an
            // earlier call for that name returned.
            m_attributes.erase(key);
            return nullptr;
        }
        return set(m_attributes[key], QString::fromStdString(*value));
    }
    const char16_t* GetInnerText() override {
        // For the body element, text supplied with the source takes precedence over text computed
        // from the tree.
        if (m_node == m_snap->body && m_snap->bodyText)
            return set(m_innerText, *m_snap->bodyText);
        return set(m_innerText, RenderedText(m_node));
    }
    const char16_t* GetTextContent() override {
        // Joined text of every descendant text node, as DOM textContent gives it, with no
        // collapsing of blanks.
        xmlChar* s = xmlNodeGetContent(m_node);
        const QString text = fromXml(s);
        xmlFree(s);
        return set(m_textContent, text);
    }
    const char16_t* GetInnerHTML() override {
        return set(m_innerHTML, serialize(m_snap->doc, m_node, true));
    }
    const char16_t* GetOuterHTML() override {
        return set(m_outerHTML, serialize(m_snap->doc, m_node, false));
    }
    IHTMLElement* GetParentElement() override {
        xmlNode* p = m_node->parent;
        // The root element's parent is the document node, not an element, so the root gets null.
        return p && p->type == XML_ELEMENT_NODE ? wrapElement(m_snap, p) : nullptr;
    }
    IHTMLElementCollection* GetChildren() override {
        std::vector<xmlNode*> kids;
        for (xmlNode* c = m_node->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                kids.push_back(c);
        return wrapCollection(m_snap, std::move(kids));
    }
    IHTMLElementCollection* GetElementsByTagName(const char16_t* tagName) override {
        return wrapCollection(m_snap, byTagName(m_node, tagName));
    }
    IHTMLElementCollection* GetElementsByClassName(const char16_t* classNames) override {
        return wrapCollection(m_snap, byClassName(m_node, classNames));
    }
    IHTMLElement* QuerySelector(const char16_t* selectors) override {
        const auto found = bySelector(m_node, selectors, true);
        return found && !found->empty() ? wrapElement(m_snap, found->front()) : nullptr;
    }
    IHTMLElementCollection* QuerySelectorAll(const char16_t* selectors) override {
        auto found = bySelector(m_node, selectors, false);
        return found ? wrapCollection(m_snap, std::move(*found)) : nullptr;
    }
    IHTMLElementCollection* SelectNodes(const char16_t* xpath) override {
        auto found = xpathElements(*m_snap, m_node, xpath);
        return found ? wrapCollection(m_snap, std::move(*found)) : nullptr;
    }
    IHTMLElement* SelectSingleNode(const char16_t* xpath) override {
        const auto found = xpathElements(*m_snap, m_node, xpath);
        return found && !found->empty() ? wrapElement(m_snap, found->front()) : nullptr;
    }
    const char16_t* EvaluateXPath(const char16_t* xpath) override {
        const auto text = xpathText(*m_snap, m_node, xpath);
        return text ? set(m_xpath, *text) : nullptr;
    }

private:
    // Overwrites the slot, so the pointer that the previous call of the same getter returned is no
    // longer valid.
    static const char16_t* set(std::u16string& slot, const QString& value) {
        slot = toU16(value);
        return slot.c_str();
    }

    SnapshotPtr m_snap;
    // Points into m_snap->doc and stays valid for as long as m_snap is held.
    xmlNode* m_node;
    std::u16string m_tagName, m_id, m_className, m_innerText, m_textContent, m_innerHTML,
        m_outerHTML, m_xpath;
    std::map<std::string, std::u16string> m_attributes;
};

IHTMLElement* wrapElement(const SnapshotPtr& snap, xmlNode* node) {
    // A null node gives null instead of a wrapper.
    return node ? new Element(snap, node) : nullptr;
}

IHTMLElementCollection* wrapCollection(const SnapshotPtr& snap, std::vector<xmlNode*> nodes) {
    return new Collection(snap, std::move(nodes));
}

// The page itself. Like Element, its string getters return pointers into slots it owns, valid
// until the same getter runs again.
class Document final : public orvo::RefCounted<IHTMLDocument2> {
public:
    explicit Document(SnapshotPtr snap) : m_snap(std::move(snap)) {}

    // The URL is fixed when the snapshot is made, so this pointer lasts as long as the snapshot.
    const char16_t* GetURL() override { return m_snap->url.c_str(); }
    const char16_t* GetTitle() override {
        QString title;
        // Takes the first <title> anywhere in the document with its blanks collapsed; a page
        // without one gives an empty string.
        forEachDescendant(asNode(m_snap->doc), [&](xmlNode* n) {
            if (!IsElementNamed(n, "title"))
                return true;
            xmlChar* s = xmlNodeGetContent(n);
            title = collapseBlanks(fromXml(s));
            xmlFree(s);
            return false;
        });
        m_title = toU16(title);
        return m_title.c_str();
    }
    IHTMLElement* GetBody() override { return wrapElement(m_snap, m_snap->body); }
    IHTMLElement* GetDocumentElement() override {
        return wrapElement(m_snap, xmlDocGetRootElement(m_snap->doc));
    }
    IHTMLElement* GetElementById(const char16_t* id) override {
        if (!m_snap->ids) {
            // Templates look ids up often; one pass indexes the first element of each.
            std::unordered_map<std::string, xmlNode*> ids;
            std::string storage;
            forEachDescendant(asNode(m_snap->doc), [&](xmlNode* n) {
                // emplace leaves an existing entry untouched, so when ids repeat, the first
                // element in document order wins.
                if (const xmlAttr* a = xml::findAttr(n, "id"))
                    ids.emplace(std::string(xml::attrValue(a, storage)), n);
                return true;
            });
            m_snap->ids = std::move(ids);
        }
        // Lookup compares exact bytes, so ids are case-sensitive, and an empty id never matches.
        const std::string key = toUtf8(id).toStdString();
        if (key.empty())
            return nullptr;
        const auto it = m_snap->ids->find(key);
        return it == m_snap->ids->end() ? nullptr : wrapElement(m_snap, it->second);
    }
    IHTMLElementCollection* GetElementsByTagName(const char16_t* tagName) override {
        return wrapCollection(m_snap, byTagName(asNode(m_snap->doc), tagName));
    }
    IHTMLElementCollection* GetElementsByClassName(const char16_t* classNames) override {
        return wrapCollection(m_snap, byClassName(asNode(m_snap->doc), classNames));
    }
    IHTMLElement* QuerySelector(const char16_t* selectors) override {
        const auto found = bySelector(asNode(m_snap->doc), selectors, true);
        return found && !found->empty() ? wrapElement(m_snap, found->front()) : nullptr;
    }
    IHTMLElementCollection* QuerySelectorAll(const char16_t* selectors) override {
        auto found = bySelector(asNode(m_snap->doc), selectors, false);
        return found ? wrapCollection(m_snap, std::move(*found)) : nullptr;
    }
    IHTMLElementCollection* SelectNodes(const char16_t* xpath) override {
        // Queries on the document use the document node as context, so relative paths start above
        // the root element.
        auto found = xpathElements(*m_snap, asNode(m_snap->doc), xpath);
        return found ? wrapCollection(m_snap, std::move(*found)) : nullptr;
    }
    IHTMLElement* SelectSingleNode(const char16_t* xpath) override {
        const auto found = xpathElements(*m_snap, asNode(m_snap->doc), xpath);
        return found && !found->empty() ? wrapElement(m_snap, found->front()) : nullptr;
    }
    const char16_t* EvaluateXPath(const char16_t* xpath) override {
        const auto text = xpathText(*m_snap, asNode(m_snap->doc), xpath);
        if (!text)
            return nullptr;
        m_xpath = toU16(*text);
        return m_xpath.c_str();
    }

private:
    SnapshotPtr m_snap;
    std::u16string m_title, m_xpath;
};

// Prefers a <body> child of the root element, then the first <frameset> child; a body wins even
// when the frameset comes first. Failing both, it takes the first <body> at any depth below the
// root. The result is null when there is no root or no body anywhere.
xmlNode* findBody(xmlDocPtr doc) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr)
        return nullptr;
    xmlNode* frameset = nullptr;
    for (xmlNode* c = root->children; c; c = c->next) {
        if (IsElementNamed(c, "body"))
            return c;
        if (!frameset && IsElementNamed(c, "frameset"))
            frameset = c;
    }
    if (frameset)
        return frameset;
    // Markup that is not rooted in <html> (an XHTML fragment, say): the first body anywhere.
    xmlNode* body = nullptr;
    forEachDescendant(root, [&](xmlNode* n) {
        if (!IsElementNamed(n, "body"))
            return true;
        body = n;
        return false;
    });
    return body;
}

} // namespace

bool IsHtmlContentType(const QString& contentType) {
    // Only the media type before ';' is compared, without regard to case: "Text/HTML;
    // charset=utf-8" passes and "application/json" does not. An empty type is taken as HTML.
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type.isEmpty() || type == u"text/html" || type == u"application/xhtml+xml";
}

IHTMLDocument2* CreateHtmlDocument(const HtmlSource& source) {
    if (!IsHtmlContentType(source.contentType))
        return nullptr;
    // libxml2's parser is set up once per process; C++ runs a function-local static's initializer
    // only once, even when first calls happen at the same time.
    static const bool initialized = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialized;

    auto snap = std::make_shared<Snapshot>();
    snap->url = toU16(source.url);
    snap->bodyText = source.bodyInnerText;

    // The text is already decoded, so it is parsed as UTF-8, and IGNORE_ENC stops a charset
    // declared in the page from changing that. RECOVER accepts broken markup, NOERROR and
    // NOWARNING silence reports, and NONET forbids network fetches.
    const QByteArray utf8 = source.html.toUtf8();
    const QByteArray base = source.url.toUtf8();
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_NODEFDTD |
                        HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    // htmlReadMemory takes an int length, so empty text or text of INT_MAX bytes or more is not
    // parsed. That case, like a failed parse, falls back to an empty document, so a Document
    // without a body is still returned.
    if (!utf8.isEmpty() && utf8.size() < INT_MAX)
        snap->doc = htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()),
                                   base.isEmpty() ? nullptr : base.constData(), "UTF-8", options);
    if (snap->doc == nullptr)
        snap->doc = htmlNewDocNoDtD(nullptr, nullptr);
    if (snap->doc == nullptr)
        return nullptr;
    // The body is found once here and reused by GetBody and GetInnerText.
    snap->body = findBody(snap->doc);
    return new Document(std::move(snap));
}

namespace {

// libxml2 reports XPath compile errors by code only.
const char* xpathProblem(int code) {
    // Turns libxml2's XPath compile-error codes into short phrases; any code not listed reads
    // "invalid expression".
    switch (code) {
    case XML_XPATH_NUMBER_ERROR:
        return "invalid number";
    case XML_XPATH_UNFINISHED_LITERAL_ERROR:
        return "unfinished string";
    case XML_XPATH_START_LITERAL_ERROR:
        return "string expected";
    case XML_XPATH_VARIABLE_REF_ERROR:
        return "invalid variable name";
    case XML_XPATH_UNDEF_VARIABLE_ERROR:
        return "undefined variable";
    case XML_XPATH_INVALID_PREDICATE_ERROR:
        return "invalid predicate";
    case XML_XPATH_UNCLOSED_ERROR:
        return "missing closing bracket or parenthesis";
    case XML_XPATH_UNKNOWN_FUNC_ERROR:
        return "unknown function";
    case XML_XPATH_INVALID_ARITY:
        return "wrong number of arguments";
    case XML_XPATH_UNDEF_PREFIX_ERROR:
        return "undefined namespace prefix";
    case XML_XPATH_INVALID_CHAR_ERROR:
        return "invalid character";
    default:
        return "invalid expression";
    }
}

void keepXPathError(void* userData, xmlErrorPtr error) {
    auto* out = static_cast<QString*>(userData);
    // Only the first reported error is kept; later ones are ignored.
    if (!out->isEmpty() || error == nullptr)
        return;
    *out = QString::fromUtf8(xpathProblem(error->code));
    // int1 is read as the position in the expression, and a negative value leaves the offset off,
    // giving for example "unknown function at offset 7".
    if (error->int1 >= 0)
        *out += QStringLiteral(" at offset %1").arg(error->int1);
}

} // namespace

// Compiles the expression without evaluating it, against a context with no document. It returns an
// empty string when the expression compiles and a short reason otherwise. Blank text is reported
// as "empty expression" before libxml2 sees it.
QString XPathError(const QString& expression) {
    const QByteArray text = expression.toUtf8();
    if (text.trimmed().isEmpty())
        return QStringLiteral("empty expression");
    xmlXPathContextPtr ctx = xmlXPathNewContext(nullptr);
    if (ctx == nullptr)
        return QStringLiteral("out of memory");
    QString error;
    ctx->error = keepXPathError;
    ctx->userData = &error;
    const QuietGenericErrors quiet;
    xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(ctx, BAD_CAST text.constData());
    // keepXPathError has filled error by the time compiling returns, so the context is no longer
    // needed.
    xmlXPathFreeContext(ctx);
    if (compiled) {
        xmlXPathFreeCompExpr(compiled);
        return {};
    }
    // A failure that reported no error still gets a reason.
    return error.isEmpty() ? QStringLiteral("invalid expression") : error;
}

QString FromOrvoText(const char16_t* text) {
    // Null text gives a null QString, which reads as empty.
    return text ? QString::fromUtf16(text) : QString();
}

// Reads the URL, title and body text through the document interface. bodyInnerText is set only
// when a body exists, and hasBody tells a page without a body apart from one whose body text is
// empty.
DocumentFacts ReadDocumentFacts(IHTMLDocument2& document) {
    DocumentFacts facts;
    facts.url = FromOrvoText(document.GetURL());
    facts.title = FromOrvoText(document.GetTitle());
    OrvoRef<IHTMLElement> body(document.GetBody());
    facts.hasBody = static_cast<bool>(body);
    if (body)
        facts.bodyInnerText = FromOrvoText(body->GetInnerText());
    return facts;
}

} // namespace browser
