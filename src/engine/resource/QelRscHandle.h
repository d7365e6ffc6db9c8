#pragma once
// A counted handle to a resource: one reference while it holds one. One template over the
// resource type; handles of a kind convert to handles of its base.
#include <concepts>
#include <utility>

#include "engine/resource/QelRsc.h"

template <class T>
class QelRscHandle {
public:
    QelRscHandle() = default;
    // Attach: holds the resource and counts one reference.
    explicit QelRscHandle(T* rsc) : rsc_(rsc) {
        if (rsc_) rsc_->AddRef();
    }
    QelRscHandle(const QelRscHandle& other) : QelRscHandle(other.rsc_) {}
    template <class U>
        requires std::derived_from<U, T>
    QelRscHandle(const QelRscHandle<U>& other) : QelRscHandle(static_cast<T*>(other.GetPtr())) {}
    QelRscHandle(QelRscHandle&& other) noexcept : rsc_(std::exchange(other.rsc_, nullptr)) {}
    // The same resource: nothing happens. Otherwise the old one is released and the new one
    // counted.
    QelRscHandle& operator=(const QelRscHandle& other) {
        if (rsc_ == other.rsc_) return *this;
        if (other.rsc_) other.rsc_->AddRef();
        if (rsc_) rsc_->Release();
        rsc_ = other.rsc_;
        return *this;
    }
    QelRscHandle& operator=(QelRscHandle&& other) noexcept {
        if (this != &other) {
            // The other handle's reference moves over; ours goes.
            T* taken = std::exchange(other.rsc_, nullptr);
            if (rsc_) rsc_->Release();
            rsc_ = taken;
        }
        return *this;
    }
    virtual ~QelRscHandle() { Reset(); }

    T* GetPtr() const { return rsc_; }
    T* operator->() const { return rsc_; }
    explicit operator bool() const { return rsc_ != nullptr; }
    // Releases the resource and leaves the handle empty.
    void Reset() {
        if (T* r = std::exchange(rsc_, nullptr)) r->Release();
    }

private:
    T* rsc_ = nullptr;
};
