// A holder for interface references, for templates and the program alike.
#pragma once

#include <utility>

namespace orvo {

// Holds one reference to an interface and releases it when replaced or destroyed.
template <class T> class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already owns (a pointer a method returned).
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own (a pointer the caller merely received).
    static Ref share(T* p) {
        if (p)
            p->AddRef();
        return adopt(p);
    }
    Ref(const Ref& other) : p_(other.p_) {
        if (p_)
            p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace orvo
