#pragma once
// The clip-event handlers a PlaceObject2 or PlaceObject3 tag attaches to the character it
// places: for each record the event bits it answers, the key of a key-press handler and
// the actions. The tag parses its records once into a `GmvClipActionArray` kept by the
// timeline definition; the character keeps its own table of the handlers it was given.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvEventDesc.h"

class GASActionBlock;
class GASActionData;

// The parsed record keeps only the action bytes: the definition outlives every movie root
// that plays it, while action blocks belong to one root's string table.
struct GmvClipActionRecord {
    uint32_t events = 0;
    uint8_t keyCode = 0;
    GASActionData* data = nullptr;  // counted
};

// A handler attached to a character: the record's events with a block of its actions.
struct GmvClipEventHandler {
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

    // Takes a reference to the data.
    void Add(uint32_t events, uint8_t keyCode, GASActionData* data);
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

    // Takes a reference to the handler's block.
    void Add(const GmvClipEventHandler& handler);
    void CopyFrom(const GmvClipEventHandlerTable& other);
    void Clear();
    bool IsEmpty() const { return handlers_.empty(); }
    // The handlers of an event in the order they were attached; a key press matches only
    // the handler of its key ("@keyPress@" records carry the key code they wait for).
    void Find(const GmvEventDesc& event, std::vector<GASActionBlock*>* out) const;
    bool Has(const GmvEventDesc& event) const;

private:
    std::vector<GmvClipEventHandler> handlers_;
};
