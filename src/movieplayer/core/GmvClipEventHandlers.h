#pragma once
// The clip-event handlers a PlaceObject2 or PlaceObject3 tag attaches to the character it
// places: for each record the event bits it answers, the key of a key-press handler and
// the actions. The tag parses its records once into a `GmvClipActionArray` kept by the
// timeline definition; the character keeps its own table of the handlers it was given.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvEventDesc.h"

class GASActionBlock;

struct GmvClipActionRecord {
    uint32_t events = 0;
    uint8_t keyCode = 0;
    GASActionBlock* actions = nullptr;  // counted
};

class GmvClipActionArray {
public:
    GmvClipActionArray() = default;
    GmvClipActionArray(const GmvClipActionArray&) = delete;
    GmvClipActionArray& operator=(const GmvClipActionArray&) = delete;
    ~GmvClipActionArray();

    // Takes a reference to the block.
    void Add(uint32_t events, uint8_t keyCode, GASActionBlock* actions);
    const std::vector<GmvClipActionRecord>& GetRecords() const { return records_; }
    // Whether a record answers the unload event.
    bool HandlesEvent(uint32_t eventId) const;

private:
    std::vector<GmvClipActionRecord> records_;
};

class GmvClipEventHandlerTable {
public:
    GmvClipEventHandlerTable() = default;
    GmvClipEventHandlerTable(const GmvClipEventHandlerTable&) = delete;
    GmvClipEventHandlerTable& operator=(const GmvClipEventHandlerTable&) = delete;
    ~GmvClipEventHandlerTable() { Clear(); }

    void Add(const GmvClipActionRecord& record);
    void CopyFrom(const GmvClipEventHandlerTable& other);
    void Clear();
    bool IsEmpty() const { return handlers_.empty(); }
    // The handlers of an event in the order they were attached; a key press matches only
    // the handler of its key ("@keyPress@" records carry the key code they wait for).
    void Find(const GmvEventDesc& event, std::vector<GASActionBlock*>* out) const;
    bool Has(const GmvEventDesc& event) const;

private:
    std::vector<GmvClipActionRecord> handlers_;
};
