// One call into a site template, as a value. A template is outside code: whatever it
// throws ends here, in the one place that catches it, and comes back as an answer without
// a value that says why. Every caller then decides what a failed call means for it
// without a catch of its own.
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Thrown by the code that prepares a call when the call cannot be made at all: no
// template is loaded, or there is no page to hand it. The template was never reached, so
// its answer is empty and there is nothing of the template's to report.
class TemplateUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call that gives nothing back answers this when it was made and returned.
struct TemplateDone {};

template <class T> class TemplateAnswer {
public:
    TemplateAnswer() = default;
    static TemplateAnswer of(T value) {
        TemplateAnswer a;
        a.m_value = std::move(value);
        return a;
    }
    // reason: what a standard exception says; nothing for any other thrown value.
    static TemplateAnswer failed(const std::optional<QString>& reason) {
        TemplateAnswer a;
        a.m_threw = true;
        a.m_failure = reason;
        return a;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const std::optional<T>& value() const { return m_value; }
    // The template threw; false when it answered or was never called.
    bool threw() const { return m_threw; }
    // What it threw when that was a standard exception.
    const std::optional<QString>& failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    std::optional<QString> m_failure;
    bool m_threw = false;
};

// Runs call, a call into a template: its answer, or an empty one with why it failed.
template <class F> auto CallTemplate(F&& call) {
    using R = std::invoke_result_t<F&>;
    using T = std::conditional_t<std::is_void_v<R>, TemplateDone, R>;
    try {
        if constexpr (std::is_void_v<R>) {
            call();
            return TemplateAnswer<T>::of(TemplateDone{});
        } else {
            return TemplateAnswer<T>::of(call());
        }
    } catch (const TemplateUnavailable&) {
        return TemplateAnswer<T>();
    } catch (const std::exception& e) {
        return TemplateAnswer<T>::failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return TemplateAnswer<T>::failed(std::nullopt);
    }
}
