/*
 * Keeps a character's clip-event handlers, grouped by event id and, for key presses, also by key
 * code, plus the parsed records those handlers come from. The record array holds a counted
 * reference to each record's action data and releases it when destroyed. AddForEachEvent splits a
 * multi-bit event mask into single-bit entries through Add. Find matches entries on id and key,
 * taking the key from GASEventId::GetKeyPressCode rather than the record's key field.
 */
#include "movieplayer/core/GmvClipEventHandlers.h"

#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASEventId.h"

GmvClipActionArray::~GmvClipActionArray() {
    // Add took one reference for each non-null data pointer, and this loop gives each of them
    // back.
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

void GmvClipEventHandlerTable::Add(const GmvEventDesc& event, const GASScriptValue& function) {
    // Key-down and key-up handlers wait for any key; a key press only for its own.
    const uint32_t key = event.id == GmvEvent_KeyPress ? event.keyCode : 0;
    for (Entry& e : entries_) {
        if (e.id != event.id || e.keyCode != key) continue;
        e.functions.push_back(function);
        return;
    }
    entries_.push_back({event.id, key, {function}});
}

void GmvClipEventHandlerTable::AddForEachEvent(const GmvEventDesc& event, const GASScriptValue& function) {
    const uint32_t id = event.id;
    // The test is true for a single bit and also for zero. For example, id 0x4 gives 0x4 & 0x3 = 0
    // and is added directly, while id 0x6 goes to the loop and becomes entries for 0x2 and then
    // 0x4.
    if ((id & (id - 1)) == 0) {
        Add(event, function);
        return;
    }
    // The bit moves left until it passes bit 31 and becomes zero, which ends the loop.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(id & bit)) continue;
        GmvEventDesc single = event;
        single.id = bit;
        Add(single, function);
    }
}

void GmvClipEventHandlerTable::CopyFrom(const GmvClipEventHandlerTable& other) {
    if (&other == this) return;
    // The copy replaces this table's entries instead of merging with them.
    entries_ = other.entries_;
}

const std::vector<GASScriptValue>* GmvClipEventHandlerTable::Find(const GmvEventDesc& event) const {
    const uint32_t key = event.id == GmvEvent_KeyPress ? uint32_t(GASEventId::GetKeyPressCode(event)) : 0;
    for (const Entry& e : entries_)
        if (e.id == event.id && e.keyCode == key) return &e.functions;
    return nullptr;
}
