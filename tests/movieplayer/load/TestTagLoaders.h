#pragma once
// Small tag loaders for the loader tests, standing in for the real ones that later parts of
// the player install: each keeps just enough of its tag to show where it went.
//   9 (SetBackgroundColor), 26 (PlaceObject2): a TestTag with the tag's type and first byte
//   59 (DoInitAction): a TestTag in the frame's init actions
//   43 (FrameLabel): the label, for the movie or the sprite being read
//   56 (ExportAssets): each (id, name) exported as binding index id
//   39 (DefineSprite): a sprite definition read from the body, registered under its id
//   12 (DoAction): asks the load to cancel
//   1001 to 1009: noted in TestTagLoaders::extensionTags
//   48 (DefineFont2, with Font): a font with the tag's name, style and glyph count
#include <atomic>
#include <string>
#include <vector>

#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieDefinition.h"

namespace loadtest {

class TestTag : public GmvExecuteTag {
public:
    TestTag(uint32_t tagType, uint8_t firstByte) : type(tagType), value(firstByte) { ++created; }
    ~TestTag() override { ++destroyed; }
    uint32_t type;
    uint8_t value;
    static inline std::atomic<int> created{0};
    static inline std::atomic<int> destroyed{0};
};

struct TestTagLoaders {
    static inline std::vector<uint32_t> extensionTags;

    static TestTag* MakeTag(GmvLoadRun* run, const GmvTagDesc& tag) {
        void* mem = run->GetLoadData()->AllocTagData(sizeof(TestTag));
        if (!mem) {
            run->Fail("no memory for a test tag");
            return nullptr;
        }
        const uint8_t first = tag.TagLength > 0 ? run->ReadU8() : 0;
        return new (mem) TestTag(tag.TagType, first);
    }
    static void Control(GmvLoadRun* run, const GmvTagDesc& tag) {
        if (TestTag* t = MakeTag(run, tag)) run->AddExecuteTag(t);
    }
    static void InitAction(GmvLoadRun* run, const GmvTagDesc& tag) {
        if (TestTag* t = MakeTag(run, tag)) run->AddInitActionTag(t);
    }
    static void Label(GmvLoadRun* run, const GmvTagDesc&) {
        GString label;
        run->GetStream()->ReadString(&label);
        if (GmvSpriteDefinition* sprite = run->GetLoadingSprite())
            sprite->AddFrameName(label, run->GetLog());
        else
            run->GetLoadData()->AddFrameLabel(label);
    }
    static void Export(GmvLoadRun* run, const GmvTagDesc& tag) {
        if (!run->CheckTagBytes(tag, 2)) return;
        const uint16_t count = run->ReadU16();
        for (uint16_t i = 0; i < count; ++i) {
            if (!run->CheckTagBytes(tag, 3)) return;
            const uint16_t id = run->ReadU16();
            GString name;
            run->GetStream()->ReadString(&name);
            run->GetLoadData()->AddExport(name, GmvResourceHandle::FromIndex(id));
        }
    }
    static void Sprite(GmvLoadRun* run, const GmvTagDesc& tag) {
        if (!run->CheckTagBytes(tag, 4)) return;
        const uint16_t id = run->ReadU16();
        GmvMovieLoadData* data = run->GetLoadData();
        auto* sprite = new (data->GetMovieHeap()) GmvSpriteDefinition(data);
        if (!sprite) {
            run->Fail("no memory for a sprite");
            return;
        }
        if (sprite->Read(run, id)) data->AddResource(id, sprite);
        sprite->Release();
    }
    // The DefineFont2 header: id, style flags, language, name, glyph count.
    static void Font(GmvLoadRun* run, const GmvTagDesc& tag) {
        if (!run->CheckTagBytes(tag, 5)) return;
        const uint16_t id = run->ReadU16();
        const uint8_t style = run->ReadU8();
        run->ReadU8();
        const uint8_t nameLength = run->ReadU8();
        if (!run->CheckTagBytes(tag, nameLength + 2)) return;
        std::string name;
        for (uint8_t i = 0; i < nameLength; ++i) name.push_back(char(run->ReadU8()));
        const uint16_t glyphs = run->ReadU16();
        auto* font = new (run->GetLoadData()->GetMovieHeap()) GmvFontData;
        if (!font) {
            run->Fail("no memory for a font");
            return;
        }
        font->SetName(name.c_str());
        font->SetGlyphShapeCount(glyphs);
        font->SetFontFlags(((style & 0x02) ? GmvFont::Font_Italic : 0u) | ((style & 0x01) ? GmvFont::Font_Bold : 0u) |
                           ((style & 0x40) ? GmvFont::Font_CodePageShiftJis
                                           : (style & 0x10) ? GmvFont::Font_CodePageAnsi : 0u));
        run->AddFontResource(id, font);
        font->Release();
    }
    static void Cancel(GmvLoadRun* run, const GmvTagDesc&) { run->GetLoadData()->RequestCancel(); }
    static void Extension(GmvLoadRun*, const GmvTagDesc& tag) { extensionTags.push_back(tag.TagType); }

    static GmvTagTable Table() {
        GmvTagTable t = GmvTagTable::Default();
        t.SetTagLoader(9, Control);
        t.SetTagLoader(26, Control);
        t.SetTagLoader(59, InitAction);
        t.SetTagLoader(43, Label);
        t.SetTagLoader(56, Export);
        t.SetTagLoader(39, Sprite);
        t.SetTagLoader(12, Cancel);
        for (uint32_t type = 1001; type <= 1009; ++type) t.SetTagLoader(type, Extension);
        return t;
    }
};

// The tags of a frame as (type, first byte) pairs.
inline std::vector<std::pair<uint32_t, int>> TagsOf(const GmvExecuteTagList& list) {
    std::vector<std::pair<uint32_t, int>> out;
    for (uint32_t i = 0; i < list.Count; ++i) {
        const auto* t = static_cast<const TestTag*>(list.Tags[i]);
        out.emplace_back(t->type, t->value);
    }
    return out;
}

}  // namespace loadtest
