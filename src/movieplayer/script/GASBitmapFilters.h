#pragma once
// The classes of "flash.filters": the base BitmapFilter and the drop shadow, glow and blur
// filters, each holding one compact filter record behind computed members.
#include <cstdint>
#include <vector>

#include "movieplayer/script/GASClassSupport.h"

// One filter as it leaves the script side.
struct GmvFilterRecord {
    enum Flags : uint8_t {
        Kind_DropShadow = 0,
        Kind_Blur = 1,
        Kind_Glow = 2,
        KindMask = 0x1F,
        Knockout = 0x20,
        HideObject = 0x40,
    };
    uint8_t flags = 0;
    uint8_t blurX = 0;     // 4.4 fixed point
    uint8_t blurY = 0;     // 4.4 fixed point
    uint8_t strength = 0;  // 4.4 fixed point
    int16_t angle = 0;     // tenths of a degree
    int16_t distance = 0;  // twips
    uint32_t color = 0;    // 0xAARRGGBB
};

class GASBitmapFilterObject : public GASScriptObject {
public:
    GASBitmapFilterObject(GASRunEnvironment* env, int objectType, uint8_t kind);
    int GetObjectType() const override { return objectType_; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    GmvFilterRecord record;

private:
    int objectType_;
};

// The records of the filter objects in a script array (what a character's `filters` member
// hands on); other elements are skipped. False when the value is no array.
bool GASReadFilterRecords(GASRunEnvironment* env, const GASScriptValue& list, std::vector<GmvFilterRecord>* out);

GASScriptObject* GASMakeBitmapFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name);
GASScriptObject* GASMakeDropShadowFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                              const GASInternedString& name);
GASScriptObject* GASMakeGlowFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name);
GASScriptObject* GASMakeBlurFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name);
