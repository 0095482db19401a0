/*
 * Captures records from a page through a checked description, answering the plugin calls the
 * program makes of any template. GetData runs the records query over the document, reads each
 * column from its record through firstIn and fieldValue, and joins the values into one text.
 * Columns with a follow query instead read a linked page in the service browser through follow,
 * which caches each address's values for the run. SetStop starts a run afresh, resetting the page
 * counter that GetNextPage uses and the cache that follow uses. Click and scroll turns are left to
 * scripts built here for the live page, whose count answer ParseRecordCount reads.
 */
#include "DeclarativeTemplate.h"

#include "DeclarativeFields.h"
#include "IPlugins.h"

#include "orvo/IHTMLDocument2.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <vector>

namespace declarative {

namespace {

using orvo::Ref;

std::u16string u16(const QString& s) {
    return s.toStdU16String();
}

QString read(const char16_t* text) {
    return FromTemplateText(text);
}

// Takes over the collection the call returned. A null collection or a negative length gives an
// empty list, and null items are skipped, so callers see only real elements.
std::vector<Ref<IHTMLElement>> items(IHTMLElementCollection* owned) {
    auto list = Ref<IHTMLElementCollection>::adopt(owned);
    std::vector<Ref<IHTMLElement>> out;
    const std::int32_t n = list ? list->GetLength() : 0;
    out.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i)
        if (auto e = Ref<IHTMLElement>::adopt(list->Item(i)))
            out.push_back(std::move(e));
    return out;
}

std::vector<Ref<IHTMLElement>> allIn(IHTMLDocument2* doc, const Query& q) {
    const std::u16string text = u16(q.text);
    return items(q.xpath ? doc->SelectNodes(text.c_str()) : doc->QuerySelectorAll(text.c_str()));
}

// The first match below scope; the scope itself for an empty query.
Ref<IHTMLElement> firstIn(IHTMLElement* scope, const Query& q) {
    // The scope is taken with share rather than adopt: it is the caller's element, not a new one
    // handed back by a query.
    if (q.empty())
        return Ref<IHTMLElement>::share(scope);
    const std::u16string text = u16(q.text);
    return Ref<IHTMLElement>::adopt(q.xpath ? scope->SelectSingleNode(text.c_str())
                                            : scope->QuerySelector(text.c_str()));
}

// The first match in the page; the root element for an empty query.
Ref<IHTMLElement> firstIn(IHTMLDocument2* doc, const Query& q) {
    if (q.empty())
        return Ref<IHTMLElement>::adopt(doc->GetDocumentElement());
    const std::u16string text = u16(q.text);
    return Ref<IHTMLElement>::adopt(q.xpath ? doc->SelectSingleNode(text.c_str())
                                            : doc->QuerySelector(text.c_str()));
}

QString attribute(IHTMLElement* e, const char16_t* name) {
    return read(e->GetAttribute(name));
}

// An address behind the CDN's e-mail protection, on the element or below it.
QString protectedEmail(IHTMLElement* e) {
    // Tried in order: the element's own encoded attribute, its own mail link, then the first
    // encoded element below it, then the first protection link below it. The first that gives an
    // address wins.
    if (QString a = DecodeCfEmail(attribute(e, u"data-cfemail")); !a.isEmpty())
        return a;
    if (QString a = CleanEmail(attribute(e, u"href")); !a.isEmpty())
        return a;
    if (auto inner = Ref<IHTMLElement>::adopt(e->QuerySelector(u"[data-cfemail]")))
        if (QString a = DecodeCfEmail(attribute(inner.get(), u"data-cfemail")); !a.isEmpty())
            return a;
    if (auto link =
            Ref<IHTMLElement>::adopt(e->QuerySelector(u"a[href*='/cdn-cgi/l/email-protection#']")))
        return CleanEmail(attribute(link.get(), u"href"));
    return {};
}

// The patterns' give-ups on one page. Each give-up costs the matcher's whole step limit;
// once a page has had kMaxGiveUps of them, the patterns that gave up there are not run
// again on it (their fields stay empty), so a pathological pattern costs a page a bounded
// time whatever its number of records and columns.
class PatternBudget {
public:
    static constexpr int kMaxGiveUps = 20;
    explicit PatternBudget(std::size_t columns) : m_gaveUp(columns, false) {}
    // Both conditions must hold. A column that gave up even once is skipped only after the page's
    // total reaches kMaxGiveUps, and a column that never gave up keeps running. E.g. after 20
    // give-ups in column 2, column 2 stays empty on this page while column 0 still matches.
    bool exhausted(std::size_t column) const { return m_total >= kMaxGiveUps && m_gaveUp[column]; }
    void gaveUp(std::size_t column) {
        m_gaveUp[column] = true;
        ++m_total;
    }

private:
    std::vector<bool> m_gaveUp;
    int m_total = 0;
};

// The field's value from element e (null: nothing matched), before RecordField.
QString fieldValue(IHTMLElement* e, const Column& c, std::size_t column, PatternBudget& budget,
                   const QString& pageUrl, const QString& region) {
    // No element matched the column's select: the field is empty, and the email fallback below is
    // not tried.
    if (e == nullptr)
        return {};
    QString value;
    if (c.attribute.isEmpty()) {
        value = CollapseBlanks(read(e->GetInnerText()));
    } else {
        value = attribute(e, u16(c.attribute).c_str());
        // Only these two attributes are resolved against the page's address, so a relative link
        // becomes a full one; other attributes are kept as written.
        if (c.attribute == QLatin1String("href") || c.attribute == QLatin1String("src"))
            value = ResolveAddress(pageUrl, value);
    }
    if (c.pattern) {
        // A skipped pattern empties the field rather than leaving the unfiltered text.
        if (budget.exhausted(column)) {
            value.clear();
        } else {
            const Regex::Result r = c.pattern->Match(value);
            // A give-up counts against the page and, like no match, leaves the field empty.
            if (r.outcome == Regex::Outcome::GaveUp)
                budget.gaveUp(column);
            value = r.outcome == Regex::Outcome::Match ? r.value : QString();
        }
    }
    switch (c.clean) {
    case Clean::Text:
        return CollapseBlanks(value);
    case Clean::Phone:
        return CleanPhone(value, region);
    case Clean::Email:
        // When the text holds no address, the element is searched for a protected one instead.
        if (QString address = CleanEmail(value); !address.isEmpty())
            return address;
        return protectedEmail(e);
    }
    return {};
}

QString homeAddress(const QString& home, const QString& templateFile) {
    // With no home, the program is sent to an empty page.
    if (home.isEmpty())
        return QStringLiteral("about:blank");
    const qsizetype colon = home.indexOf(u':');
    // A scheme of two letters or more: an address ("C:" is no concern on this system).
    if (colon > 1 && !home.left(colon).contains(u'/'))
        return home;
    // Relative paths are taken from the template file's folder, and QDir::absoluteFilePath keeps
    // an absolute one as it is. The result is a file address.
    const QString dir = QFileInfo(templateFile).absolutePath();
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(dir).absoluteFilePath(home)))
        .toString(QUrl::FullyEncoded);
}

} // namespace

// m_home is built from m_d.home after m_d has taken the description; this holds only because m_d
// is declared before m_home.
DeclarativeTemplate::DeclarativeTemplate(Description description, const QString& templateFile)
    : m_d(std::move(description)), m_home(homeAddress(m_d.home, templateFile)) {
    // Any column with a follow query means the template needs the service browser.
    for (const Column& c : m_d.columns)
        m_follows = m_follows || !c.follow.empty();
}

// Slots used here: slot 0 is shared by name, author, version, column names, widths and key flags.
// GetData uses 1, the home address 2, and the next page's address 3.
const char16_t* DeclarativeTemplate::keepText(const QString& text, int slot) {
    return keep(u16(text), slot);
}

const char16_t* DeclarativeTemplate::GetName() {
    return keepText(m_d.name, 0);
}
const char16_t* DeclarativeTemplate::GetHomeURL() {
    return keepText(m_home, 2);
}
const char16_t* DeclarativeTemplate::GetAuthor() {
    return keepText(m_d.author, 0);
}
const char16_t* DeclarativeTemplate::GetVersion() {
    return keepText(m_d.version, 0);
}

const char16_t* DeclarativeTemplate::GetColumnNames() {
    QStringList names;
    for (const Column& c : m_d.columns)
        names << c.name;
    // Names are joined by "|", e.g. "Name|Phone".
    return keepText(names.join(u'|'), 0);
}

const char16_t* DeclarativeTemplate::GetColumnWidths() {
    QString widths;
    // Each width is followed by "|", so widths 100 and 50 give "100|50|".
    for (const Column& c : m_d.columns)
        widths += QString::number(c.width) + u'|';
    return keepText(widths, 0);
}

std::int32_t DeclarativeTemplate::GetColumnCount() {
    return static_cast<std::int32_t>(m_d.columns.size());
}

const char16_t* DeclarativeTemplate::GetDupeColumns() {
    QStringList keys;
    // One "1" or "0" per column, starting from the second column; e.g. three columns with the
    // third a key give "0|1".
    for (std::size_t i = 1; i < m_d.columns.size(); ++i)
        keys << (m_d.columns[i].key ? QStringLiteral("1") : QStringLiteral("0"));
    return keepText(keys.join(u'|'), 0);
}

OrvoBool DeclarativeTemplate::GetUsesBrowser() {
    return m_follows ? 1 : 0;
}

OrvoBool DeclarativeTemplate::GetIsSlow() {
    // Slow only when followed pages will actually be loaded, which GetData does only while
    // wantsEmail() holds.
    return m_follows && wantsEmail() ? 1 : 0;
}

void DeclarativeTemplate::SetStop(OrvoBool stop) {
    PluginBase::SetStop(stop);
    if (!stop) {
        // A new run: pages are counted from the one on show, followed pages fetched anew.
        m_page = 1;
        m_followed.clear();
        m_browserGone = false;
    }
}

int DeclarativeTemplate::RecordCount(IHTMLDocument2* document) const {
    if (!document)
        return 0;
    const std::u16string text = u16(m_d.records.text);
    // Counts the same matches GetData walks, without reading any of them.
    auto list = Ref<IHTMLElementCollection>::adopt(m_d.records.xpath
                                                       ? document->SelectNodes(text.c_str())
                                                       : document->QuerySelectorAll(text.c_str()));
    return list ? list->GetLength() : 0;
}

bool DeclarativeTemplate::waitForPage(IWebBrowser2* browser) {
    // Time counted in the slices handed to the program, as the kit's own wait does.
    constexpr std::int32_t slice = 10;
    for (std::int32_t waited = 0;; waited += slice) {
        // Readiness is checked first, so a page that has completed is used even when the time runs
        // out or a stop comes in the same pass.
        if (browser->GetReadyState() == READYSTATE_COMPLETE)
            return true;
        if (waited >= kFollowTimeoutMs || stopRequested())
            return false;
        if (!browser->ProcessMessages(slice)) {
            m_browserGone = true; // shutting down, or the browser is gone
            return false;
        }
    }
}

const DeclarativeTemplate::FollowedPage& DeclarativeTemplate::follow(const QString& address) {
    // A remembered address is answered from the cache, even one that timed out, so an address is
    // loaded at most once while it stays remembered.
    if (auto known = m_followed.find(address); known != m_followed.end())
        return known->second;
    // Returned in every case that loads nothing: it is not loaded and has no values, so GetData
    // leaves the fields empty.
    static const FollowedPage nothing;
    IWebBrowser2* browser = serviceBrowser();
    if (!browser || m_browserGone || stopRequested())
        return nothing;
    // The map is ordered by address, so the entry dropped is the smallest address, not the oldest.
    if (m_followed.size() >= kMaxRememberedPages)
        m_followed.erase(m_followed.begin());
    FollowedPage page;
    const std::u16string target = u16(address);
    browser->Navigate(target.c_str());
    ++m_fetched;
    // A timed-out load is stopped before the page is remembered as not loaded. When the browser is
    // gone it is not touched.
    if (!waitForPage(browser)) {
        if (!m_browserGone)
            browser->Stop();
    } else if (!stopRequested()) {
        if (auto doc = Ref<IHTMLDocument2>::adopt(browser->GetDocument())) {
            page.loaded = true;
            const QString pageUrl = read(doc->GetURL());
            // A followed page has its own budget, apart from that of the page whose records link
            // to it.
            PatternBudget budget(m_d.columns.size());
            for (std::size_t i = 0; i < m_d.columns.size(); ++i) {
                const Column& c = m_d.columns[i];
                // Only the follow columns are read here, each taking the first match of its select
                // in the whole followed page.
                if (c.follow.empty())
                    continue;
                const auto e = firstIn(doc.get(), c.select);
                page.values[i] = fieldValue(e.get(), c, i, budget, pageUrl, m_d.region);
            }
        }
    }
    if (stopRequested() || m_browserGone)
        return nothing; // not remembered: a later run may get the page
    return m_followed.emplace(address, std::move(page)).first->second;
}

const char16_t* DeclarativeTemplate::GetData(IHTMLDocument2* document) {
    // With no document, the answer is still a valid empty text in GetData's slot.
    if (!document)
        return keepText({}, 1);
    const QString pageUrl = read(document->GetURL());
    PatternBudget budget(m_d.columns.size());
    QString out;
    // Records are joined with CR LF and fields with U+00A4, each value passed through RecordField.
    // E.g. two records of two columns give "a¤b\r\nc¤d" for values RecordField leaves as they are.
    for (const auto& record : allIn(document, m_d.records)) {
        if (!out.isEmpty())
            out += QStringLiteral("\r\n");
        for (std::size_t i = 0; i < m_d.columns.size(); ++i) {
            const Column& c = m_d.columns[i];
            QString value;
            if (c.follow.empty()) {
                const auto e = firstIn(record.get(), c.select);
                value = fieldValue(e.get(), c, i, budget, pageUrl, m_d.region);
            } else if (wantsEmail()) {
                // The follow query finds the link inside the record. Its href, resolved against
                // this page, is the address loaded.
                const auto link = firstIn(record.get(), c.follow);
                const QString address =
                    link ? ResolveAddress(pageUrl, read(link->GetAttribute(u"href"))) : QString();
                if (!address.isEmpty()) {
                    const FollowedPage& page = follow(address);
                    if (auto v = page.values.find(i); v != page.values.end())
                        value = v->second;
                }
            }
            if (i > 0)
                out += u'\u00A4';
            out += RecordField(value);
        }
    }
    return keepText(out, 1);
}

OrvoBool DeclarativeTemplate::GetNextPage(IHTMLDocument2* document, const char16_t** url) {
    if (!document || !url)
        return 0;
    switch (m_d.next.kind) {
    case NextKind::Link: {
        // The first match of the selector anywhere in the document. No match, or an href that
        // resolves to nothing, ends paging.
        const auto link = firstIn(document, m_d.next.selector);
        if (!link)
            return 0;
        const QString address =
            ResolveAddress(read(document->GetURL()), read(link->GetAttribute(u"href")));
        if (address.isEmpty())
            return 0;
        *url = keepText(address, 3);
        return 1;
    }
    case NextKind::Url: {
        // A page with no records ends numbered paging even without a bound.
        if (RecordCount(document) == 0)
            return 0;
        // m_page starts at 1 for the page on show, so the first turn asks for page 2. With last 3,
        // the calls give pages 2 and 3, then 0.
        if (m_d.next.last > 0 && m_page >= m_d.next.last)
            return 0;
        ++m_page;
        QString address = m_d.next.url;
        address.replace(QLatin1String("{page}"), QString::number(m_page));
        *url = keepText(address, 3);
        return 1;
    }
    case NextKind::None:
    case NextKind::Click:
    case NextKind::Scroll:
        return 0;
    }
    return 0;
}

NextAction DeclarativeTemplate::nextAction() const {
    NextAction a;
    // Only in-page kinds are handed on. For the others, the default None tells the run there is
    // nothing to do in the page.
    if (m_d.next.kind == NextKind::Click || m_d.next.kind == NextKind::Scroll) {
        a.kind = m_d.next.kind;
        a.selector = m_d.next.selector;
        a.max = m_d.next.max;
    }
    return a;
}

namespace {

// A JavaScript string literal of text: JSON's string syntax is a subset of it.
QString scriptString(const QString& text) {
    // A one-element JSON array, e.g. ["a\"b"]; cutting off the brackets leaves the quoted, escaped
    // string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString queryArguments(const Query& q) {
    // The text and then the XPath flag, e.g. "li.item", false. The scripts end with an open call,
    // and the caller closes it with ')'.
    return scriptString(q.text) + (q.xpath ? QStringLiteral(", true") : QStringLiteral(", false"));
}

} // namespace

// The query runs inside a try, so a query the page rejects answers the number -1 rather than a
// string; ParseRecordCount refuses it by its type.
QString RecordCountScript(const Query& records) {
    // The count, a space, then a hash of the records' text: enough to tell a list replaced
    // in place from one left alone, at a poll's cost even for thousands of records.
    return QStringLiteral(R"((function (q, x) {
    try {
        var list = [];
        if (x) {
            var r = document.evaluate(q, document, null,
                XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
            for (var i = 0; i < r.snapshotLength; ++i)
                list.push(r.snapshotItem(i));
        } else {
            list = document.querySelectorAll(q);
        }
        var h = 2166136261;
        for (var j = 0; j < list.length; ++j) {
            var t = (list[j].textContent || '') + '\u0001';
            for (var k = 0; k < t.length; ++k)
                h = Math.imul(h ^ t.charCodeAt(k), 16777619) >>> 0;
        }
        return list.length + ' ' + h.toString(16);
    } catch (e) {
        return -1;
    }
})()") + queryArguments(records) +
           u')';
}

std::optional<RecordCount> ParseRecordCount(const std::optional<QVariant>& answer) {
    // Anything but a string, the script's -1 included, gives nothing.
    if (!answer || answer->typeId() != QMetaType::QString)
        return std::nullopt;
    // "<count> <digest>", as the count script answers.
    const QString text = answer->toString();
    const qsizetype space = text.indexOf(u' ');
    bool ok = false;
    // E.g. "12 3fa0" gives 12 and digest "3fa0". No space, or a space first, gives -1 and so
    // nothing.
    const int count = space > 0 ? text.left(space).toInt(&ok) : -1;
    if (!ok || count < 0)
        return std::nullopt;
    return RecordCount{count, text.mid(space + 1)};
}

QString PageShapeScript() {
    // Answers "<elements>:<text length>", with 0 for the length when the page has no body.
    return QStringLiteral("document.getElementsByTagName('*').length + ':' + "
                          "(document.body ? document.body.textContent.length : 0)");
}

QString InPageActionScript(NextKind kind, const Query& button) {
    // Scrolling ignores the button query.
    if (kind == NextKind::Scroll)
        return QStringLiteral(R"((function () {
    var s = document.scrollingElement || document.documentElement;
    if (!s)
        return false;
    window.scrollTo(0, s.scrollHeight);
    // A page without a view (the batch program's) has no viewport and is sent no scroll
    // events: the page is told as a browser on screen would tell it.
    if (window.innerHeight === 0)
        window.dispatchEvent(new Event('scroll'));
    return true;
})())");
    // Any kind but Click and Scroll gets a script that only answers false.
    if (kind != NextKind::Click)
        return QStringLiteral("false");
    // The button is found by XPath or CSS as the query says. It counts as gone when it is missing,
    // not an element, disabled, without boxes, or marked disabled on itself or its parent.
    return QStringLiteral(R"((function (q, x) {
    try {
        var e = x ? document.evaluate(q, document, null,
                        XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
                  : document.querySelector(q);
        if (!e || !(e instanceof Element) || e.disabled || e.getClientRects().length === 0)
            return false;
        // The last page's "next" is often left in place, only marked as disabled.
        var marks = [e, e.parentElement];
        for (var i = 0; i < marks.length; ++i) {
            var m = marks[i];
            if (m && (m.getAttribute('aria-disabled') === 'true' ||
                      m.classList.contains('disabled')))
                return false;
        }
        e.scrollIntoView({block: 'center'});
        e.click();
        return true;
    } catch (err) {
        return false;
    }
})()") + queryArguments(button) +
           u')';
}

} // namespace declarative
