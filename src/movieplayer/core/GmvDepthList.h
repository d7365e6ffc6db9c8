#pragma once
// A sprite's children, sorted by ascending depth (lower depths draw first), one reference
// each, with a one-entry cache of the child last found by name.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/script/GASInternedString.h"

class GASMemberVisitor;
class GmvCharacter;
class GmvDisplayContext;
struct GmvEventDesc;

class GmvDepthList {
public:
    GmvDepthList() = default;
    GmvDepthList(const GmvDepthList&) = delete;
    GmvDepthList& operator=(const GmvDepthList&) = delete;
    // Releases the children from the last to the first.
    ~GmvDepthList();

    size_t GetCount() const { return children_.size(); }
    GmvCharacter* GetAt(size_t i) const { return children_[i]; }
    // The first index whose depth is not below `depth`.
    size_t LowerBound(int32_t depth) const;
    // The depth of the last child, -1 when empty.
    int32_t GetHighestDepth() const;
    int32_t GetIndexAtDepth(int32_t depth) const;
    GmvCharacter* GetCharacterAtDepth(int32_t depth, bool* marked = nullptr) const;
    // Inserts before any child of equal depth, taking a reference.
    void Insert(GmvCharacter* character);
    // Swaps the child at an index for another (counted); the old one is released.
    void ReplaceAt(size_t index, GmvCharacter* character);
    // Takes the child at an index out, handing the list's reference to the caller.
    GmvCharacter* TakeAt(size_t index);
    // Finds a child by identity; -1 when absent.
    int32_t IndexOf(const GmvCharacter* character) const;
    // Marks every timeline child (depth 0..16383) created after the frame.
    void MarkTimelineObjectsAfter(uint32_t frame);
    // The first named script child: exact names from version 7, else in any letter case.
    GmvCharacter* GetCharacterByName(uint8_t version, const GASInternedString& name) const;
    // Every child gets its final unload, then the list is emptied.
    void Clear();
    // Mouse clip events to the visible children from the top down; when a handler shrinks
    // the list the walk goes on from its new end.
    void PropagateBackwards(const GmvEventDesc& event);
    // Key clip events to the visible children from the bottom up, until the list has shrunk
    // below the walk.
    void PropagateForward(const GmvEventDesc& event, int* handledMask);
    // The visitor gets every named script child (name, the child, flags 0).
    void VisitNamedMembers(GASMemberVisitor* visitor) const;
    // Draws the children in depth order with their clip layers.
    void Display(GmvDisplayContext* context) const;

private:
    std::vector<GmvCharacter*> children_;
    mutable GmvCharacter* nameCache_ = nullptr;
};
