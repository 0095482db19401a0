// Detection of the listings of a page from its elements and their rendered boxes, as the
// engine collects them: a results page of 1,000 cards between a menu and a footer, and a
// page at the element bound where nothing repeats in a useful way.
#include "detect/Detect.h"

#include <benchmark/benchmark.h>

namespace {

using detect::Box;
using detect::Element;
using detect::Page;

// Appends one element and returns its index in page.elements, the number later calls pass as
// parent; the first element added gets 0, so body names 0 as its parent. Classes are split on
// spaces with empty parts dropped, so an empty string gives no class.
int add(Page& page, int parent, const char* tag, const QString& classes = {},
        const QString& text = {}, Box box = {0, 0, 300, 20}, const QString& href = {}) {
    Element e;
    e.parent = parent;
    e.tag = QString::fromLatin1(tag);
    e.classes = classes.split(u' ', Qt::SkipEmptyParts);
    e.text = text;
    e.box = box;
    e.href = href;
    page.elements.push_back(e);
    return static_cast<int>(page.elements.size()) - 1;
}

// A bar of count links laid out left to right, 100 apart and 90 wide: link 3 sits at x 300. Its
// repeated items surround the cards in listingPage as a second, smaller repeat.
void menu(Page& page, int body, double y, int count) {
    const int nav = add(page, body, "nav", QStringLiteral("site"), {}, {0, y, 1200, 40});
    const int ul = add(page, nav, "ul", {}, {}, {0, y, 1200, 40});
    for (int i = 0; i < count; ++i) {
        const int li = add(page, ul, "li", {}, {}, {i * 100.0, y, 90, 40});
        add(page, li, "a", {}, QStringLiteral("Section %1").arg(i), {i * 100.0, y, 90, 40},
            QStringLiteral("https://list.example/s%1").arg(i));
    }
}

Page listingPage(int listings) {
    Page page;
    page.url = QStringLiteral("https://list.example/search?q=plumbers");
    page.lang = QStringLiteral("en-US");
    add(page, -1, "html", {}, {}, {0, 0, 1200, 130.0 * listings});
    const int body = add(page, 0, "body", {}, {}, {0, 0, 1200, 130.0 * listings});
    menu(page, body, 0, 12);
    const int list = add(page, body, "div", QStringLiteral("results"));
    // Card i starts at y 100 + 120i and is 110 high, so cards never overlap: card 2 spans 340 to
    // 450. Each card adds seven elements under the results div, with the same classes and layout,
    // only the numbers in text and links changing.
    for (int i = 0; i < listings; ++i) {
        const double y = 100 + i * 120.0;
        const int c = add(page, list, "div", QStringLiteral("card"), {}, {200, y, 600, 110});
        const int h = add(page, c, "h2", QStringLiteral("name"), {}, {200, y, 600, 30});
        add(page, h, "a", {}, QStringLiteral("Business %1").arg(i), {200, y, 300, 30},
            QStringLiteral("https://list.example/biz/%1").arg(i));
        add(page, c, "span", QStringLiteral("phone"), QStringLiteral("(319) 555-%1").arg(1000 + i),
            {200, y + 30, 200, 20});
        add(page, c, "span", QStringLiteral("street"), QStringLiteral("%1 Main St").arg(100 + i),
            {200, y + 50, 200, 20});
        add(page, c, "a", QStringLiteral("mail"), QStringLiteral("E-mail"), {200, y + 70, 100, 20},
            QStringLiteral("mailto:b%1@biz.example").arg(i));
        add(page, c, "a", QStringLiteral("site"), QStringLiteral("Website"), {300, y + 70, 100, 20},
            QStringLiteral("https://biz%1.example/").arg(i));
    }
    // With 100 listings the Next link sits at y 12,100, just under the last card, and the footer
    // menu at 12,140.
    add(page, body, "a", QStringLiteral("next"), QStringLiteral("Next"),
        {200, 100 + listings * 120.0, 60, 20}, QStringLiteral("https://list.example/search?p=2"));
    menu(page, body, 140 + listings * 120.0, 12);
    return page;
}

void BM_DetectListings(benchmark::State& state) {
    const Page page = listingPage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const detect::Detection d = detect::detectListings(page);
        // A detection with no proposal, or with a record count other than the card count, is
        // reported as an error rather than timed as a result.
        if (!d.proposal || d.records.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the listings were not found");
        benchmark::DoNotOptimize(d);
    }
    // Items are cards, so the rate reads as cards per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DetectListings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The element bound's worth of one kind of paragraph: the answer must stay bounded.
void BM_DetectAtTheElementBound(benchmark::State& state) {
    Page page;
    page.url = QStringLiteral("https://list.example/");
    add(page, -1, "html");
    add(page, 0, "body");
    // Paragraphs hang off body, index 1, so the page holds kMaxElements plus two elements, the
    // paragraphs all siblings with one text.
    for (int i = 0; i < detect::kMaxElements; ++i)
        add(page, 1, "p", {}, QStringLiteral("same"));
    for (auto _ : state)
        benchmark::DoNotOptimize(detect::detectListings(page));
}
BENCHMARK(BM_DetectAtTheElementBound)->Unit(benchmark::kMillisecond);

} // namespace
