#pragma once

#include <QString>

#include <cstddef>
#include <memory>

struct _xmlNode; // NOLINT(bugprone-reserved-identifier): libxml2's own name

// CSS selectors over a parsed HTML tree: type and "*", #id, .class, attribute tests,
// the structural pseudo-classes (:first-child, :last-child, :only-child, :nth-child() and
// their -of-type forms, :empty, :root), :not(), the four combinators and comma lists.
namespace browser {

class SelectorList;

// A compiled selector list, or null and why the text is not one ("unknown pseudo-class
// ':foo'", "unexpected ',' at position 4").
struct SelectorCompile {
    std::shared_ptr<const SelectorList> selectors;
    QString error;
};
SelectorCompile CompileSelectors(const QString& text);

// Null when the text is not a selector this engine understands.
std::shared_ptr<const SelectorList> ParseSelectors(const QString& text);

// Whether the element (an element node) matches any selector of the list.
bool MatchesSelectors(const SelectorList& selectors, const _xmlNode* element);

// The same test for many elements of one page that does not change meanwhile (one query):
// what is learnt about the page while testing one element serves the next.
class SelectorMatcher {
public:
    explicit SelectorMatcher(const SelectorList& selectors);
    ~SelectorMatcher();
    SelectorMatcher(const SelectorMatcher&) = delete;
    SelectorMatcher& operator=(const SelectorMatcher&) = delete;

    bool matches(const _xmlNode* element);

    // How many times a compound was tested against an element so far: the query's cost.
    std::size_t compoundTests() const;

    class Memo;

private:
    const SelectorList& m_selectors;
    std::unique_ptr<Memo> m_memo;
};

} // namespace browser
