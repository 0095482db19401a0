#include "detect/Detect.h"
#include "detect/Correct.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace detect {

namespace {

// ---------------------------------------------------------------------------------------
// The page as a tree, with what the scoring needs of every subtree, computed once.

struct Tree {
    const std::vector<Element>& el;
    int n = 0;
    std::vector<int> parent;
    std::vector<std::vector<int>> children;
    std::vector<int> end;         // one past the last element of the subtree
    std::vector<int> textLen;     // own text of the subtree, summed
    std::vector<int> fields;      // elements of the subtree with own text
    std::vector<int> nthOfType;   // 1-based among the siblings of the same tag
    std::vector<int> nthOfKind;   // 1-based among the siblings of the same tag and classes
    std::vector<char> aside;      // in navigation, header, footer or a side bar
    std::vector<char> carousel;   // in a carousel or slider, whose arrows turn no page
    std::vector<int> nextSibling; // the next element below the same parent, or -1
    // Texts as XPath reads them, worked out when a selector by text is checked.
    mutable std::vector<std::optional<QString>> xpathTexts;

    explicit Tree(const Page& page) : el(page.elements) {
        n = static_cast<int>(std::min<std::size_t>(el.size(), kMaxElements));
        parent.assign(n, -1);
        children.resize(n);
        end.resize(n);
        textLen.assign(n, 0);
        fields.assign(n, 0);
        nthOfType.assign(n, 1);
        nthOfKind.assign(n, 1);
        aside.assign(n, 0);
        carousel.assign(n, 0);
        nextSibling.assign(n, -1);
        xpathTexts.resize(n);
        for (int i = 0; i < n; ++i) {
            // A parent after its child would make a cycle: such an element becomes a root.
            const int p = el[i].parent;
            parent[i] = p >= 0 && p < i ? p : -1;
            if (parent[i] >= 0)
                children[parent[i]].push_back(i);
            end[i] = i + 1;
        }
        for (int i = n - 1; i >= 0; --i) {
            const int own = static_cast<int>(el[i].text.size());
            textLen[i] += el[i].visible ? own : 0;
            fields[i] += el[i].visible && own > 0 ? 1 : 0;
            if (const int p = parent[i]; p >= 0) {
                textLen[p] = std::min(textLen[p] + textLen[i], 1 << 28);
                fields[p] = std::min(fields[p] + fields[i], 1 << 28);
                end[p] = std::max(end[p], end[i]);
            }
        }
        for (int i = 0; i < n; ++i) {
            for (std::size_t k = 1; k < children[i].size(); ++k)
                nextSibling[children[i][k - 1]] = children[i][k];
            countSiblings(children[i]);
            const int p = parent[i];
            aside[i] = (p >= 0 && aside[p]) || isAsideElement(el[i]);
            carousel[i] = (p >= 0 && carousel[p]) || isCarouselElement(el[i]);
        }
    }

    // nthOfType and nthOfKind of one parent's children. Most parents have a few children:
    // they are compared with the siblings before them, and only long lists counted in a
    // table (a table for every parent made a page's tree cost more than its detection).
    void countSiblings(const std::vector<int>& kids) {
        if (kids.size() < 2)
            return;
        std::vector<QString> kinds;
        kinds.reserve(kids.size());
        for (int c : kids) {
            QStringList classes = el[c].classes;
            classes.sort();
            kinds.push_back(el[c].tag + u'.' + classes.join(u'.'));
        }
        if (kids.size() <= 16) {
            for (std::size_t k = 1; k < kids.size(); ++k)
                for (std::size_t j = 0; j < k; ++j) {
                    nthOfType[kids[k]] += el[kids[j]].tag == el[kids[k]].tag ? 1 : 0;
                    nthOfKind[kids[k]] += kinds[j] == kinds[k] ? 1 : 0;
                }
            return;
        }
        QHash<QString, int> seen;
        QHash<QString, int> seenKind;
        for (std::size_t k = 0; k < kids.size(); ++k) {
            nthOfType[kids[k]] = ++seen[el[kids[k]].tag];
            nthOfKind[kids[k]] = ++seenKind[kinds[k]];
        }
    }

    static bool isAsideElement(const Element& e) {
        static const QSet<QString> tags{QStringLiteral("nav"), QStringLiteral("header"),
                                        QStringLiteral("footer"), QStringLiteral("aside")};
        static const QSet<QString> words{
            QStringLiteral("nav"),        QStringLiteral("navbar"),
            QStringLiteral("navigation"), QStringLiteral("menu"),
            QStringLiteral("footer"),     QStringLiteral("site-footer"),
            QStringLiteral("header"),     QStringLiteral("site-header"),
            QStringLiteral("breadcrumb"), QStringLiteral("breadcrumbs"),
            QStringLiteral("sidebar"),    QStringLiteral("pagination"),
            QStringLiteral("pager"),      QStringLiteral("topbar")};
        if (tags.contains(e.tag) || words.contains(e.id.toLower()))
            return true;
        for (const QString& c : e.classes)
            if (words.contains(c.toLower()))
                return true;
        return false;
    }

    // Asked of every element: plain searches, no pattern.
    static bool isCarouselElement(const Element& e) {
        static const QStringList words{QStringLiteral("carousel"), QStringLiteral("slider"),
                                       QStringLiteral("slick"),    QStringLiteral("swiper"),
                                       QStringLiteral("splide"),   QStringLiteral("glide"),
                                       QStringLiteral("flickity"), QStringLiteral("slideshow")};
        auto says = [](const QString& s) {
            return !s.isEmpty() && std::any_of(words.begin(), words.end(), [&](const QString& w) {
                return s.contains(w, Qt::CaseInsensitive);
            });
        };
        if (says(e.ariaLabel) || says(e.id) ||
            std::any_of(e.classes.begin(), e.classes.end(), says))
            return true;
        return std::any_of(e.marks.begin(), e.marks.end(), [&](const auto& m) {
            return m.first == u"aria-roledescription" && says(m.second);
        });
    }

    bool inside(int e, int ancestor) const { return e > ancestor && e < end[ancestor]; }
};

// Elements of one record looked at, and records the columns are worked out from.
constexpr int kMaxScan = 2000;
constexpr std::size_t kMaxSampledRecords = 200;
// Fields further below their record than this are nested records or widgets, not fields.
constexpr std::size_t kMaxFieldDepth = 12;

bool isCssIdent(const QString& s) {
    static const QRegularExpression ident(QStringLiteral("^-?[A-Za-z_][A-Za-z0-9_-]*$"));
    return s.size() <= 100 && ident.match(s).hasMatch();
}

// Class names that a build tool made up ("css-1q2w3e", "sc-bdVaJa"): they hold within a page
// but are the first thing to change on the site, so other classes are preferred.
bool isGenerated(const QString& s) {
    int digits = 0;
    for (const QChar c : s)
        digits += c.isDigit() ? 1 : 0;
    static const QRegularExpression styled(QStringLiteral("^(sc|css|jsx|emotion)-"));
    return styled.match(s).hasMatch() || (s.size() >= 6 && digits >= 2 && digits < s.size());
}

bool isAdWord(const QString& s) {
    static const QSet<QString> words{QStringLiteral("ad"),        QStringLiteral("ads"),
                                     QStringLiteral("advert"),    QStringLiteral("advertisement"),
                                     QStringLiteral("sponsored"), QStringLiteral("sponsor"),
                                     QStringLiteral("promo"),     QStringLiteral("promoted"),
                                     QStringLiteral("banner"),    QStringLiteral("ad-slot"),
                                     QStringLiteral("adslot")};
    return words.contains(s.toLower());
}

// The tag as a type selector, or empty (any element) where it cannot be one: names the
// markup made up ("a.b", "svg:g") would read as a class or a pseudo-class.
QString typeName(const QString& tag) {
    return isCssIdent(tag) ? tag : QString();
}

// The tag as a step of its own, in CSS or XPath: "*" where it cannot be named.
QString nameOrAny(const QString& tag) {
    return isCssIdent(tag) ? tag : QStringLiteral("*");
}

// The marks a site gives its own kinds of block (data-testid, itemtype), as opposed to
// those that say what a block does (aria-roledescription).
bool namesRecords(const QString& mark) {
    return mark.startsWith(QStringLiteral("data-")) || mark == u"itemtype";
}

QStringList usableClasses(const Element& e, bool withGenerated) {
    QStringList out;
    for (const QString& c : e.classes)
        if (isCssIdent(c) && (withGenerated || !isGenerated(c)))
            out.append(c);
    out.sort();
    out.removeDuplicates();
    return out;
}

// ---------------------------------------------------------------------------------------
// Selectors: the few forms this code writes, and a matcher for them that agrees with CSS,
// so that every selector proposed is checked against the page before it is proposed.

struct Compound {
    QString tag;
    QString id;
    QStringList classes;
    std::optional<std::pair<QString, QString>> mark; // [name="value"]
    QStringList notClasses;
    int nthOfType = 0;
    bool notFirstChild = false;

    QString css() const {
        QString s = tag;
        if (!id.isEmpty())
            s += u'#' + id;
        for (const QString& c : classes)
            s += u'.' + c;
        if (mark)
            s += QStringLiteral("[%1=\"%2\"]").arg(mark->first, mark->second);
        if (nthOfType > 0)
            s += QStringLiteral(":nth-of-type(%1)").arg(nthOfType);
        for (const QString& c : notClasses)
            s += QStringLiteral(":not(.%1)").arg(c);
        if (notFirstChild)
            s += QStringLiteral(":not(:first-child)");
        return s.isEmpty() ? QStringLiteral("*") : s;
    }
};

// Compounds joined by the child combinator.
using Chain = std::vector<Compound>;

QString cssOf(const Chain& chain) {
    QStringList parts;
    for (const Compound& c : chain)
        parts.append(c.css());
    return parts.join(QStringLiteral(" > "));
}

bool matches(const Tree& t, int e, const Compound& c) {
    const Element& x = t.el[e];
    if (!c.tag.isEmpty() && x.tag != c.tag)
        return false;
    if (!c.id.isEmpty() && x.id != c.id)
        return false;
    for (const QString& k : c.classes)
        if (!x.classes.contains(k))
            return false;
    for (const QString& k : c.notClasses)
        if (x.classes.contains(k))
            return false;
    if (c.mark && std::find(x.marks.begin(), x.marks.end(), *c.mark) == x.marks.end())
        return false;
    if (c.nthOfType > 0 && t.nthOfType[e] != c.nthOfType)
        return false;
    if (c.notFirstChild) {
        const int p = t.parent[e];
        if (p < 0 || t.children[p].front() == e)
            return false;
    }
    return true;
}

bool matches(const Tree& t, int e, const Chain& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (e < 0 || !matches(t, e, *it))
            return false;
        e = t.parent[e];
    }
    return true;
}

// What the selector matches in the whole page.
std::vector<int> matchAll(const Tree& t, const Chain& chain) {
    std::vector<int> out;
    for (int i = 0; i < t.n; ++i)
        if (matches(t, i, chain))
            out.push_back(i);
    return out;
}

// The first match below scope, as a query from the scope element finds it; looked for
// among the record's first elements only (a record's fields are near its start).
int firstIn(const Tree& t, int scope, const Chain& chain) {
    const int stop = std::min({t.end[scope], t.n, scope + 1 + kMaxScan});
    for (int i = scope + 1; i < stop; ++i)
        if (matches(t, i, chain))
            return i;
    return -1;
}

Compound compoundOf(const Tree& t, int e, bool withClasses, bool withGenerated) {
    Compound c;
    c.tag = typeName(t.el[e].tag);
    if (withClasses)
        c.classes = usableClasses(t.el[e], withGenerated);
    return c;
}

// ---------------------------------------------------------------------------------------
// The records: groups of elements of one tag under parents of one kind, scored by the
// content they hold and how regularly they are laid out.

struct Group {
    std::vector<int> records;
    double score = 0;
    double avgFields = 0;
    int text = 0;
};

QString parentKey(const Tree& t, int p) {
    const Element& e = t.el[p];
    QStringList classes = e.classes;
    classes.sort();
    return e.tag + u'#' + e.id + u'.' + classes.join(u'.');
}

bool looksLikeListContainer(const Element& e) {
    static const QRegularExpression word(
        QStringLiteral("result|listing|list|items|search|directory|entries|catalog|products"),
        QRegularExpression::CaseInsensitiveOption);
    if (e.tag == u"ul" || e.tag == u"ol" || e.tag == u"tbody" || e.tag == u"table")
        return true;
    return word.match(e.id).hasMatch() || word.match(e.classes.join(u' ')).hasMatch();
}

bool isColumnHeader(const Element& e) {
    return e.tag == u"th" || std::find(e.marks.begin(), e.marks.end(),
                                       std::pair{QStringLiteral("role"),
                                                 QStringLiteral("columnheader")}) != e.marks.end();
}

// A table row in thead, or one of header cells only.
bool isHeadRow(const Tree& t, int row) {
    if (t.el[row].tag != u"tr")
        return false;
    const int p = t.parent[row];
    const std::vector<int>& cells = t.children[row];
    return (p >= 0 && t.el[p].tag == u"thead") ||
           (!cells.empty() && std::all_of(cells.begin(), cells.end(),
                                          [&](int c) { return isColumnHeader(t.el[c]); }));
}

std::optional<Group> scoreGroup(const Tree& t, const std::vector<int>& members, double pageWidth) {
    // Blocks marked as advertising are not listings, whatever they look like; nor is a
    // table's head row, however its cells are written.
    std::vector<int> kept;
    for (int m : members) {
        const Element& e = t.el[m];
        const bool ad = isAdWord(e.id) || std::any_of(e.classes.begin(), e.classes.end(), isAdWord);
        if (!ad && !isHeadRow(t, m))
            kept.push_back(m);
    }
    if (kept.empty())
        return std::nullopt;
    // Members shaped unlike the rest (a header row of th among rows of td) drop out. A
    // shape is the tags of the member's children, sorted, each once: sorted lists, since
    // a group may have thousands of members and a small set is costly to make and to walk.
    // The majority is weighed by the text the members hold, not by their number: sibling
    // lists without classes share a group, and a long menu of bare links must not outvote
    // the fewer, fuller entries of the results beside it.
    std::vector<QStringList> shapes;
    std::vector<QString> keys;
    QHash<QString, qint64> shapeCount;
    for (int m : kept) {
        QStringList s;
        for (int c : t.children[m])
            s.append(t.el[c].tag);
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        keys.push_back(s.join(u','));
        shapeCount[keys.back()] += 1 + std::min(t.textLen[m], 2000);
        shapes.push_back(std::move(s));
    }
    QString majorityKey;
    qint64 best = -1;
    for (auto it = shapeCount.cbegin(); it != shapeCount.cend(); ++it)
        if (it.value() > best || (it.value() == best && it.key() < majorityKey)) {
            best = it.value();
            majorityKey = it.key();
        }
    const QStringList& majority =
        shapes[std::size_t(std::find(keys.begin(), keys.end(), majorityKey) - keys.begin())];
    std::vector<int> shaped;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const QStringList& s = shapes[i];
        qsizetype common = 0;
        for (auto a = s.begin(), b = majority.begin(); a != s.end() && b != majority.end();) {
            if (*a < *b) {
                ++a;
            } else if (*b < *a) {
                ++b;
            } else {
                ++common;
                ++a;
                ++b;
            }
        }
        const auto all = static_cast<double>(s.size() + majority.size() - common);
        if (all == 0 || static_cast<double>(common) / all >= 0.5)
            shaped.push_back(kept[i]);
    }
    // The classes most members share are the record's own; members without them are not
    // records (a divider, a differently made block).
    QHash<QString, int> classCount;
    for (int m : shaped)
        for (const QString& c : usableClasses(t.el[m], true))
            ++classCount[c];
    QStringList core;
    for (auto it = classCount.cbegin(); it != classCount.cend(); ++it)
        if (it.value() * 2 > static_cast<int>(shaped.size()))
            core.append(it.key());
    // A mark most members carry (data-testid) names the record as well: a member with it
    // is one, whatever its classes.
    std::map<std::pair<QString, QString>, int> markCount;
    for (int m : shaped)
        for (const auto& k : t.el[m].marks)
            if (namesRecords(k.first))
                ++markCount[k];
    std::vector<std::pair<QString, QString>> coreMarks;
    for (const auto& [k, count] : markCount)
        if (count * 2 > static_cast<int>(shaped.size()))
            coreMarks.push_back(k);
    Group g;
    for (int m : shaped) {
        if (!t.el[m].visible || t.textLen[m] == 0)
            continue;
        const auto& marks = t.el[m].marks;
        const bool marked = !coreMarks.empty() &&
                            std::all_of(coreMarks.begin(), coreMarks.end(), [&](const auto& k) {
                                return std::find(marks.begin(), marks.end(), k) != marks.end();
                            });
        if (marked || std::all_of(core.begin(), core.end(),
                                  [&](const QString& c) { return t.el[m].classes.contains(c); }))
            g.records.push_back(m);
    }
    // Records do not hold one another (nested blocks of one kind are markup, not a list).
    std::vector<int> disjoint;
    for (int r : g.records)
        if (disjoint.empty() || r >= t.end[disjoint.back()])
            disjoint.push_back(r);
    g.records = std::move(disjoint);
    const int n = static_cast<int>(g.records.size());
    if (n == 0)
        return std::nullopt;
    double fieldSum = 0;
    std::vector<double> widths;
    double centre = 0;
    for (int r : g.records) {
        fieldSum += std::min(t.fields[r], 50);
        g.text += std::min(t.textLen[r], 2000);
        widths.push_back(t.el[r].box.w);
        centre += t.el[r].box.x + t.el[r].box.w / 2;
    }
    g.avgFields = fieldSum / n;
    centre /= n;
    // A record has something to put in columns; one text each is a menu or prose.
    if (g.avgFields < 1.5 || g.text < 20)
        return std::nullopt;
    const int p = t.parent[g.records.front()];
    if (n == 1 && (g.avgFields < 3 || p < 0 || !looksLikeListContainer(t.el[p])))
        return std::nullopt;
    std::nth_element(widths.begin(), widths.begin() + n / 2, widths.end());
    const double median = widths[n / 2];
    double regular = 1;
    if (median > 0) {
        int alike = 0;
        for (int r : g.records)
            alike += std::abs(t.el[r].box.w - median) <= 0.25 * median ? 1 : 0;
        regular = static_cast<double>(alike) / n;
    }
    // What repeats in menus, headers, footers and side bars is the site's, not the listing.
    if (t.aside[g.records.front()])
        return std::nullopt;
    double weight = (0.5 + 0.5 * regular) * std::log2(1 + std::min(g.avgFields, 8.0));
    // A narrow column at the page's edge is a side bar, not the main area.
    if (pageWidth > 0 && median > 0 && median < 0.25 * pageWidth &&
        (centre < 0.2 * pageWidth || centre > 0.8 * pageWidth) && n < 4)
        weight *= 0.3;
    if (n == 1)
        weight *= 0.3;
    g.score = g.text * weight;
    return g;
}

std::optional<Group> findRecords(const Tree& t) {
    double pageWidth = 0;
    for (int i = 0; i < t.n; ++i)
        pageWidth = std::max(pageWidth, t.el[i].box.x + t.el[i].box.w);
    std::map<QString, std::vector<int>> groups;
    for (int i = 0; i < t.n; ++i) {
        const int p = t.parent[i];
        if (p < 0 || !t.el[i].visible || t.textLen[i] == 0)
            continue;
        static const QSet<QString> never{QStringLiteral("body"),  QStringLiteral("head"),
                                         QStringLiteral("html"),  QStringLiteral("script"),
                                         QStringLiteral("style"), QStringLiteral("option")};
        if (never.contains(t.el[i].tag))
            continue;
        // The grandparent too: a list in the page's header and one in its main area are
        // different lists even when both are a bare ul.
        const int g = t.parent[p];
        groups[(g >= 0 ? parentKey(t, g) : QString()) + u'>' + parentKey(t, p) + u'>' + t.el[i].tag]
            .push_back(i);
    }
    std::vector<Group> scored;
    for (const auto& [key, members] : groups)
        if (auto g = scoreGroup(t, members, pageWidth))
            scored.push_back(std::move(*g));
    if (scored.empty())
        return std::nullopt;
    std::sort(scored.begin(), scored.end(),
              [](const Group& a, const Group& b) { return a.score > b.score; });
    Group chosen = scored.front();
    // Rows of a grid repeat too, and hold more than one record each: when a group lies
    // wholly inside the chosen one, at least twice as many, each rich, with most of its
    // text, its members are the records.
    // Lists side by side make a group of whole lists too: when one of the chosen holds
    // most of their text and a group of at least three lies in it, with most of its text,
    // that one is the list and the group's members are the records.
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        std::vector<int> owner(t.n, -1); // the chosen record an element lies in
        for (int c : chosen.records)
            for (int i = c + 1; i < t.end[c] && i < t.n && owner[i] < 0; ++i)
                owner[i] = c;
        for (const Group& g : scored) {
            const int first = owner[g.records.front()];
            if (first < 0)
                continue;
            const bool within = std::all_of(g.records.begin(), g.records.end(),
                                            [&](int r) { return owner[r] >= 0; });
            const bool rows = g.records.size() >= 2 * chosen.records.size() && g.avgFields >= 3 &&
                              g.text >= 0.7 * chosen.text;
            const bool list = g.records.size() >= 3 && 2.0 * t.textLen[first] >= chosen.text &&
                              g.text >= 0.7 * t.textLen[first] &&
                              std::all_of(g.records.begin(), g.records.end(),
                                          [&](int r) { return owner[r] == first; });
            if (within && (rows || list)) {
                chosen = g;
                changed = true;
                break;
            }
        }
        if (!changed)
            break;
    }
    return chosen;
}

// How well a selector's matches agree with the wanted set: 1 exactly.
double agreement(const std::vector<int>& got, const std::vector<int>& want) {
    if (got.empty() || want.empty())
        return 0;
    std::vector<int> common;
    std::set_intersection(got.begin(), got.end(), want.begin(), want.end(),
                          std::back_inserter(common));
    const double p = static_cast<double>(common.size()) / got.size();
    const double r = static_cast<double>(common.size()) / want.size();
    return p + r == 0 ? 0 : 2 * p * r / (p + r);
}

Chain recordsSelector(const Tree& t, const std::vector<int>& records) {
    std::vector<int> want = records;
    std::sort(want.begin(), want.end());
    // The classes all records share.
    auto shared = [&](bool withGenerated) {
        QStringList common = usableClasses(t.el[want.front()], withGenerated);
        for (int r : want)
            common.erase(
                std::remove_if(common.begin(), common.end(),
                               [&](const QString& c) { return !t.el[r].classes.contains(c); }),
                common.end());
        return common;
    };
    // The same ancestor kind above every record, `up` levels up; single becomes that
    // ancestor when it is one element for all of them, else -1.
    auto parentCompound = [&](int up, int* single) -> std::optional<Compound> {
        std::vector<int> anc = want;
        for (int k = 0; k < up; ++k)
            for (int& a : anc) {
                a = t.parent[a];
                if (a < 0)
                    return std::nullopt;
            }
        *single = std::all_of(anc.begin(), anc.end(), [&](int a) { return a == anc.front(); })
                      ? anc.front()
                      : -1;
        const Element& first = t.el[anc.front()];
        Compound c;
        c.tag = typeName(first.tag);
        if (isCssIdent(first.id) &&
            std::all_of(anc.begin(), anc.end(), [&](int a) { return t.el[a].id == first.id; })) {
            c.id = first.id;
            return c;
        }
        QStringList common = usableClasses(first, true);
        for (int a : anc)
            common.erase(
                std::remove_if(common.begin(), common.end(),
                               [&](const QString& k) { return !t.el[a].classes.contains(k); }),
                common.end());
        c.classes = common;
        return c;
    };
    // An attribute with one value on every record ([data-testid="result-card"]).
    auto sharedMark = [&]() -> std::optional<std::pair<QString, QString>> {
        for (const auto& m : t.el[want.front()].marks) {
            if (!namesRecords(m.first) || m.second.isEmpty() || m.second.contains(u'"') ||
                m.second.contains(u'\\') || !quotable(m.second))
                continue;
            if (std::all_of(want.begin(), want.end(), [&](int r) {
                    const auto& ms = t.el[r].marks;
                    return std::find(ms.begin(), ms.end(), m) != ms.end();
                }))
                return m;
        }
        return std::nullopt;
    };

    std::vector<Chain> candidates;
    // The same with the one container's place among its siblings: lists without classes
    // side by side ("ul:nth-of-type(2) > li") are told apart only so.
    std::vector<Chain> placed;
    Compound self;
    self.tag = typeName(t.el[want.front()].tag);
    if (const auto mark = sharedMark()) {
        Compound marked = self;
        marked.mark = mark;
        candidates.push_back({marked});
    }
    for (bool generated : {false, true}) {
        self.classes = shared(generated);
        if (generated && candidates.size() > 1 && self.classes == candidates.back().back().classes)
            continue; // no generated class to add
        candidates.push_back({self});
        Chain chain{self};
        for (int up = 1; up <= 3; ++up) {
            int single = -1;
            const auto p = parentCompound(up, &single);
            if (!p)
                break;
            chain.insert(chain.begin(), *p);
            candidates.push_back(chain);
            if (!p->id.isEmpty())
                break;
            if (single >= 0 && !generated) {
                Chain at = chain;
                at.front().nthOfType = t.nthOfType[single];
                placed.push_back(std::move(at));
            }
        }
    }
    candidates.insert(candidates.end(), placed.begin(), placed.end());
    // A selector that names the records as they are (a class, an attribute, a place) beats
    // one that lists what they are not: what it excludes is what this page happens to
    // show, and the next page shows other things (a notice of another generated class).
    for (const Chain& c : candidates)
        if (agreement(matchAll(t, c), want) >= 1)
            return c;
    // Refinements for what a candidate matches beyond the records: siblings with classes
    // of their own, or a first child (a header row).
    Chain bestChain = candidates.front();
    double best = -1;
    for (Chain c : candidates) {
        for (int step = 0; step < 3; ++step) {
            const std::vector<int> got = matchAll(t, c);
            const double a = agreement(got, want);
            if (a > best + 1e-9) {
                best = a;
                bestChain = c;
            }
            if (a >= 1)
                return c;
            std::vector<int> extra;
            std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                                std::back_inserter(extra));
            if (extra.empty())
                break;
            Compound& last = c.back();
            QStringList avoid;
            for (int x : extra)
                for (const QString& k : usableClasses(t.el[x], true))
                    if (!avoid.contains(k) && std::none_of(want.begin(), want.end(), [&](int r) {
                            return t.el[r].classes.contains(k);
                        }))
                        avoid.append(k);
            const bool firstChildren = std::all_of(extra.begin(), extra.end(), [&](int x) {
                const int p = t.parent[x];
                return p >= 0 && t.children[p].front() == x;
            });
            if (!avoid.isEmpty() && avoid.size() <= 3 && last.notClasses.isEmpty())
                last.notClasses = avoid;
            else if (firstChildren && !last.notFirstChild)
                last.notFirstChild = true;
            else
                break;
        }
    }
    return bestChain;
}

// ---------------------------------------------------------------------------------------
// The columns: the fields of the records aligned by their place in the record.

struct Occurrence {
    int record = 0;
    int element = 0;
};

struct FieldSlot {
    QString signature;
    std::vector<Occurrence> found; // at most one per record
    std::vector<int> steps;        // the path of its first occurrence, record's child first
    double meanOffset = 0;
    bool link = false;
    // A line of the element's text that holds this kind (Phone, E-mail), not its whole
    // text; texts are those lines.
    Kind part = Kind::Text;
    std::vector<QString> texts;
    // What its column reads (the element's whole text) is held by no other column's
    // whole text; or, held, no text column is made of it. wholeKind: named by its whole
    // text, which holds a field dropped as a column of its own.
    bool heldElsewhere = false;
    std::optional<Kind> wholeKind;
};

std::vector<int> pathBelow(const Tree& t, int record, int e) {
    std::vector<int> path;
    for (int a = e; a >= 0 && a != record && path.size() <= kMaxFieldDepth; a = t.parent[a])
        path.push_back(a);
    std::reverse(path.begin(), path.end());
    return path;
}

QString signatureOf(const Tree& t, const std::vector<int>& path) {
    QStringList parts;
    for (int s : path)
        // By kind, not by place among all siblings: where an optional field is missing,
        // the fields after it keep their signature.
        parts.append(t.el[s].tag + u'.' + usableClasses(t.el[s], true).join(u'.') + u':' +
                     QString::number(t.nthOfKind[s]));
    return parts.join(u'>');
}

// The shortest selector that finds, in every record, this field (or nothing, or an empty
// element, where the record lacks it).
Chain fieldSelector(const Tree& t, const FieldSlot& slot, const std::vector<int>& records) {
    std::vector<Chain> candidates;
    const int last = slot.steps.back();
    for (bool generated : {false, true}) {
        Compound c = compoundOf(t, last, true, generated);
        if (!c.classes.isEmpty())
            candidates.push_back({c});
    }
    candidates.push_back({compoundOf(t, last, false, false)});
    Compound positioned = compoundOf(t, last, true, true);
    positioned.nthOfType = t.nthOfType[last];
    candidates.push_back({positioned});
    Chain full;
    for (int s : slot.steps)
        full.push_back(compoundOf(t, s, true, true));
    candidates.push_back(full);
    Chain exact;
    for (int s : slot.steps) {
        Compound c = compoundOf(t, s, true, true);
        c.nthOfType = t.nthOfType[s];
        exact.push_back(c);
    }
    candidates.push_back(exact);

    std::unordered_map<int, int> wanted; // record -> element
    for (const Occurrence& o : slot.found)
        wanted[o.record] = o.element;
    Chain bestChain = exact;
    int best = -1;
    for (const Chain& c : candidates) {
        int right = 0;
        for (int r : records) {
            const int got = firstIn(t, r, c);
            const auto it = wanted.find(r);
            if (it != wanted.end() ? got == it->second : (got < 0 || t.textLen[got] == 0))
                ++right;
        }
        if (right == static_cast<int>(records.size()))
            return c;
        if (right > best) {
            best = right;
            bestChain = c;
        }
    }
    return bestChain;
}

Kind majorityKind(const std::vector<QString>& values) {
    QHash<int, int> count;
    int nonEmpty = 0;
    for (const QString& v : values) {
        if (v.trimmed().isEmpty())
            continue;
        ++nonEmpty;
        ++count[static_cast<int>(recognise(v))];
    }
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.key() != static_cast<int>(Kind::Text) && it.value() * 10 >= nonEmpty * 6)
            return static_cast<Kind>(it.key());
    return Kind::Text;
}

bool isHttpLink(const QString& href) {
    return href.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
           href.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
           href.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
}

QString fullText(const Tree& t, int e);

// The captions of the table whose rows the records are, by cell: its head row (a row in
// thead, or a first row of th cells, or of cells marked role=columnheader). Empty when
// there is none.
std::vector<QString> tableCaptions(const Tree& t, int record) {
    if (t.el[record].tag != u"tr")
        return {};
    int table = t.parent[record];
    for (int k = 0; k < 2 && table >= 0 && t.el[table].tag != u"table"; ++k)
        table = t.parent[table];
    if (table < 0 || t.el[table].tag != u"table")
        return {};
    const int stop = std::min({t.end[table], t.n, table + 1 + kMaxScan});
    int row = table + 1;
    while (row < stop && t.el[row].tag != u"tr")
        ++row;
    if (row >= stop || row == record)
        return {};
    if (!isHeadRow(t, row))
        return {};
    const std::vector<int>& cells = t.children[row];
    std::vector<QString> out;
    for (int c : cells) {
        QString caption = fullText(t, c);
        caption.remove(u'|');
        out.push_back(caption.size() <= 60 && quotable(caption) ? caption : QString());
    }
    return out;
}

// The place of a record's cell among its cells (td and th), or -1 for what is no cell.
int cellIndex(const Tree& t, int cell) {
    const Element& x = t.el[cell];
    if ((x.tag != u"td" && x.tag != u"th") || t.parent[cell] < 0)
        return -1;
    int k = 0;
    for (int c : t.children[t.parent[cell]]) {
        if (c == cell)
            return k;
        k += t.el[c].tag == u"td" || t.el[c].tag == u"th" ? 1 : 0;
    }
    return -1;
}

// Countries whose postcodes are four digits, where four digits alone in a field of their
// own are a postcode rather than a year.
bool fourDigitPostcodes(const QString& region) {
    static const QSet<QString> regions{
        QStringLiteral("AU"), QStringLiteral("AT"), QStringLiteral("CH"), QStringLiteral("BE"),
        QStringLiteral("DK"), QStringLiteral("NO"), QStringLiteral("NZ"), QStringLiteral("ZA"),
        QStringLiteral("HU"), QStringLiteral("LU"), QStringLiteral("SI"), QStringLiteral("BG")};
    return regions.contains(region);
}

// A pattern that takes the telephone number out of an element's whole text, where it is
// one line of several. After the label the lines share ("Tel.:", "Telefon"), so that a fax
// number or a house number and postcode before it is not taken; without one, the first
// run of seven digits or more, as numbers are written.
QString phonePattern(const std::vector<QString>& lines) {
    static const QString number = QStringLiteral("(\\+?\\(?[0-9](?:[ ()./-]{0,2}[0-9]){6,14})");
    static const QRegularExpression start(QStringLiteral("[0-9+(]"));
    QStringList labels;
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(start);
        QString label = line.left(std::max<qsizetype>(at, 0)).trimmed();
        while (!label.isEmpty() &&
               (label.back() == u':' || label.back() == u'.' || label.back().isSpace()))
            label.chop(1);
        if (label.isEmpty() || label.size() > 20)
            return number;
        label = QRegularExpression::escape(label.toLower());
        if (!labels.contains(label))
            labels.append(label);
    }
    if (labels.isEmpty() || labels.size() > 5)
        return number;
    return QStringLiteral("(?i)(?<!\\p{L})(?:%1)[.: ]*").arg(labels.join(u'|')) + number;
}

// The columns of the records; region becomes the country of their telephone numbers, when
// they have a clear one.
std::vector<declarative::Column> proposeColumns(const Tree& t, const std::vector<int>& all,
                                                const QString& pageUrl, const QString& lang,
                                                QString* region) {
    std::vector<QString> phones;
    // Records spread over the page stand for all of them.
    std::vector<int> records;
    const std::size_t stride = all.size() / kMaxSampledRecords + 1;
    for (std::size_t i = 0; i < all.size(); i += stride)
        records.push_back(all[i]);
    std::map<QString, FieldSlot> fieldSlots;
    // The lines of e's own text (parted by <br>) that are telephone numbers or e-mail
    // addresses, as fields of their own; whether every line is one, so that the whole text
    // is no field beside them.
    auto addParts = [&](int r, int e, const std::vector<int>& path, const QString& signature,
                        double offset) {
        const Element& x = t.el[e];
        bool all = true;
        for (qsizetype k = 0; k < x.parts.size(); ++k) {
            const Kind kind = recognise(x.parts[k]);
            if (kind != Kind::Phone && kind != Kind::Email) {
                all = false;
                continue;
            }
            FieldSlot& slot = fieldSlots[signature + u'|' + kindName(kind)];
            if (!slot.found.empty() && slot.found.back().record == r)
                continue;
            if (slot.found.empty())
                slot.steps = path;
            slot.part = kind;
            slot.found.push_back({r, e});
            slot.texts.push_back(x.parts[k]);
            slot.meanOffset += offset + 0.01 * static_cast<double>(k);
        }
        return all;
    };
    for (int r : records) {
        int seenFields = 0;
        const int stop = std::min({t.end[r], t.n, r + 1 + kMaxScan});
        // The record's own lines: bare text between the <br>s of an entry. They are read
        // after its first child (the name, as entries are written).
        if (t.el[r].parts.size() >= 2) {
            const int first = t.children[r].empty() ? r : t.children[r].front();
            addParts(r, r, {}, QString(), std::min(t.end[first], stop) - r);
        }
        for (int e = r + 1; e < stop && seenFields < kMaxFieldsPerRecord; ++e) {
            const Element& x = t.el[e];
            const bool hasText = x.visible && !x.text.isEmpty();
            const bool link = x.tag == u"a" && !x.href.isEmpty();
            if (!hasText && !link)
                continue;
            ++seenFields;
            const std::vector<int> path = pathBelow(t, r, e);
            if (path.empty() || path.size() > kMaxFieldDepth)
                continue;
            const QString signature = signatureOf(t, path);
            if (hasText && x.parts.size() >= 2 && addParts(r, e, path, signature, e - r) && !link)
                continue;
            FieldSlot& slot = fieldSlots[signature];
            if (!slot.found.empty() && slot.found.back().record == r)
                continue;
            if (slot.found.empty())
                slot.steps = path;
            slot.found.push_back({r, e});
            slot.meanOffset += e - r;
            slot.link = slot.link || link;
        }
    }
    std::vector<FieldSlot> kept;
    const std::size_t need =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(records.size() * 0.2)));
    for (auto& [sig, slot] : fieldSlots)
        if (slot.found.size() >= need) {
            slot.meanOffset /= static_cast<double>(slot.found.size());
            slot.signature = sig;
            kept.push_back(std::move(slot));
        }
    std::sort(kept.begin(), kept.end(),
              [](const FieldSlot& a, const FieldSlot& b) { return a.meanOffset < b.meanOffset; });
    // A column reads its element's whole text, and so holds the text of every field below
    // it: a field inside another field is no column of its own ("3.6 ★" inside "Indian ·
    // 3.6 ★"). Unless it is something recognised that the whole is not (a telephone number
    // in a line of other words): then both stay. Where the whole is the same kind (the
    // street inside the whole address), the whole is taken, named by that kind.
    for (FieldSlot& inner : kept) {
        if (inner.part != Kind::Text || inner.steps.size() < 2)
            continue;
        for (FieldSlot& outer : kept) {
            if (&outer == &inner || outer.part != Kind::Text ||
                !inner.signature.startsWith(outer.signature + u'>'))
                continue;
            std::vector<QString> own;
            for (const Occurrence& o : inner.found)
                own.push_back(t.el[o.element].text);
            const Kind kind = majorityKind(own);
            if (kind != Kind::Text) {
                std::vector<QString> whole;
                for (const Occurrence& o : outer.found)
                    whole.push_back(fullText(t, o.element));
                if (majorityKind(whole) != kind)
                    continue;
                outer.wholeKind = kind;
            }
            inner.heldElsewhere = true;
            break;
        }
    }

    const QString host = QUrl(pageUrl).host();
    // A table's own captions name its plain text columns; columns recognised as telephone
    // numbers, addresses, prices keep the name of their kind, which says how they are
    // cleaned and is what the same column is called on every other site.
    const std::vector<QString> captions =
        records.empty() ? std::vector<QString>{} : tableCaptions(t, records.front());
    auto captionOf = [&](const FieldSlot& slot) {
        const int k = slot.steps.empty() ? -1 : cellIndex(t, slot.steps.front());
        return k >= 0 && k < static_cast<int>(captions.size()) ? captions[std::size_t(k)]
                                                               : QString();
    };
    // Text columns of four digits in every record: postcodes where the country writes them
    // so, known only once the numbers have told the country.
    std::vector<std::pair<std::size_t, std::vector<QString>>> fourDigits;
    std::vector<declarative::Column> columns;
    QHash<QString, int> names;
    int textColumns = 0;
    auto named = [&](const QString& base) {
        const int k = ++names[base];
        return k == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(k);
    };
    for (const FieldSlot& slot : kept) {
        if (static_cast<int>(columns.size()) >= kMaxColumns)
            break;
        const Chain chain = slot.steps.empty() ? Chain{} : fieldSelector(t, slot, records);
        declarative::Column c;
        c.select.text = chain.empty() ? QString() : cssOf(chain);
        if (slot.part == Kind::Email) {
            // The first address in the element's text is the field.
            c.name = named(kindName(Kind::Email));
            c.clean = declarative::Clean::Email;
            c.width = 150;
            c.key = true;
            columns.push_back(c);
            continue;
        }
        if (slot.part == Kind::Phone) {
            c.name = named(kindName(Kind::Phone));
            c.pattern = declarative::Regex::Compile(phonePattern(slot.texts), nullptr);
            c.clean = declarative::Clean::Phone;
            c.width = 150;
            c.key = true;
            phones.insert(phones.end(), slot.texts.begin(), slot.texts.end());
            columns.push_back(c);
            continue;
        }
        std::vector<QString> texts;
        std::vector<QString> hrefs;
        for (const Occurrence& o : slot.found) {
            texts.push_back(t.el[o.element].text);
            hrefs.push_back(t.el[o.element].href);
        }
        const bool anyText =
            std::any_of(texts.begin(), texts.end(), [](const QString& s) { return !s.isEmpty(); });
        const QString href = hrefs.front();
        if (slot.link && href.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
            c.name = named(kindName(Kind::Email));
            c.attribute = QStringLiteral("href");
            c.clean = declarative::Clean::Email;
            c.width = 200;
            columns.push_back(c);
            continue;
        }
        // A link with the same words in every record is labelled ("Website", "Details"):
        // its address is the field, not its words.
        const bool label = slot.link && texts.size() >= 3 &&
                           std::all_of(texts.begin(), texts.end(),
                                       [&](const QString& s) { return s == texts.front(); });
        if (anyText && !label && !slot.heldElsewhere) {
            const Kind kind = slot.wholeKind ? *slot.wholeKind : majorityKind(texts);
            declarative::Column textColumn = c;
            const QString caption = kind == Kind::Text ? captionOf(slot) : QString();
            textColumn.name = !caption.isEmpty() ? named(caption)
                              : kind == Kind::Text
                                  ? named(QStringLiteral("Text %1").arg(++textColumns))
                                  : named(kindName(kind));
            static const QRegularExpression fourDigitsOnly(QStringLiteral("^[0-9]{4}$"));
            if (kind == Kind::Text && caption.isEmpty() &&
                std::all_of(texts.begin(), texts.end(), [](const QString& s) {
                    return fourDigitsOnly.match(s.trimmed()).hasMatch();
                }))
                fourDigits.emplace_back(columns.size(), texts);
            textColumn.clean = kind == Kind::Phone   ? declarative::Clean::Phone
                               : kind == Kind::Email ? declarative::Clean::Email
                                                     : declarative::Clean::Text;
            textColumn.width = kind == Kind::Text ? 200 : 150;
            textColumn.key = kind == Kind::Phone || kind == Kind::Email;
            if (kind == Kind::Phone)
                phones.insert(phones.end(), texts.begin(), texts.end());
            columns.push_back(textColumn);
        }
        if (slot.link && isHttpLink(href) && static_cast<int>(columns.size()) < kMaxColumns) {
            const bool elsewhere = QUrl(href).host() != host;
            c.name = named(elsewhere || majorityKind(texts) == Kind::Web ? kindName(Kind::Web)
                                                                         : QStringLiteral("Link"));
            c.attribute = QStringLiteral("href");
            c.width = 200;
            columns.push_back(c);
        }
    }
    if (columns.empty()) {
        declarative::Column whole;
        whole.name = QStringLiteral("Text 1");
        whole.width = 300;
        columns.push_back(whole);
    }
    columns.front().key = true;
    const std::vector<QString> hints = regionHints(pageUrl, lang);
    *region = phoneRegion(phones, hints);
    const QString country = !region->isEmpty() ? *region
                            : hints.empty()    ? QString()
                                               : hints.front();
    // Conservative: the country says four digits are postcodes, and they differ between
    // records (one year for all is a year).
    if (fourDigitPostcodes(country))
        for (const auto& [at, texts] : fourDigits) {
            const QSet<QString> distinct(texts.begin(), texts.end());
            if (distinct.size() >= 2 && columns[at].name.startsWith(QStringLiteral("Text ")))
                columns[at].name = named(kindName(Kind::PostalCode));
        }
    return columns;
}

// ---------------------------------------------------------------------------------------
// The next control.

// The own texts of e and the elements below it, joined by blanks; read no further than
// 200 elements or characters. `whole` says whether that was all of it.
QString joinedText(const Tree& t, int e, bool* whole = nullptr) {
    QString s;
    const int last = std::min(t.end[e], t.n);
    const int stop = std::min(last, e + 200);
    int i = e;
    for (; i < stop && s.size() < 200; ++i)
        if (!t.el[i].text.isEmpty())
            s += (s.isEmpty() ? QString() : QStringLiteral(" ")) + t.el[i].text;
    if (whole)
        *whole = i == last;
    return s;
}

QString fullText(const Tree& t, int e) {
    return joinedText(t, e).simplified();
}

// The element's whole text as XPath's normalize-space() gives it: only space, tab and line
// breaks are blanks there (a no-break space is not, as simplified() takes it); empty when
// the text is longer than what is read of it.
QString readXpathSpaceText(const Tree& t, int e) {
    bool whole = false;
    const QString text = joinedText(t, e, &whole);
    if (!whole)
        return {};
    QString out;
    bool blank = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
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

const QString& xpathSpaceText(const Tree& t, int e) {
    std::optional<QString>& known = t.xpathTexts[std::size_t(e)];
    if (!known)
        known = readXpathSpaceText(t, e);
    return *known;
}

// A control's words without the arrows, quotes and guillemets written around them, in
// lower case with blanks collapsed ("Siguiente »" reads "siguiente"); whether arrows
// pointing forward or back were among them.
struct ControlWords {
    QString words;
    bool forward = false;
    bool backward = false;
};

ControlWords controlWords(const QString& text) {
    static const QString forward = QStringLiteral("»›>→⟩⇒▶▸⯈");
    static const QString backward = QStringLiteral("«‹<←⟨⇐◀◂⯇");
    static const QString quotes = QStringLiteral("\"'“”„‘’‚");
    ControlWords out;
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (forward.contains(c)) {
            out.forward = true;
            s += u' ';
        } else if (backward.contains(c)) {
            out.backward = true;
            s += u' ';
        } else if (quotes.contains(c)) {
            s += u' ';
        } else {
            s += c;
        }
    }
    out.words = s.simplified().toLower();
    return out;
}

const QSet<QString>& nextWords() {
    static const QSet<QString> words{QStringLiteral("next"),
                                     QStringLiteral("next page"),
                                     QStringLiteral("weiter"),
                                     QStringLiteral("nächste"),
                                     QStringLiteral("nächste seite"),
                                     QStringLiteral("vor"),
                                     QStringLiteral("vorwärts"),
                                     QStringLiteral("suivant"),
                                     QStringLiteral("suivante"),
                                     QStringLiteral("page suivante"),
                                     QStringLiteral("siguiente"),
                                     QStringLiteral("página siguiente"),
                                     QStringLiteral("avanti"),
                                     QStringLiteral("successivo"),
                                     QStringLiteral("successiva"),
                                     QStringLiteral("pagina successiva"),
                                     QStringLiteral("próxima"),
                                     QStringLiteral("próxima página"),
                                     QStringLiteral("seguinte"),
                                     QStringLiteral("volgende"),
                                     QStringLiteral("volgende pagina"),
                                     QStringLiteral("nästa"),
                                     QStringLiteral("næste"),
                                     QStringLiteral("neste"),
                                     QStringLiteral("następna"),
                                     QStringLiteral("další"),
                                     QStringLiteral("далее"),
                                     QStringLiteral("следующая"),
                                     QStringLiteral("次へ"),
                                     QStringLiteral("下一页"),
                                     QStringLiteral("다음"),
                                     QStringLiteral("sonraki")};
    return words;
}

const QSet<QString>& moreWords() {
    static const QSet<QString> words{
        QStringLiteral("load more"),         QStringLiteral("show more"),
        QStringLiteral("more results"),      QStringLiteral("show more results"),
        QStringLiteral("load more results"), QStringLiteral("see more"),
        QStringLiteral("view more"),         QStringLiteral("mehr laden"),
        QStringLiteral("mehr anzeigen"),     QStringLiteral("weitere laden"),
        QStringLiteral("voir plus"),         QStringLiteral("charger plus"),
        QStringLiteral("afficher plus"),     QStringLiteral("cargar más"),
        QStringLiteral("ver más"),           QStringLiteral("mostra altro"),
        QStringLiteral("carica altri"),      QStringLiteral("meer laden"),
        QStringLiteral("toon meer"),         QStringLiteral("carregar mais")};
    return words;
}

// Whether a control's text or label says it turns to the next page: a next word, an arrow
// forward, or both; never anything with an arrow back ("« Zurück", "‹").
bool isNextText(const QString& text) {
    if (text.isEmpty() || text.size() > 40)
        return false;
    const ControlWords w = controlWords(text);
    if (w.backward)
        return false;
    return w.words.isEmpty() ? w.forward : nextWords().contains(w.words);
}

// Whether it says it loads more of the same list.
bool isMoreText(const QString& text) {
    if (text.isEmpty() || text.size() > 40)
        return false;
    const ControlWords w = controlWords(text);
    return !w.backward && moreWords().contains(w.words);
}

// An XPath string literal for text, or none when it holds both kinds of quote or what
// no literal holds.
std::optional<QString> xpathLiteral(const QString& text) {
    if (!quotable(text))
        return std::nullopt;
    if (!text.contains(u'\''))
        return u'\'' + text + u'\'';
    if (!text.contains(u'"'))
        return u'"' + text + u'"';
    return std::nullopt;
}

// A selector whose first match in the page is e: by id, by classes, by its label, or by
// its text. `alone`: one that matches e and nothing else (and so never by text).
std::optional<QString> uniqueSelector(const Tree& t, int e, bool alone = false) {
    const Element& x = t.el[e];
    if (isCssIdent(x.id)) {
        Compound c;
        c.tag = typeName(x.tag);
        c.id = x.id;
        if (matchAll(t, {c}) == std::vector<int>{e})
            return c.css();
    }
    for (bool generated : {false, true}) {
        const Compound c = compoundOf(t, e, true, generated);
        if (!c.classes.isEmpty()) {
            const auto all = matchAll(t, {c});
            if (alone ? all == std::vector<int>{e} : !all.empty() && all.front() == e)
                return c.css();
        }
    }
    // By label or by text, when no element before it (or, alone, no other) has the same.
    const QString tag = typeName(x.tag);
    auto first = [&](auto same) {
        const int stop = alone ? t.n : e;
        for (int i = 0; i < stop; ++i)
            if (i != e && (tag.isEmpty() || t.el[i].tag == tag) && same(i))
                return false;
        return true;
    };
    if (!x.ariaLabel.isEmpty() && !x.ariaLabel.contains(u'"') && !x.ariaLabel.contains(u'\\') &&
        quotable(x.ariaLabel) && first([&](int i) { return t.el[i].ariaLabel == x.ariaLabel; }))
        return QStringLiteral("%1[aria-label=\"%2\"]").arg(tag, x.ariaLabel);
    if (alone)
        return std::nullopt;
    const QString& text = xpathSpaceText(t, e);
    if (!text.isEmpty())
        if (const auto lit = xpathLiteral(text))
            if (first([&](int i) { return xpathSpaceText(t, i) == text; }))
                return QStringLiteral("xpath://%1[normalize-space(.)=%2]")
                    .arg(nameOrAny(x.tag), *lit);
    return std::nullopt;
}

bool isUsableHref(const QString& href) {
    return !href.isEmpty() &&
           !href.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive) &&
           !href.endsWith(u'#');
}

struct NextFound {
    declarative::Next next;
    int element = -1;
};

// Numbered pages: the marked current page N, and the control right after it, which is
// the link to N + 1 on every page of the run.
std::optional<NextFound> numberedNext(const Tree& t, const std::vector<char>& inRecord) {
    static const QSet<QString> currentWords{
        QStringLiteral("current"),    QStringLiteral("active"),    QStringLiteral("selected"),
        QStringLiteral("is-current"), QStringLiteral("is-active"), QStringLiteral("on")};
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}$"));
    int tries = 0;
    for (int e = 0; e < t.n && tries < 50; ++e) {
        if (inRecord[e] || t.children[e].size() > 1)
            continue;
        const Element& x = t.el[e];
        const QString text = fullText(t, e);
        if (!number.match(text).hasMatch())
            continue;
        ++tries;
        // The marked element, or its list item; `marks` tells what else `how` finds.
        int marked = -1;
        QString how;
        std::function<bool(int)> marks;
        for (int m : {e, t.parent[e]}) {
            if (m < 0)
                continue;
            const Element& y = t.el[m];
            if (y.ariaCurrent == u"page" || y.ariaCurrent == u"true") {
                marked = m;
                how = QStringLiteral("[aria-current=%1]").arg(y.ariaCurrent);
                marks = [&t, current = y.ariaCurrent](int i) {
                    return t.el[i].ariaCurrent == current;
                };
                break;
            }
            for (const QString& c : y.classes)
                if (currentWords.contains(c.toLower()) && isCssIdent(c)) {
                    marked = m;
                    how = typeName(y.tag) + u'.' + c;
                    marks = [&t, tag = typeName(y.tag), c](int i) {
                        return (tag.isEmpty() || t.el[i].tag == tag) && t.el[i].classes.contains(c);
                    };
                    break;
                }
            if (marked >= 0)
                break;
        }
        // Unmarked: the one number among linked numbers that is not a link itself.
        if (marked < 0 && x.tag != u"a" && x.href.isEmpty() && t.parent[e] >= 0) {
            int linkedNumbers = 0;
            for (int s : t.children[t.parent[e]])
                linkedNumbers +=
                    t.el[s].tag == u"a" && number.match(fullText(t, s)).hasMatch() ? 1 : 0;
            if (linkedNumbers >= 1) {
                marked = e;
                const int p = t.parent[e];
                const std::optional<QString> scope = uniqueSelector(t, p, true);
                if (!scope)
                    continue;
                how = *scope + QStringLiteral(" > ") + nameOrAny(x.tag);
                marks = [&t, p, tag = typeName(x.tag)](int i) {
                    return t.parent[i] == p && (tag.isEmpty() || t.el[i].tag == tag);
                };
            }
        }
        if (marked < 0)
            continue;
        const int p = t.parent[marked];
        if (p < 0)
            continue;
        const int after = t.nextSibling[marked];
        if (after < 0)
            return NextFound{}; // the last page: no next
        // The link right after the mark, or the first in what comes right after it.
        auto linkAfter = [&](int sibling, const QString& tag) {
            if (tag.isEmpty())
                return t.el[sibling].tag == u"a" ? sibling : -1;
            if (tag != u"*" && t.el[sibling].tag != tag)
                return -1;
            for (int i = sibling + 1; i < t.end[sibling] && i < t.n; ++i)
                if (t.el[i].tag == u"a")
                    return i;
            return -1;
        };
        QString within; // the tag of the element the link is in, or none: the link itself
        int link = linkAfter(after, within);
        if (link < 0) {
            within = nameOrAny(t.el[after].tag);
            link = linkAfter(after, within);
        }
        if (link < 0 || !isUsableHref(t.el[link].href))
            continue;
        const int wanted = text.toInt() + 1;
        if (fullText(t, link) != QString::number(wanted))
            continue;
        // What the selector finds first must be that link, not one after another mark.
        int found = link;
        for (int i = 0; i < t.n; ++i)
            if (i != marked && t.nextSibling[i] >= 0 && marks(i))
                if (const int other = linkAfter(t.nextSibling[i], within); other >= 0)
                    found = std::min(found, other);
        if (found != link)
            continue;
        const QString tail =
            within.isEmpty() ? QStringLiteral(" + a") : QStringLiteral(" + %1 a").arg(within);
        NextFound f;
        f.next.kind = declarative::NextKind::Link;
        f.next.selector.text = how + tail;
        f.element = link;
        return f;
    }
    return std::nullopt;
}

// The query for a selector uniqueSelector() wrote.
declarative::Query queryOf(const QString& selector) {
    if (selector.startsWith(QStringLiteral("xpath:")))
        return {selector.mid(6), true};
    return {selector, false};
}

NextFound findNext(const Tree& t, const std::vector<int>& records) {
    std::vector<char> inRecord(t.n, 0);
    for (int r : records)
        for (int i = r; i < t.end[r] && i < t.n; ++i)
            inRecord[i] = 1;
    // Declared by the page. a[rel~=next] finds the first such link anywhere, which may be
    // one in a record or one that leads nowhere: a later one is named otherwise.
    auto relNext = [&](int e) {
        return attributeWords(t.el[e].rel).contains(QStringLiteral("next"), Qt::CaseInsensitive);
    };
    int firstRel[2] = {-2, -2}; // of a and of link, worked out when first asked
    auto firstWithRel = [&](const QString& tag) {
        int& first = firstRel[tag == u"a" ? 0 : 1];
        for (int i = 0; first == -2; ++i)
            if (i == t.n || (t.el[i].tag == tag && relNext(i)))
                first = i == t.n ? -1 : i;
        return first;
    };
    int tries = 0;
    for (int e = 0; e < t.n && tries < 50; ++e) {
        const Element& x = t.el[e];
        if (inRecord[e] || (x.tag != u"a" && x.tag != u"link") || !isUsableHref(x.href) ||
            !relNext(e))
            continue;
        ++tries;
        NextFound f;
        f.next.kind = declarative::NextKind::Link;
        f.element = e;
        if (firstWithRel(x.tag) == e) {
            // "i": rel is read without regard to case, by the page and by the template.
            f.next.selector.text = x.tag + QStringLiteral("[rel~=next i]");
            return f;
        }
        if (const auto selector = uniqueSelector(t, e)) {
            f.next.selector = queryOf(*selector);
            return f;
        }
    }
    // Said in words. A slider's arrows say the same as a pager's and are left out; of the
    // rest, a link that leads to the next page beats a button, and a control after the
    // records (where the pager is read) one before them (a strip of teasers above).
    const int lastRecord = records.empty() ? -1 : *std::max_element(records.begin(), records.end());
    const int afterRecords = lastRecord < 0 ? 0 : t.end[lastRecord];
    struct Said {
        int rank = 0;
        int element = -1;
        bool link = false;
    };
    std::vector<Said> said;
    for (int e = 0; e < t.n && said.size() < 50; ++e) {
        const Element& x = t.el[e];
        if (inRecord[e] || !x.visible || t.carousel[e] || (x.tag != u"a" && x.tag != u"button"))
            continue;
        const QString text = fullText(t, e);
        const bool next = isNextText(text) || isNextText(x.ariaLabel);
        const bool more = isMoreText(text) || isMoreText(x.ariaLabel);
        if (!next && !more)
            continue;
        const bool link = next && x.tag == u"a" && isUsableHref(x.href);
        said.push_back({(link ? 0 : 2) + (e >= afterRecords ? 0 : 1), e, link});
    }
    std::stable_sort(said.begin(), said.end(),
                     [](const Said& a, const Said& b) { return a.rank < b.rank; });
    for (const Said& c : said) {
        const auto selector = uniqueSelector(t, c.element);
        if (!selector)
            continue;
        NextFound f;
        f.element = c.element;
        if (c.link) {
            f.next.kind = declarative::NextKind::Link;
        } else {
            f.next.kind = declarative::NextKind::Click;
            f.next.max = declarative::kDefaultMax;
        }
        f.next.selector = queryOf(*selector);
        return f;
    }
    if (auto numbered = numberedNext(t, inRecord))
        return *numbered;
    // A page that loads more as it is scrolled marks the place that triggers it.
    static const QRegularExpression endless(
        QStringLiteral("infinite|sentinel|endless|auto-?load|scroll-?(trigger|loader)"),
        QRegularExpression::CaseInsensitiveOption);
    for (int e = 0; e < t.n; ++e) {
        const Element& x = t.el[e];
        if (inRecord[e])
            continue;
        if (endless.match(x.id).hasMatch() || endless.match(x.classes.join(u' ')).hasMatch()) {
            NextFound f;
            f.next.kind = declarative::NextKind::Scroll;
            f.next.max = declarative::kDefaultMax;
            f.element = e;
            return f;
        }
    }
    // Or shows that it is loading more right below the records, with no pager: a spinner
    // or a "Loading..." line in the records' container or just after it.
    if (lastRecord >= 0) {
        static const QRegularExpression loaderClass(
            QStringLiteral("^(spinner|loader|loading|load-more-spinner|is-loading)$|"
                           "[-_](spinner|loader|loading)$"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression loadingText(
            QStringLiteral(
                "^(loading( more)?( results| listings)?|lädt|wird geladen|mehr wird "
                "geladen|chargement( en cours)?|cargando( más)?|caricamento)(\\.\\.\\.|…)?$"),
            QRegularExpression::CaseInsensitiveOption);
        const int container = t.parent[lastRecord];
        const int scope = container >= 0 && t.parent[container] >= 0 ? t.parent[container] : -1;
        const int stop = std::min({t.n, afterRecords + 50, scope >= 0 ? t.end[scope] : t.n});
        for (int e = afterRecords; e < stop; ++e) {
            const Element& x = t.el[e];
            if (inRecord[e] || t.aside[e])
                continue;
            const bool progress = std::any_of(x.marks.begin(), x.marks.end(), [](const auto& m) {
                return m.first == u"role" && m.second == u"progressbar";
            });
            const bool loader =
                progress || loadingText.match(x.text).hasMatch() ||
                std::any_of(x.classes.begin(), x.classes.end(),
                            [](const QString& c) { return loaderClass.match(c).hasMatch(); });
            if (!loader)
                continue;
            NextFound f;
            f.next.kind = declarative::NextKind::Scroll;
            f.next.max = declarative::kDefaultMax;
            f.element = e;
            return f;
        }
    }
    return {};
}

QString nameFor(const QString& url) {
    const QUrl u(url);
    QString name = u.host();
    if (name.isEmpty())
        name = u.fileName();
    name = name.toUpper();
    name.remove(QRegularExpression(QStringLiteral("[^A-Z0-9.-]")));
    return name.isEmpty() ? QStringLiteral("DETECTED") : name.left(60);
}

// The page's address as the template's home page, where a template can hold it: the
// engine gives no address with blanks around it or line breaks in it, a hostile answer
// may.
QString homeFor(const QString& url) {
    const QString home = url.trimmed();
    const bool storable = home.size() <= declarative::kMaxAddressLength &&
                          std::none_of(home.begin(), home.end(), [](QChar c) {
                              return c == u'\r' || c == u'\n' || c == u'\u00A4' || c == u'\0';
                          });
    return storable ? home : QString();
}

} // namespace

bool quotable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c == 0xA4 || c == 0xFFFE || c == 0xFFFF || QChar::isLowSurrogate(c))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        }
    }
    return true;
}

Detection detectListings(const Page& page) {
    Detection d;
    if (page.elements.empty()) {
        d.message = QStringLiteral("no listings found: the page is empty");
        return d;
    }
    const Tree t(page);
    const std::optional<Group> group = findRecords(t);
    if (!group) {
        d.message = QStringLiteral("no listings found");
        return d;
    }
    d.records = group->records;
    declarative::Description desc;
    desc.name = nameFor(page.url);
    desc.version = QStringLiteral("1.0");
    // Who made it, for the caption that names a template's author ("created by ...").
    desc.author = QStringLiteral("Detect Listings");
    desc.home = homeFor(page.url);
    desc.records.text = cssOf(recordsSelector(t, group->records));
    desc.columns = proposeColumns(t, group->records, page.url, page.lang, &desc.region);
    const NextFound next = findNext(t, group->records);
    desc.next = next.next;
    d.nextElement = next.element;
    d.proposal = std::move(desc);
    return d;
}

namespace {

// base, or "base 2", "base 3"... whichever no column has; text columns count on from
// "Text 1".
QString freeName(const QString& base, const std::vector<declarative::Column>& existing) {
    auto taken = [&](const QString& name) {
        return std::any_of(existing.begin(), existing.end(), [&](const declarative::Column& c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    if (base == u"Text") {
        for (int k = 1;; ++k)
            if (QString name = QStringLiteral("Text %1").arg(k); !taken(name))
                return name;
    }
    if (!taken(base))
        return base;
    for (int k = 2;; ++k)
        if (QString name = QStringLiteral("%1 %2").arg(base).arg(k); !taken(name))
            return name;
}

} // namespace

std::optional<declarative::Column> columnForPick(const Page& records, int clicked,
                                                 const std::vector<declarative::Column>& existing,
                                                 QString* why) {
    const Tree t(records);
    if (clicked <= 0 || clicked >= t.n) {
        *why = QStringLiteral("the click was not inside a listing");
        return std::nullopt;
    }
    int record = clicked;
    while (record >= 0 && t.parent[record] != 0)
        record = t.parent[record];
    if (record < 0) {
        *why = QStringLiteral("the click was not inside a listing");
        return std::nullopt;
    }
    const std::vector<int>& all = t.children[0];
    FieldSlot slot;
    Chain chain;
    if (clicked != record) {
        const std::vector<int> path = pathBelow(t, record, clicked);
        if (path.empty() || path.size() > kMaxFieldDepth) {
            *why = QStringLiteral("the field clicked lies too deep in its listing");
            return std::nullopt;
        }
        // The same field of the other records: the element at the same place, by kind.
        const QString signature = signatureOf(t, path);
        for (int r : all) {
            const int stop = std::min({t.end[r], t.n, r + 1 + kMaxScan});
            for (int e = r + 1; e < stop; ++e) {
                if (t.el[e].tag != t.el[clicked].tag)
                    continue;
                const std::vector<int> p = pathBelow(t, r, e);
                if (p.size() == path.size() && signatureOf(t, p) == signature) {
                    slot.found.push_back({r, e});
                    break;
                }
            }
        }
        slot.steps = path;
        chain = fieldSelector(t, slot, all);
        if (firstIn(t, record, chain) != clicked) {
            // No selector reads it in every record: one that reads it where it was clicked.
            chain.clear();
            for (int s : path) {
                Compound c = compoundOf(t, s, true, true);
                c.nthOfType = t.nthOfType[s];
                chain.push_back(c);
            }
        }
    } else {
        for (int r : all)
            slot.found.push_back({r, r});
    }

    std::vector<QString> texts;
    for (const Occurrence& o : slot.found)
        texts.push_back(fullText(t, o.element));
    const Element& x = t.el[clicked];
    const bool link = x.tag == u"a" && !x.href.isEmpty();
    const bool anyText =
        std::any_of(texts.begin(), texts.end(), [](const QString& s) { return !s.isEmpty(); });
    declarative::Column c;
    c.select.text = chain.empty() ? QString() : cssOf(chain);
    if (link && x.href.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
        c.name = freeName(kindName(Kind::Email), existing);
        c.attribute = QStringLiteral("href");
        c.clean = declarative::Clean::Email;
        c.width = 200;
        return c;
    }
    if (x.tag == u"img") {
        c.name = freeName(QStringLiteral("Image"), existing);
        c.attribute = QStringLiteral("src");
        c.width = 200;
        return c;
    }
    // A link with the same words in every record is labelled: its address is the field.
    const bool label = link && texts.size() >= 3 &&
                       std::all_of(texts.begin(), texts.end(),
                                   [&](const QString& s) { return s == texts.front(); });
    if (link && (label || !anyText) && isHttpLink(x.href)) {
        const bool elsewhere = QUrl(x.href).host() != QUrl(records.url).host();
        c.name = freeName(elsewhere || majorityKind(texts) == Kind::Web ? kindName(Kind::Web)
                                                                        : QStringLiteral("Link"),
                          existing);
        c.attribute = QStringLiteral("href");
        c.width = 200;
        return c;
    }
    if (!anyText) {
        *why = QStringLiteral("the element clicked holds no text");
        return std::nullopt;
    }
    // A whole record's words are many fields run together: no one kind.
    const Kind kind = clicked == record ? Kind::Text : majorityKind(texts);
    c.name = freeName(kind == Kind::Text ? QStringLiteral("Text") : kindName(kind), existing);
    c.clean = kind == Kind::Phone   ? declarative::Clean::Phone
              : kind == Kind::Email ? declarative::Clean::Email
                                    : declarative::Clean::Text;
    c.width = kind == Kind::Text ? 200 : 150;
    return c;
}

} // namespace detect
