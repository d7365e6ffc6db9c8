#pragma once
// The definition of a text field: what DefineEditText gives (rectangle, flags, font, colour,
// maximum length, layout, variable name and initial text), or the built-in definition that
// script-created fields use. A field's bounds belong to its instance, so the definition
// answers no bounds and is never hit.
#include <cstdint>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvResourceHandle.h"

struct GmvTagDesc;
class GmvFontResolver;
class GmvFontResource;
class GmvLoadRun;
class GmvLogSink;
class GmvMovieBinding;
class GmvTagTable;
class GmvTextCharFormat;
class GmvTextParaFormat;

class GmvTextFieldDef : public GmvCharDefinition {
public:
    enum Flags : uint16_t {
        Flag_WordWrap = 0x0001,
        Flag_Multiline = 0x0002,
        Flag_Password = 0x0004,
        Flag_ReadOnly = 0x0008,
        Flag_AutoSize = 0x0010,
        Flag_Selectable = 0x0020,
        Flag_Border = 0x0040,
        Flag_Html = 0x0080,
        Flag_UseDeviceFont = 0x0100,
        Flag_HasLayout = 0x0200,
        Flag_AdvancedAntiAliasing = 0x0400,
        Flag_CreatedByScript = 0x0800,
    };
    enum Alignment : uint32_t { Align_Left = 0, Align_Right = 1, Align_Center = 2, Align_Justify = 3 };

    GmvTextFieldDef();
    ~GmvTextFieldDef() override;

    uint32_t GetResourceTypeCode() const override { return Type_TextField; }
    void GetCharacterBounds(GRect<float>* out) override { *out = GRect<float>(); }
    void GetCharacterRectBounds(GRect<float>* out) override { *out = GRect<float>(); }
    bool HitTestCharacter(const GPoint<float>&, bool, GmvCharacter*) override { return false; }
    // A text field (GmvTextField) in the heap of the parent's movie.
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;

    // The tag's body after the character id. False when the tag is cut short (what was read
    // stays).
    bool Read(GmvLoadRun* run);
    void InitAsScriptDefault();

    // The font resource of the font id as `binding` resolves it (directly held resources
    // need none), with a reference; null without a font id, and null with an error naming
    // the field's character id `instanceId` when the id names nothing or no font.
    GmvFontResource* FindFontResource(GmvMovieBinding* binding, uint32_t instanceId, GmvLogSink* log) const;
    // The character and paragraph formats the definition gives its field's document: the
    // engine defaults, the font of the id (used as that very font unless the field is HTML,
    // uses device fonts or the font is an unresolved import), size, colour, alignment and,
    // with HasLayout, margins, indent and leading in pixels.
    void InitFormats(GmvMovieBinding* binding, GmvFontResolver* resolver, uint32_t instanceId, GmvLogSink* log,
                     GmvTextCharFormat* c, GmvTextParaFormat* q) const;

    bool HasFlag(uint16_t f) const { return (Flags & f) != 0; }
    void SetFlag(uint16_t f, bool on) { Flags = on ? uint16_t(Flags | f) : uint16_t(Flags & ~f); }
    const GmvResourceHandle& GetFontHandle() const { return font_; }
    void SetFontHandle(const GmvResourceHandle& font) { font_ = font; }

    uint32_t FontId = 0;
    GRect<float> TextRect;
    float FontHeight = 1.0f;
    uint32_t Color = 0xFF000000u;
    int32_t MaxLength = 0;
    float LeftMargin = 0, RightMargin = 0, Indent = 0, Leading = 0;
    GString InitialText;
    GString VariableName;
    uint16_t Flags = 0;
    uint32_t Alignment = Align_Left;

private:
    GmvResourceHandle font_;
};

// DefineEditText (37) and CSMTextSettings (74).
void Gmv_DefineEditTextLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_CSMTextSettingsLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_InstallTextFieldLoaders(GmvTagTable* table);
