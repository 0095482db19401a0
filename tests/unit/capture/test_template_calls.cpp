// Every call the capture code makes into a template goes through TemplateCalls: what the
// template answers comes back as it is; whatever it throws becomes an empty answer and
// one report naming the call, and a call that could not be made is no report at all.
#include "capture/TemplateAccess.h"
#include "plugins/TemplateCall.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace capture;
using namespace Qt::StringLiterals;

namespace {

// The four ways the scripted template can meet a call: give its canned value, throw a
// std::exception, throw something that is not one, or throw TemplateUnavailable.
enum class How { Answers, ThrowsStandard, ThrowsOther, Unavailable };

// A fake ITemplateAccess. Each scripted member first records its call name in reached and then
// behaves as how says. templateFailed only stores what it is told, so the test can count the
// reports and read them.
struct ScriptedTemplate final : ITemplateAccess {
    How how = How::Answers;
    // Each (call, reason) pair handed to templateFailed, in the order it arrived. The test expects
    // exactly one entry per reported failure.
    std::vector<std::pair<TemplateCall, std::optional<QString>>> told;
    // The name of every scripted call that was entered. It is written before any throw, so a call
    // that fails still counts once.
    QStringList reached;

    // The call is recorded before the switch, so reached grows even when the chosen case then
    // throws. With How::Answers it returns normally and the caller goes on to its canned value.
    void act(const char* call) {
        reached.append(QString::fromLatin1(call));
        switch (how) {
        case How::Answers:
            return;
        case How::ThrowsStandard:
            throw std::runtime_error("broken");
        case How::ThrowsOther:
            throw 42;
        case How::Unavailable:
            throw TemplateUnavailable("no document");
        }
    }

    // Gives back value only when act did not throw. This keeps every getter to the same script,
    // with one canned answer each.
    template <class T> T answer(const char* call, T value) {
        act(call);
        return value;
    }

    // Does not go through act, so it is neither recorded nor scripted, and no test case covers it.
    bool PluginIsOK() override { return true; }
    int GetColumnCount() override { return answer("count", 4); }
    QString GetColumnNames() override { return answer("names", u"A|B"_s); }
    QString GetColumnWidths() override { return answer("widths", u"10|20|"_s); }
    QString GetDupeColumns() override { return answer("dupes", u"1|0"_s); }
    bool GetIsSlow() override { return answer("slow", true); }
    void SetStop(bool) override { act("stop"); }
    void SetWantsEmail(bool) override { act("wants"); }
    QString GetData() override { return answer("data", u"rows"_s); }
    // The url is written only after act returns, so a throwing script leaves the caller's string
    // as it was.
    bool GetNextPage(QString& url) override {
        act("next");
        url = u"https://site.example/2"_s;
        return true;
    }
    // Scroll with a maximum of 5 is the answer the InPageTurn case checks field by field.
    InPageTurn inPageTurn() override {
        act("inpage");
        return {InPageTurn::Kind::Scroll, 5};
    }
    // How TemplateCalls reports a call that failed. The fake keeps the call's enum and the
    // optional reason unchanged.
    void templateFailed(TemplateCall call, const std::optional<QString>& reason) override {
        told.emplace_back(call, reason);
    }
};

// One row per template call. name becomes the instance's test name, and call is the enum the
// failure report must carry.
struct CallCase {
    const char* name;
    TemplateCall call;
    // Makes the call; true when it answered, and then checks the answer.
    std::function<bool(TemplateCalls&)> make;
};

// Each make compares against the canned value of the matching ScriptedTemplate getter, e.g.
// columnCount must give 4 and columnNames "A|B". When the template throws, the comparison is false
// because the answer is empty.
const CallCase kCalls[] = {
    {"ColumnCount", TemplateCall::ColumnCount,
     [](TemplateCalls& c) {
         // The answer is optional-like: engaged only when the template answered.
         const auto a = c.columnCount();
         return a && *a == 4;
     }},
    {"ColumnNames", TemplateCall::ColumnNames,
     [](TemplateCalls& c) { return c.columnNames() == std::optional(u"A|B"_s); }},
    {"ColumnWidths", TemplateCall::ColumnWidths,
     [](TemplateCalls& c) { return c.columnWidths() == std::optional(u"10|20|"_s); }},
    {"DupeColumns", TemplateCall::DupeColumns,
     [](TemplateCalls& c) { return c.dupeColumns() == std::optional(u"1|0"_s); }},
    {"IsSlow", TemplateCall::IsSlow,
     [](TemplateCalls& c) { return c.isSlow() == std::optional(true); }},
    {"SetStop", TemplateCall::SetStop, [](TemplateCalls& c) { return c.setStop(true); }},
    {"SetWantsEmail", TemplateCall::SetWantsEmail,
     [](TemplateCalls& c) { return c.setWantsEmail(true); }},
    {"Data", TemplateCall::Data,
     [](TemplateCalls& c) { return c.data() == std::optional(u"rows"_s); }},
    {"NextPage", TemplateCall::NextPage,
     [](TemplateCalls& c) {
         // A next-page answer carries both whether a page exists and its url, and both are
         // checked.
         const auto next = c.nextPage();
         return next && next->exists && next->url == u"https://site.example/2"_s;
     }},
    {"InPageTurn", TemplateCall::InPageTurn,
     [](TemplateCalls& c) {
         const auto turn = c.inPageTurn();
         return turn && turn->kind == InPageTurn::Kind::Scroll && turn->max == 5;
     }},
};

// Parameterised over kCalls, so every call gets the same four-way check.
class TemplateCallsTest : public ::testing::TestWithParam<CallCase> {};

} // namespace

// Runs one call under each of the four scripts and checks that it answers, reports and throws as
// the Outcome table says.
TEST_P(TemplateCallsTest, AnswersPassFailuresAreToldOnceAndNeverThrown) {
    const CallCase& c = GetParam();
    // The expectation for one script. toldReason is only compared when told is true.
    struct Outcome {
        How how;
        bool answered;
        std::optional<QString> toldReason; // checked when the failure is told
        bool told;
    };
    // ThrowsStandard reports the exception's text "broken". ThrowsOther reports with no reason.
    // Unavailable neither answers nor reports.
    const Outcome outcomes[] = {
        {How::Answers, true, std::nullopt, false},
        {How::ThrowsStandard, false, u"broken"_s, true},
        {How::ThrowsOther, false, std::nullopt, true},
        {How::Unavailable, false, std::nullopt, false},
    };
    for (const Outcome& o : outcomes) {
        // Traces the script as its number 0 to 3 in declaration order, so a failure shows which
        // outcome broke.
        SCOPED_TRACE(int(o.how));
        // A fresh fake for each outcome keeps reached and told from piling up across the loop.
        ScriptedTemplate t;
        t.how = o.how;
        TemplateCalls calls(t);
        bool answered = false;
        // TemplateCalls must absorb every throw, including the int 42 and TemplateUnavailable.
        EXPECT_NO_THROW(answered = c.make(calls));
        EXPECT_EQ(answered, o.answered);
        EXPECT_EQ(t.reached.size(), 1); // one call, never retried
        // This is an ASSERT, so told[0] below is only read when a report exists.
        ASSERT_EQ(t.told.size(), o.told ? 1u : 0u);
        if (o.told) {
            EXPECT_EQ(t.told[0].first, c.call);
            EXPECT_EQ(t.told[0].second, o.toldReason);
        }
    }
}

// Names each instance after CallCase::name, e.g. the ColumnCount case.
INSTANTIATE_TEST_SUITE_P(Calls, TemplateCallsTest, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks CallTemplate on its own. It is ok with a value, threw with a reason taken from the
// exception's text, threw with no reason for non-standard throws, and neither ok nor threw for
// TemplateUnavailable.
TEST(CallTemplate, GivesTheValueOrWhyTheCallFailed) {
    const TemplateAnswer<int> value = CallTemplate([] { return 7; });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 7);
    EXPECT_FALSE(value.threw());

    // A lambda that returns nothing gets TemplateDone as its answer, so setter-like calls still
    // have ok().
    const TemplateAnswer<TemplateDone> done = CallTemplate([] {});
    EXPECT_TRUE(done.ok());

    const TemplateAnswer<int> standard =
        CallTemplate([]() -> int { throw std::out_of_range("index 9"); });
    EXPECT_FALSE(standard.ok());
    EXPECT_TRUE(standard.threw());
    EXPECT_EQ(standard.failure(), std::optional(u"index 9"_s));
    // valueOr gives the fallback whenever the answer is not ok.
    EXPECT_EQ(standard.valueOr(-1), -1);

    // A standard exception that says nothing is still a failure with a (blank) reason.
    const TemplateAnswer<int> silent = CallTemplate([]() -> int { throw std::runtime_error(""); });
    EXPECT_TRUE(silent.threw());
    EXPECT_EQ(silent.failure(), std::optional(QString()));

    // Throws a const char16_t pointer, which is not a std::exception.
    const TemplateAnswer<int> other = CallTemplate([]() -> int { throw u"text"; });
    EXPECT_TRUE(other.threw());
    EXPECT_FALSE(other.failure().has_value());

    const TemplateAnswer<int> unavailable =
        CallTemplate([]() -> int { throw TemplateUnavailable("no template"); });
    EXPECT_FALSE(unavailable.ok());
    EXPECT_FALSE(unavailable.threw());
}
