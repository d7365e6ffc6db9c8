#pragma once
// A definition with a timeline: a sprite definition, or the movie definition for a level's
// root clip. Clips ask it for their frames, init actions and labels.
#include <cstdint>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvExecuteTag.h"

#include <vector>

class GmvClipActionArray;

class GmvTimelineDef : public GmvCharDefinition {
public:
    ~GmvTimelineDef() override;

    // The frame count the file declares.
    virtual uint32_t GetFrameCount() const = 0;
    // The control tags of a frame; none for a frame that does not exist (yet).
    virtual GmvExecuteTagList GetFrameTags(uint32_t frame) = 0;
    virtual bool GetInitActionTags(uint32_t frame, GmvExecuteTagList* out) = 0;
    // The frame of a label. With `numeric`, a label that is a whole number n (blanks and
    // tabs around it, a sign before it) names frame n - 1.
    virtual bool GetLabeledFrame(const char* label, uint32_t* frame, bool numeric) = 0;
    // The object the sprite machinery attaches (the streaming-sound hook).
    virtual GRefCountImpl* GetStreamSound() = 0;
    virtual void SetStreamSound(GRefCountImpl* sound) = 0;
    virtual uint32_t GetLoadedFrameCount() const = 0;

    // The clip actions a place tag parsed, kept for the definition's life; the answer is
    // the slot the tag stores (1 for the first, 0 never).
    uint32_t AddClipActions(GmvClipActionArray* actions);
    const GmvClipActionArray* GetClipActions(uint32_t slot) const;

    // A label that is a number n of at least 1 gives frame n - 1.
    static bool ParseFrameNumber(const char* label, uint32_t* frame);

private:
    std::vector<GmvClipActionArray*> clipActions_;  // owned
};
