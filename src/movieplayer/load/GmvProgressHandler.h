#pragma once
// State 14: told about every tag a load run reads and about the progress of binding. What
// it does with that is the application's; the base does nothing.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

struct GmvTagDesc;

class GmvProgressHandler : public GmvStateRefBase {
public:
    GmvProgressHandler() : GmvStateRefBase(State_ProgressHandler) {}
    ~GmvProgressHandler() override;
    virtual void ProgressUpdate(const char* url, uint32_t bytesLoaded, uint32_t totalBytes, uint32_t loadedFrames,
                                uint32_t totalFrames);
    // A tag of the file at `url` was opened; `flags` is 0 for the file's own tags.
    virtual void TagLoaded(const char* url, const GmvTagDesc& tag, uint32_t flags);
};
