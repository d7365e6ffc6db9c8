#pragma once
// The clip-event handlers a PlaceObject2 or PlaceObject3 tag attaches to the character it
// places: for each record the event bits it answers, the key of a key-press handler and
// the actions. The tag parses its records once into a `GmvClipActionArray` kept by the
// timeline definition; the character keeps its own table of the handlers it was given,
// each record's actions wrapped as a script function.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/script/GASScriptValue.h"

class GASActionData;

// The parsed record keeps only the action bytes: the definition outlives every movie root
// that plays it, while action blocks belong to one root's string table.
struct GmvClipActionRecord {
    uint32_t events = 0;
    uint8_t keyCode = 0;
    GASActionData* data = nullptr;  // counted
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

// The handlers attached to a character: per event (and, for a key press, per key) the
// script functions in the order they were added.
class GmvClipEventHandlerTable {
public:
    GmvClipEventHandlerTable() = default;
    GmvClipEventHandlerTable(const GmvClipEventHandlerTable&) = delete;
    GmvClipEventHandlerTable& operator=(const GmvClipEventHandlerTable&) = delete;

    // Appends a function to the list of the event's id; a key-press handler is stored under
    // the key-press code its record names (in the key code field).
    void Add(const GmvEventDesc& event, const GASScriptValue& function);
    // The same for every event bit of the id, from the lowest up.
    void AddForEachEvent(const GmvEventDesc& event, const GASScriptValue& function);
    void CopyFrom(const GmvClipEventHandlerTable& other);
    void Clear() { entries_.clear(); }
    bool IsEmpty() const { return entries_.empty(); }
    // The handler list of an event, or null: a key press finds the handlers of its key's
    // key-press code; key-down and key-up handlers answer any key.
    const std::vector<GASScriptValue>* Find(const GmvEventDesc& event) const;
    bool Has(const GmvEventDesc& event) const { return Find(event) != nullptr; }

private:
    struct Entry {
        uint32_t id = 0;
        uint32_t keyCode = 0;  // key presses only
        std::vector<GASScriptValue> functions;
    };
    std::vector<Entry> entries_;
};
