// DefineEditText and CSMTextSettings on movies written by the SWF writer.
#include "movieplayer/text/GmvTextFieldDef.h"

#include <gtest/gtest.h>

#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;

// Each Load builds an uncompressed version-8 movie from the given tags and loads it into a new
// harness, replacing the previous one. TearDown drops the harness before the base class tears
// down.
class TextFieldDefs : public LoadTest {
protected:
    void TearDown() override {
        h.reset();
        LoadTest::TearDown();
    }
    GmvMovieLoadData* Load(std::vector<swf::Tag> tags) {
        swf::Movie m = MovieOf(swf::Signature::FWS, std::move(tags));
        m.version = 8;
        // Replacing the harness discards the previous load, so the tests use a Def result only
        // with the data from the same Load.
        h = std::make_unique<LoadHarness>();
        return h->Load(Build(m));
    }
    // Returns null when the id has no resource or names something other than a text field, so the
    // static_cast is applied only after the type check.
    static GmvTextFieldDef* Def(GmvMovieLoadData* data, uint32_t id) {
        GmvResourceHandle handle;
        if (!data->GetResourceHandle(&handle, id) || !handle.GetResource()) return nullptr;
        if (handle.GetResource()->GetResourceTypeCode() != GmvCharDefinition::Type_TextField) return nullptr;
        return static_cast<GmvTextFieldDef*>(handle.GetResource());
    }
    std::unique_ptr<LoadHarness> h;
};

swf::EditTextTag Field(uint16_t id) {
    swf::EditTextTag e;
    e.id = id;
    e.bounds = {-40, 2040, -40, 400};
    return e;
}

// The noSelect and useOutlines bits are stored inverted, as Selectable and UseDeviceFont. So e,
// which sets neither, gets both flags, while plain, which sets both and read-only, gets only
// ReadOnly.
TEST_F(TextFieldDefs, ReadsEveryFieldAndStoresTheInvertedFlags) {
    swf::EditTextTag e = Field(5);
    e.wordWrap = e.multiline = e.password = e.autoSize = e.border = e.html = true;
    e.maxLength = 12;
    e.textColor = swf::Rgba{0x11, 0x22, 0x33, 0x80};
    e.layout = swf::EditTextLayout{7, 40, 60, -100, -20};
    e.variableName = "name";
    e.initialText = "hello";
    swf::EditTextTag plain = Field(6);
    plain.noSelect = true;
    plain.useOutlines = true;
    plain.readOnly = true;
    GmvMovieLoadData* data = Load({swf::DefineEditText(e), swf::DefineEditText(plain)});
    ASSERT_EQ(h->log->All(), "");

    GmvTextFieldDef* d = Def(data, 5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->TextRect.left, -40);
    EXPECT_EQ(d->TextRect.right, 2040);
    EXPECT_EQ(d->Flags, GmvTextFieldDef::Flag_WordWrap | GmvTextFieldDef::Flag_Multiline | GmvTextFieldDef::Flag_Password |
                            GmvTextFieldDef::Flag_AutoSize | GmvTextFieldDef::Flag_Border | GmvTextFieldDef::Flag_Html |
                            GmvTextFieldDef::Flag_HasLayout | GmvTextFieldDef::Flag_Selectable |
                            GmvTextFieldDef::Flag_UseDeviceFont);
    // The RGBA bytes 11 22 33 80 are stored as 0x80112233, with alpha in the top byte.
    EXPECT_EQ(d->Color, 0x80112233u);
    EXPECT_EQ(d->MaxLength, 12);
    EXPECT_EQ(d->Alignment, 7u);
    EXPECT_EQ(d->LeftMargin, 40);
    EXPECT_EQ(d->RightMargin, 60);
    EXPECT_EQ(d->Indent, -100);
    EXPECT_EQ(d->Leading, -20);
    EXPECT_STREQ(d->VariableName.ToCStr(), "name");
    EXPECT_STREQ(d->InitialText.ToCStr(), "hello");

    GmvTextFieldDef* p = Def(data, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Flags, GmvTextFieldDef::Flag_ReadOnly);
    // A field without a text colour gets opaque black.
    EXPECT_EQ(p->Color, 0xFF000000u);
    EXPECT_EQ(p->InitialText.GetSize(), 0u);
}

// The font class name has to be skipped correctly, or the max length and variable name that follow
// would be read from the wrong bytes; the font id stays 0.
TEST_F(TextFieldDefs, AFontClassNameIsReadPast) {
    swf::EditTextTag e = Field(5);
    e.hasFontClass = true;
    e.fontClass = "MyFont";
    e.maxLength = 9;
    e.variableName = "v";
    GmvMovieLoadData* data = Load({swf::DefineEditText(e)});
    GmvTextFieldDef* d = Def(data, 5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->MaxLength, 9);
    EXPECT_STREQ(d->VariableName.ToCStr(), "v");
    EXPECT_EQ(d->FontId, 0u);
}

TEST_F(TextFieldDefs, ScriptDefaultAndAdvancedAntiAliasing) {
    swf::ShapeTag shape;
    shape.id = 9;
    // Two records for field 5: the first sets advanced anti-aliasing and the second, with zero
    // values, does not clear it. The records for shape 9 and for the unknown id 77 add nothing to
    // the log.
    GmvMovieLoadData* data = Load({swf::DefineEditText(Field(5)), swf::DefineShape(shape),
                                   swf::CSMTextSettings(5, 1, 2, 0, 0), swf::CSMTextSettings(5, 0, 0, 0, 0),
                                   swf::CSMTextSettings(9, 1, 1, 0, 0), swf::CSMTextSettings(77, 1, 1, 0, 0)});
    EXPECT_EQ(h->log->All(), "");
    EXPECT_TRUE(Def(data, 5)->HasFlag(GmvTextFieldDef::Flag_AdvancedAntiAliasing));

    // The load data also holds a default field under a reserved id; its bounds come back zeroed,
    // overwriting the 1 to 4 passed in.
    GmvTextFieldDef* script = Def(data, GmvMovieLoadData::kEmptyTextFieldId);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->Flags, 0x0D28);
    EXPECT_EQ(script->FontHeight, 240);
    EXPECT_EQ(script->Color, 0xFF000000u);
    GRect<float> bounds{1, 2, 3, 4};
    script->GetCharacterBounds(&bounds);
    EXPECT_EQ(bounds.right, 0);
}

// Each truncation of the edit-text body from 0 bytes up, paired with a truncated settings record,
// and then 200 bodies with three single-bit flips at index 2 or later. The test passes if every
// load completes.
TEST_F(TextFieldDefs, CutShortAndBitFlippedTagsAreReadSafely) {
    swf::EditTextTag e = Field(5);
    e.textColor = swf::Rgba{};
    e.maxLength = 3;
    e.layout = swf::EditTextLayout{};
    e.variableName = "variable";
    e.initialText = "text";
    const swf::Tag full = swf::DefineEditText(e);
    const swf::Tag csm = swf::CSMTextSettings(5, 1, 1, 0.5f, 0.5f);
    for (size_t cut = 0; cut < full.body.size(); ++cut) {
        swf::Tag t = full;
        t.body.resize(cut);
        swf::Tag c = csm;
        c.body.resize(cut < c.body.size() ? cut : c.body.size());
        Load({t, c});
    }
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        swf::Tag t = full;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = 2 + (seed >> 8) % (t.body.size() - 2);
            t.body[at] ^= uint8_t(1u << ((seed >> 4) & 7));
        }
        Load({t, csm});
    }
}

}  // namespace

namespace {

TEST_F(TextFieldDefs, FormatsFromTheDefinitionAndBothFontMessages) {
    swf::ShapeTag shape;
    shape.id = 9;
    swf::EditTextTag e = Field(5);
    e.layout = swf::EditTextLayout{7, 40, 60, -100, -20};
    e.textColor = swf::Rgba{0x10, 0x20, 0x30, 0xFF};
    e.fontHeight = 300;
    e.initialText = "hi";
    GmvMovieLoadData* data = Load({swf::DefineShape(shape), swf::DefineEditText(e)});
    GmvTextFieldDef* d = Def(data, 5);
    ASSERT_NE(d, nullptr);
    // FontHeight is set on the definition itself before InitFormats reads it.
    d->FontHeight = 300;

    GmvTextCharFormat c;
    GmvTextParaFormat q;
    q.SetAlignment(GmvTextParaFormat::Align_Left);
    // 44 is the field id that the log messages quote. With no font id, the default font name is
    // used and nothing is logged.
    d->InitFormats(nullptr, nullptr, 44, h->log.Get(), &c, &q);
    EXPECT_EQ(h->log->All(), "");  // no font id: no font looked for
    EXPECT_STREQ(c.GetFontName().ToCStr(), "Times New Roman");
    EXPECT_EQ(c.GetFontSize(), 300);
    EXPECT_EQ(c.GetColor(), 0xFF102030u);
    EXPECT_EQ(q.GetAlignment(), GmvTextParaFormat::Align_Left);  // alignment 7 leaves it alone
    // The layout values 40, 60, -100 and -20 come out as 2, 3, -5 and -1, each divided by 20.
    EXPECT_EQ(q.GetLeftMargin(), 2);
    EXPECT_EQ(q.GetRightMargin(), 3);
    EXPECT_EQ(q.GetIndent(), -5);
    EXPECT_EQ(q.GetLeading(), -1);

    // Font id 77 names no resource and 9 names a shape; each logs one error, and neither leaves a
    // font handle in the format.
    d->FontId = 77;  // names nothing
    d->InitFormats(nullptr, nullptr, 44, h->log.Get(), &c, &q);
    d->FontId = 9;  // names a shape
    GmvResourceHandle shapeHandle;
    ASSERT_TRUE(data->GetResourceHandle(&shapeHandle, 9));
    d->SetFontHandle(shapeHandle);
    d->InitFormats(nullptr, nullptr, 44, h->log.Get(), &c, &q);
    EXPECT_EQ(h->log->All(),
              "16: Error: Resource for font id = 77 is not found in text field id = 44, def text = 'hi'\n"
              "16: Error: Font id = 9 is referring to non-font resource in text field id = 44, def text = 'hi'\n");
    EXPECT_STREQ(c.GetFontName().ToCStr(), "Times New Roman");
    EXPECT_EQ(c.GetFontHandle(), nullptr);
}

}  // namespace
