/*
 * Holds one run's character attributes. Each setter stores a value and sets its bit in
 * presentMask_, each clear resets both, and getters and comparisons consult the mask. The image
 * description and font handle are reference-counted and swapped through Assign. Merge lays one
 * format's present attributes over another, and Intersect keeps only the attributes both formats
 * agree on. operator== and HashValue let equal formats be found in a set. A cached font handle is
 * dropped whenever the name, bold or italic changes.
 */
#include "movieplayer/text/GmvTextCharFormat.h"

#include <cmath>
#include <cstring>

#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/text/GmvTextFormatHash.h"
#include "movieplayer/text/GmvTextImageDesc.h"

namespace {

const GString& EmptyString() {
    // A static empty string, so a reference returned for an absent name stays valid.
    static const GString empty;
    return empty;
}

// Used for the two reference-counted members; a null value just releases the old one.
template <class T>
void Assign(T*& slot, T* value) {
    // The new reference is taken before the old one goes: both may be the same object.
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

}  // namespace

GmvTextCharFormat::GmvTextCharFormat(GMemoryHeap* heap) : fontName_(heap), url_(heap) {}

// The strings are copied into the given heap, or into the source's own heap when none is given;
// the reference-counted members are shared, not copied.
GmvTextCharFormat::GmvTextCharFormat(const GmvTextCharFormat& source, GMemoryHeap* heap)
    : fontName_(source.fontName_, heap ? heap : source.fontName_.GetDataHeap()),
      url_(source.url_, heap ? heap : source.url_.GetDataHeap()),
      color_(source.color_),
      letterSpacing_(source.letterSpacing_),
      fontSize_(source.fontSize_),
      formatFlags_(source.formatFlags_),
      presentMask_(source.presentMask_) {
    Assign(imageDesc_, source.imageDesc_);
    Assign(fontHandle_, source.fontHandle_);
}

GmvTextCharFormat::~GmvTextCharFormat() {
    if (imageDesc_) imageDesc_->Release();
    if (fontHandle_) fontHandle_->Release();
}

GmvTextCharFormat& GmvTextCharFormat::operator=(const GmvTextCharFormat& other) {
    if (this == &other) return *this;
    fontName_ = other.fontName_;
    url_ = other.url_;
    Assign(imageDesc_, other.imageDesc_);
    Assign(fontHandle_, other.fontHandle_);
    color_ = other.color_;
    letterSpacing_ = other.letterSpacing_;
    fontSize_ = other.fontSize_;
    formatFlags_ = other.formatFlags_;
    presentMask_ = other.presentMask_;
    return *this;
}

// Makes the name, size, colour and the four styles present, with every style off, and clears
// letter spacing and the URL.
void GmvTextCharFormat::InitDefaults() {
    SetColor(0);
    // SetAlpha writes 0xFF into the top byte of color_ before ClearAlpha runs.
    SetAlpha(0xFF);
    ClearAlpha();
    SetFontName("Times New Roman");
    SetFontSize(12.0f);
    SetBold(false);
    SetItalic(false);
    SetUnderline(false);
    SetKerning(false);
    letterSpacing_ = 0;
    presentMask_ &= uint16_t(~Present_LetterSpacing);
    ClearUrl();
}

void GmvTextCharFormat::SetColor(uint32_t rgb) {
    // Alpha lives in the top byte of color_ and is kept here. With color_ at 0xFF000000,
    // SetColor(0x123456) gives 0xFF123456.
    color_ = (color_ & 0xFF000000u) | (rgb & 0x00FFFFFFu);
    presentMask_ |= Present_Color;
}

void GmvTextCharFormat::SetAlpha(uint8_t alpha) {
    color_ = (color_ & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
    presentMask_ |= Present_Alpha;
}

void GmvTextCharFormat::SetLetterSpacing(float points) {
    // Out-of-range values are held at the ends of the 16-bit field rather than wrapped.
    const double twips = std::trunc(double(points) * 20.0);
    // For example, 1.26 points gives trunc(25.2) = 25 twips, and 2000 points clamps to 32767. A
    // NaN fails every test and leaves 0.
    int16_t v = 0;
    if (twips >= 32767.0)
        v = 32767;
    else if (twips <= -32768.0)
        v = -32768;
    else if (twips == twips)
        v = int16_t(twips);
    SetLetterSpacingInTwips(v);
}

void GmvTextCharFormat::SetLetterSpacingInTwips(int16_t twips) {
    letterSpacing_ = twips;
    presentMask_ |= Present_LetterSpacing;
}

void GmvTextCharFormat::ClearLetterSpacing() {
    letterSpacing_ = 0;
    presentMask_ &= uint16_t(~Present_LetterSpacing);
}

void GmvTextCharFormat::SetFontSize(float points) {
    // Sizes from 3276.8 points up would reach 65536 twips, so they store kFontSizeTooLarge
    // instead; 12.5 points stores 250 twips.
    uint16_t twips = kFontSizeTooLarge;
    if (!(points >= 0.0f))
        twips = 0;  // negative or not a number
    else if (points < 3276.8f)
        twips = uint16_t(std::trunc(double(points) * 20.0));
    SetFontSizeInTwips(twips);
}

void GmvTextCharFormat::SetFontSizeInTwips(uint16_t twips) {
    fontSize_ = twips;
    presentMask_ |= Present_FontSize;
}

void GmvTextCharFormat::ClearFontSize() {
    fontSize_ = 0;
    presentMask_ &= uint16_t(~Present_FontSize);
}

const GString& GmvTextCharFormat::GetFontName() const {
    return (presentMask_ & Present_FontName) ? static_cast<const GString&>(fontName_) : EmptyString();
}

void GmvTextCharFormat::DropHandleForName(const char* name, size_t length) {
    // The cached handle is kept only when the new name matches the stored one ignoring case; any
    // other name clears it.
    if (!(presentMask_ & Present_FontHandle)) return;
    if (GmvTextFormatHash::EqualNoCase(fontName_.ToCStr(), fontName_.GetSize(), name, length)) return;
    ClearFontHandle();
}

void GmvTextCharFormat::StoreName(const GString& name) {
    DropHandleForName(name.ToCStr(), name.GetSize());
    fontName_ = name;
    presentMask_ |= Present_FontName;
    // SingleFontName is set only when the name holds no comma, so a list like "A,B" clears it.
    if (std::memchr(fontName_.ToCStr(), ',', fontName_.GetSize()))
        presentMask_ &= uint16_t(~SingleFontName);
    else
        presentMask_ |= SingleFontName;
}

void GmvTextCharFormat::SetFontName(const char* name, ptrdiff_t length) {
    if (!name) name = "";
    const size_t n = length < 0 ? std::strlen(name) : size_t(length);
    StoreName(GString(name, n));
}

void GmvTextCharFormat::SetFontName(const char16_t* name, ptrdiff_t length) {
    GString s;
    // A null or zero-length name stores an empty name that is still marked present.
    if (name && length != 0) s.AppendWide(name, length);
    StoreName(s);
}

void GmvTextCharFormat::SetFontName(const GString& name) { StoreName(name); }

void GmvTextCharFormat::ClearFontName() {
    fontName_.Clear();
    presentMask_ &= uint16_t(~(Present_FontName | SingleFontName));
}

void GmvTextCharFormat::SetStyle(uint8_t flag, uint16_t present, bool on) {
    // The present bit is set even for false, so an explicit off differs from an absent style in
    // comparisons and merges.
    if (on) formatFlags_ |= flag;
    else formatFlags_ &= uint8_t(~flag);
    presentMask_ |= present;
}

void GmvTextCharFormat::ClearStyle(uint8_t flag, uint16_t present) {
    formatFlags_ &= uint8_t(~flag);
    presentMask_ &= uint16_t(~present);
}

void GmvTextCharFormat::SetBold(bool on) {
    // The cached face was chosen for the old style.
    if (IsBold() != on) ClearFontHandle();
    SetStyle(Format_Bold, Present_Bold, on);
}

void GmvTextCharFormat::SetItalic(bool on) {
    if (IsItalic() != on) ClearFontHandle();
    SetStyle(Format_Italic, Present_Italic, on);
}

// Underline and kerning do not change the face, so the cached handle stays.
void GmvTextCharFormat::SetUnderline(bool on) { SetStyle(Format_Underline, Present_Underline, on); }
void GmvTextCharFormat::SetKerning(bool on) { SetStyle(Format_Kerning, Present_Kerning, on); }

void GmvTextCharFormat::ClearBold() {
    // Only clearing a bold that is set changes the face and drops the handle.
    if (IsBold()) ClearFontHandle();
    ClearStyle(Format_Bold, Present_Bold);
}

void GmvTextCharFormat::ClearItalic() {
    if (IsItalic()) ClearFontHandle();
    ClearStyle(Format_Italic, Present_Italic);
}

void GmvTextCharFormat::ClearUnderline() { ClearStyle(Format_Underline, Present_Underline); }
void GmvTextCharFormat::ClearKerning() { ClearStyle(Format_Kerning, Present_Kerning); }

void GmvTextCharFormat::SetUrl(const char* url, ptrdiff_t length) {
    if (!url) url = "";
    // A negative length measures up to the NUL; a null URL becomes empty but is still marked
    // present.
    url_.AssignBytes(url, length < 0 ? std::strlen(url) : size_t(length));
    presentMask_ |= Present_Url;
}

void GmvTextCharFormat::SetUrl(const char16_t* url, ptrdiff_t length) {
    url_.Clear();
    if (url && length != 0) url_.AppendWide(url, length);
    presentMask_ |= Present_Url;
}

void GmvTextCharFormat::SetUrl(const GString& url) {
    url_ = url;
    presentMask_ |= Present_Url;
}

void GmvTextCharFormat::ClearUrl() {
    url_.Clear();
    presentMask_ &= uint16_t(~Present_Url);
}

GmvTextImageDesc* GmvTextCharFormat::GetImageDesc() const {
    // The description pointer is returned only while its present bit is set.
    return (presentMask_ & Present_ImageDesc) ? imageDesc_ : nullptr;
}

void GmvTextCharFormat::SetImageDesc(GmvTextImageDesc* desc) {
    Assign(imageDesc_, desc);
    presentMask_ |= Present_ImageDesc;
}

void GmvTextCharFormat::ClearImageDesc() {
    Assign(imageDesc_, static_cast<GmvTextImageDesc*>(nullptr));
    presentMask_ &= uint16_t(~Present_ImageDesc);
}

void GmvTextCharFormat::SetFontHandle(GmvFontHandle* handle) {
    Assign(fontHandle_, handle);
    presentMask_ |= Present_FontHandle;
}

void GmvTextCharFormat::ClearFontHandle() {
    Assign(fontHandle_, static_cast<GmvFontHandle*>(nullptr));
    presentMask_ &= uint16_t(~Present_FontHandle);
}

GmvTextCharFormat GmvTextCharFormat::Merge(const GmvTextCharFormat& over) const {
    // Starts from this format. Each attribute present in over replaces it through its setter, so
    // changes to the name, bold or italic drop a stale handle.
    GmvTextCharFormat r(*this);
    const uint16_t m = over.presentMask_;
    if (m & Present_Color) r.SetColor(over.color_);
    if (m & Present_Alpha) r.SetAlpha(over.GetAlpha());
    if (m & Present_LetterSpacing) r.SetLetterSpacingInTwips(over.letterSpacing_);
    if (m & Present_FontSize) r.SetFontSizeInTwips(over.fontSize_);
    if (m & Present_FontName) r.SetFontName(over.fontName_);
    if (m & Present_Bold) r.SetBold(over.IsBold());
    if (m & Present_Italic) r.SetItalic(over.IsItalic());
    if (m & Present_Underline) r.SetUnderline(over.IsUnderline());
    if (m & Present_Kerning) r.SetKerning(over.IsKerning());
    if (m & Present_Url) r.SetUrl(over.url_);
    if (m & Present_ImageDesc) r.SetImageDesc(over.imageDesc_);
    // Last: the name and style setters above drop a handle cached for another face.
    if (m & Present_FontHandle) r.SetFontHandle(over.fontHandle_);
    return r;
}

GmvTextCharFormat GmvTextCharFormat::Intersect(const GmvTextCharFormat& other) const {
    // The result uses this format's name heap and starts empty. An attribute is kept only when it
    // is present in both and equal: names and URLs are compared ignoring case, images and handles
    // by pointer.
    GmvTextCharFormat r(fontName_.GetDataHeap());
    const uint16_t both = presentMask_ & other.presentMask_;
    if ((both & Present_Color) && color_ == other.color_) r.SetColor(color_);
    if ((both & Present_Alpha) && GetAlpha() == other.GetAlpha()) r.SetAlpha(GetAlpha());
    // Letter spacing is compared in points.
    if ((both & Present_LetterSpacing) && GetLetterSpacingInPoints() == other.GetLetterSpacingInPoints())
        r.SetLetterSpacingInTwips(letterSpacing_);
    if ((both & Present_FontSize) && fontSize_ == other.fontSize_) r.SetFontSizeInTwips(fontSize_);
    if ((both & Present_FontName) && GmvTextFormatHash::EqualNoCase(fontName_, other.fontName_))
        r.SetFontName(fontName_);
    if ((both & Present_Bold) && IsBold() == other.IsBold()) r.SetBold(IsBold());
    if ((both & Present_Italic) && IsItalic() == other.IsItalic()) r.SetItalic(IsItalic());
    if ((both & Present_Underline) && IsUnderline() == other.IsUnderline()) r.SetUnderline(IsUnderline());
    if ((both & Present_Kerning) && IsKerning() == other.IsKerning()) r.SetKerning(IsKerning());
    if ((both & Present_Url) && GmvTextFormatHash::EqualNoCase(url_, other.url_)) r.SetUrl(url_);
    if ((both & Present_ImageDesc) && imageDesc_ == other.imageDesc_) r.SetImageDesc(imageDesc_);
    if ((both & Present_FontHandle) && fontHandle_ == other.fontHandle_) r.SetFontHandle(fontHandle_);
    return r;
}

bool GmvTextCharFormat::IsFontSame(const GmvTextCharFormat& other) const {
    const uint8_t styles = Format_Bold | Format_Italic;
    // Bold and italic must match. The fonts are then the same when both names match ignoring case,
    // or when both hold the very same handle.
    if ((formatFlags_ & styles) != (other.formatFlags_ & styles)) return false;
    if ((presentMask_ & Present_FontName) && (other.presentMask_ & Present_FontName) &&
        GmvTextFormatHash::EqualNoCase(fontName_, other.fontName_))
        return true;
    return (presentMask_ & Present_FontHandle) && (other.presentMask_ & Present_FontHandle) &&
           fontHandle_ == other.fontHandle_;
}

bool GmvTextCharFormat::operator==(const GmvTextCharFormat& other) const {
    // The packed fields are compared first, so any difference in the present bits or the stored
    // numbers makes the formats unequal at once.
    if (presentMask_ != other.presentMask_ || formatFlags_ != other.formatFlags_ || color_ != other.color_ ||
        fontSize_ != other.fontSize_ || letterSpacing_ != other.letterSpacing_)
        return false;
    if ((presentMask_ & Present_FontName) && !GmvTextFormatHash::EqualNoCase(fontName_, other.fontName_))
        return false;
    if (presentMask_ & Present_FontHandle) {
        // Handles are equal when both point to one object or EqualsHandle says so; a null against
        // a non-null is unequal.
        if (fontHandle_ != other.fontHandle_ &&
            (!fontHandle_ || !other.fontHandle_ || !fontHandle_->EqualsHandle(*other.fontHandle_)))
            return false;
    }
    // URLs take part only when present, and are compared ignoring case.
    if (HasUrl() != other.HasUrl()) return false;
    if (HasUrl() && !GmvTextFormatHash::EqualNoCase(url_, other.url_)) return false;
    // Images match when they are one object or when Equals says so.
    if (imageDesc_ != other.imageDesc_ &&
        (!imageDesc_ || !other.imageDesc_ || !imageDesc_->Equals(*other.imageDesc_)))
        return false;
    return true;
}

uint32_t GmvTextCharFormat::HashValue() const {
    // The handle is left out: equal handles need not be one object, and a layout that
    // caches a handle later must not move the format in its set.
    GmvTextFormatHash h;
    h.Add(presentMask_ & uint16_t(~Present_FontHandle));
    h.Add(formatFlags_);
    h.Add(color_);
    h.Add(uint16_t(letterSpacing_));
    h.Add(fontSize_);
    uint32_t v = h.Get();
    // The name and URL hashes ignore case, as operator== compares them, and are mixed in by XOR.
    if (presentMask_ & Present_FontName) v ^= GString::HashCaseInsensitive(fontName_.ToCStr(), fontName_.GetSize());
    if (HasUrl()) v ^= GString::HashCaseInsensitive(url_.ToCStr(), url_.GetSize());
    return v;
}
