// The property surface of class TextField: members 38 to 66 always, 67 to 105 while the
// movie has the player extensions on. Units are pixels for scripts and twips inside.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/script/GASBitmapFilters.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvStyleSheetObject.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextField.h"

namespace {

// Member numbers run from 38 to 106, and each number minus 38 indexes kTextMemberNames; for
// example, autoSize is entry 8, so its number is 46.
constexpr int kFirstTextMember = 38;
// Members from this number up (starting at shadowStyle) are read or written only while
// ExtensionsOn() is true.
constexpr int kFirstExtensionMember = 67;
constexpr int kLastTextMember = 106;

// The order of these names fixes each member's number. Inserting or moving a name shifts the
// numbers of every later member and so breaks every case label below.
const char* const kTextMemberNames[] = {
    "text",          "textWidth",         "textHeight",          "textColor",          "length",
    "html",          "htmlText",          "styleSheet",          "autoSize",           "wordWrap",
    "multiline",     "border",            "variable",            "selectable",         "embedFonts",
    "antiAliasType", "hscroll",           "scroll",              "maxscroll",          "maxhscroll",
    "background",    "backgroundColor",   "borderColor",         "bottomScroll",       "type",
    "maxChars",      "condenseWhite",     "mouseWheelEnabled",   "password",           "shadowStyle",
    "shadowColor",   "hitTestDisable",    "noTranslate",         "caretIndex",         "numLines",
    "verticalAutoSize", "fontScaleFactor", "verticalAlign",      "textAutoSize",       "add3dot",
    "useRichTextClipboard", "alwaysShowSelection", "selectionBeginIndex", "selectionEndIndex",
    "selectionBkgColor", "selectionTextColor", "inactiveSelectionBkgColor", "inactiveSelectionTextColor",
    "noAutoSelection", "disableIME",      "topmostLevel",        "noAdvance",          "autoFit",
    "blurX",         "blurY",             "blurStrength",        "outline",            "fauxBold",
    "fauxItalic",    "shadowAlpha",       "shadowAngle",         "shadowBlurX",        "shadowBlurY",
    "shadowDistance", "shadowHideObject", "shadowKnockOut",      "shadowQuality",      "shadowStrength",
    "shadowOutline",
};
// Ties the name table's length to the numeric range (69 entries for 38 to 106), so the table and
// the constants cannot drift apart.
static_assert(sizeof(kTextMemberNames) / sizeof(kTextMemberNames[0]) == kLastTextMember - kFirstTextMember + 1);

// Indexed by the auto-size anchor value 0 to 2. Reads and writes of autoSize both use this table,
// so the two stay in step.
const char* const kAnchorWords[] = {"left", "right", "center"};
// Indexed by the vertical alignment mode 0 to 3. Entry 0 is also the word that verticalAutoSize
// writes test for turning auto-size height off.
const char* const kVAlignWords[] = {"none", "top", "bottom", "center"};

// Every string handed to a script is interned through the environment's string table first.
void PutText(GASRunEnvironment* env, GASScriptValue* out, const char* text) {
    out->SetString(env->GetStrings()->Intern(text));
}

// A blur or strength byte: sixteenths, 255 for anything out of range (negatives included).
uint8_t BlurByte(double value) {
    // Rounds to the nearest sixteenth. For example, 2.5 gives 40.5, which truncates to 40, and 16
    // gives 256, which clamps to 255. A small negative such as -0.01 becomes 0.34 and so 0, while
    // -1 becomes -15 and falls to 255.
    const double scaled = std::trunc(value * 16.0 + 0.5);
    // The negated comparison also sends NaN to 255.
    if (!(scaled >= 0) || scaled >= 255) return 255;
    return uint8_t(scaled);
}

// One "{x,y}" pair in pixels at *p; false when the text is not one.
bool ReadPair(GASRunEnvironment* env, const char** p, float* x, float* y) {
    const char* s = *p;
    if (*s != '{') return false;
    ++s;
    float values[2];
    for (int k = 0; k < 2; ++k) {
        // The first number ends at a comma and the second at a closing brace. A field longer than
        // 23 characters, or a missing delimiter, rejects the pair.
        const char* end = std::strchr(s, k == 0 ? ',' : '}');
        if (!end || end - s > 23) return false;
        const std::string number(s, size_t(end - s));
        // Each number is converted with the script's own string-to-number rules, then scaled from
        // pixels to twips. For example, "{3,4}" yields 60 and 80 and leaves *p just past the
        // brace.
        const GASScriptValue text(env->GetStrings()->Intern(number.c_str()));
        values[k] = float(text.ToNumber(env) * 20.0);
        s = end + 1;
    }
    *x = values[0];
    *y = values[1];
    *p = s;
    return true;
}

}  // namespace

// Linear scan that follows the context's case sensitivity and returns the member number, such as
// 46 for "autoSize". A null or empty name, or one not in the table, gives -1.
int GmvTextField::LookupTextMember(const GASStringContext& context, const GASInternedString& name) {
    const char* text = name.ToCStr();
    if (!text || !*text) return -1;
    for (int i = 0; i <= kLastTextMember - kFirstTextMember; ++i) {
        const bool same = context.IsCaseSensitive() ? std::strcmp(text, kTextMemberNames[i]) == 0
                                                    : strcasecmp(text, kTextMemberNames[i]) == 0;
        if (same) return kFirstTextMember + i;
    }
    return -1;
}

GmvStyleSheetObject* GmvTextField::GetStyleSheetObject() const {
    // styleSheet_ is handed out only when it holds a real style sheet object; any other content
    // counts as no sheet.
    GASScriptObject* o = styleSheet_.GetObjectRaw();
    return o && o->GetObjectType() == GmvStyleSheetObject::kObjectType ? static_cast<GmvStyleSheetObject*>(o)
                                                                        : nullptr;
}

const GmvTextStyleLookup* GmvTextField::StyleLookup() const {
    GmvStyleSheetObject* sheet = GetStyleSheetObject();
    return sheet ? &sheet->GetStyleSheet() : nullptr;
}

// A non-null sheet is stored and makes an existing editor read-only. Clearing the sheet leaves the
// field read-only, and typing becomes possible again only through the type property. Either way
// the root is marked dirty so the change is redrawn.
void GmvTextField::SetStyleSheetObject(GmvStyleSheetObject* sheet) {
    if (sheet) {
        styleSheet_.SetObject(sheet);
        // Text styled by a sheet is not edited by the user.
        if (editor_) editor_->SetReadOnly(true);
    } else {
        styleSheet_.SetUndefined();
    }
    MarkRootDirty();
}

// Parses shadow style text, which is a sequence of 's' or 't' markers each followed by "{x,y}"
// pixel pairs. The pairs become shadow offsets or text offsets in twips. For example,
// "s{1,2}{3,4}t{0,0}" gives two shadows, (20,40) and (60,80), and one text offset, (0,0).
void GmvTextField::SetShadowStyleText(GASRunEnvironment* env, const char* text) {
    // The style record is created on first use and kept afterwards, so later reads of shadowStyle
    // find it.
    if (!shadow_) shadow_ = new GmvTextShadowStyle;
    GmvTextFilter& filter = view_->GetTextFilter();
    // Takes the colour from the text filter while keeping the style's own alpha byte.
    shadow_->ShadowColor = (shadow_->ShadowColor & 0xFF000000u) | (filter.ShadowColor & 0xFFFFFFu);
    // This flag selects style-text shadows. Writing any single shadow property (97 to 105) clears
    // it again.
    filter.FilterFlags |= GmvTextFilter::Flag_ShadowStyle;
    auto parse = [&](const char* s) {
        shadow_->ShadowCount = shadow_->TextCount = 0;
        int target = -1;  // 0 shadows, 1 texts
        while (*s) {
            if (*s == 's' || *s == 'S' || *s == 't' || *s == 'T') {
                target = (*s == 's' || *s == 'S') ? 0 : 1;
                ++s;
                continue;
            }
            float x = 0, y = 0;
            // A pair before any 's' or 't' marker, or any character that does not start a pair
            // (spaces included), fails the whole parse.
            if (target < 0 || !ReadPair(env, &s, &x, &y)) return false;
            GmvTextShadowStyle::Offset* list = target == 0 ? shadow_->Shadows : shadow_->Texts;
            size_t& count = target == 0 ? shadow_->ShadowCount : shadow_->TextCount;
            // The offsets beyond the fixed room are read and dropped.
            if (count < GmvTextShadowStyle::kMaxOffsets) list[count++] = {x, y};
        }
        return true;
    };
    // Null or empty input parses to zero offsets, but the stored text is kept. Only a successful
    // non-empty string replaces StyleText.
    if (parse(text ? text : "")) {
        if (text && *text) shadow_->StyleText = text;
        return;
    }
    // A failed parse has already overwritten the counts. Re-parsing the last accepted text
    // restores its offsets, and if that fails too, both lists are emptied.
    if (!parse(shadow_->StyleText.ToCStr())) shadow_->ShadowCount = shadow_->TextCount = 0;
}

// Fills *out and returns true for a readable member. It returns false for numbers out of range, a
// null env, extension members while extensions are off, and members that cannot be read. Lengths
// come back in pixels (twips / 20), and scroll lines are 1-based.
bool GmvTextField::ReadTextMember(int number, GASRunEnvironment* env, GASScriptValue* out) {
    // The filters member is handled before the range and env checks. It always yields undefined,
    // with a warning when a log is available.
    if (number == kFiltersMember) {
        out->SetUndefined();
        if (GmvLogSink* log = env ? env->GetLog() : nullptr)
            log->LogWarning("Error: Retrieval of the TextField.filters property is not implemented.");
        return true;
    }
    if (number < kFirstTextMember || number > kLastTextMember || !env) return false;
    if (number >= kFirstExtensionMember && !ExtensionsOn()) return false;
    const GmvTextFilter& filter = view_->GetTextFilter();
    switch (number) {
    case 38: PutText(env, out, GetText(false).ToCStr()); return true;
    case 39: out->SetNumber(view_->GetTextWidth() / 20.0); return true;
    case 40: out->SetNumber(view_->GetTextHeight() / 20.0); return true;
    case 41: {
        const GmvTextCharFormat* f = view_->GetDocument()->GetDefaultCharFormat();
        // Only the RGB bits of the default character colour are reported, and 0 when there is no
        // default format.
        out->SetNumber(double(f ? f->GetColor() & 0xFFFFFFu : 0));
        return true;
    }
    case 42: out->SetNumber(double(view_->GetLength())); return true;
    case 43: out->SetBool(HasFieldFlag(Field_Html)); return true;
    case 44: PutText(env, out, GetText(true).ToCStr()); return true;
    case 45:
        if (GetStyleSheetObject()) *out = styleSheet_;
        else out->SetUndefined();
        return true;
    case 46: {
        const uint8_t anchor = view_->GetAutoSizeAnchor();
        // Reports "none" when auto-size is off, whatever anchor is stored.
        if (!HasFieldFlag(Field_AutoSize)) PutText(env, out, "none");
        else if (anchor < 3) PutText(env, out, kAnchorWords[anchor]);
        else out->SetUndefined();
        return true;
    }
    case 47: out->SetBool(view_->IsWordWrap()); return true;
    case 48: out->SetBool(view_->IsMultiline()); return true;
    // Border on or off is kept in the top byte of borderColor_, next to the RGB value; background
    // uses the same layout.
    case 49: out->SetBool((borderColor_ >> 24) != 0); return true;
    case 50:
        if (variableName_.IsEmpty()) out->SetNull();
        else PutText(env, out, variableName_.ToCStr());
        return true;
    case 51: out->SetBool(IsSelectable()); return true;
    case 52: out->SetBool(!(view_->GetOptions() & GmvTextView::Option_DeviceFonts)); return true;
    case 53:
        PutText(env, out, (view_->GetOptions() & GmvTextView::Option_AdvancedAA) ? "advanced" : "normal");
        return true;
    case 54: out->SetInt(int32_t(view_->GetHScroll() / 20)); return true;
    // Stored scroll lines start at 0, and scripts see them from 1. For example, an internal 0
    // reads as 1.
    case 55: out->SetNumber(double(view_->GetVScroll()) + 1); return true;
    case 56: out->SetNumber(double(view_->GetMaxVScroll()) + 1); return true;
    case 57: out->SetInt(int32_t(view_->GetMaxHScroll() / 20)); return true;
    case 58: out->SetBool((backgroundColor_ >> 24) != 0); return true;
    case 59: out->SetNumber(double(backgroundColor_ & 0xFFFFFFu)); return true;
    case 60: out->SetNumber(double(borderColor_ & 0xFFFFFFu)); return true;
    case 61: out->SetNumber(double(view_->GetBottomVScroll()) + 1); return true;
    case 62: PutText(env, out, IsReadOnly() ? "dynamic" : "input"); return true;
    case 63:
        // A stored maximum length of 0 reads as null.
        if (view_->GetMaxLength() == 0) out->SetNull();
        else out->SetNumber(double(view_->GetMaxLength()));
        return true;
    case 64: out->SetBool(HasFieldFlag(Field_CondenseWhite)); return true;
    case 65: out->SetBool(HasFieldFlag(Field_MouseWheelEnabled)); return true;
    case 66: out->SetBool(HasFieldFlag(Field_Password)); return true;
    case 67: PutText(env, out, shadow_ ? shadow_->StyleText.ToCStr() : ""); return true;
    case 68: out->SetNumber(double(filter.ShadowColor & 0xFFFFFFu)); return true;
    case 69: out->SetBool(HasFlag(Flag_HitTestDisable)); return true;
    case 70: out->SetBool(HasFieldFlag(Field_NoTranslate)); return true;
    // Gives -1 with no editor, and 0 when the editor reports no cursor position.
    case 71: out->SetNumber(editor_ ? double(editor_->GetCursorPos() == GmvTextEditor::kNoCursor ? 0 : editor_->GetCursorPos()) : -1.0); return true;
    case 72: out->SetNumber(double(view_->GetLinesCount())); return true;
    case 73:
        if (!(view_->GetOptions() & GmvTextView::Option_AutoSizeHeight)) PutText(env, out, "none");
        else PutText(env, out, kVAlignWords[view_->GetVAlignment() & 3]);
        return true;
    // The scale is held in twentieths; for example, 30 reads as 1.5.
    case 74: out->SetNumber(view_->GetFontScaleTwentieths() / 20.0); return true;
    case 75: PutText(env, out, kVAlignWords[view_->GetVAlignment() & 3]); return true;
    case 76: {
        const uint8_t mode = view_->GetTextAutoSize();
        PutText(env, out, mode == 1 ? "shrink" : mode == 2 ? "fit" : "none");
        return true;
    }
    case 78: out->SetBool(HasFieldFlag(Field_UseRichTextClipboard)); return true;
    case 79: out->SetBool(HasFieldFlag(Field_AlwaysShowSelection)); return true;
    case 80:
    case 81: {
        // Selection indices read as -1 unless the field has an editor and is selectable.
        const bool has = editor_ && IsSelectable();
        out->SetNumber(has ? double(number == 80 ? GetSelectionBegin() : GetSelectionEnd()) : -1.0);
        return true;
    }
    case 82:
    case 83:
    case 84:
    case 85: {
        // Without an editor the four selection colours are not readable and the member reports
        // false.
        if (!editor_) return false;
        static const int kSlots[] = {0, 1, 2, 3};
        out->SetNumber(double(editor_->GetSelectionColor(kSlots[number - 82])));
        return true;
    }
    case 86: out->SetBool(HasFieldFlag(Field_NoAutoSelection)); return true;
    case 87: out->SetBool(HasFieldFlag(Field_DisableIME)); return true;
    case 90: out->SetBool((view_->GetOptions() & GmvTextView::Option_AutoFit) != 0); return true;
    case 91: out->SetNumber(filter.BlurX / 16.0); return true;
    case 92: out->SetNumber(filter.BlurY / 16.0); return true;
    case 93: out->SetNumber(filter.BlurStrength / 16.0); return true;
    case 95: out->SetBool((view_->GetOptions2() & GmvTextView::Option2_FauxBold) != 0); return true;
    case 96: out->SetBool((view_->GetOptions2() & GmvTextView::Option2_FauxItalic) != 0); return true;
    // Alpha is stored as a byte, so 255 reads as 1.0. The angle is in tenths of a degree (450
    // reads as 45), and the distance is in twips.
    case 97: out->SetNumber(filter.ShadowAlpha / 255.0); return true;
    case 98: out->SetNumber(filter.ShadowAngle / 10.0); return true;
    case 99: out->SetNumber(filter.ShadowBlurX / 16.0); return true;
    case 100: out->SetNumber(filter.ShadowBlurY / 16.0); return true;
    case 101: out->SetNumber(filter.ShadowDistance / 20.0); return true;
    case 102: out->SetBool((filter.FilterFlags & GmvFilterDesc::Kind_HideObject) != 0); return true;
    case 103: out->SetBool((filter.FilterFlags & GmvFilterDesc::Kind_KnockOut) != 0); return true;
    // Reads 2 when the high-quality bit is set and 1 otherwise, which matches the threshold that
    // writes use.
    case 104: out->SetInt((filter.FilterFlags & GmvFilterDesc::Kind_HighQuality) ? 2 : 1); return true;
    case 105: out->SetNumber(filter.ShadowStrength / 16.0); return true;
    default: return false;  // add3dot, topmostLevel, noAdvance, outline, shadowOutline
    }
}

// Applies a script assignment to member number. It returns false when the member is out of range,
// env is null, extensions are off for an extension member, or the member is read-only. After a
// change it marks the root dirty or requests a reformat so the field is laid out and drawn again.
bool GmvTextField::WriteTextMember(int number, GASRunEnvironment* env, const GASScriptValue& value) {
    if (number == kFiltersMember) {
        // The blur and shadow filters of an array fold into fresh text filter settings.
        std::vector<GmvFilterRecord> records;
        // A null env, an unreadable value or an empty array changes nothing, but still counts as
        // handled.
        if (!env || !GASReadFilterRecords(env, value, &records) || records.empty()) return true;
        // A fresh filter is built and then assigned, so settings from the previous filters are not
        // carried over.
        auto fresh = GCountedRef<GmvTextFilter>::Adopt(new GmvTextFilter);
        for (const GmvFilterRecord& r : records) {
            GmvFilterDesc d;
            // Keeps the record's kind, knockout and hide-object bits, and always adds high
            // quality.
            d.Kind = uint8_t((r.flags & (GmvFilterRecord::KindMask | GmvFilterRecord::Knockout |
                                         GmvFilterRecord::HideObject)) |
                             GmvFilterDesc::Kind_HighQuality);
            d.BlurX = r.blurX;
            d.BlurY = r.blurY;
            d.Strength = r.strength;
            d.Angle = r.angle;
            d.Distance = r.distance;
            d.Color = r.color;
            fresh->SetFilter(d);
        }
        view_->GetTextFilter().Assign(*fresh);
        MarkRootDirty();
        return true;
    }
    if (number < kFirstTextMember || number > kLastTextMember || !env) return false;
    if (number >= kFirstExtensionMember && !ExtensionsOn()) return false;
    const uint8_t version = env->GetVersion();
    auto text = [&] { return value.ToString(env); };
    // The keyword properties compare exactly, except type and antiAliasType before SWF 7.
    auto is = [&](const GASInternedString& s, const char* word, bool anyCase = false) {
        return anyCase && version < 7 ? strcasecmp(s.ToCStr(), word) == 0 : std::strcmp(s.ToCStr(), word) == 0;
    };
    GmvTextFilter& filter = view_->GetTextFilter();
    switch (number) {
    case 38: {
        // Up to version 6, undefined clears the text instead of going through string conversion.
        const GASInternedString s = value.IsUndefined() && version <= 6 ? env->GetStrings()->Intern("") : text();
        SetTextValue(s.ToCStr(), false, true);
        return true;
    }
    case 41: {
        const uint32_t rgb = value.ToUInt32(env) & 0xFFFFFFu;
        GmvTextCharFormat colour;
        colour.SetColor(rgb);
        // The colour goes to the current text and to the default format, so text added later also
        // gets it. The existing default format is copied first so its other attributes survive.
        view_->SetTextFormat(colour);
        GmvTextCharFormat defaults;
        if (const GmvTextCharFormat* d = view_->GetDocument()->GetDefaultCharFormat()) defaults = *d;
        defaults.SetColor(rgb);
        view_->SetDefaultTextFormat(defaults);
        MarkRootDirty();
        return true;
    }
    case 43: SetHtmlSwitch(value.ToBool(env)); return true;
    case 44:
        // The new text is parsed as HTML only when the html switch is on. Links are then collected
        // again from the result.
        SetTextValue(text().ToCStr(), HasFieldFlag(Field_Html), true);
        CollectLinks();
        return true;
    case 45: {
        GASScriptObject* o = value.GetObjectRaw();
        // Any value that is not a style sheet clears the sheet. Links are collected again and
        // restyled afterwards because the sheet decides their look.
        SetStyleSheetObject(o && o->GetObjectType() == GmvStyleSheetObject::kObjectType
                                ? static_cast<GmvStyleSheetObject*>(o)
                                : nullptr);
        CollectLinks();
        ApplyLinkStyles();
        return true;
    }
    case 46: {
        const bool wasOn = HasFieldFlag(Field_AutoSize);
        const uint8_t wasAnchor = view_->GetAutoSizeAnchor();
        bool on = true;
        uint8_t anchor = wasAnchor;
        // true turns auto-size on with anchor 0 and false turns it off. The string "none" turns it
        // off, and "left", "right" or "center" choose the anchor. Any other string turns it on
        // with the previous anchor; for example, "center" gives on with anchor 2.
        if (value.GetType() == GASScriptValue::Boolean) {
            on = value.GetBoolRaw();
            anchor = 0;
        } else {
            const GASInternedString s = text();
            if (is(s, "none")) {
                on = false;
                anchor = 0;
            }
            for (uint8_t k = 0; k < 3; ++k)
                if (is(s, kAnchorWords[k])) anchor = k;
        }
        SetFieldFlag(Field_AutoSize, on);
        view_->SetAutoSizeAnchor(GmvTextView::Mode(anchor));
        // The size is recomputed only when the switch or the anchor actually changed.
        if (on != wasOn || anchor != wasAnchor) UpdateAutoSize();
        MarkRootDirty();
        return true;
    }
    case 47:
    case 48: {
        const bool on = value.ToBool(env);
        const bool current = number == 47 ? view_->IsWordWrap() : view_->IsMultiline();
        // Layout is updated only on a real change; assigning the current value just marks the root
        // dirty.
        if (on != current) {
            if (number == 48) view_->SetMultiline(on);
            else if (on) view_->SetWordWrap();
            else view_->ClearWordWrap();
            UpdateAutoSize();
        }
        MarkRootDirty();
        return true;
    }
    // Keeps the RGB value and sets the top byte to 0xFF or 0 as the visibility switch.
    case 49: SetBorderColor((borderColor_ & 0xFFFFFFu) | (value.ToBool(env) ? 0xFF000000u : 0u)); return true;
    case 50: SetVariableName(text().ToCStr()); return true;
    case 51: SetSelectable(value.ToBool(env)); return true;
    case 52: view_->SetDeviceFonts(!value.ToBool(env)); return true;
    case 53: {
        const GASInternedString s = text();
        // Unknown words leave the anti-aliasing mode unchanged.
        if (is(s, "normal", true)) view_->SetAdvancedAntiAliasing(false);
        else if (is(s, "advanced", true)) view_->SetAdvancedAntiAliasing(true);
        MarkRootDirty();
        return true;
    }
    case 54: {
        // Negative values count as 0. Pixels become twips clamped to UINT32_MAX; for example, 5
        // becomes 100.
        const int32_t v = std::max(0, value.ToInt32(env));
        view_->SetHScroll(uint32_t(std::min<int64_t>(int64_t(v) * 20, UINT32_MAX)));
        MarkRootDirty();
        return true;
    }
    case 55: {
        const int32_t v = value.ToInt32(env);
        // Converts from the script's 1-based line to the stored 0-based line. For example, 7
        // stores 6, and anything below 1 stores 0.
        view_->SetVScroll(v < 1 ? 0u : uint32_t(v - 1));
        MarkRootDirty();
        return true;
    }
    case 58:
        SetBackgroundColor((backgroundColor_ & 0xFFFFFFu) | (value.ToBool(env) ? 0xFF000000u : 0u));
        return true;
    case 59:
    case 60: {
        // NaN leaves the colour unchanged. Other values replace only the RGB bits, so the on/off
        // top byte is kept.
        if (std::isnan(value.ToNumber(env))) return true;
        const uint32_t rgb = value.ToUInt32(env) & 0xFFFFFFu;
        if (number == 59) SetBackgroundColor((backgroundColor_ & 0xFF000000u) | rgb);
        else SetBorderColor((borderColor_ & 0xFF000000u) | rgb);
        return true;
    }
    case 62: {
        const GASInternedString s = text();
        // "input" makes the field editable only when no style sheet is set, and it may create the
        // editor through GetEditController. A reformat is requested for any word, even an unknown
        // one.
        if (is(s, "dynamic", true)) {
            if (editor_) editor_->SetReadOnly(true);
        } else if (is(s, "input", true) && !GetStyleSheetObject()) {
            if (GmvTextEditor* editor = GetEditController()) editor->SetReadOnly(false);
        }
        view_->RequestReformat(false);
        return true;
    }
    case 63: {
        const double v = value.ToNumber(env);
        // NaN and negative values are ignored.
        if (!std::isnan(v) && v >= 0) view_->SetMaxLength(value.ToUInt32(env));
        return true;
    }
    case 64: SetFieldFlag(Field_CondenseWhite, value.ToBool(env)); return true;
    case 65: SetMouseWheelSwitch(value.ToBool(env)); return true;
    case 66: {
        const bool on = value.ToBool(env);
        // A reformat is requested only when the password switch actually flips.
        if (on != HasFieldFlag(Field_Password)) {
            SetPasswordSwitch(on);
            view_->RequestReformat(true);
        }
        MarkRootDirty();
        return true;
    }
    case 67:
        MarkRootDirty();
        SetShadowStyleText(env, text().ToCStr());
        return true;
    case 68: {
        MarkRootDirty();
        const uint32_t rgb = value.ToUInt32(env) & 0xFFFFFFu;
        // The filter colour takes its alpha from ShadowAlpha, and the style record keeps its own
        // alpha.
        filter.ShadowColor = (uint32_t(filter.ShadowAlpha) << 24) | rgb;
        if (shadow_) shadow_->ShadowColor = (shadow_->ShadowColor & 0xFF000000u) | rgb;
        return true;
    }
    case 69: SetFlag(Flag_HitTestDisable, value.ToBool(env)); return true;
    case 70:
        SetFieldFlag(Field_NoTranslate, value.ToBool(env));
        view_->RequestReformat(true);
        return true;
    case 73: {
        const GASInternedString s = text();
        // "none" turns off height auto-size and alignment. Any other word turns height auto-size
        // on, but changes the alignment only for "top", "bottom" or "center".
        if (is(s, "none")) {
            view_->SetAutoSizeHeight(false);
            view_->SetVAlignment(GmvTextView::VAlign_None);
        } else {
            view_->SetAutoSizeHeight(true);
            for (uint8_t k = 1; k < 4; ++k)
                if (is(s, kVAlignWords[k])) view_->SetVAlignment(GmvTextView::Mode(k));
        }
        SetFieldFlag(Field_GeometryDirty, true);
        MarkRootDirty();
        return true;
    }
    case 74: {
        const double v = value.ToNumber(env);
        // Only scales strictly between 0 and 1000 are accepted; other values are ignored, though
        // the root is still marked dirty.
        if (v > 0 && v < 1000) view_->SetFontScale(float(v));
        MarkRootDirty();
        return true;
    }
    case 75:
    case 76: {
        const GASInternedString s = text();
        if (number == 75) {
            for (uint8_t k = 0; k < 4; ++k)
                if (is(s, kVAlignWords[k])) view_->SetVAlignment(GmvTextView::Mode(k));
        } else {
            static const char* const kModes[] = {"none", "shrink", "fit"};
            for (uint8_t k = 0; k < 3; ++k)
                if (is(s, kModes[k])) {
                    // Only a recognised word changes the mode and requests a reformat.
                    view_->SetTextAutoSize(GmvTextView::Mode(k));
                    view_->RequestReformat(true);
                }
        }
        MarkRootDirty();
        return true;
    }
    // add3dot is stored inverted: true clears the no-ellipsis setting.
    case 77: view_->SetNoEllipsis(!value.ToBool(env)); return true;
    case 78: SetRichClipboardSwitch(value.ToBool(env)); return true;
    case 79: SetFieldFlag(Field_AlwaysShowSelection, value.ToBool(env)); return true;
    case 82:
    case 83:
    case 84:
    case 85:
        if (!editor_) return false;
        // The slot number is the member number minus 82, giving slots 0 to 3 in name-table order.
        editor_->SetSelectionColor(number - 82, value.ToUInt32(env));
        MarkRootDirty();
        return true;
    case 86: SetFieldFlag(Field_NoAutoSelection, value.ToBool(env)); return true;
    case 87: SetFieldFlag(Field_DisableIME, value.ToBool(env)); return true;
    case 90:
        view_->SetAutoFit(value.ToBool(env));
        MarkRootDirty();
        return true;
    case 91:
    case 92:
    case 93: {
        uint8_t& target = number == 91 ? filter.BlurX : number == 92 ? filter.BlurY : filter.BlurStrength;
        // For example, 2.5 is stored as 40 sixteenths; see BlurByte for the out-of-range cases.
        target = BlurByte(value.ToNumber(env));
        MarkRootDirty();
        return true;
    }
    case 95:
    case 96:
        if (number == 95) view_->SetFauxBold(value.ToBool(env));
        else view_->SetFauxItalic(value.ToBool(env));
        MarkRootDirty();
        return true;
    default:
        break;
    }
    // Numbers below 97 that reach this point cannot be written, and shadowOutline (106) is also
    // refused. What remains is 97 to 105.
    if (number < 97 || number == 106) return false;  // read-only members and those without meaning here
    // Setting any individual shadow property switches off style-text shadows until shadowStyle is
    // written again.
    filter.FilterFlags &= uint8_t(~GmvTextFilter::Flag_ShadowStyle);
    const double v = value.ToNumber(env);
    switch (number) {
    case 97: {
        // NaN gives 0, and other values are scaled and clamped; for example, 0.5 gives 127.5,
        // stored as 127. The colour's top byte is rewritten to match.
        const double a = std::isnan(v) ? 0.0 : std::clamp(v * 255.0, 0.0, 255.0);
        filter.ShadowAlpha = uint8_t(a);
        filter.ShadowColor = (filter.ShadowColor & 0xFFFFFFu) | (uint32_t(filter.ShadowAlpha) << 24);
        break;
    }
    case 98:
        // fmod keeps the sign, so 370 gives 100 tenths and -90 gives -900. Offsets are recomputed
        // because the angle and distance determine them.
        filter.ShadowAngle = std::isfinite(v) ? int16_t(std::trunc(std::fmod(v, 360.0) * 10.0)) : 0;
        filter.UpdateShadowOffsets();
        break;
    case 99: filter.ShadowBlurX = BlurByte(v); break;
    case 100: filter.ShadowBlurY = BlurByte(v); break;
    case 101:
        // Pixels to twips, clamped to the int16 range; for example, 2.5 gives 50. Non-finite
        // values give 0.
        filter.ShadowDistance = int16_t(std::isfinite(v) ? std::clamp(std::trunc(v * 20.0), -32768.0, 32767.0) : 0.0);
        filter.UpdateShadowOffsets();
        break;
    case 102:
    case 103: {
        const uint8_t bit = number == 102 ? GmvFilterDesc::Kind_HideObject : GmvFilterDesc::Kind_KnockOut;
        filter.FilterFlags = value.ToBool(env) ? uint8_t(filter.FilterFlags | bit) : uint8_t(filter.FilterFlags & ~bit);
        break;
    }
    case 104:
        // Values of 2 or more select high quality and anything lower clears it, which matches the
        // 1 or 2 that reads report.
        if (value.ToUInt32(env) >= 2) filter.FilterFlags |= GmvFilterDesc::Kind_HighQuality;
        else filter.FilterFlags &= uint8_t(~GmvFilterDesc::Kind_HighQuality);
        break;
    case 105: filter.ShadowStrength = BlurByte(v); break;
    default: break;
    }
    MarkRootDirty();
    return true;
}
