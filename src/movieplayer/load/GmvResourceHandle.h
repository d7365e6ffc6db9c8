#pragma once
// How a movie names a resource: a resource made while the file loaded (kind 0, counted), or
// the index of a resource each binding makes for itself (kind 1).
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"

class GmvResourceHandle {
public:
    enum Kind : uint32_t { Kind_Pointer = 0, Kind_Index = 1 };

    GmvResourceHandle() = default;
    // Adds a reference to the resource.
    explicit GmvResourceHandle(GmvResource* resource) : kind_(Kind_Pointer), resource_(resource) {
        if (resource_) resource_->AddRef();
    }
    static GmvResourceHandle FromIndex(uint32_t index) {
        GmvResourceHandle h;
        h.kind_ = Kind_Index;
        h.index_ = index;
        return h;
    }
    GmvResourceHandle(const GmvResourceHandle& o) : kind_(o.kind_), resource_(o.resource_), index_(o.index_) {
        if (kind_ == Kind_Pointer && resource_) resource_->AddRef();
    }
    GmvResourceHandle& operator=(const GmvResourceHandle& o) {
        GmvResourceHandle copy(o);
        Swap(copy);
        return *this;
    }
    ~GmvResourceHandle() {
        if (kind_ == Kind_Pointer && resource_) resource_->Release();
    }
    void Swap(GmvResourceHandle& o) {
        const Kind k = kind_;
        kind_ = o.kind_;
        o.kind_ = k;
        GmvResource* r = resource_;
        resource_ = o.resource_;
        o.resource_ = r;
        const uint32_t i = index_;
        index_ = o.index_;
        o.index_ = i;
    }

    Kind GetKind() const { return kind_; }
    bool IsIndex() const { return kind_ == Kind_Index; }
    bool IsNull() const { return kind_ == Kind_Pointer && !resource_; }
    // The resource of a kind-0 handle (no reference added); null for kind 1.
    GmvResource* GetResource() const { return kind_ == Kind_Pointer ? resource_ : nullptr; }
    uint32_t GetBindIndex() const { return kind_ == Kind_Index ? index_ : 0; }
    bool operator==(const GmvResourceHandle& o) const {
        return kind_ == o.kind_ && (kind_ == Kind_Pointer ? resource_ == o.resource_ : index_ == o.index_);
    }

private:
    Kind kind_ = Kind_Pointer;
    GmvResource* resource_ = nullptr;
    uint32_t index_ = 0;
};
