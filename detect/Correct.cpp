// Corrections of a detected template from clicks in the page: the picks read from the
// page's queue, the edits of the description they make, and the page's picker script.
#include "detect/Correct.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace detect {

namespace {

// The largest queue read: a few records' elements per pick.
constexpr qsizetype kMaxQueueBytes = qsizetype{16} * 1024 * 1024;

// Gives the string cut to limit characters; a non-string value sent by the page, such as a number
// or null, becomes an empty string rather than its printed form.
QString capped(const QJsonValue& v, qsizetype limit) {
    return v.isString() ? v.toString().left(limit) : QString();
}

// Serializes a one-element JSON array and strips its brackets, which leaves a double-quoted JSON
// string with its escapes: ["a\"b"] becomes "a\"b", ready to embed in the picker script as a
// string literal.
QByteArray quoted(const QString& text) {
    const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// Joins each column's name in double quotes, separated by commas; the indexes must already be in
// range, which removeColumns checks before calling it.
QString quotedNames(const declarative::Description& d, const std::vector<int>& indexes) {
    QStringList names;
    for (int i : indexes)
        names.append(u'"' + d.columns[static_cast<std::size_t>(i)].name + u'"');
    return names.join(QStringLiteral(", "));
}

// Only names that need no CSS escaping pass, so selectors built from them can be written out as
// they stand; an empty string or one over 100 characters fails.
bool isCssIdent(const QString& s) {
    static const QRegularExpression ident(QStringLiteral("^-?[A-Za-z_][A-Za-z0-9_-]*$"));
    return s.size() <= 100 && ident.match(s).hasMatch();
}

// Class names a build tool made up change with the site's next build.
bool isGenerated(const QString& s) {
    // A prefix such as "sc-" or "css-" marks a name as made up, as does a name of six or more
    // characters with at least two digits that is not all digits: "btn-a1b2" counts, while "next"
    // and "page1" do not.
    static const QRegularExpression styled(QStringLiteral("^(sc|css|jsx|emotion)-"));
    const auto digits = std::count_if(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    return styled.match(s).hasMatch() || (s.size() >= 6 && digits >= 2 && digits < s.size());
}

// A CSS string for text, or none where it would need escapes or no template can hold it.
std::optional<QString> cssString(const QString& text) {
    // Example: Next page becomes "Next page", while Say "hi", a backslash, empty text or text over
    // 100 characters give none.
    if (text.isEmpty() || text.size() > 100 || !quotable(text) || text.contains(u'"') ||
        text.contains(u'\\'))
        return std::nullopt;
    return u'"' + text + u'"';
}

// XPath string literals have no escapes, so the text is wrapped in whichever quote it lacks: Don't
// gives "Don't", and text holding both kinds gets none. Empty text yields '' here, so callers
// check for it first.
std::optional<QString> xpathLiteral(const QString& text) {
    if (!quotable(text))
        return std::nullopt;
    if (!text.contains(u'\''))
        return u'\'' + text + u'\'';
    if (!text.contains(u'"'))
        return u'"' + text + u'"';
    return std::nullopt;
}

// Only an a element whose href uses http, https or file and leads to another address counts; both
// addresses are compared with their fragments removed.
bool isFollowedLink(const ControlPick& c) {
    if (c.tag != u"a" || c.href.isEmpty())
        return false;
    const QUrl target(c.href);
    const QString scheme = target.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"file")
        return false;
    // "#" and "#top" stay on the page: a script does the turning.
    return target.adjusted(QUrl::RemoveFragment) != QUrl(c.pageUrl).adjusted(QUrl::RemoveFragment);
}

// The object is serialized again and read by parseCollected; when that yields no page, the pick
// becomes Outside.
Pick fieldPick(const QJsonObject& o) {
    Pick p;
    p.kind = Pick::Kind::Field;
    const ParsedPage page = parseCollected(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!page.page) {
        p.kind = Pick::Kind::Outside;
        return p;
    }
    p.records = *page.page;
    const int clicked = o.value(QLatin1String("clicked")).toInt(-1);
    p.clicked = clicked > 0 && clicked < static_cast<int>(p.records.elements.size()) ? clicked : -1;
    // Reads at most kMaxColumns entries and keeps only numbers; their range against the
    // description's columns is checked later, in applyFieldPick.
    const auto columns = [&o](const char* key, std::vector<int>& into) {
        const QJsonArray list = o.value(QLatin1String(key)).toArray();
        for (qsizetype i = 0; i < list.size() && i < declarative::kMaxColumns; ++i)
            if (list.at(i).isDouble())
                into.push_back(list.at(i).toInt());
    };
    columns("hits", p.hits);
    columns("after", p.after);
    return p;
}

// Each field is cut to its own limit; tag and type are lower-cased so comparisons with "a" and
// "input" hold, the words are whitespace-collapsed, and at most 30 class words are kept.
Pick controlPick(const QJsonObject& o) {
    Pick p;
    p.kind = Pick::Kind::Control;
    ControlPick& c = p.control;
    c.pageUrl = capped(o.value(QLatin1String("url")), 10000);
    c.tag = capped(o.value(QLatin1String("tag")), 60).toLower();
    c.id = capped(o.value(QLatin1String("id")), 200);
    c.classes = attributeWords(capped(o.value(QLatin1String("cls")), 1000)).mid(0, 30);
    c.text = capped(o.value(QLatin1String("text")), 200).simplified();
    c.href = capped(o.value(QLatin1String("href")), 4000);
    c.rel = capped(o.value(QLatin1String("rel")), 200);
    c.ariaLabel = capped(o.value(QLatin1String("aria")), 200);
    c.type = capped(o.value(QLatin1String("type")), 40).toLower();
    return p;
}

} // namespace

// Reads the answer of takePicksScript. present is set only when the JSON is an object holding a
// picks array, so the null a stopped picker answers, oversized input or a parse error all leave it
// unset with no picks.
PickQueue parsePicks(const QByteArray& json) {
    PickQueue q;
    if (json.size() > kMaxQueueBytes)
        return q;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return q;
    const QJsonValue list = doc.object().value(QLatin1String("picks"));
    if (!list.isArray())
        return q;
    q.present = true;
    const QJsonArray items = list.toArray();
    // At most kMaxQueuedPicks entries are read; an entry that is not an object has an empty kind
    // and is dropped like the unknown kinds.
    for (qsizetype i = 0; i < items.size() && i < kMaxQueuedPicks; ++i) {
        const QJsonObject o = items.at(i).toObject();
        const QString kind = o.value(QLatin1String("kind")).toString();
        if (kind == u"field")
            q.picks.push_back(fieldPick(o));
        else if (kind == u"control")
            q.picks.push_back(controlPick(o));
        else if (kind == u"cancel") {
            // A cancel carries no data; the picker queues it when Escape is pressed in control
            // mode.
            Pick cancel;
            cancel.kind = Pick::Kind::Cancel;
            q.picks.push_back(std::move(cancel));
        } else if (kind == u"outside")
            q.picks.push_back({});
        // Anything else is not a click this program's picker queued.
    }
    return q;
}

// A click on an element that columns already match removes one of those columns; a click elsewhere
// in a record adds a column built by columnForPick, placed in the record's order.
Edit applyFieldPick(declarative::Description& d, const Pick& pick) {
    Edit out;
    if (pick.kind != Pick::Kind::Field || pick.clicked < 0) {
        out.error = QStringLiteral("The click was not inside a listing");
        return out;
    }
    // Hit indexes outside the current columns are dropped before any are used to index them.
    std::vector<int> hits;
    for (int i : pick.hits)
        if (i >= 0 && i < static_cast<int>(d.columns.size()))
            hits.push_back(i);
    if (!hits.empty()) {
        // One element may hold several columns (a name and its link): a click takes out
        // one of them, the words first, so that either can be kept; a second click takes
        // the next.
        std::sort(hits.begin(), hits.end());
        // Example: hits 3 and 1, where column 1 reads an attribute such as href and column 3 has
        // an empty attribute, sort to 1, 3; column 3 is removed, and the next click on that
        // element hits only 1 and removes it. With no words column, the lowest index goes.
        const auto words = std::find_if(hits.begin(), hits.end(), [&](int i) {
            return d.columns[static_cast<std::size_t>(i)].attribute.isEmpty();
        });
        // removeColumns refuses to take out the last remaining column, and that error passes back
        // as it is.
        return removeColumns(d, {words != hits.end() ? *words : hits.front()});
    }
    if (static_cast<int>(d.columns.size()) >= declarative::kMaxColumns) {
        out.error =
            QStringLiteral("A template holds at most %1 columns").arg(declarative::kMaxColumns);
        return out;
    }
    QString why;
    std::optional<declarative::Column> column =
        columnForPick(pick.records, pick.clicked, d.columns, &why);
    if (!column) {
        // The reason from columnForPick has its first letter raised so it reads as a sentence.
        out.error = why.left(1).toUpper() + why.mid(1);
        return out;
    }
    out.said = QStringLiteral("Column \"%1\" added").arg(column->name);
    // In the record's order: before the first column whose field comes after the click.
    int at = static_cast<int>(d.columns.size());
    // The new column goes before the lowest valid index among the columns found after the click,
    // or at the end when there is none: with four columns and after holding 2 and 3, it goes in at
    // 2. Indexes at or past the size fail i < at.
    for (int i : pick.after)
        if (i >= 0 && i < at)
            at = i;
    d.columns.insert(d.columns.begin() + at, std::move(*column));
    out.changed = true;
    return out;
}

// Sorting and deduplicating first means only the first and last indexes need a range test, and {2,
// 2} removes a single column.
Edit removeColumns(declarative::Description& d, std::vector<int> indexes) {
    Edit out;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty() || indexes.front() < 0 ||
        indexes.back() >= static_cast<int>(d.columns.size())) {
        out.error = QStringLiteral("There is no such column");
        return out;
    }
    // Removing every column is refused, so this edit never leaves a description without columns.
    if (indexes.size() == d.columns.size()) {
        out.error = QStringLiteral("A template keeps at least one column");
        return out;
    }
    // The names are read before anything is erased, while the indexes still point at the columns
    // being removed.
    out.said = (indexes.size() == 1 ? QStringLiteral("Column %1 removed")
                                    : QStringLiteral("Columns %1 removed"))
                   .arg(quotedNames(d, indexes));
    // Erasing from the highest index down keeps the lower indexes valid: for {1, 3}, erasing 1
    // first would shift the column at 3 to 2, and the wrong column would go.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        d.columns.erase(d.columns.begin() + *it);
    out.changed = true;
    return out;
}

// The new name is whitespace-collapsed first; an empty name, one with '|' or one longer than
// kMaxTextLength is refused, each with its own message.
Edit renameColumn(declarative::Description& d, int index, const QString& name) {
    Edit out;
    if (index < 0 || index >= static_cast<int>(d.columns.size())) {
        out.error = QStringLiteral("There is no such column");
        return out;
    }
    const QString wanted = name.simplified();
    if (wanted.isEmpty())
        out.error = QStringLiteral("A column needs a name");
    else if (wanted.contains(u'|'))
        out.error = QStringLiteral("'|' is not allowed in a column name");
    else if (wanted.size() > declarative::kMaxTextLength)
        out.error = QStringLiteral("A column name has at most %1 characters")
                        .arg(declarative::kMaxTextLength);
    if (!out.error.isEmpty())
        return out;
    declarative::Column& column = d.columns[static_cast<std::size_t>(index)];
    // An unchanged name returns the Edit as constructed, with no error and no message.
    if (column.name == wanted)
        return out;
    // Only the other columns are compared, ignoring case, so "price" may become "Price", but no
    // column may take another column's name in any case.
    for (std::size_t i = 0; i < d.columns.size(); ++i)
        if (static_cast<int>(i) != index &&
            d.columns[i].name.compare(wanted, Qt::CaseInsensitive) == 0) {
            out.error = QStringLiteral("Another column is called \"%1\"").arg(d.columns[i].name);
            return out;
        }
    // The message takes the old name before the assignment overwrites it.
    out.said = QStringLiteral("Column \"%1\" renamed \"%2\"").arg(column.name, wanted);
    column.name = wanted;
    out.changed = true;
    return out;
}

// Setting the key flag to the value it already has returns with no change and no message.
Edit setKey(declarative::Description& d, int index, bool key) {
    Edit out;
    if (index < 0 || index >= static_cast<int>(d.columns.size())) {
        out.error = QStringLiteral("There is no such column");
        return out;
    }
    declarative::Column& column = d.columns[static_cast<std::size_t>(index)];
    if (column.key == key)
        return out;
    column.key = key;
    out.changed = true;
    out.said = (key ? QStringLiteral("Column \"%1\" is a key column")
                    : QStringLiteral("Column \"%1\" is no longer a key column"))
                   .arg(column.name);
    return out;
}

// Builds a page address template from the address capture starts on and the next page's address,
// or none unless the two differ only in a number going from 1 to 2.
std::optional<QString> pageUrlPattern(const QString& current, const QString& target) {
    if (current.isEmpty() || target.isEmpty() || current.size() > 4000 || target.size() > 4000)
        return std::nullopt;
    // The shared prefix and suffix are measured, with the suffix held to shorter - prefix so the
    // two never overlap.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(current.size(), target.size());
    while (prefix < shorter && current[prefix] == target[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           current[current.size() - 1 - suffix] == target[target.size() - 1 - suffix])
        ++suffix;
    // The differing part widened to whole numbers on both sides ("19" -> "20", not "9" -> "0").
    while (prefix > 0 && current[prefix - 1].isDigit())
        --prefix;
    while (suffix > 0 && current[current.size() - suffix].isDigit())
        --suffix;
    // Example: current "?p=1" and target "?p=12" share all of "?p=1" as prefix; widening moves the
    // prefix back to "?p=", so the parts are "1" and "12" and the test below rejects them, instead
    // of an empty part against "2".
    const QString was = current.mid(prefix, current.size() - prefix - suffix);
    const QString next = target.mid(prefix, target.size() - prefix - suffix);
    // Nine digits at most, so toLongLong cannot overflow; a part such as "01" reads as 1.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    if (!number.match(was).hasMatch() || !number.match(next).hasMatch())
        return std::nullopt;
    // The template counts pages from the one capture starts on, as page 1.
    if (was.toLongLong() != 1 || next.toLongLong() != 2)
        return std::nullopt;
    // Example: "list?page=1" and "list?page=2" give "list?page={page}"; prefix and suffix come
    // from current and match target by construction.
    return current.left(prefix) + QStringLiteral("{page}") + current.right(suffix);
}

// Candidates run from most specific to the bare tag, always last. findPickedControlScript answers
// the index of the first that finds the marked control and nextForPick takes that index into this
// list, so both must be built from the same ControlPick.
std::vector<declarative::Query> controlSelectors(const ControlPick& c) {
    std::vector<declarative::Query> out;
    // A tag that is not a plain CSS name gives no candidates, and nextForPick then reports that
    // the control cannot be told apart.
    if (!isCssIdent(c.tag))
        return out;
    auto css = [&](const QString& s) { out.push_back({s, false}); };
    // The ~= form matches next as one word among several rel words, and the i flag ignores its
    // case.
    if (attributeWords(c.rel).contains(QStringLiteral("next"), Qt::CaseInsensitive))
        css(c.tag + QStringLiteral("[rel~=\"next\" i]"));
    if (isCssIdent(c.id) && !isGenerated(c.id))
        css(c.tag + u'#' + c.id);
    if (const auto label = cssString(c.ariaLabel))
        css(c.tag + QStringLiteral("[aria-label=") + *label + u']');
    QStringList classes;
    for (const QString& k : c.classes)
        if (isCssIdent(k) && !isGenerated(k))
            classes.append(k);
    // Sorting and deduplicating give the same class selector whatever order the page lists the
    // classes in.
    classes.sort();
    classes.removeDuplicates();
    const auto byClass = [&] {
        if (!classes.isEmpty())
            css(c.tag + u'.' + classes.join(u'.'));
    };
    if (c.tag == u"input") {
        byClass();
        // An input's words are its value, not its text.
        if (const auto value = cssString(c.text))
            css(QStringLiteral("input[value=") + *value + u']');
        if (const auto type = cssString(c.type))
            css(QStringLiteral("input[type=") + *type + u']');
    } else {
        // Empty text, text over 60 characters or text xpathLiteral cannot quote gives no text
        // candidate; normalize-space compares with whitespace collapsed, like the simplified text
        // from controlPick.
        std::optional<QString> literal;
        if (!c.text.isEmpty() && c.text.size() <= 60)
            literal = xpathLiteral(c.text);
        const auto byText = [&] {
            if (literal)
                out.push_back(
                    {QStringLiteral("//%1[normalize-space(.)=%2]").arg(c.tag, *literal), true});
        };
        // Words without a number ("Next page") say the same on every page, while a class is
        // often shared with the "Previous" control that appears from the second page on.
        // A number in the words ("Page 3") changes from page to page: the class first then.
        static const QRegularExpression digit(QStringLiteral("[0-9]"));
        if (c.text.contains(digit)) {
            byClass();
            byText();
        } else {
            byText();
            byClass();
        }
    }
    css(c.tag);
    return out;
}

// why must point at a string; it is written only when found is out of range, which covers the -1
// that findPickedControlScript answers when no candidate finds the marked control.
std::optional<declarative::Next> nextForPick(const ControlPick& c, int found, QString* why) {
    const std::vector<declarative::Query> selectors = controlSelectors(c);
    if (found < 0 || found >= static_cast<int>(selectors.size())) {
        *why = QStringLiteral("The control clicked cannot be told apart from the page's other "
                              "elements");
        return std::nullopt;
    }
    declarative::Next next;
    next.selector = selectors[static_cast<std::size_t>(found)];
    // A control that is not a link to another address, such as a button or a "#" link, is clicked
    // in the page rather than followed.
    if (!isFollowedLink(c)) {
        next.kind = declarative::NextKind::Click;
        return next;
    }
    // A page number's link is another number on the next page: the address is followed.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    // Example: a link reading "2" from list?page=1 to list?page=2 becomes a Url next with the
    // template, its selector cleared since the address alone turns pages; otherwise the link
    // itself is followed.
    if (number.match(c.text).hasMatch())
        if (const auto pattern = pageUrlPattern(c.pageUrl, c.href)) {
            next.kind = declarative::NextKind::Url;
            next.url = *pattern;
            next.selector = {};
            return next;
        }
    next.kind = declarative::NextKind::Link;
    return next;
}

QString describeNext(const declarative::Next& n) {
    // An XPath selector is shown with an "xpath:" prefix so it reads apart from a CSS one.
    const QString selector =
        n.selector.xpath ? QStringLiteral("xpath:") + n.selector.text : n.selector.text;
    switch (n.kind) {
    case declarative::NextKind::Link:
        return QStringLiteral("Next page: the link %1").arg(selector);
    case declarative::NextKind::Url:
        return QStringLiteral("Next page: %1").arg(n.url);
    case declarative::NextKind::Click:
        return QStringLiteral("Next page: a click on %1").arg(selector);
    case declarative::NextKind::Scroll:
        return QStringLiteral("Next page: scrolling down");
    // None, and any value outside the listed kinds, falls through to "No next page".
    case declarative::NextKind::None:
        break;
    }
    return QStringLiteral("No next page");
}

// Installs the picker on the window once, then on every call resets its records query, columns,
// mode and queue limit and switches it on; it outlines up to 2000 records and their columns'
// matches and returns the record count. Trusted clicks are taken in the capture phase and
// cancelled, even when a full queue drops the pick. In control mode one click queues the nearest
// link, button or input (else the element itself), marks it with a data attribute and returns to
// field mode; Escape queues a cancel.
QString pickerScript(const declarative::Description& d, PickMode mode) {
    QJsonArray columns;
    for (const declarative::Column& c : d.columns)
        columns.append(QJsonArray{c.select.text, c.select.xpath});
    const QByteArray columnList = QJsonDocument(columns).toJson(QJsonDocument::Compact);
    // The picker stays in the page between calls; each call updates what it knows. A click
    // is taken before the page sees it (capture phase on the window), and not followed.
    return QStringLiteral(R"JS((function (recQ, recX, cols, mode, maxQueue) {
  function all(q, x) {
    try {
      if (x) {
        var r = document.evaluate(q, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
        var l = [];
        for (var i = 0; i < r.snapshotLength; ++i)
          if (r.snapshotItem(i) instanceof Element) l.push(r.snapshotItem(i));
        return l;
      }
      return Array.prototype.slice.call(document.querySelectorAll(q));
    } catch (e) { return []; }
  }
  function first(q, x, scope) {
    try {
      if (!q) return scope;
      if (x) {
        var n = document.evaluate(q, scope, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        return n instanceof Element ? n : null;
      }
      return scope.querySelector(q);
    } catch (e) { return null; }
  }
  function words(el) { return (el.textContent || '').replace(/\s+/g, ' ').trim(); }
  var skip = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1, IFRAME: 1};
  function row(el, parent) {
    var own = '';
    for (var c = el.firstChild; c; c = c.nextSibling)
      if (c.nodeType === 3) { own += c.nodeValue; if (own.length > 2000) break; }
    own = own.replace(/[ \t\n\r\f]+/g, ' ').trim().slice(0, 300);
    var r = el.getBoundingClientRect();
    return [parent, el.tagName.toLowerCase(), el.id || '', el.getAttribute('class') || '', own,
            typeof el.href === 'string' ? el.href : '', el.getAttribute('rel') || '',
            el.getAttribute('aria-label') || '', el.getAttribute('aria-current') || '',
            Math.round(r.left + scrollX), Math.round(r.top + scrollY), Math.round(r.width),
            Math.round(r.height), r.width > 0 && r.height > 0 ? 1 : 0];
  }
  // A record's elements below the stand-in root (0); answers where target went, or -1.
  function dump(rec, out, limit, target) {
    var found = -1, stack = [[rec, 0, 0]], count = 0;
    while (stack.length && count < limit) {
      var it = stack.pop(), el = it[0], index = out.length;
      if (el === target) found = index;
      out.push(row(el, it[1]));
      ++count;
      if (it[2] >= 40) continue;
      for (var k = el.lastElementChild; k; k = k.previousElementSibling)
        if (!skip[k.tagName]) stack.push([k, index, it[2] + 1]);
    }
    return found;
  }
  var P = window.__trawlexPicker;
  if (!P) {
    P = window.__trawlexPicker = {queue: []};
    window.addEventListener('click', function (ev) {
      // Only the user's own clicks are picks: a capture turning pages clicks by script,
      // and so may the page itself.
      if (!P.on || !ev.isTrusted) return;
      var el = ev.target;
      while (el && el.nodeType !== 1) el = el.parentNode;
      if (!el) return;
      ev.preventDefault();
      ev.stopPropagation();
      ev.stopImmediatePropagation();
      if (P.queue.length >= P.maxQueue) return;
      if (P.mode === 'control') {
        P.mode = 'field';
        var old = document.querySelectorAll('[data-trawlex-picked]');
        for (var o = 0; o < old.length; ++o) old[o].removeAttribute('data-trawlex-picked');
        // The words inside a link or a button stand for it.
        var ctl = el.closest('a[href],button,input,[role=button]') || el;
        ctl.setAttribute('data-trawlex-picked', '1');
        P.queue.push({kind: 'control', url: location.href, tag: ctl.tagName.toLowerCase(),
                      id: ctl.id || '', cls: ctl.getAttribute('class') || '',
                      text: (ctl.tagName === 'INPUT' ? ctl.value || '' : words(ctl)).slice(0, 200),
                      href: typeof ctl.href === 'string' ? ctl.href : '',
                      rel: ctl.getAttribute('rel') || '', aria: ctl.getAttribute('aria-label') || '',
                      type: ctl.getAttribute('type') || ''});
        return;
      }
      var recs = all(P.recQ, P.recX), rec = null;
      // The innermost record holding the click: a record inside another comes later.
      for (var i = 0; i < recs.length; ++i)
        if (recs[i] === el || recs[i].contains(el)) rec = recs[i];
      if (!rec) { P.queue.push({kind: 'outside'}); return; }
      var hits = [], after = [], said = words(el);
      for (var j = 0; j < P.cols.length; ++j) {
        var m = first(P.cols[j][0], P.cols[j][1], rec);
        if (m && (m === el || (m !== rec && (m.contains(el) || el.contains(m)) && words(m) === said)))
          hits.push(j);
        else if (m && m !== rec && (el.compareDocumentPosition(m) & Node.DOCUMENT_POSITION_FOLLOWING))
          after.push(j);
      }
      var out = [[-1, '#records', '', '', '', '', '', '', '', 0, 0, 0, 0, 1]], clicked = -1;
      var take = recs.slice(0, 60);
      if (take.indexOf(rec) < 0) take.push(rec);
      for (var t = 0; t < take.length; ++t) {
        var at = dump(take[t], out, take[t] === rec ? 2000 : 300, el);
        if (take[t] === rec) clicked = at;
      }
      P.queue.push({kind: 'field', url: location.href, truncated: false, e: out, clicked: clicked,
                    hits: hits, after: after});
    }, true);
    window.addEventListener('keydown', function (ev) {
      if (P.on && P.mode === 'control' && ev.key === 'Escape') {
        P.mode = 'field';
        P.queue.push({kind: 'cancel'});
        ev.preventDefault();
        ev.stopPropagation();
      }
    }, true);
  }
  P.on = true;
  P.recQ = recQ;
  P.recX = recX;
  P.cols = cols;
  P.mode = mode;
  P.maxQueue = maxQueue;
  var recs = all(recQ, recX);
  for (var i = 0; i < recs.length && i < 2000; ++i) {
    recs[i].style.outline = '2px solid #d22';
    recs[i].style.outlineOffset = '-2px';
    for (var j = 0; j < cols.length; ++j) {
      var m = first(cols[j][0], cols[j][1], recs[i]);
      if (m && m !== recs[i]) {
        m.style.outline = '1px dashed #16c';
        m.style.outlineOffset = '1px';
      }
    }
  }
  return recs.length;
})(%1, %2, %3, %4, %5))JS")
        .arg(QString::fromUtf8(quoted(d.records.text)),
             d.records.xpath ? QStringLiteral("true") : QStringLiteral("false"),
             QString::fromUtf8(columnList),
             mode == PickMode::Control ? QStringLiteral("'control'") : QStringLiteral("'field'"),
             QString::number(kMaxQueuedPicks));
}

// Each read splices up to kPicksPerRead picks off the front of the page's queue, so each pick is
// handed over once; a missing or stopped picker answers null, which parsePicks reads as no queue.
QString takePicksScript() {
    return QStringLiteral(R"JS((function () {
  var P = window.__trawlexPicker;
  if (!P || !P.on) return null;
  // A few at a time: each holds a sample of the records, and the answer stays small.
  return JSON.stringify({mode: P.mode, picks: P.queue.splice(0, %1)});
})())JS")
        .arg(kPicksPerRead);
}

// Tries each candidate in list order, CSS by querySelector and XPath by its first ordered match,
// and answers the index of the first whose match is the marked control; it answers -1 when nothing
// is marked or no candidate finds it, and a candidate that throws is skipped.
QString findPickedControlScript(const std::vector<declarative::Query>& selectors) {
    QJsonArray list;
    for (const declarative::Query& q : selectors)
        list.append(QJsonArray{q.text, q.xpath});
    return QStringLiteral(R"JS((function (list) {
  var m = document.querySelector('[data-trawlex-picked]');
  if (!m) return -1;
  for (var i = 0; i < list.length; ++i) {
    try {
      var f = list[i][1]
          ? document.evaluate(list[i][0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE,
                              null).singleNodeValue
          : document.querySelector(list[i][0]);
      if (f === m) return i;
    } catch (e) {}
  }
  return -1;
})(%1))JS")
        .arg(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

// Turning the picker off empties its queue; its listeners stay on the window but let every event
// pass until pickerScript switches it on again.
QString stopPickerScript() {
    return QStringLiteral(R"JS((function () {
  var P = window.__trawlexPicker;
  if (P) { P.on = false; P.queue = []; }
  return true;
})())JS");
}

} // namespace detect
