#pragma once
// Static text: DefineText and DefineText2 give a finished layout (glyph indices and advances
// per run, already positioned), so nothing here breaks lines or measures characters. The
// definition keeps the runs as the tag gives them; each placement builds the lines of its
// own line buffer from them once and draws them every frame through the line display.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/load/GmvResourceHandle.h"
#include "movieplayer/text/GmvFilterList.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

struct GmvTagDesc;
class GmvLoadRun;
class GmvShapeMeshProvider;
class GmvStream;
class GmvTagTable;
class GmvTextHighlighter;

class GmvStaticTextDef : public GmvCharDefinition {
public:
    enum Flags : uint8_t {
        Flag_AdvancedAntiAliasing = 0x01,  // CSMTextSettings named this text
        Flag_ImportChecked = 0x02,         // the imported-font warning was given once
    };

    struct Glyph {
        uint32_t Index = 0xFFFFFFFFu;
        float Advance = 0;  // twips
    };

    class TextRecord {
    public:
        // Each entry: an index `glyphBits` wide and a signed advance `advanceBits` wide.
        void ReadGlyphs(GmvStream* stream, unsigned count, int glyphBits, int advanceBits);
        // New entries have no glyph (index -1) and advance 0.
        void ResizeGlyphs(size_t count);
        // The sum of the advances (twips).
        float GetWidth() const;

        std::vector<Glyph> Glyphs;
        // A font the movie made while loading, or the index its binding resolves (imported
        // fonts); null when the font id named nothing.
        GmvResourceHandle Font;
        uint32_t Color = 0xFF000000u;
        float XOffset = 0;
        float YOffset = 0;  // the baseline
        float TextHeight = 1.0f;
        uint16_t FontId = 0;
    };

    GmvStaticTextDef() = default;
    ~GmvStaticTextDef() override;

    uint32_t GetResourceTypeCode() const override { return Type_StaticText; }
    void GetCharacterBounds(GRect<float>* out) override { *out = Bounds; }
    void GetCharacterRectBounds(GRect<float>* out) override { *out = Bounds; }
    bool HitTestCharacter(const GPoint<float>& localPoint, bool exactShape, GmvCharacter* character) override;
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;

    // The tag's body after the character id; `tagCode` 33 reads colours with alpha. False
    // when the tag is cut short or its records run past it (the records read so far stay).
    bool Read(GmvLoadRun* run, uint32_t tagCode);
    // A record with no glyphs, text height 1.0, appended.
    TextRecord* AddRecord();
    void ReleaseRecords() { Records.clear(); }
    bool PointInBounds(const GPoint<float>& p) const {
        return p.x >= Bounds.left && p.x <= Bounds.right && p.y >= Bounds.top && p.y <= Bounds.bottom;
    }
    bool HasFlag(uint8_t f) const { return (Flags & f) != 0; }
    void SetFlag(uint8_t f) { Flags = uint8_t(Flags | f); }

    GRect<float> Bounds;
    GMatrix2D Matrix;
    std::vector<TextRecord> Records;
    uint8_t Flags = 0;
};

class GmvStaticText : public GmvPlainCharacter {
public:
    enum : uint8_t { Flag_Advanced = 0x02 };
    // Draws without checking the stage: off-screen passes ask for every character.
    static constexpr int kRenderNoCulling = 0x100;

    static GmvStaticText* Create(GmvStaticTextDef* definition, GmvScriptCharacter* parent, uint32_t id,
                                 GmvMovieBinding* binding);
    // Builds the lines from the definition's records; `binding` resolves imported fonts.
    GmvStaticText(GmvStaticTextDef* definition, GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding);
    ~GmvStaticText() override;

    void Render(GmvDisplayContext* context) override { Display(context); }
    void Display(GmvDisplayContext* context);
    void SetAdvanced(bool advanced) {
        flags_ = advanced ? uint8_t(flags_ | Flag_Advanced) : uint8_t(flags_ & ~Flag_Advanced);
    }
    bool IsAdvanced() const { return (flags_ & Flag_Advanced) != 0; }

    // Made on the first call; it stays with the character.
    GmvTextHighlighter* GetHighlighter();
    GmvTextHighlighter* FindHighlighter() const { return highlighter_; }
    const GmvTextFilter& GetTextFilter() const { return filter_; }
    GmvStaticTextDef* GetDefinition() const { return static_cast<GmvStaticTextDef*>(definition_); }
    GmvTextLineBuffer& GetLineBuffer() { return lines_; }
    const GmvTextLineBuffer& GetLineBuffer() const { return lines_; }
    // The text area: where the lines' offsets start (the line buffer's visible rectangle).
    const GRect<float>& GetTextArea() const { return lines_.GetVisibleRect(); }

private:
    GmvTextDisplayParams MakeDisplayParams() const;

    GmvTextLineBuffer lines_;
    GmvTextFilter filter_;
    GmvTextHighlighter* highlighter_ = nullptr;
    GmvShapeMeshProvider* highlightShape_ = nullptr;
    uint32_t seenAdvanceCount_ = 0;
    uint8_t flags_ = 0;
};

// DefineText (11) and DefineText2 (33).
void Gmv_DefineTextLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_InstallStaticTextLoaders(GmvTagTable* table);
