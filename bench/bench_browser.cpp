/*
 * Measures the HTML document model on a large listing table: parsing it, and queries by class,
 * selector, XPath, id and rendered text. Every benchmark but the per-record one queries a single
 * parsed document built outside its timed loop.
 */
#include "browser/HtmlDocument.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace browser;

namespace {

// Row i, for example 7, has id r7, classes r and entry, a cell "Street 7" and a link to /firm/7
// reading 555-7.
QString listingPage(int rows) {
    QString html = QStringLiteral("<html><head><title>Big</title></head><body><table id=t>");
    for (int i = 0; i < rows; ++i)
        html += QStringLiteral("<tr class=\"r entry\" id=r%1><td class=name>Name %1</td>"
                               "<td>Street %1</td><td><a href=\"/firm/%1\">555-%1</a></td></tr>\n")
                    .arg(i);
    return html + QStringLiteral("</table></body></html>");
}

const QString& page() {
    // Built once, on the first call, and shared by all benchmarks.
    static const QString p = listingPage(200000); // about 20 MB of UTF-8
    return p;
}

// Each call parses the page anew into a new document.
OrvoRef<IHTMLDocument2> parsed() {
    return OrvoRef<IHTMLDocument2>(CreateHtmlDocument(
        {page(), QStringLiteral("http://h/"), QStringLiteral("text/html"), QString()}));
}

void BM_Parse20MB(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = parsed();
        benchmark::DoNotOptimize(doc.get());
    }
    // Throughput counts the page's UTF-8 bytes once per iteration.
    state.SetBytesProcessed(state.iterations() * page().toUtf8().size());
}
BENCHMARK(BM_Parse20MB)->Unit(benchmark::kMillisecond);

// The parse happens before the loop, so only f is timed.
template <class F> void onDocument(benchmark::State& state, F f) {
    auto doc = parsed();
    for (auto _ : state)
        f(*doc);
}

void BM_ByClassName(benchmark::State& state) {
    onDocument(state, [](IHTMLDocument2& d) {
        OrvoRef<IHTMLElementCollection> c(d.GetElementsByClassName(u"entry"));
        benchmark::DoNotOptimize(c->GetLength());
    });
}
BENCHMARK(BM_ByClassName)->Unit(benchmark::kMillisecond);

void BM_QuerySelectorAll(benchmark::State& state) {
    onDocument(state, [](IHTMLDocument2& d) {
        OrvoRef<IHTMLElementCollection> c(
            d.QuerySelectorAll(u"table > tr.entry td a[href^='/firm']"));
        benchmark::DoNotOptimize(c->GetLength());
    });
}
BENCHMARK(BM_QuerySelectorAll)->Unit(benchmark::kMillisecond);

void BM_XPathCount(benchmark::State& state) {
    onDocument(state, [](IHTMLDocument2& d) {
        benchmark::DoNotOptimize(d.EvaluateXPath(u"count(//td)"));
    });
}
BENCHMARK(BM_XPathCount)->Unit(benchmark::kMillisecond);

// A template's XPath column on every record of a 1,000-listing page: many small queries,
// each from its record.
void BM_XPathPerRecord(benchmark::State& state) {
    OrvoRef<IHTMLDocument2> doc(CreateHtmlDocument(
        {listingPage(1000), QStringLiteral("http://h/"), QStringLiteral("text/html"), QString()}));
    // Every record is collected before the loop, so only the XPath calls are timed.
    OrvoRef<IHTMLElementCollection> rows(doc->SelectNodes(u"//tr"));
    std::vector<OrvoRef<IHTMLElement>> records;
    for (std::int32_t i = 0; i < rows->GetLength(); ++i)
        records.emplace_back(rows->Item(i));
    for (auto _ : state)
        for (const auto& r : records)
            benchmark::DoNotOptimize(r->EvaluateXPath(u"string(td[2])"));
    state.SetItemsProcessed(state.iterations() * std::int64_t(records.size()));
}
BENCHMARK(BM_XPathPerRecord)->Unit(benchmark::kMillisecond);

void BM_ElementByIdRepeated(benchmark::State& state) {
    onDocument(state, [](IHTMLDocument2& d) {
        // The id of the last row, since rows run from 0 to 199999.
        OrvoRef<IHTMLElement> e(d.GetElementById(u"r199999"));
        benchmark::DoNotOptimize(e.get());
    });
}
BENCHMARK(BM_ElementByIdRepeated);

void BM_RenderedTextOfTable(benchmark::State& state) {
    onDocument(state, [](IHTMLDocument2& d) {
        OrvoRef<IHTMLElement> t(d.GetElementById(u"t"));
        benchmark::DoNotOptimize(t->GetInnerText());
    });
}
BENCHMARK(BM_RenderedTextOfTable)->Unit(benchmark::kMillisecond);

} // namespace
