#include "movieplayer/core/GmvClipEventHandlers.h"

#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASEventId.h"

GmvClipActionArray::~GmvClipActionArray() {
    for (GmvClipActionRecord& r : records_)
        if (r.data) r.data->Release();
}

void GmvClipActionArray::Add(uint32_t events, uint8_t keyCode, GASActionData* data) {
    if (data) data->AddRef();
    records_.push_back({events, keyCode, data});
}

bool GmvClipActionArray::HandlesEvent(uint32_t eventId) const {
    for (const GmvClipActionRecord& r : records_)
        if (r.events & eventId) return true;
    return false;
}

void GmvClipEventHandlerTable::Add(const GmvClipEventHandler& handler) {
    if (handler.actions) handler.actions->AddRef();
    handlers_.push_back(handler);
}

void GmvClipEventHandlerTable::CopyFrom(const GmvClipEventHandlerTable& other) {
    if (&other == this) return;
    Clear();
    for (const GmvClipEventHandler& r : other.handlers_) Add(r);
}

void GmvClipEventHandlerTable::Clear() {
    for (GmvClipEventHandler& r : handlers_)
        if (r.actions) r.actions->Release();
    handlers_.clear();
}

namespace {
bool Matches(const GmvClipEventHandler& r, const GmvEventDesc& event) {
    // Events numbered from 0x80000 are not bits: no clip-event record answers them.
    if (event.id == 0 || event.id >= GmvEvent_LoadStart || !(r.events & event.id)) return false;
    if (event.id == GmvEvent_KeyPress) return r.keyCode == uint32_t(GASEventId::GetKeyPressCode(event));
    return true;
}
}  // namespace

void GmvClipEventHandlerTable::Find(const GmvEventDesc& event, std::vector<GASActionBlock*>* out) const {
    for (const GmvClipEventHandler& r : handlers_)
        if (r.actions && Matches(r, event)) out->push_back(r.actions);
}

bool GmvClipEventHandlerTable::Has(const GmvEventDesc& event) const {
    for (const GmvClipEventHandler& r : handlers_)
        if (r.actions && Matches(r, event)) return true;
    return false;
}
