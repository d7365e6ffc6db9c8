/*
 * Turns a DefineEditText tag into a text field definition, and that definition into starting text
 * formats. Gmv_DefineEditTextLoader reads the character id and lets Read fill the fields in the
 * tag's bit and field order. It then registers the definition in the load data. A later
 * CSMTextSettings tag for the same id only switches on advanced anti-aliasing. At run time
 * InitFormats asks FindFontResource for the font, then lays size, colour, alignment and layout
 * over the engine defaults.
 */
#include "movieplayer/text/GmvTextFieldDef.h"

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/text/GmvStaticText.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFieldSupport.h"
#include "movieplayer/text/GmvTextParaFormat.h"

GmvTextFieldDef::GmvTextFieldDef() = default;
GmvTextFieldDef::~GmvTextFieldDef() = default;

// Values for fields made by script rather than loaded: opaque black, 240 twips (12 pixels),
// read-only, selectable and drawn with device fonts.
void GmvTextFieldDef::InitAsScriptDefault() {
    Color = 0xFF000000u;
    FontHeight = 240.0f;
    Flags = Flag_ReadOnly | Flag_Selectable | Flag_UseDeviceFont | Flag_AdvancedAntiAliasing | Flag_CreatedByScript;
}

GmvFontResource* GmvTextFieldDef::FindFontResource(GmvMovieBinding* binding, uint32_t instanceId,
                                                    GmvLogSink* log) const {
    // Without a font id nothing is looked up and nothing is logged.
    if (FontId == 0) return nullptr;
    GCountedRef<GmvResource> resource(font_.GetResource());
    // A handle that already holds its resource is used as it is. Only an index handle is resolved
    // through the binding, and with no binding it stays unresolved.
    if (!resource && binding && font_.IsIndex()) resource = binding->ResolveHandle(font_);
    const char* text = InitialText.ToCStr();
    if (!resource) {
        if (log)
            log->LogError("Error: Resource for font id = %d is not found in text field id = %d, def text = '%s'\n",
                          int(FontId), int(instanceId), text);
        return nullptr;
    }
    // Type codes are grouped by their second byte, and a code outside the font group is reported
    // as a non-font resource.
    if ((resource->GetResourceTypeCode() & 0xFF00u) != 0x0200u) {
        if (log)
            log->LogError("Error: Font id = %d is referring to non-font resource in text field id = %d, def text = '%s'\n",
                          int(FontId), int(instanceId), text);
        return nullptr;
    }
    auto* font = static_cast<GmvFontResource*>(resource.Get());
    // The caller receives its own reference; InitFormats adopts it so that it is released exactly
    // once.
    font->AddRef();
    return font;
}

void GmvTextFieldDef::InitFormats(GmvMovieBinding* binding, GmvFontResolver* resolver, uint32_t instanceId,
                                  GmvLogSink* log, GmvTextCharFormat* c, GmvTextParaFormat* q) const {
    // Defaults come first so that every setting below overrides them, and a missing font still
    // leaves complete formats.
    c->InitDefaults();
    q->InitDefaults();
    if (GCountedRef<GmvFontResource> resource =
            GCountedRef<GmvFontResource>::Adopt(FindFontResource(binding, instanceId, log))) {
        GmvFont* font = resource->GetFont();
        if (font) {
            c->SetFontName(font->GetName());
            // HTML fields take bold, italic and the font handle from their markup, so only the
            // font name is taken here.
            if (!HasFlag(Flag_Html)) {
                c->SetBold((font->GetFontFlags() & GmvFontHandle::Font_Bold) != 0);
                c->SetItalic((font->GetFontFlags() & GmvFontHandle::Font_Italic) != 0);
                // With device fonts, or when the font is a placeholder for an unresolved import,
                // the format keeps only the name.
                if (!HasFlag(Flag_UseDeviceFont) && !(font->GetFontFlags() & GmvFont::Font_Placeholder)) {
                    auto* handle = new GmvFontHandle(resolver, resource.Get(), 0, 1.0f, nullptr, resource->GetBinding());
                    if (handle) {
                        c->SetFontHandle(handle);
                        // Drops the reference from new once the format has been given the handle.
                        handle->Release();
                    }
                }
            }
        }
    }
    // Clamped to what a uint16_t of twips can hold, so the cast below cannot wrap: -5 becomes 0
    // and 70000 becomes 65535.
    const float height = FontHeight < 0 ? 0 : (FontHeight > 65535.0f ? 65535.0f : FontHeight);
    c->SetFontSizeInTwips(uint16_t(height));
    c->SetColor(Color);
    // The top byte of the ARGB colour is its alpha: 0x80FF0000 gives alpha 128.
    c->SetAlpha(uint8_t(Color >> 24));
    GmvTextParaFormat::Align align;
    // An alignment value the conversion does not accept leaves the default alignment.
    if (Gmv_DefAlignmentToParagraph(Alignment, &align)) q->SetAlignment(align);
    if (HasFlag(Flag_HasLayout)) {
        // Twips become whole pixels, truncated: a left margin of 100 gives 5, and one of 30 gives
        // 1.
        q->SetLeftMargin(uint16_t(LeftMargin / 20));
        q->SetRightMargin(uint16_t(RightMargin / 20));
        q->SetIndent(int16_t(Indent / 20));
        q->SetLeading(int16_t(Leading / 20));
    }
}

// Reads follow the tag's layout exactly. Each optional field is read only when its bit said so,
// after a check against the bytes left in the tag.
bool GmvTextFieldDef::Read(GmvLoadRun* run) {
    GmvStream* s = run->GetStream();
    s->ReadRect(&TextRect);
    s->Align();  // the flags start on the byte after the rectangle
    // Sixteen one-bit flags in a fixed order; some set definition flags directly, and others only
    // say which optional fields follow.
    const bool hasText = s->ReadUInt1();
    SetFlag(Flag_WordWrap, s->ReadUInt1());
    SetFlag(Flag_Multiline, s->ReadUInt1());
    SetFlag(Flag_Password, s->ReadUInt1());
    SetFlag(Flag_ReadOnly, s->ReadUInt1());
    const bool hasColor = s->ReadUInt1();
    const bool hasMaxLength = s->ReadUInt1();
    const bool hasFont = s->ReadUInt1();
    const bool hasFontClass = s->ReadUInt1();
    SetFlag(Flag_AutoSize, s->ReadUInt1());
    const bool hasLayout = s->ReadUInt1();
    // This bit and the one read last are stored inverted relative to the flags they set.
    SetFlag(Flag_Selectable, !s->ReadUInt1());
    SetFlag(Flag_Border, s->ReadUInt1());
    s->ReadUInt1();  // was static
    SetFlag(Flag_Html, s->ReadUInt1());
    SetFlag(Flag_UseDeviceFont, !s->ReadUInt1());

    // The font id comes before the class name but the height comes after it, so the font bit is
    // tested twice.
    if (hasFont) {
        if (s->GetTagBytesLeft() < 2) return false;
        FontId = s->ReadU16();
        GmvResourceHandle handle;
        // An id the load data does not know leaves an empty handle; FindFontResource then finds no
        // resource and logs the error.
        if (!run->GetLoadData()->GetResourceHandle(&handle, FontId)) handle = GmvResourceHandle();
        font_ = handle;
    }
    // A font given by class name (newer movies) names a font this player does not look up;
    // the name is read past so that the fields after it are read from where they are.
    if (hasFontClass) {
        GString ignored;
        if (s->GetTagBytesLeft() > 0) s->ReadString(&ignored);
    }
    if (hasFont) {
        if (s->GetTagBytesLeft() < 2) return false;
        FontHeight = float(s->ReadU16());
    }
    if (hasColor) {
        if (s->GetTagBytesLeft() < 4) return false;
        Color = s->ReadRgba().ToARGB();
    }
    if (hasMaxLength) {
        if (s->GetTagBytesLeft() < 2) return false;
        MaxLength = s->ReadU16();
    }
    if (hasLayout) {
        // Nine bytes: one for the alignment and two each for the two margins, the indent and the
        // leading.
        if (s->GetTagBytesLeft() < 9) return false;
        SetFlag(Flag_HasLayout, true);
        Alignment = s->ReadU8();
        LeftMargin = float(s->ReadU16());
        RightMargin = float(s->ReadU16());
        Indent = float(s->ReadS16());
        Leading = float(s->ReadS16());
    }
    // The variable name is always present, even if empty, so a tag with no bytes left here is cut
    // short.
    if (s->GetTagBytesLeft() <= 0) return false;
    s->ReadString(&VariableName);
    if (hasText) {
        if (s->GetTagBytesLeft() <= 0) return false;
        s->ReadString(&InitialText);
    }
    return true;
}

// Reads one DefineEditText tag: the character id, then the body through Read.
void Gmv_DefineEditTextLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    // The definition is allocated in the movie's heap.
    auto* definition = new (data->GetMovieHeap()) GmvTextFieldDef;
    if (!definition) {
        run->LogError("Error: GmvLoader - no memory for text field %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    // A definition cut short is still registered, with whatever Read had filled in.
    if (!definition->Read(run))
        run->LogError("Error: GmvLoader - text field %d of tag %d at offset %d is cut short\n", int(id),
                      int(tag.TagType), tag.TagOffset);
    // Text fields defined inside a sprite are not entered as resources of the movie.
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    // Drops the creating reference; if AddResource took one, the definition lives on in the load
    // data.
    definition->Release();
}

// Reads a CSMTextSettings tag, which may refer to a text field or a static text definition.
void Gmv_CSMTextSettingsLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    // The anti-aliasing kind, grid fitting, thickness and sharpness are not kept.
    GmvResourceHandle handle;
    // Settings for an id not yet defined are ignored.
    if (!run->GetLoadData()->GetResourceHandle(&handle, id)) return;
    GmvResource* resource = handle.GetResource();
    if (!resource) return;
    const uint32_t type = resource->GetResourceTypeCode() & 0xFF00u;
    // Only the two text types are marked; settings for any other resource type are ignored.
    if (type == GmvCharDefinition::Type_TextField)
        static_cast<GmvTextFieldDef*>(resource)->SetFlag(GmvTextFieldDef::Flag_AdvancedAntiAliasing, true);
    else if (type == GmvCharDefinition::Type_StaticText)
        static_cast<GmvStaticTextDef*>(resource)->SetFlag(GmvStaticTextDef::Flag_AdvancedAntiAliasing);
}

void Gmv_InstallTextFieldLoaders(GmvTagTable* table) {
    // Code 37 is DefineEditText and 74 is CSMTextSettings.
    table->SetTagLoader(37, Gmv_DefineEditTextLoader);
    table->SetTagLoader(74, Gmv_CSMTextSettingsLoader);
}
