// The page's side of detection: the script that collects the elements in the engine, the
// reading of its answer, and the proposal written as a template file.
#include "detect/Detect.h"
#include "plugins/DeclarativeTemplate.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace detect {

namespace {

// The largest answer read; a page at the element bound stays well below it.
constexpr qsizetype kMaxAnswerBytes = qsizetype{64} * 1024 * 1024;
// Matches the script's slice(0, 300) on text and line parts, so the capping here only bites on
// answers the script did not shape.
constexpr qsizetype kMaxText = 300;

// A value of any other JSON type (number, null, or absent) becomes an empty string rather than
// failing the parse.
QString capped(const QJsonValue& v, qsizetype limit) {
    return v.isString() ? v.toString().left(limit) : QString();
}

// The attributes the script reads for marks; an answer naming others is not believed.
bool isMarkName(const QString& name) {
    // Must name the same attributes as markNames in collectScript.
    static const QStringList names{
        QStringLiteral("data-testid"), QStringLiteral("data-test"),
        QStringLiteral("data-qa"),     QStringLiteral("data-cy"),
        QStringLiteral("itemtype"),    QStringLiteral("aria-roledescription"),
        QStringLiteral("role")};
    return names.contains(name);
}

QByteArray quoted(const QString& text) {
    const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Compact output of a one-string array is always [, the literal, then ], so dropping the first
    // and last byte leaves the literal with JSON's own escaping; for example, a"b becomes "a\"b".
    return a.mid(1, a.size() - 2);
}

} // namespace

// Splits on the five HTML whitespace characters and drops empty words; for example, " a  b\n"
// gives ["a", "b"].
QStringList attributeWords(const QString& value) {
    QStringList words;
    qsizetype start = -1;
    // Runs one step past the end, where i == size counts as blank, so a word reaching the end of
    // the string is closed too.
    for (qsizetype i = 0; i <= value.size(); ++i) {
        const bool blank = i == value.size() || QStringView(u" \t\n\f\r").contains(value[i]);
        if (blank && start >= 0) {
            words.append(value.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return words;
}

// Each element goes out as an array: parent index (-1 for the root), tag, id, class, text, href,
// rel, aria-label, aria-current, left, top, width, height, visible flag, then parts and marks,
// which are 0 when absent. Children are pushed last-first so they pop in document order. Elements
// at maxDepth are recorded, but their children are not visited.
QString collectScript(int maxElements) {
    // Depth-first in document order, without recursion (deep markup must not overflow the
    // script's stack), stopping at the element bound. One synchronous pass: a page that
    // changes itself meanwhile cannot tear the answer.
    return QStringLiteral(R"JS((function () {
  var max = %1, maxDepth = %2, out = [], truncated = false;
  var skip = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1, svg: 1, SVG: 1, IFRAME: 1,
              META: 1, TITLE: 1, BASE: 1};
  // The few elements with marks, found at once: asking every element for its attributes
  // cost a third of the time to read a page.
  var markNames = ['data-testid', 'data-test', 'data-qa', 'data-cy', 'itemtype',
                   'aria-roledescription', 'role'];
  var marked = new Set(document.querySelectorAll('[' + markNames.join('],[') + ']'));
  var sx = window.scrollX || 0, sy = window.scrollY || 0;
  var root = document.documentElement;
  if (!root) return JSON.stringify({url: location.href, lang: '', truncated: false, e: []});
  // A page without a view (the batch program's) is laid out zero pixels wide, which makes
  // every box alike: it is measured at a common window's width, and left as it was.
  var narrow = window.innerWidth < 200, oldWidth = root.style.minWidth;
  if (narrow) root.style.minWidth = '1280px';
  var stack = [[root, -1, 0]];
  while (stack.length) {
    if (out.length >= max) { truncated = true; break; }
    var item = stack.pop(), el = item[0];
    var text = '', breaks = 0;
    for (var c = el.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3) text += c.nodeValue;
      else if (c.tagName === 'BR') ++breaks;
      if (text.length > 2000) break;
    }
    // Lines only where <br> parts the text: most elements have none, and no list is made.
    var parts = 0;
    if (breaks && text) {
      var lines = [], line = '';
      for (var c = el.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) line += c.nodeValue;
        else if (c.tagName === 'BR') { lines.push(line); line = ''; }
        if (line.length > 2000) break;
      }
      lines.push(line);
      parts = [];
      for (var l = 0; l < lines.length && parts.length < 20; ++l) {
        var part = lines[l].replace(/[ \t\n\r\f]+/g, ' ').trim().slice(0, 300);
        if (part) parts.push(part);
      }
      if (parts.length < 2) parts = 0;
    }
    text = text.replace(/[ \t\n\r\f]+/g, ' ').trim().slice(0, 300);
    var marks = 0;
    if (marked.has(el))
      for (var m = 0; m < markNames.length; ++m) {
        var v = el.getAttribute(markNames[m]);
        if (v) { marks = marks || {}; marks[markNames[m]] = v.slice(0, 200); }
      }
    var cls = el.getAttribute('class') || '';
    var r = el.getBoundingClientRect();
    var href = (typeof el.href === 'string') ? el.href : '';
    var index = out.length;
    out.push([item[1], el.tagName.toLowerCase(), el.id || '', cls, text, href,
              el.getAttribute('rel') || '', el.getAttribute('aria-label') || '',
              el.getAttribute('aria-current') || '',
              Math.round(r.left + sx), Math.round(r.top + sy), Math.round(r.width),
              Math.round(r.height), r.width > 0 && r.height > 0 ? 1 : 0,
              parts, marks]);
    if (item[2] >= maxDepth) continue;
    for (var k = el.lastElementChild; k; k = k.previousElementSibling)
      if (!skip[k.tagName]) stack.push([k, index, item[2] + 1]);
  }
  if (narrow) root.style.minWidth = oldWidth;
  return JSON.stringify({url: location.href, lang: String(root.lang || '').slice(0, 40),
                         truncated: truncated, e: out});
})())JS")
        .arg(maxElements)
        .arg(kMaxDepth);
}

ParsedPage parseCollected(const QByteArray& json) {
    // Checked before parsing, so an oversized answer costs no parse.
    if (json.size() > kMaxAnswerBytes)
        return {std::nullopt, QStringLiteral("the page's elements are too many to read")};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {std::nullopt, QStringLiteral("the page's elements could not be read")};
    const QJsonObject o = doc.object();
    const QJsonValue list = o.value(QLatin1String("e"));
    if (!list.isArray())
        return {std::nullopt, QStringLiteral("the page's elements could not be read")};
    Page page;
    page.url = capped(o.value(QLatin1String("url")), 10000);
    page.lang = capped(o.value(QLatin1String("lang")), 40);
    page.truncated = o.value(QLatin1String("truncated")).toBool();
    const QJsonArray items = list.toArray();
    // Elements past kMaxElements are dropped, and the page is marked truncated whatever the script
    // said.
    const qsizetype count = std::min<qsizetype>(items.size(), kMaxElements);
    page.truncated = page.truncated || items.size() > count;
    page.elements.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonArray a = items.at(i).toArray();
        // The first 14 fields are required; one short element fails the whole page, naming its
        // index.
        if (a.size() < 14)
            return {std::nullopt, QStringLiteral("the page's element %1 could not be read").arg(i)};
        Element e;
        const int parent = a.at(0).toInt(-1);
        // A parent must come earlier in the list, as depth-first order gives. Any other index,
        // including a forward or self reference, becomes -1, so following parents always ends. For
        // example, element 5 naming parent 7 gets -1.
        e.parent = parent >= 0 && parent < i ? parent : -1;
        e.tag = capped(a.at(1), 60).toLower();
        e.id = capped(a.at(2), 200);
        // The class attribute is capped at 1000 characters, split into words, and only the first
        // 30 words are kept.
        e.classes = attributeWords(capped(a.at(3), 1000)).mid(0, 30);
        e.text = capped(a.at(4), kMaxText);
        e.href = capped(a.at(5), 4000);
        e.rel = capped(a.at(6), 200);
        e.ariaLabel = capped(a.at(7), 200);
        e.ariaCurrent = capped(a.at(8), 40);
        // In the order the script sends them: left, top, width, height, with the scroll offset
        // already added to left and top.
        e.box = {a.at(9).toDouble(), a.at(10).toDouble(), a.at(11).toDouble(), a.at(12).toDouble()};
        e.visible = a.at(13).toInt() != 0;
        // Optional: answers of an older script have neither.
        const QJsonArray parts = a.at(14).toArray();
        // A 0, or a missing field, reads as an empty array. At most 20 entries are looked at, and
        // empty parts are skipped.
        for (qsizetype k = 0; k < parts.size() && k < 20; ++k)
            if (QString part = capped(parts.at(k), kMaxText); !part.isEmpty())
                e.parts.append(std::move(part));
        // As in the script, a single line part is not kept: parts means at least two lines.
        if (e.parts.size() < 2)
            e.parts.clear();
        const QJsonObject marks = a.at(15).toObject();
        // Only the known mark names are believed, at most 8 of them; a 0 or a missing field reads
        // as no marks.
        for (auto it = marks.constBegin(); it != marks.constEnd() && e.marks.size() < 8; ++it)
            if (isMarkName(it.key()))
                e.marks.emplace_back(it.key(), capped(it.value(), 200));
        page.elements.push_back(std::move(e));
    }
    return {std::move(page), {}};
}

// Names the template after the file it is saved as, without a .orp.json ending in any letter case;
// for example, /t/Shops.ORP.json gives Shops. The renamed JSON is kept only if it parses back to a
// description. Otherwise, or when nothing is left of the name, the description's own name is
// written.
QByteArray templateJsonKeptAs(declarative::Description description, const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QStringLiteral(".orp.json"), Qt::CaseInsensitive))
        name.chop(QStringLiteral(".orp.json").size());
    if (!name.isEmpty()) {
        declarative::Description named = description;
        named.name = name;
        QByteArray renamed = templateJson(named);
        if (declarative::ParseTemplate(renamed).description)
            return renamed;
    }
    return templateJson(description);
}

// Writes the JSON by hand with a fixed layout, one column per line, so saved files read evenly.
// Optional header and column keys appear only when they differ from empty or the default, and
// every string goes through quoted.
QByteArray templateJson(const declarative::Description& d) {
    QByteArray out = "{\n  \"trawlex\": 1,\n  \"name\": " + quoted(d.name);
    if (!d.author.isEmpty())
        out += ",\n  \"author\": " + quoted(d.author);
    if (!d.version.isEmpty())
        out += ",\n  \"version\": " + quoted(d.version);
    if (!d.home.isEmpty())
        out += ",\n  \"home\": " + quoted(d.home);
    if (!d.region.isEmpty())
        out += ",\n  \"region\": " + quoted(d.region);
    auto query = [](const declarative::Query& q) {
        // An XPath query is stored as one string prefixed "xpath:"; a CSS query is stored as is.
        return quoted(q.xpath ? QStringLiteral("xpath:") + q.text : q.text);
    };
    out += ",\n  \"records\": " + query(d.records) + ",\n  \"columns\": [";
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        const declarative::Column& c = d.columns[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"name\": " + quoted(c.name);
        if (!c.select.empty())
            out += ", \"select\": " + query(c.select);
        if (!c.attribute.isEmpty())
            out += ", \"attribute\": " + quoted(c.attribute);
        if (c.pattern)
            out += ", \"pattern\": " + quoted(c.pattern->Source());
        // Any other clean value writes no key.
        if (c.clean == declarative::Clean::Phone)
            out += ", \"clean\": \"phone\"";
        else if (c.clean == declarative::Clean::Email)
            out += ", \"clean\": \"email\"";
        if (c.width != declarative::kDefaultWidth)
            out += ", \"width\": " + QByteArray::number(c.width);
        if (c.key)
            out += ", \"key\": true";
        if (!c.follow.empty())
            out += ", \"follow\": " + query(c.follow);
        out += '}';
    }
    out += "\n  ]";
    const declarative::Next& n = d.next;
    // None writes no next key. Url adds last only when it is positive, while Click and Scroll
    // always write max.
    switch (n.kind) {
    case declarative::NextKind::None:
        break;
    case declarative::NextKind::Link:
        out += ",\n  \"next\": {\"link\": " + query(n.selector) + '}';
        break;
    case declarative::NextKind::Url:
        out += ",\n  \"next\": {\"url\": " + quoted(n.url);
        if (n.last > 0)
            out += ", \"last\": " + QByteArray::number(n.last);
        out += '}';
        break;
    case declarative::NextKind::Click:
        out += ",\n  \"next\": {\"click\": " + query(n.selector) +
               ", \"max\": " + QByteArray::number(n.max) + '}';
        break;
    case declarative::NextKind::Scroll:
        out += ",\n  \"next\": {\"scroll\": true, \"max\": " + QByteArray::number(n.max) + '}';
        break;
    }
    out += "\n}\n";
    return out;
}

PageDetection detectInPage(const ScriptRunner& run) {
    PageDetection out;
    QElapsedTimer clock;
    // readMs covers the script's round trip. The restart makes detectMs cover only parsing and
    // detectListings.
    clock.start();
    const std::optional<QVariant> answer = run(collectScript());
    out.readMs = clock.restart();
    // No answer and a non-string answer are treated alike, with the one message.
    if (!answer || answer->typeId() != QMetaType::QString) {
        out.detection.message = QStringLiteral("the page did not let its elements be read in time");
        return out;
    }
    const ParsedPage page = parseCollected(answer->toString().toUtf8());
    if (!page.page) {
        out.detection.message = page.error;
        return out;
    }
    out.truncated = page.page->truncated;
    out.detection = detectListings(*page.page);
    out.detectMs = clock.elapsed();
    return out;
}

namespace {

// How many records the page holds now, or -1 when it gives no answer.
int liveCount(const ScriptRunner& run, const declarative::Query& records) {
    // The run's answer goes straight to ParseRecordCount; any answer it cannot read counts as -1.
    const auto counted =
        declarative::ParseRecordCount(run(declarative::RecordCountScript(records)));
    return counted ? counted->count : -1;
}

} // namespace

// Tells whether scrolling to the end adds records. It needs at least one record now. The script
// declines when the page is no taller than the window plus 16 px, and otherwise saves scrollY in a
// page global before scrolling to the bottom. The count is then polled every 100 ms until it
// exceeds the first; for example, waitMs 1000 allows at most 10 pauses.
bool loadsMoreOnScroll(const ScriptRunner& run, const declarative::Query& records,
                       const std::function<void(int ms)>& pause, int waitMs) {
    const int before = liveCount(run, records);
    // A count of 0 or no answer (-1) gives nothing to compare growth against.
    if (before <= 0)
        return false;
    const std::optional<QVariant> scrolled = run(QStringLiteral(
        "(function () { var e = document.scrollingElement || document.documentElement;"
        " if (!e || (innerHeight > 0 && e.scrollHeight <= innerHeight + 16)) return false;"
        " window.__trawlexScrollBack = scrollY; scrollTo(0, e.scrollHeight);"
        // A page without a view has no viewport and is sent no scroll events: it is told
        // as the capture's own scrolling tells it.
        " if (innerHeight === 0) dispatchEvent(new Event('scroll')); return true; })()"));
    if (!scrolled || !scrolled->toBool())
        return false;
    bool grew = false;
    for (int waited = 0; waited < waitMs && !grew; waited += 100) {
        pause(100);
        grew = liveCount(run, records) > before;
    }
    // Runs whether or not the page grew, returning it to the saved position.
    run(QStringLiteral("scrollTo(0, window.__trawlexScrollBack || 0); true"));
    return grew;
}

// Outlines every element the records query matches with a 2 px red line drawn inside the box, and
// returns how many. XPath results that are not elements are skipped, and a query that throws
// returns -1. The query goes in as a JSON string literal through quoted, so its quotes and
// backslashes stay inside the string. Nothing here removes the outlines.
QString outlineScript(const declarative::Query& records) {
    return QStringLiteral(R"((function (q, x) {
  try {
    var list = [];
    if (x) {
      var r = document.evaluate(q, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
      for (var i = 0; i < r.snapshotLength; ++i) list.push(r.snapshotItem(i));
    } else {
      list = document.querySelectorAll(q);
    }
    var n = 0;
    for (var k = 0; k < list.length; ++k) {
      if (!(list[k] instanceof Element)) continue;
      list[k].style.outline = '2px solid #d22';
      list[k].style.outlineOffset = '-2px';
      ++n;
    }
    return n;
  } catch (e) {
    return -1;
  }
})(%1, %2))")
        .arg(QString::fromUtf8(quoted(records.text)),
             records.xpath ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace detect
