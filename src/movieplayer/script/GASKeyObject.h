#pragma once
// The Key object: key-code constants, key state queries from the movie root's keyboard
// state, the last key event, and onKeyDown / onKeyUp for its listeners. It is the
// keyboard state's listener, made with the global scope and stored as `_global.Key`.
#include <cstdint>

#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GmvKeyStateTable.h"

class MovieImpl;

class GASKeyObject : public GASNativeFunction, public GmvKeyListener {
public:
    static constexpr int kTag = 0x4B59;

    GASKeyObject(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root);
    ~GASKeyObject() override;

    int QueryObjectTag() const override { return kTag; }
    void Finalize() override;

    void OnKeyDown(GASRunEnvironment* env, int code, uint8_t characterCode, uint32_t modifiers) override;
    void OnKeyUp(GASRunEnvironment* env, int code, uint8_t characterCode, uint32_t modifiers) override;
    void OnCharacterKey(int code, uint8_t characterCode, uint32_t modifiers) override;

    int32_t GetLastCode() const { return lastCode_; }
    uint8_t GetLastAscii() const { return lastAscii_; }
    MovieImpl* GetMovieRoot() const { return root_; }
    // The movie root's keyboard state, or null.
    GmvKeyStateTable* GetKeyStates() const;

private:
    void Remember(int code, uint8_t characterCode, uint32_t modifiers);
    void Broadcast(uint32_t eventId);
    void Detach();

    int32_t lastCode_ = 0;
    uint8_t lastAscii_ = 0;
    uint32_t lastModifiers_ = 0;
    MovieImpl* root_;  // not counted
};

// Makes the Key object of the scope (one reference), its class prototype under id 26, and
// installs it as the keyboard state's listener.
GASKeyObject* GASMakeKeyObject(GASGlobalScope* scope);
