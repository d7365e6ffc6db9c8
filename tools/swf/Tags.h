#pragma once
// Tags of a movie file: each builder returns the tag's code and body. A tag header is written
// short (code << 6 | length) when the length is below 63 and long (0x3F, then a 32-bit length)
// otherwise; `forceLong` always writes the long form and `length` replaces the length written,
// so tests can write wrong, negative and overlong lengths.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/Records.h"

namespace swf {

namespace code {
enum : uint16_t {
    End = 0, ShowFrame = 1, DefineShape = 2, PlaceObject = 4, RemoveObject = 5, DefineBits = 6,
    DefineButton = 7, JPEGTables = 8, SetBackgroundColor = 9, DefineFont = 10, DefineText = 11,
    DoAction = 12, DefineFontInfo = 13, DefineBitsLossless = 20, DefineBitsJPEG2 = 21,
    DefineShape2 = 22, Protect = 24, PlaceObject2 = 26, RemoveObject2 = 28, DefineShape3 = 32,
    DefineText2 = 33, DefineButton2 = 34, DefineBitsJPEG3 = 35, DefineBitsLossless2 = 36,
    DefineEditText = 37, DefineSprite = 39, FrameLabel = 43, DefineMorphShape = 46,
    DefineFont2 = 48, ExportAssets = 56, ImportAssets = 57, DoInitAction = 59,
    DefineFontInfo2 = 62, SetTabIndex = 66, FileAttributes = 69, PlaceObject3 = 70,
    ImportAssets2 = 71, CSMTextSettings = 74, DefineFont3 = 75, Metadata = 77,
    DefineScalingGrid = 78, DefineShape4 = 83, DefineMorphShape2 = 84,
    ExporterInfo = 1000, DefineExternalImage = 1001, FontTextureInfo = 1002,
    DefineExternalGradientImage = 1003, DefineGradientMap = 1004, DefineCompactedFont = 1005,
    DefineExternalSound = 1006, DefineExternalStreamSound = 1007, ImageRegion = 1008,
    DefineExternalImage2 = 1009,
};
}  // namespace code

struct Tag {
    uint16_t code = 0;
    std::vector<uint8_t> body;
    bool forceLong = false;
    std::optional<int32_t> length;  // written instead of the body's size
    std::string error;              // why the body could not be written as asked
};

// Header and body of each tag, in order. Codes above 1023 are refused through `error`.
void AppendTags(std::vector<uint8_t>& out, const std::vector<Tag>& tags, std::string& error);

Tag RawTag(uint16_t code, std::vector<uint8_t> body);
Tag EndTag();
Tag ShowFrameTag();

// ---- Shapes ----
struct ShapeTag {
    uint16_t id = 0;
    int version = 1;  // DefineShape 1 to 4
    Rect bounds;
    Rect edgeBounds;    // version 4
    uint8_t flags = 0;  // version 4: scaling strokes and winding flags
    Shape shape;
};
Tag DefineShape(const ShapeTag& s);

struct MorphFillStyle {
    uint8_t type = 0x00;
    Rgba startColor, endColor;
    Matrix startMatrix, endMatrix;
    uint8_t spread = 0, interpolation = 0;  // written in the second form only
    std::vector<GradientRecord> startGradient, endGradient;
    int16_t startFocal = 0, endFocal = 0;
    uint16_t bitmapId = 0;
};
struct MorphLineStyle {
    uint16_t startWidth = 20, endWidth = 20;
    Rgba startColor, endColor;
    uint8_t startCap = 0, endCap = 0, join = 0;
    bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
    uint16_t miterLimit = 3 << 8;
    std::optional<MorphFillStyle> fill;  // second form only
};
struct MorphShapeTag {
    uint16_t id = 0;
    int version = 1;  // DefineMorphShape 1 or 2
    Rect startBounds, endBounds, startEdgeBounds, endEdgeBounds;
    uint8_t flags = 0;
    std::vector<MorphFillStyle> fills;
    std::vector<MorphLineStyle> lines;
    std::vector<ShapeRecord> startEdges, endEdges;
    std::optional<uint32_t> offset;  // replaces the offset to the end edges
};
Tag DefineMorphShape(const MorphShapeTag& m);

// ---- Sprites ----
// The sprite's frame count is the number of ShowFrame tags unless `frameCount` is given; an End
// tag closes the list unless `appendEnd` is false.
Tag DefineSprite(uint16_t id, const std::vector<Tag>& tags, std::optional<uint16_t> frameCount = std::nullopt,
                 bool appendEnd = true);

// ---- Buttons ----
struct ButtonRecord {
    uint8_t states = 0x0F;  // file bits: 0x01 up, 0x02 over, 0x04 down, 0x08 hit test
    uint16_t characterId = 0;
    uint16_t depth = 1;
    Matrix matrix;
    CxForm cxform;  // DefineButton2 only
    std::vector<Filter> filters;
    bool hasFilterList = false;  // writes the list even when empty
    std::optional<uint8_t> blendMode;
};
// Conditions: the 16-bit condition word (key code in bits 9 to 15).
struct ButtonCondAction {
    uint16_t conditions = 0x08;
    std::vector<uint8_t> actions;
    std::optional<uint16_t> size;  // replaces CondActionSize (0 for the last record)
};
struct ButtonTag {
    uint16_t id = 0;
    int version = 2;  // DefineButton 1 or 2
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records;
    bool terminateRecords = true;
    std::vector<ButtonCondAction> conditions;  // DefineButton2
    std::vector<uint8_t> actions;              // DefineButton
    std::optional<uint16_t> actionOffset;
};
Tag DefineButton(const ButtonTag& b);

// ---- Text ----
struct EditTextLayout {
    uint8_t align = 0;
    uint16_t leftMargin = 0, rightMargin = 0;
    int16_t indent = 0, leading = 0;
};
struct EditTextTag {
    uint16_t id = 0;
    Rect bounds;
    bool wordWrap = false, multiline = false, password = false, readOnly = false;
    bool autoSize = false, noSelect = false, border = false, wasStatic = false, html = false,
         useOutlines = false;
    bool hasFontClass = false;
    std::optional<std::string> fontClass;  // written only with hasFontClass
    std::optional<uint16_t> fontId;
    uint16_t fontHeight = 240;
    std::optional<Rgba> textColor;
    std::optional<uint16_t> maxLength;
    std::optional<EditTextLayout> layout;
    std::string variableName;
    std::optional<std::string> initialText;
};
Tag DefineEditText(const EditTextTag& e);

// useFlashType 2 bits, gridFit 3 bits.
Tag CSMTextSettings(uint16_t textId, uint8_t useFlashType, uint8_t gridFit, float thickness,
                    float sharpness);

struct TextRecord {
    std::optional<uint16_t> fontId;  // with its text height
    uint16_t textHeight = 240;
    std::optional<Rgba> color;
    std::optional<int16_t> xOffset, yOffset;
    std::vector<std::pair<uint32_t, int32_t>> glyphs;  // glyph index, advance
    std::optional<uint8_t> glyphCount;
};
struct TextTag {
    uint16_t id = 0;
    int version = 1;  // DefineText 1 or 2
    Rect bounds;
    Matrix matrix;
    std::vector<TextRecord> records;
    int glyphBits = -1, advanceBits = -1;
    bool terminate = true;
};
Tag DefineText(const TextTag& t);

// ---- Placement and the display list ----
struct ClipEvent {
    uint32_t events = 0;
    uint8_t keyCode = 0;  // written when events has the key-press bit 0x20000
    std::vector<uint8_t> actions;
    std::optional<uint32_t> length;  // replaces the record length
};
struct ClipActions {
    std::optional<uint32_t> allEvents;  // default: every record's events together
    std::vector<ClipEvent> events;
    bool terminate = true;
};
struct PlaceTag {
    uint16_t depth = 1;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<CxForm> cxform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::optional<ClipActions> clipActions;
    // PlaceObject3 only.
    std::optional<std::vector<Filter>> filters;
    std::optional<uint8_t> filterCount;
    std::optional<uint8_t> blendMode;
    std::optional<uint8_t> cacheAsBitmap;
};
Tag PlaceObject(uint16_t characterId, uint16_t depth, const Matrix& m,
                const std::optional<CxForm>& cxform = std::nullopt);
// Clip event words are 16 bits wide before SWF 6 and 32 bits from 6 on.
Tag PlaceObject2(const PlaceTag& p, uint8_t swfVersion);
Tag PlaceObject3(const PlaceTag& p);
Tag RemoveObject(uint16_t characterId, uint16_t depth);
Tag RemoveObject2(uint16_t depth);
Tag FrameLabel(const std::string& name, bool terminate = true);

// ---- Actions ----
Tag DoAction(const std::vector<uint8_t>& actions);
Tag DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions);

// ---- Movie-wide tags ----
Tag SetBackgroundColor(Rgba c);
Tag Protect(const std::optional<std::string>& password = std::nullopt);
Tag FileAttributes(uint32_t flags);
Tag Metadata(const std::string& text);
Tag DefineScalingGrid(uint16_t characterId, const Rect& splitter);
Tag SetTabIndex(uint16_t depth, uint16_t tabIndex);

struct AssetEntry {
    uint16_t id = 0;
    std::string name;
    bool terminate = true;
};
Tag ExportAssets(const std::vector<AssetEntry>& entries, std::optional<uint16_t> count = std::nullopt);
Tag ImportAssets(const std::string& url, const std::vector<AssetEntry>& entries,
                 std::optional<uint16_t> count = std::nullopt);
Tag ImportAssets2(const std::string& url, const std::vector<AssetEntry>& entries,
                  std::optional<uint16_t> count = std::nullopt);

// ---- GFX extension tags ----
struct ExporterInfo {
    uint16_t version = 0x0400;
    uint32_t flags = 0;  // written from version 0x010A on
    uint16_t bitmapFormat = 11;
    std::string prefix;
    std::string swfName;
};
Tag ExporterInfoTag(const ExporterInfo& e);
Tag DefineExternalImage(uint16_t id, uint16_t format, uint16_t width, uint16_t height,
                        const std::string& exportName, const std::string& fileName);
Tag DefineExternalImage2(uint32_t id, uint16_t format, uint16_t width, uint16_t height,
                         const std::string& exportName, const std::string& fileName);
Tag DefineExternalGradientImage(uint16_t gradientId, uint16_t format, uint16_t size,
                                const std::string& fileName);
Tag ImageRegion(uint16_t id, uint16_t imageId, uint16_t left, uint16_t top, uint16_t right,
                uint16_t bottom);
struct TextureGlyph {
    float left = 0, top = 0, right = 0, bottom = 0, originX = 0, originY = 0;
};
struct FontTextureFont {
    uint16_t fontId = 0;
    std::vector<std::pair<uint16_t, uint16_t>> glyphs;  // glyph index, texture glyph index
};
struct FontTextureInfoTag {
    uint32_t textureId = 0;
    uint16_t textureFormat = 11;
    std::string fileName;
    uint16_t textureWidth = 1024, textureHeight = 1024;
    uint8_t padPixels = 3;
    uint16_t nominalGlyphSize = 48;
    std::vector<TextureGlyph> glyphs;
    std::vector<FontTextureFont> fonts;
};
Tag FontTextureInfo(const FontTextureInfoTag& f);

}  // namespace swf
