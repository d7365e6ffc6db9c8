#include "movieplayer/text/GmvTextFieldDef.h"

#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/load/GmvTagTable.h"

GmvTextFieldDef::GmvTextFieldDef() = default;
GmvTextFieldDef::~GmvTextFieldDef() = default;

void GmvTextFieldDef::InitAsScriptDefault() {
    Color = 0xFF000000u;
    FontHeight = 240.0f;
    Flags = Flag_ReadOnly | Flag_Selectable | Flag_UseDeviceFont | Flag_AdvancedAntiAliasing | Flag_CreatedByScript;
}

bool GmvTextFieldDef::Read(GmvLoadRun* run) {
    GmvStream* s = run->GetStream();
    s->ReadRect(&TextRect);
    s->Align();  // the flags start on the byte after the rectangle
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
    SetFlag(Flag_Selectable, !s->ReadUInt1());
    SetFlag(Flag_Border, s->ReadUInt1());
    s->ReadUInt1();  // was static
    SetFlag(Flag_Html, s->ReadUInt1());
    SetFlag(Flag_UseDeviceFont, !s->ReadUInt1());

    if (hasFont) {
        if (s->GetTagBytesLeft() < 2) return false;
        FontId = s->ReadU16();
        GmvResourceHandle handle;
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
        if (s->GetTagBytesLeft() < 9) return false;
        SetFlag(Flag_HasLayout, true);
        Alignment = s->ReadU8();
        LeftMargin = float(s->ReadU16());
        RightMargin = float(s->ReadU16());
        Indent = float(s->ReadS16());
        Leading = float(s->ReadS16());
    }
    if (s->GetTagBytesLeft() <= 0) return false;
    s->ReadString(&VariableName);
    if (hasText) {
        if (s->GetTagBytesLeft() <= 0) return false;
        s->ReadString(&InitialText);
    }
    return true;
}

void Gmv_DefineEditTextLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* definition = new (data->GetMovieHeap()) GmvTextFieldDef;
    if (!definition) {
        run->LogError("Error: GmvLoader - no memory for text field %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    if (!definition->Read(run))
        run->LogError("Error: GmvLoader - text field %d of tag %d at offset %d is cut short\n", int(id),
                      int(tag.TagType), tag.TagOffset);
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    definition->Release();
}

void Gmv_CSMTextSettingsLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    // The anti-aliasing kind, grid fitting, thickness and sharpness are not kept.
    GmvResourceHandle handle;
    if (!run->GetLoadData()->GetResourceHandle(&handle, id)) return;
    GmvResource* resource = handle.GetResource();
    if (!resource) return;
    const uint32_t type = resource->GetResourceTypeCode() & 0xFF00u;
    if (type == GmvCharDefinition::Type_TextField)
        static_cast<GmvTextFieldDef*>(resource)->SetFlag(GmvTextFieldDef::Flag_AdvancedAntiAliasing, true);
}

void Gmv_InstallTextFieldLoaders(GmvTagTable* table) {
    table->SetTagLoader(37, Gmv_DefineEditTextLoader);
    table->SetTagLoader(74, Gmv_CSMTextSettingsLoader);
}
