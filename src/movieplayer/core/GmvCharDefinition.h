#pragma once
// What every character definition (shape, morph, static text, text field, button, sprite,
// and the movie itself as the root timeline) offers to the characters made from it. The
// first three operations past the destructor are the resource's: its key, its type code
// (character definitions answer 0x8000 and above) and its report interface.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvResource.h"

class GmvCharacter;
class GmvDisplayContext;
class GmvMovieBinding;
class GmvScriptCharacter;

class GmvCharDefinition : public GmvResource {
public:
    // A definition not registered under a character id yet.
    static constexpr uint32_t kNoResourceId = 0x40000;
    enum TypeCode : uint32_t {
        Type_Movie = 0x8000,
        Type_Button = 0x8100,
        Type_StaticText = 0x8200,
        Type_TextField = 0x8300,
        Type_Sprite = 0x8400,
        Type_Shape = 0x8500,
    };

    ~GmvCharDefinition() override;

    virtual void DisplayCharacter(GmvDisplayContext* context, GmvCharacter* character);
    virtual bool HitTestCharacter(const GPoint<float>& localPoint, bool exactShape, GmvCharacter* character);
    virtual void GetCharacterBounds(GRect<float>* out);
    virtual void GetCharacterRectBounds(GRect<float>* out);
    // The bounds of one placed instance; they differ from the definition's where the
    // instance has state of its own (a morph's ratio).
    virtual void GetInstanceBounds(GRect<float>* out, const GmvCharacter* /*instance*/) { GetCharacterBounds(out); }
    virtual uint32_t GetVersion() const;
    // A character of the definition's class in the parent's movie heap. The classes that
    // make characters answer it; a definition that makes none answers null.
    virtual GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding);

    uint32_t GetResourceId() const { return resourceId_; }
    void SetResourceId(uint32_t id) { resourceId_ = id; }

private:
    uint32_t resourceId_ = kNoResourceId;
};
