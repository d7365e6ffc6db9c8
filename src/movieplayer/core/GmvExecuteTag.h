#pragma once
// A control tag of a frame (placing, moving or removing a character, an action block, a
// background colour...), run by the sprite machinery when the frame plays. Execute tags
// live in their movie's tag-data memory: they are destroyed in place, never deleted.
#include <cstdint>

class GmvSprite;
class GmvTimelineSnapshot;
struct GmvPlaceInfo;

class GmvExecuteTag {
public:
    virtual ~GmvExecuteTag();
    virtual void Execute(GmvSprite* sprite, uint32_t flags);
    virtual bool IsActionTag() const;
    virtual void ExecuteActions(GmvSprite* sprite);
    // Place and remove tags record themselves in a timeline snapshot.
    virtual void AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame);
    // Place tags give the record they describe (with the clip actions when a sprite is
    // given to parse them into); other tags answer false.
    virtual bool GetPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite);
};

// The tags of one frame, kept in the movie's tag-data memory.
struct GmvExecuteTagList {
    GmvExecuteTag** Tags = nullptr;
    uint32_t Count = 0;

    // Runs every tag's destructor in place and forgets them.
    void DestroyTags();
};
