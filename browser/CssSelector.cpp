/*
 * Parses CSS selector text into a list of complex selectors, each a chain of compound selectors
 * joined by combinators, and matches libxml2 element nodes against that list. Parser is a
 * recursive-descent reader that keeps the first error message; CompileSelectors returns either the
 * compiled list or that message. Matching runs right to left: the rightmost compound is tested at
 * the element, then combinators walk to parents or earlier siblings. SelectorMatcher keeps one
 * memo across all its matches calls, keyed by compound number and node address. MatchesSelectors
 * builds a fresh matcher, and so a fresh memo, for every single call.
 */
#include "browser/CssSelector.h"

#include "browser/XmlUtil.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser {

namespace {

// In order: [name], =, ~=, |=, ^=, $= and *=.
enum class AttrOp { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
// In order: blanks, '>', '+' and '~'.
enum class Combinator { Descendant, Child, Adjacent, Sibling };
enum class Pseudo {
    FirstChild,
    LastChild,
    OnlyChild,
    NthChild,
    NthLastChild,
    FirstOfType,
    LastOfType,
    NthOfType,
    NthLastOfType,
    Empty,
    Root,
    Not
};

struct Compound;

struct AttrTest {
    std::string name; // lower case
    AttrOp op = AttrOp::Exists;
    std::string value;
    bool ignoreCase = false;
};

// For the nth kinds, a and b hold the an+b pair. For :not, negated holds the compounds, and the
// element is rejected when any one of them matches.
struct PseudoTest {
    Pseudo kind;
    int a = 0;
    int b = 0;
    std::vector<Compound> negated; // for :not()
};

// Every test in a compound must hold. Each id must equal the element's id, so "#x#y" matches only
// when x and y are the same.
struct Compound {
    std::string type; // lower case; empty for any
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttrTest> attrs;
    std::vector<PseudoTest> pseudos;
};

struct Complex {
    std::vector<Compound> compounds;     // left to right
    std::vector<Combinator> combinators; // combinators[i] joins compounds[i] and [i + 1]
};

} // namespace

// An element matches the list when any one of its comma-separated selectors matches.
class SelectorList {
public:
    std::vector<Complex> selectors;
};

namespace {

// Only ASCII A-Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Compound selectors joined by combinators in one selector. Matching costs up to steps times
// the page's depth per element; real selectors have a handful.
constexpr size_t kMaxSteps = 64;

// A recursive-descent reader over the selector text as UTF-8.
class Parser {
public:
    explicit Parser(std::string text) : m_s(std::move(text)) {}

    // "a, b > c" gives two selectors: one compound, then two compounds joined by Child.
    std::optional<SelectorList> parseList() {
        SelectorList list;
        skipBlanks();
        // Empty or blank-only text is an error rather than a list that matches nothing.
        if (atEnd())
            return fail<SelectorList>("empty selector");
        do {
            skipBlanks();
            auto complex = parseComplex();
            if (!complex)
                return std::nullopt;
            list.selectors.push_back(std::move(*complex));
            skipBlanks();
        } while (eat(','));
        // Trailing text that is neither a selector nor a comma, as in "a )", fails with a message
        // naming the character.
        if (!atEnd())
            return unexpected<SelectorList>();
        return list;
    }

    const std::string& error() const { return m_error; }

private:
    // Records the first problem found; every caller then unwinds with nullopt.
    template <class T = bool> std::optional<T> fail(std::string message) {
        // Only the first message is kept, so the innermost and most specific reason survives the
        // outer callers that fail after it.
        if (m_error.empty())
            m_error = std::move(message);
        return std::nullopt;
    }
    // The reported position counts bytes from 1.
    template <class T = bool> std::optional<T> unexpected() {
        if (atEnd())
            return fail<T>("unexpected end of selector");
        std::string what(1, m_s[m_pos]);
        // Whole UTF-8 sequence, so the message stays valid text.
        for (size_t i = m_pos + 1; i < m_s.size() && (m_s[i] & 0xC0) == 0x80; ++i)
            what += m_s[i];
        return fail<T>("unexpected '" + what + "' at position " + std::to_string(m_pos + 1));
    }
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }
    bool eat(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    static bool isBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }
    bool skipBlanks() {
        const size_t start = m_pos;
        while (!atEnd() && isBlank(m_s[m_pos]))
            ++m_pos;
        return m_pos != start;
    }
    // Every byte from 0x80 up counts as a name character, so non-ASCII names are taken whole.
    static bool isNameChar(unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c >= 0x80;
    }
    static bool isHex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static void appendUtf8(std::string& out, char32_t cp) {
        // A code point of zero, one above 0x10FFFF or a surrogate becomes U+FFFD.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        // Standard UTF-8 by range: for example 0xE9 falls in the two-byte range and gives 0xC3
        // 0xA9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    static char32_t hexValue(char c) {
        if (c >= '0' && c <= '9')
            return static_cast<char32_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<char32_t>(c - 'a' + 10);
        return static_cast<char32_t>(c - 'A' + 10);
    }
    // A backslash escape: up to six hex digits and one optional blank, or one character.
    bool readEscape(std::string& out) {
        // A backslash at the very end of the text is not an escape and fails.
        if (!eat('\\') || atEnd())
            return false;
        if (isHex(peek())) {
            char32_t cp = 0;
            // In "\31 23" the digits 31 give the character '1', the single blank ends the escape
            // and is consumed, and "23" stays in the name, giving "123".
            for (int i = 0; i < 6 && isHex(peek()); ++i)
                cp = cp * 16 + hexValue(m_s[m_pos++]);
            if (isBlank(peek()))
                ++m_pos;
            appendUtf8(out, cp);
            return true;
        }
        // Any other character after the backslash is taken literally, which lets '.', '#' or ':'
        // appear inside names.
        out += m_s[m_pos++];
        return true;
    }
    std::optional<std::string> readIdent() {
        std::string out;
        size_t start = m_pos;
        // One leading hyphen is allowed, but a lone "-" is not a name.
        if (peek() == '-')
            out += m_s[m_pos++];
        while (!atEnd()) {
            if (peek() == '\\') {
                if (!readEscape(out))
                    return std::nullopt;
            } else if (isNameChar(static_cast<unsigned char>(peek()))) {
                out += m_s[m_pos++];
            } else {
                break;
            }
        }
        // The position is reset so the caller sees nothing consumed and can try something else at
        // the same place.
        if (out.empty() || out == "-") {
            m_pos = start;
            return std::nullopt;
        }
        return out;
    }
    // The quote must come first; escapes work inside, and a raw newline or a missing closing quote
    // fails.
    std::optional<std::string> readString() {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return std::nullopt;
        ++m_pos;
        std::string out;
        while (!atEnd() && peek() != quote) {
            if (peek() == '\\') {
                if (!readEscape(out))
                    return std::nullopt;
            } else if (peek() == '\n') {
                return std::nullopt;
            } else {
                out += m_s[m_pos++];
            }
        }
        if (!eat(quote))
            return std::nullopt;
        return out;
    }

    std::optional<Complex> parseComplex() {
        Complex complex;
        auto first = parseCompound(false);
        if (!first)
            return std::nullopt;
        complex.compounds.push_back(std::move(*first));
        for (;;) {
            // Blanks count as a descendant combinator only when a compound follows. In "div > p"
            // the blanks around '>' give Child, and trailing blanks before ',' or the end give
            // nothing.
            const bool blanks = skipBlanks();
            std::optional<Combinator> comb;
            if (eat('>'))
                comb = Combinator::Child;
            else if (eat('+'))
                comb = Combinator::Adjacent;
            else if (eat('~'))
                comb = Combinator::Sibling;
            else if (blanks && !atEnd() && peek() != ',' && peek() != ')')
                comb = Combinator::Descendant;
            if (!comb)
                return complex;
            // At most kMaxSteps compounds, here 64, are allowed; the check happens before the next
            // one is read.
            if (complex.compounds.size() >= kMaxSteps)
                return fail<Complex>("more than " + std::to_string(kMaxSteps) +
                                     " steps in one selector");
            skipBlanks();
            auto next = parseCompound(false);
            if (!next)
                return std::nullopt;
            complex.combinators.push_back(*comb);
            complex.compounds.push_back(std::move(*next));
        }
    }

    // inNot: inside :not(), which takes no further :not() (so the nesting, and the
    // parser's recursion, stays one level deep).
    std::optional<Compound> parseCompound(bool inNot) {
        Compound c;
        bool any = false;
        // A type or '*' may start the compound, followed by any number of id, class, attribute and
        // pseudo-class tests, for example "*.a#b:first-child".
        if (eat('*')) {
            any = true;
        } else if (auto type = readIdent()) {
            c.type = lowerAscii(*type);
            any = true;
        }
        for (;;) {
            if (eat('#')) {
                auto id = readIdent();
                if (!id)
                    return fail<Compound>("'#' without an id at position " + std::to_string(m_pos));
                c.ids.push_back(*id);
            } else if (eat('.')) {
                auto cls = readIdent();
                if (!cls)
                    return fail<Compound>("'.' without a class name at position " +
                                          std::to_string(m_pos));
                c.classes.push_back(*cls);
            } else if (eat('[')) {
                auto attr = parseAttr();
                if (!attr)
                    return std::nullopt;
                c.attrs.push_back(std::move(*attr));
            } else if (eat(':')) {
                auto pseudo = parsePseudo(inNot);
                if (!pseudo)
                    return std::nullopt;
                c.pseudos.push_back(std::move(*pseudo));
            } else {
                break;
            }
            any = true;
        }
        // A compound must hold at least one test, so "a > ," fails at the comma.
        if (!any)
            return unexpected<Compound>();
        return c;
    }

    // "[lang|=en i]" gives name "lang", DashMatch, value "en" and ignoreCase set.
    std::optional<AttrTest> parseAttr() {
        AttrTest t;
        skipBlanks();
        auto name = readIdent();
        if (!name)
            return fail<AttrTest>("attribute name expected after '[' at position " +
                                  std::to_string(m_pos + 1));
        t.name = lowerAscii(*name);
        skipBlanks();
        // A name with no operator is an existence test.
        if (eat(']'))
            return t;
        const char c = peek();
        if (c == '=') {
            t.op = AttrOp::Equals;
            ++m_pos;
        } else {
            static const struct {
                char c;
                AttrOp op;
            } ops[] = {{'~', AttrOp::Includes},
                       {'|', AttrOp::DashMatch},
                       {'^', AttrOp::Prefix},
                       {'$', AttrOp::Suffix},
                       {'*', AttrOp::Substring}};
            bool found = false;
            for (const auto& o : ops) {
                // The two-character operators need '=' immediately after; "~ =" is rejected.
                if (c == o.c && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '=') {
                    t.op = o.op;
                    m_pos += 2;
                    found = true;
                    break;
                }
            }
            if (!found)
                return unexpected<AttrTest>();
        }
        skipBlanks();
        if (peek() == '"' || peek() == '\'') {
            auto v = readString();
            if (!v)
                return fail<AttrTest>("unclosed string in attribute selector");
            t.value = *v;
        } else {
            auto v = readIdent();
            if (!v)
                return fail<AttrTest>("attribute value expected at position " +
                                      std::to_string(m_pos + 1));
            t.value = *v;
        }
        skipBlanks();
        // With the i flag the wanted value is lowered here, and attrMatches lowers the attribute's
        // value as well. The s flag is accepted and keeps the default exact comparison.
        if (peek() == 'i' || peek() == 'I') {
            t.ignoreCase = true;
            t.value = lowerAscii(t.value);
            ++m_pos;
        } else if (peek() == 's' || peek() == 'S') {
            ++m_pos;
        }
        skipBlanks();
        if (!eat(']'))
            return atEnd() ? fail<AttrTest>("unclosed attribute selector, ']' missing")
                           : unexpected<AttrTest>();
        return t;
    }

    // "an+b", "odd", "even", a plain number.
    bool parseNth(int& a, int& b) {
        // Everything up to the next ')' is taken, blanks dropped and letters lowered: "2n + 1"
        // becomes "2n+1", giving a = 2 and b = 1.
        skipBlanks();
        size_t end = m_s.find(')', m_pos);
        if (end == std::string::npos)
            return false;
        std::string expr;
        for (size_t i = m_pos; i < end; ++i)
            if (!isBlank(m_s[i]))
                expr += static_cast<char>(m_s[i] >= 'A' && m_s[i] <= 'Z' ? m_s[i] + 32 : m_s[i]);
        // The position is left on the ')', which parsePseudo then consumes.
        m_pos = end;
        if (expr == "odd") {
            a = 2;
            b = 1;
            return true;
        }
        if (expr == "even") {
            a = 2;
            b = 0;
            return true;
        }
        auto toInt = [](const std::string& s, int& out) {
            // Numbers may have at most 7 characters with their sign, so std::stoi cannot overflow
            // int.
            if (s.empty() || s.size() > 7)
                return false;
            size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
            if (i == s.size())
                return false;
            for (size_t k = i; k < s.size(); ++k)
                if (s[k] < '0' || s[k] > '9')
                    return false;
            out = std::stoi(s);
            return true;
        };
        const size_t n = expr.find('n');
        if (n == std::string::npos) {
            a = 0;
            return toInt(expr, b);
        }
        const std::string as = expr.substr(0, n);
        const std::string bs = expr.substr(n + 1);
        // "n" and "+n" give a = 1, and "-n" gives a = -1; "-n+3" gives a = -1 and b = 3.
        if (as.empty() || as == "+")
            a = 1;
        else if (as == "-")
            a = -1;
        else if (!toInt(as, a))
            return false;
        if (bs.empty()) {
            b = 0;
            return true;
        }
        // The b part needs an explicit sign, so "2n1" is rejected.
        if (bs[0] != '+' && bs[0] != '-')
            return false;
        return toInt(bs, b);
    }

    std::optional<PseudoTest> parsePseudo(bool inNot) {
        // Pseudo-elements such as "::before" are rejected, because they never select a tree node.
        if (peek() == ':') {
            ++m_pos;
            const auto element = readIdent();
            return fail<PseudoTest>("pseudo-element '::" + element.value_or("") +
                                    "' selects no element");
        }
        auto name = readIdent();
        if (!name)
            return fail<PseudoTest>("pseudo-class name expected after ':' at position " +
                                    std::to_string(m_pos));
        const std::string n = lowerAscii(*name);
        static const struct {
            const char* name;
            Pseudo kind;
        } plain[] = {{"first-child", Pseudo::FirstChild},
                     {"last-child", Pseudo::LastChild},
                     {"only-child", Pseudo::OnlyChild},
                     {"first-of-type", Pseudo::FirstOfType},
                     {"last-of-type", Pseudo::LastOfType},
                     {"empty", Pseudo::Empty},
                     {"root", Pseudo::Root}};
        for (const auto& p : plain)
            if (n == p.name) {
                // A parameterless pseudo-class followed by '(' is an error rather than being
                // ignored.
                if (peek() == '(')
                    return fail<PseudoTest>("':" + n + "' takes no argument");
                return PseudoTest{p.kind, 0, 0, {}};
            }
        const bool functional = n == "nth-child" || n == "nth-last-child" || n == "nth-of-type" ||
                                n == "nth-last-of-type" || n == "not";
        if (!functional)
            return fail<PseudoTest>("unknown pseudo-class ':" + *name + "'");
        if (!eat('('))
            return fail<PseudoTest>("':" + n + "()' needs an argument in parentheses");
        PseudoTest t{Pseudo::NthChild, 0, 0, {}};
        if (n == "not") {
            if (inNot)
                return fail<PseudoTest>("':not()' cannot be nested");
            t.kind = Pseudo::Not;
            do {
                skipBlanks();
                // :not takes compound selectors only, separated by commas.
                auto inner = parseCompound(true);
                if (!inner)
                    return std::nullopt;
                t.negated.push_back(std::move(*inner));
                skipBlanks();
            } while (eat(','));
        } else {
            t.kind = n == "nth-child"        ? Pseudo::NthChild
                     : n == "nth-last-child" ? Pseudo::NthLastChild
                     : n == "nth-of-type"    ? Pseudo::NthOfType
                                             : Pseudo::NthLastOfType;
            const size_t start = m_pos;
            if (!parseNth(t.a, t.b)) {
                // The message quotes the argument up to the next ')', or to the end when there is
                // none.
                const size_t end = m_s.find(')', start);
                return fail<PseudoTest>(
                    "invalid argument of ':" + n + "()': '" +
                    m_s.substr(start, end == std::string::npos ? std::string::npos : end - start) +
                    "' (expected an+b, odd, even or a number)");
            }
        }
        skipBlanks();
        if (!eat(')'))
            return atEnd() ? fail<PseudoTest>("')' missing after ':" + n + "('")
                           : unexpected<PseudoTest>();
        return t;
    }

    std::string m_s;
    size_t m_pos = 0;
    std::string m_error;
};

// --- matching ---

const xmlNode* parentElement(const xmlNode* n) {
    // At the top element the parent is the document node, so the result is null and ancestor walks
    // end there.
    const xmlNode* p = n->parent;
    return p && p->type == XML_ELEMENT_NODE ? p : nullptr;
}

const xmlNode* previousElement(const xmlNode* n) {
    for (n = n->prev; n; n = n->prev)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

const xmlNode* nextElement(const xmlNode* n) {
    for (n = n->next; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// [class~=a] uses hasWord on the blank-separated words of the value. Every test except Exists
// fails when the attribute is missing.
bool attrMatches(const AttrTest& t, const xmlNode* el) {
    const xmlAttr* a = xml::findAttr(el, t.name.c_str());
    if (!a)
        return false;
    if (t.op == AttrOp::Exists)
        return true;
    std::string storage, lowered;
    std::string_view value = xml::attrValue(a, storage);
    if (t.ignoreCase) {
        lowered = lowerAscii(std::string(value));
        value = lowered;
    }
    const std::string_view want = t.value; // lowered at parse time when ignoring case
    switch (t.op) {
    case AttrOp::Exists:
        return true;
    case AttrOp::Equals:
        return value == want;
    case AttrOp::Includes:
        return xml::hasWord(value, want);
    case AttrOp::DashMatch:
        // "en" matches "en" and "en-US" but not "english".
        return value == want || (value.size() > want.size() &&
                                 value.substr(0, want.size()) == want && value[want.size()] == '-');
    case AttrOp::Prefix:
        // An empty wanted value never matches ^=, $= or *=.
        return !want.empty() && value.substr(0, want.size()) == want;
    case AttrOp::Suffix:
        return !want.empty() && value.size() >= want.size() &&
               value.substr(value.size() - want.size()) == want;
    case AttrOp::Substring:
        return !want.empty() && value.find(want) != std::string::npos;
    }
    return false;
}

// Tag names are compared without regard to case.
bool sameType(const xmlNode* a, const xmlNode* b) {
    return a->name && b->name && xmlStrcasecmp(a->name, b->name) == 0;
}

// Position from 1 among the element siblings (of the same type when `ofType`).
int position(const xmlNode* el, bool fromEnd, bool ofType) {
    int pos = 1;
    for (const xmlNode* s = fromEnd ? nextElement(el) : previousElement(el); s;
         s = fromEnd ? nextElement(s) : previousElement(s))
        if (!ofType || sameType(s, el))
            ++pos;
    return pos;
}

// With a = 0 only position b matches. For 2n+1 and pos 5, diff 4 divides by 2 with n = 2, so it
// matches. For -n+3 and pos 4, diff 1 gives n = -1, so it does not match.
bool nthMatches(int a, int b, int pos) {
    if (a == 0)
        return pos == b;
    const int diff = pos - b;
    return diff % a == 0 && diff / a >= 0;
}

bool compoundMatches(const Compound& c, const xmlNode* el);

bool pseudoMatches(const PseudoTest& p, const xmlNode* el) {
    switch (p.kind) {
    case Pseudo::FirstChild:
        return previousElement(el) == nullptr;
    case Pseudo::LastChild:
        return nextElement(el) == nullptr;
    case Pseudo::OnlyChild:
        return previousElement(el) == nullptr && nextElement(el) == nullptr;
    case Pseudo::FirstOfType:
        return position(el, false, true) == 1;
    case Pseudo::LastOfType:
        return position(el, true, true) == 1;
    case Pseudo::NthChild:
        return nthMatches(p.a, p.b, position(el, false, false));
    case Pseudo::NthLastChild:
        return nthMatches(p.a, p.b, position(el, true, false));
    case Pseudo::NthOfType:
        return nthMatches(p.a, p.b, position(el, false, true));
    case Pseudo::NthLastOfType:
        return nthMatches(p.a, p.b, position(el, true, true));
    case Pseudo::Empty:
        // Any child element, or any text or CDATA child with content (even whitespace), makes the
        // element non-empty; comments do not.
        for (const xmlNode* k = el->children; k; k = k->next)
            if (k->type == XML_ELEMENT_NODE ||
                ((k->type == XML_TEXT_NODE || k->type == XML_CDATA_SECTION_NODE) && k->content &&
                 *k->content))
                return false;
        return true;
    case Pseudo::Root:
        // Only an element whose parent is an HTML document node counts as the root.
        return el->parent && el->parent->type == XML_HTML_DOCUMENT_NODE;
    case Pseudo::Not:
        for (const auto& n : p.negated)
            if (compoundMatches(n, el))
                return false;
        return true;
    }
    return false;
}

bool compoundMatches(const Compound& c, const xmlNode* el) {
    // The stored type is already lowered, and the comparison ignores case on both sides.
    if (!c.type.empty() && (!el->name || xmlStrcasecmp(el->name, BAD_CAST c.type.c_str()) != 0))
        return false;
    std::string storage;
    if (!c.ids.empty()) {
        const xmlAttr* a = xml::findAttr(el, "id");
        if (!a)
            return false;
        // Ids are compared exactly, with case.
        const std::string_view id = xml::attrValue(a, storage);
        for (const auto& want : c.ids)
            if (id != want)
                return false;
    }
    if (!c.classes.empty()) {
        const xmlAttr* a = xml::findAttr(el, "class");
        if (!a)
            return false;
        const std::string_view cls = xml::attrValue(a, storage);
        for (const auto& want : c.classes)
            if (!xml::hasWord(cls, want))
                return false;
    }
    for (const auto& a : c.attrs)
        if (!attrMatches(a, el))
            return false;
    for (const auto& p : c.pseudos)
        if (!pseudoMatches(p, el))
            return false;
    return true;
}

} // namespace

// What one query learns about an element holds for every other element it tests: whether
// compound i of a selector matches at an element, and whether some ancestor (or earlier
// sibling) of it does, depend only on the page. Kept across the query, every (compound,
// element) pair is worked out once, so a selector of many descendant or sibling steps over
// a deep page costs time in proportion to the page, not to its depth to the power of the
// steps.
class SelectorMatcher::Memo {
public:
    // At records whether compound i matches at the element together with everything to its left.
    // Ancestor and Sibling record whether some parent, or some earlier sibling, along the
    // element's chain does.
    enum class Kind : std::uint8_t { At, Ancestor, Sibling };

    std::optional<bool> find(Kind kind, size_t compound, const xmlNode* el) const {
        const auto it = m_known.find(Key{kind, compound, el});
        return it == m_known.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    void add(Kind kind, size_t compound, const xmlNode* el, bool value) {
        m_known.emplace(Key{kind, compound, el}, value);
    }

    // Counts calls to compoundMatches; compoundTests reports it.
    size_t tests = 0;

private:
    struct Key {
        Kind kind;
        size_t compound;
        const xmlNode* el;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        // Mixes the kind and the compound number into the element pointer's hash.
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.el) ^
                   ((k.compound * 3 + size_t(k.kind)) * 0x9E3779B97F4A7C15ull);
        }
    };
    // Entries are keyed by node address and never dropped, so they hold only while the tree stays
    // unchanged.
    std::unordered_map<Key, bool, Hash> m_known;
};

namespace {

using Memo = SelectorMatcher::Memo;

// Compounds of all the list's selectors are numbered one after the other, so that one memo
// serves the whole list.
struct Numbered {
    // For "a b, c" the first selector uses numbers 0 and 1, and the second has base 2, so its "c"
    // is compound 2.
    const Complex& cx;
    size_t base;
};

bool matchesAt(const Numbered& s, size_t index, const xmlNode* el, Memo& memo,
               bool remember = true);

// Whether compound index matches at some element of the chain next(el), next(next(el))...
// Walked without recursion (a page may nest thousands deep); every element passed on the
// way shares the answer.
bool someAlong(const Numbered& s, size_t index, const xmlNode* el, Memo::Kind kind,
               const xmlNode* (*next)(const xmlNode*), Memo& memo) {
    // Storing the answer for every passed element is sound. Each passed element's chain holds the
    // later ones, so a match found further on holds for all of them. When no match is found, none
    // of them has one either.
    std::vector<const xmlNode*> passed;
    bool found = false;
    for (const xmlNode* x = el;;) {
        if (const auto known = memo.find(kind, s.base + index, x)) {
            found = *known;
            break;
        }
        passed.push_back(x);
        const xmlNode* n = next(x);
        if (!n)
            break;
        // Every element tested on the way is itself remembered, so later walks that reach it stop
        // at once.
        if (matchesAt(s, index, n, memo)) {
            found = true;
            break;
        }
        x = n;
    }
    for (const xmlNode* x : passed)
        memo.add(kind, s.base + index, x, found);
    return found;
}

// Recursion here goes one compound to the left at a time: as deep as the selector is long.
// The rightmost compound is tested once per element, so there is nothing to remember.
bool matchesAt(const Numbered& s, size_t index, const xmlNode* el, Memo& memo, bool remember) {
    // remember is false only for the rightmost compound, tested once per element from matches.
    if (remember)
        if (const auto known = memo.find(Memo::Kind::At, s.base + index, el))
            return *known;
    ++memo.tests;
    bool result = compoundMatches(s.cx.compounds[index], el);
    // The combinator to the left is examined only when this compound matched.
    if (result && index > 0) {
        switch (s.cx.combinators[index - 1]) {
        case Combinator::Child: {
            const xmlNode* p = parentElement(el);
            result = p && matchesAt(s, index - 1, p, memo);
            break;
        }
        case Combinator::Descendant:
            // For "div p", once p matches, some ancestor must match div.
            result = someAlong(s, index - 1, el, Memo::Kind::Ancestor, parentElement, memo);
            break;
        case Combinator::Adjacent: {
            const xmlNode* p = previousElement(el);
            result = p && matchesAt(s, index - 1, p, memo);
            break;
        }
        case Combinator::Sibling:
            result = someAlong(s, index - 1, el, Memo::Kind::Sibling, previousElement, memo);
            break;
        }
    }
    if (remember)
        memo.add(Memo::Kind::At, s.base + index, el, result);
    return result;
}

} // namespace

SelectorCompile CompileSelectors(const QString& text) {
    Parser parser(text.toStdString());
    auto list = parser.parseList();
    if (!list) {
        const std::string& error = parser.error();
        // When the parser stopped without recording a message, the generic message is used
        // instead.
        return {nullptr,
                error.empty() ? QStringLiteral("invalid selector") : QString::fromStdString(error)};
    }
    return {std::make_shared<const SelectorList>(std::move(*list)), {}};
}

// Gives null on error, without the message.
std::shared_ptr<const SelectorList> ParseSelectors(const QString& text) {
    return CompileSelectors(text).selectors;
}

SelectorMatcher::SelectorMatcher(const SelectorList& selectors)
    : m_selectors(selectors), m_memo(std::make_unique<Memo>()) {}

SelectorMatcher::~SelectorMatcher() = default;

bool SelectorMatcher::matches(const _xmlNode* element) {
    // Null and non-element nodes, such as text or comments, never match.
    if (element == nullptr || element->type != XML_ELEMENT_NODE)
        return false;
    size_t base = 0;
    for (const auto& cx : m_selectors.selectors) {
        // The last index is valid because parseComplex always stores at least one compound.
        if (matchesAt(Numbered{cx, base}, cx.compounds.size() - 1, element, *m_memo, false))
            return true;
        // The base advances so the next selector's compounds get numbers of their own in the
        // shared memo.
        base += cx.compounds.size();
    }
    return false;
}

size_t SelectorMatcher::compoundTests() const {
    return m_memo->tests;
}

bool MatchesSelectors(const SelectorList& selectors, const _xmlNode* element) {
    // A new matcher per call means nothing is remembered between calls; use one SelectorMatcher to
    // test many elements of one tree.
    return SelectorMatcher(selectors).matches(element);
}

} // namespace browser
