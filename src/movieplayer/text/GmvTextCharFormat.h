#pragma once
// The character format of a piece of text: font, size, colour, styles, link and inline
// image. Every field has a presence bit, so a format may be partial (a format run, a
// style-sheet style, a script TextFormat) and is completed by the format under it through
// Merge. Formats stored in a document are shared: equal formats are one counted instance
// (see GmvTextFormatSet), never changed in place.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"

class GMemoryHeap;
class GmvFontHandle;
class GmvTextImageDesc;

class GmvTextCharFormat : public GRefCountImpl {
public:
    enum : uint16_t {
        Present_Color = 0x0001,
        Present_LetterSpacing = 0x0002,
        Present_FontName = 0x0004,
        Present_FontSize = 0x0008,
        Present_Bold = 0x0010,
        Present_Italic = 0x0020,
        Present_Underline = 0x0040,
        Present_Kerning = 0x0080,
        Present_Url = 0x0100,
        Present_ImageDesc = 0x0200,
        Present_Alpha = 0x0400,
        Present_FontHandle = 0x0800,
        SingleFontName = 0x1000,  // FontName holds no comma
    };
    enum : uint8_t { Format_Bold = 0x01, Format_Italic = 0x02, Format_Underline = 0x04, Format_Kerning = 0x08 };
    static constexpr uint16_t kFontSizeTooLarge = 0xFFFF;

    // Empty strings bound to the heap (null: the global heap), colour 0xFF000000, nothing
    // present.
    explicit GmvTextCharFormat(GMemoryHeap* heap = nullptr);
    // A copy whose strings live in the heap given, or in the source strings' heap.
    GmvTextCharFormat(const GmvTextCharFormat& source, GMemoryHeap* heap);
    GmvTextCharFormat(const GmvTextCharFormat& source) : GmvTextCharFormat(source, nullptr) {}
    ~GmvTextCharFormat() override;
    // Every field; the strings keep their heaps.
    GmvTextCharFormat& operator=(const GmvTextCharFormat& other);

    // Black, opaque, "Times New Roman" 12 pt, no styles; everything but the alpha, the
    // letter spacing and the link present.
    void InitDefaults();

    uint16_t GetPresentMask() const { return presentMask_; }
    uint8_t GetFormatFlags() const { return formatFlags_; }
    bool IsPresent(uint16_t bits) const { return (presentMask_ & bits) == bits; }

    uint32_t GetColor() const { return color_; }
    void SetColor(uint32_t rgb);
    void ClearColor() { presentMask_ &= uint16_t(~Present_Color); }
    uint8_t GetAlpha() const { return uint8_t(color_ >> 24); }
    void SetAlpha(uint8_t alpha);
    void ClearAlpha() { presentMask_ &= uint16_t(~Present_Alpha); }

    // Twips; set from points.
    int16_t GetLetterSpacing() const { return letterSpacing_; }
    float GetLetterSpacingInPoints() const { return float(letterSpacing_) / 20.0f; }
    void SetLetterSpacing(float points);
    void SetLetterSpacingInTwips(int16_t twips);
    void ClearLetterSpacing();
    uint16_t GetFontSize() const { return fontSize_; }
    float GetFontSizeInPoints() const { return float(fontSize_) / 20.0f; }
    // 3276.8 points or more store 0xFFFF; below zero stores 0.
    void SetFontSize(float points);
    void SetFontSizeInTwips(uint16_t twips);
    void ClearFontSize();

    // FontName when present, else an empty string.
    const GString& GetFontName() const;
    void SetFontName(const char* name, ptrdiff_t length = -1);
    void SetFontName(const char16_t* name, ptrdiff_t length);
    void SetFontName(const GString& name);
    void ClearFontName();
    bool HasSingleFontName() const { return (presentMask_ & SingleFontName) != 0; }

    bool IsBold() const { return (formatFlags_ & Format_Bold) != 0; }
    bool IsItalic() const { return (formatFlags_ & Format_Italic) != 0; }
    bool IsUnderline() const { return (formatFlags_ & Format_Underline) != 0; }
    bool IsKerning() const { return (formatFlags_ & Format_Kerning) != 0; }
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetKerning(bool on);
    void ClearBold();
    void ClearItalic();
    void ClearUnderline();
    void ClearKerning();

    const GString& GetUrl() const { return url_; }
    bool HasUrl() const { return (presentMask_ & Present_Url) != 0 && !url_.IsEmpty(); }
    void SetUrl(const char* url, ptrdiff_t length = -1);
    void SetUrl(const char16_t* url, ptrdiff_t length);
    void SetUrl(const GString& url);
    void ClearUrl();

    // The descriptor while its presence bit is set. Setting null still marks the image
    // present (a format that stood for an image and no longer carries one).
    GmvTextImageDesc* GetImageDesc() const;
    void SetImageDesc(GmvTextImageDesc* desc);
    void ClearImageDesc();
    bool CarriesImage() const { return (presentMask_ & Present_ImageDesc) != 0; }

    GmvFontHandle* GetFontHandle() const { return (presentMask_ & Present_FontHandle) ? fontHandle_ : nullptr; }
    void SetFontHandle(GmvFontHandle* handle);
    void ClearFontHandle();

    // This format with every field that `over` has taken from `over`.
    GmvTextCharFormat Merge(const GmvTextCharFormat& over) const;
    // The fields present and equal in both.
    GmvTextCharFormat Intersect(const GmvTextCharFormat& other) const;
    // Both formats select the same font: the same name ignoring case, or the same cached
    // handle, and the same bold and italic bits.
    bool IsFontSame(const GmvTextCharFormat& other) const;

    // Equality and hash of the sharing sets; names and links compare ignoring ASCII case.
    bool operator==(const GmvTextCharFormat& other) const;
    bool operator!=(const GmvTextCharFormat& other) const { return !(*this == other); }
    uint32_t HashValue() const;

private:
    void SetStyle(uint8_t flag, uint16_t present, bool on);
    void ClearStyle(uint8_t flag, uint16_t present);
    // Drops the cached handle when the new name selects another face.
    void DropHandleForName(const char* name, size_t length);
    void StoreName(const GString& name);

    GStringDH fontName_;
    GStringDH url_;
    GmvTextImageDesc* imageDesc_ = nullptr;
    GmvFontHandle* fontHandle_ = nullptr;
    uint32_t color_ = 0xFF000000u;
    int16_t letterSpacing_ = 0;
    uint16_t fontSize_ = 0;
    uint8_t formatFlags_ = 0;
    uint16_t presentMask_ = 0;
};
