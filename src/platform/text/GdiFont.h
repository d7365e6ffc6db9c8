#pragma once
// The GDI font calls the movie player's system font provider makes, over FreeType and
// fontconfig: fonts made from a LOGFONTW-shaped request, selected into a device context, and
// asked for text metrics, glyph metrics, native quadratic outlines, one-bit bitmaps and
// kerning pairs; and the enumeration of the system's faces.
//
// A face exists only when fontconfig's family (any of its names) equals the requested name,
// ignoring case, or the face alias table (FaceAlias.h) maps the name to such a family; the
// generic fallback fontconfig would otherwise give (a sans face for any name) never counts.
// A style the family lacks is made from its regular face, as GDI does: bold by emboldening
// the outline, italic by slanting it.
//
// Device contexts are those of GetDC; what a context has selected is kept here per context.
// Calls on one context come from one thread, as with GDI; the tables of contexts and fonts
// are locked.
#include <cstdint>

#include "platform/window/WinTypes.h"
#include "platform/window/WindowSystem.h"

namespace plat {

using WCHAR = char16_t;
using FIXED_VALUE = int32_t;  // 16.16 fixed point, the value of a FIXED record

struct GdiFontObject;
using HFONT = GdiFontObject*;
using HGDIOBJ = void*;

constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;
constexpr int32_t LF_FACESIZE = 32;
constexpr int32_t LF_FULLFACESIZE = 64;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FF_DONTCARE = 0;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint32_t GGO_METRICS = 0;
constexpr uint32_t GGO_BITMAP = 1;
constexpr uint32_t GGO_NATIVE = 2;
constexpr uint16_t TT_POLYGON_TYPE = 24;
constexpr uint16_t TT_PRIM_LINE = 1;
constexpr uint16_t TT_PRIM_QSPLINE = 2;
constexpr uint32_t TRUETYPE_FONTTYPE = 4;

struct FIXED {
    uint16_t fract;
    int16_t value;
};
struct POINTFX {
    FIXED x;
    FIXED y;
};
struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
    uint32_t gmBlackBoxX;
    uint32_t gmBlackBoxY;
    POINT gmptGlyphOrigin;
    int16_t gmCellIncX;
    int16_t gmCellIncY;
};
struct TTPOLYGONHEADER {
    uint32_t cb;
    uint32_t dwType;
    POINTFX pfxStart;
};
struct TTPOLYCURVE {
    uint16_t wType;
    uint16_t cpfx;
    POINTFX apfx[1];
};
struct KERNINGPAIR {
    WCHAR wFirst;
    WCHAR wSecond;
    int32_t iKernAmount;
};
struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
struct TEXTMETRICW {
    int32_t tmHeight;
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
    uint8_t tmItalic;
    uint8_t tmCharSet;
};
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};
// The callback gets an ENUMLOGFONTEXW behind the LOGFONTW pointer; returning 0 stops.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, uint32_t fontType, LPARAM param);

// The identity transformation GetGlyphOutlineW is asked with.
MAT2 IdentityMat2();
FIXED ToFixed(FIXED_VALUE v);
FIXED_VALUE FromFixed(FIXED f);

// Null when the face does not exist (see above) or cannot be opened.
HFONT CreateFontW(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const WCHAR* faceName);
HFONT CreateFontIndirectW(const LOGFONTW* font);
bool DeleteObject(HGDIOBJ object);
// The object the context had selected before (null for none); null for a null context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// GGO_METRICS fills only the metrics and answers 0 (GDI's non-error value for it);
// GGO_NATIVE and GGO_BITMAP answer the bytes the data takes, and write it when the buffer is
// large enough (a too small buffer answers GDI_ERROR); GDI_ERROR for a character the face
// has no glyph for, or without a selected font.
uint32_t GetGlyphOutlineW(HDC dc, uint32_t character, uint32_t format, GLYPHMETRICS* metrics, uint32_t bufferSize,
                          void* buffer, const MAT2* transform);
// With no buffer, the number of pairs; else at most `count` pairs written, and their number.
uint32_t GetKerningPairsW(HDC dc, uint32_t count, KERNINGPAIR* pairs);
// With an empty face name, every face of the system (one call per family and style); else the
// styles of the face the name names (as CreateFontW finds it). Answers the callback's last
// result, 1 when it was never called.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM param, uint32_t flags);

}  // namespace plat
