/*
 * Wraps each call into the current template so that a throw becomes an empty answer. Every public
 * method hands its lambda to call, tagged with the TemplateCall it stands for. CallTemplate runs
 * the lambda; only an answer that threw is reported, once, to the access's templateFailed. The
 * method then returns the answer's value. A call that returns nothing (setStop, setWantsEmail)
 * reports only whether its value is present.
 */
#include "capture/TemplateAccess.h"

#include "plugins/TemplateCall.h"

namespace capture {

// Gives the template function each call reaches, for failure messages; InPageTurn has no function
// of its own, so it reads as a phrase.
const char* NameOf(TemplateCall call) {
    switch (call) {
    case TemplateCall::ColumnCount:
        return "GetColumnCount";
    case TemplateCall::ColumnNames:
        return "GetColumnNames";
    case TemplateCall::ColumnWidths:
        return "GetColumnWidths";
    case TemplateCall::DupeColumns:
        return "GetDupeColumns";
    case TemplateCall::IsSlow:
        return "GetIsSlow";
    case TemplateCall::SetStop:
        return "SetStop";
    case TemplateCall::SetWantsEmail:
        return "SetWantsEmail";
    case TemplateCall::Data:
        return "GetData";
    case TemplateCall::NextPage:
        return "GetNextPage";
    case TemplateCall::InPageTurn:
        return "its in-page turn";
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return "?";
}

// A failed call is told to templateFailed here and nowhere else, so callers must not report it
// again; they only see the empty value.
template <class F> auto TemplateCalls::call(TemplateCall which, F&& f) {
    auto answer = CallTemplate(std::forward<F>(f));
    if (answer.threw())
        m_access.templateFailed(which, answer.failure());
    return answer.value();
}

std::optional<int> TemplateCalls::columnCount() {
    return call(TemplateCall::ColumnCount, [&] { return m_access.GetColumnCount(); });
}

std::optional<QString> TemplateCalls::columnNames() {
    return call(TemplateCall::ColumnNames, [&] { return m_access.GetColumnNames(); });
}

std::optional<QString> TemplateCalls::columnWidths() {
    return call(TemplateCall::ColumnWidths, [&] { return m_access.GetColumnWidths(); });
}

std::optional<QString> TemplateCalls::dupeColumns() {
    return call(TemplateCall::DupeColumns, [&] { return m_access.GetDupeColumns(); });
}

std::optional<bool> TemplateCalls::isSlow() {
    return call(TemplateCall::IsSlow, [&] { return m_access.GetIsSlow(); });
}

bool TemplateCalls::setStop(bool stop) {
    // The lambda yields nothing, so a present value only means the template returned without
    // throwing.
    return call(TemplateCall::SetStop, [&] { m_access.SetStop(stop); }).has_value();
}

bool TemplateCalls::setWantsEmail(bool wants) {
    return call(TemplateCall::SetWantsEmail, [&] { m_access.SetWantsEmail(wants); }).has_value();
}

std::optional<QString> TemplateCalls::data() {
    return call(TemplateCall::Data, [&] { return m_access.GetData(); });
}

std::optional<TemplateCalls::NextPage> TemplateCalls::nextPage() {
    // GetNextPage fills next.url through its reference argument; exists and url travel as one
    // answer, so a throw loses both.
    return call(TemplateCall::NextPage, [&] {
        NextPage next;
        next.exists = m_access.GetNextPage(next.url);
        return next;
    });
}

std::optional<InPageTurn> TemplateCalls::inPageTurn() {
    return call(TemplateCall::InPageTurn, [&] { return m_access.inPageTurn(); });
}

} // namespace capture
