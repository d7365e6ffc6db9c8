#pragma once
// The base of every loader state: a counted object with the number of the state type it
// is. Stores keep one state per type and find it by that number; each state class fixes its
// own type in its constructor, so a state is always stored under the type of its class.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

// The state types. Types the player only carries from a store to a binding have no class
// here (2, 22, 31 and those of the movie root).
enum GmvStateType : uint32_t {
    State_None = 0,
    State_RendererBinding = 1,
    State_GameObject = 2,
    State_Translator = 3,
    State_Log = 4,
    State_ImageLoader = 5,
    State_MovieRoot6 = 6,
    State_MovieRoot7 = 7,
    State_FSCommandHandler = 8,
    State_MovieRoot9 = 9,
    State_FileOpener = 10,
    State_UrlComposer = 11,
    State_ImageMaker = 12,
    State_ParseOptions = 13,
    State_ProgressHandler = 14,
    State_ImportVisitor = 15,
    State_MeshCache = 16,
    State_GlyphPreparation = 17,
    State_FontCache = 18,
    State_FontLib = 19,
    State_FontProvider = 20,
    State_FontMap = 21,
    State_Binding22 = 22,
    State_JobManager = 23,
    State_Clipboard = 24,
    State_TextKeyBindings = 25,
    State_DataKey26 = 26,
    State_ImeController = 27,
    State_FontCompactorParams = 28,
    State_JpegCodec = 29,
    State_Zlib = 30,
    State_Binding31 = 31,
    State_ImagePacker = 32,
    State_PNG = 33,
    State_MovieRoot34 = 34,
    State_MovieRoot35 = 35,
    State_TimerRecorder = 36,
    State_SharedObjectStore = 37,
};

class GASGlobalScope;

class GmvStateRefBase : public GRefCountImpl {
public:
    explicit GmvStateRefBase(uint32_t stateType) : stateType_(stateType) {}
    ~GmvStateRefBase() override;

    // A movie that places its level 0 tells the states that add to its script world (types
    // 28, 34 and 35) of its global scope; the others do nothing.
    virtual void OnLevelZeroPlaced(GASGlobalScope* scope);

    uint32_t GetStateType() const { return stateType_; }

private:
    uint32_t stateType_;
};
