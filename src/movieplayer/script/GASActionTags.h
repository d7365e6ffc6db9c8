#pragma once
// The DoAction and DoInitAction tag loaders and the frame tag they make: the tag's action
// data, queued as a new block on the sprite that plays the frame.
#include <cstdint>

#include "movieplayer/core/GmvExecuteTag.h"

class GASActionData;
class GmvLoadRun;
struct GmvTagDesc;

class GASDoActionTag : public GmvExecuteTag {
public:
    static constexpr int kFramePriority = 4;
    static constexpr int kInitPriority = 2;

    GASDoActionTag(GASActionData* data, int priority);  // takes the data's reference
    ~GASDoActionTag() override;
    void Execute(GmvSprite* sprite, uint32_t flags) override;
    bool IsActionTag() const override { return true; }
    void ExecuteActions(GmvSprite* sprite) override;
    // Queues a block at the given priority; nothing for empty data or data that starts
    // with End.
    void QueueWithPriority(GmvSprite* sprite, int priority);
    GASActionData* GetData() const { return data_; }

private:
    GASActionData* data_;
    int priority_;
};

void Gmv_LoadDoActionTag(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_LoadDoInitActionTag(GmvLoadRun* run, const GmvTagDesc& tag);
