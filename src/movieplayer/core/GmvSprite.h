#pragma once
// A movie clip: a script character with a timeline, a display list and its own run
// environment. Its operations continue the script character's table from 79 on.
#include <cstdint>

#include "movieplayer/core/GmvScriptCharacter.h"

class GmvSpriteChildQuery;

class GmvSprite : public GmvScriptCharacter {
public:
    using GmvScriptCharacter::GmvScriptCharacter;

    int QueryObjectType() const override { return GASObjectType_Sprite; }

    // 79: takes a value and does nothing with it.
    virtual void IgnoreValue(int value);
    // 80: whether the timeline has looped.
    virtual bool HasLooped() const = 0;
    // 81: runs a frame's actions without going there (the Call action).
    virtual void CallFrame(uint32_t frame) = 0;
    // 82
    virtual GmvCharacter* FindInChildren(GmvSpriteChildQuery* query) = 0;
    // 83: "onSockXML" to the clip's own handlers.
    virtual void DispatchSockXML();
    // 84: does nothing.
    virtual void NoOperation();
    // 85: "onLoadProgress" to the clip's own handlers.
    virtual void DispatchLoadProgress();
    // 86
    virtual void OnStageStateChange(int state) = 0;

    // The level a level root plays; -1 for other clips.
    int32_t GetLevel() const { return level_; }
    void SetLevel(int32_t level) { level_ = level; }

private:
    int32_t level_ = -1;
};
