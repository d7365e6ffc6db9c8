/*
 * Default no-op virtual behaviour for execute tags, plus the in-place teardown of one frame's tag
 * list.
 */
#include "movieplayer/core/GmvExecuteTag.h"

GmvExecuteTag::~GmvExecuteTag() = default;
void GmvExecuteTag::Execute(GmvSprite*, uint32_t) {}
bool GmvExecuteTag::IsActionTag() const { return false; }
void GmvExecuteTag::ExecuteActions(GmvSprite*) {}
void GmvExecuteTag::AddToSnapshot(GmvTimelineSnapshot*, uint32_t) {}
bool GmvExecuteTag::GetPlaceInfo(GmvPlaceInfo*, GmvSprite*) { return false; }

void GmvExecuteTagList::DestroyTags() {
    for (uint32_t i = 0; i < Count; ++i)
        if (Tags[i]) Tags[i]->~GmvExecuteTag();
    Tags = nullptr;
    Count = 0;
}
