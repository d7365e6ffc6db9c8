#include "movieplayer/core/GmvClipEventHandlers.h"

#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASEventId.h"

GmvClipActionArray::~GmvClipActionArray() {
    for (GmvClipActionRecord& r : records_)
        if (r.actions) r.actions->Release();
}

void GmvClipActionArray::Add(uint32_t events, uint8_t keyCode, GASActionBlock* actions) {
    if (actions) actions->AddRef();
    records_.push_back({events, keyCode, actions});
}

bool GmvClipActionArray::HandlesEvent(uint32_t eventId) const {
    for (const GmvClipActionRecord& r : records_)
        if (r.events & eventId) return true;
    return false;
}

void GmvClipEventHandlerTable::Add(const GmvClipActionRecord& record) {
    if (record.actions) record.actions->AddRef();
    handlers_.push_back(record);
}

void GmvClipEventHandlerTable::CopyFrom(const GmvClipEventHandlerTable& other) {
    if (&other == this) return;
    Clear();
    for (const GmvClipActionRecord& r : other.handlers_) Add(r);
}

void GmvClipEventHandlerTable::Clear() {
    for (GmvClipActionRecord& r : handlers_)
        if (r.actions) r.actions->Release();
    handlers_.clear();
}

namespace {
bool Matches(const GmvClipActionRecord& r, const GmvEventDesc& event) {
    // Events numbered from 0x80000 are not bits: no clip-event record answers them.
    if (event.id == 0 || event.id >= GmvEvent_LoadStart || !(r.events & event.id)) return false;
    if (event.id == GmvEvent_KeyPress) return r.keyCode == uint32_t(GASEventId::GetKeyPressCode(event));
    return true;
}
}  // namespace

void GmvClipEventHandlerTable::Find(const GmvEventDesc& event, std::vector<GASActionBlock*>* out) const {
    for (const GmvClipActionRecord& r : handlers_)
        if (r.actions && Matches(r, event)) out->push_back(r.actions);
}

bool GmvClipEventHandlerTable::Has(const GmvEventDesc& event) const {
    for (const GmvClipActionRecord& r : handlers_)
        if (r.actions && Matches(r, event)) return true;
    return false;
}
