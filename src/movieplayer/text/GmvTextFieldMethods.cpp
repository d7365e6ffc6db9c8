// The methods of class TextField: thin calls into the field's view, editor and styled text
// with the arguments converted as scripts expect, and TextField.getFontList.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontProvider.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GASTextFormatObject.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextField.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"

namespace {

// Yields null when this is not a text field; every method below then returns without setting a
// result.
GmvTextField* ThisField(const GASCallContext& call) { return GmvTextField::FromObject(call.thisObject); }

// Fields whose text a style sheet styles take no edits from scripts.
GmvTextField* EditableField(const GASCallContext& call) {
    // Also null when this is not a text field at all.
    GmvTextField* f = ThisField(call);
    return f && !f->GetStyleSheetObject() ? f : nullptr;
}

// An index argument: the number truncated toward zero; NaN and what does not fit count as
// negative.
int64_t IndexOf(const GASCallContext& call, int n) {
    // For example, 3.9 gives 3, and -0.5 gives 0 because truncation yields -0. 1e12 clamps to
    // 2147483647, and -1e12 to -2147483648.
    const double v = call.Arg(n).ToNumber(call.env);
    if (std::isnan(v)) return -1;
    return int64_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

GASTextFormatObject* FormatArgument(const GASCallContext& call, int n) {
    // Only a TextFormat object is accepted; any other value, or a non-object, gives null.
    GASScriptObject* o = call.Arg(n).GetObjectRaw();
    return o && o->GetObjectType() == GASTextFormatObject::kObjectType ? static_cast<GASTextFormatObject*>(o)
                                                                        : nullptr;
}

// A string argument as 16-bit text: short texts in a buffer on the stack, longer ones in a
// block of the global heap.
class WideArgument {
public:
    // n counts decoded characters. Texts of 1024 or more go to the heap with room for a
    // terminator. If that allocation fails, the text is empty with length 0.
    WideArgument(GASRunEnvironment* env, const GASScriptValue& value) {
        const GASInternedString s = value.ToString(env);
        const char* utf8 = s.ToCStr();
        const size_t n = GUtf8::GetLength(utf8);
        text_ = local_;
        if (n >= kLocal) {
            text_ = static_cast<char16_t*>(GMemoryHeap::GetGlobalHeap()->Alloc((n + 1) * sizeof(char16_t)));
            heap_ = text_ != nullptr;
        }
        length_ = text_ ? GUtf8::DecodeString(text_, utf8, ptrdiff_t(n)) : 0;
        if (!text_) text_ = local_, local_[0] = 0;
    }
    // Only a heap block is freed; the stack buffer belongs to the object.
    ~WideArgument() {
        if (heap_) GMemoryHeap::FreeBlock(text_);
    }
    // Copying would free the heap block twice, or leave text_ pointing into another object's stack
    // buffer.
    WideArgument(const WideArgument&) = delete;
    WideArgument& operator=(const WideArgument&) = delete;
    const char16_t* Text() const { return text_; }
    size_t Length() const { return length_; }

private:
    static constexpr size_t kLocal = 1024;
    // Each instance holds 2048 bytes of stack buffer.
    char16_t local_[kLocal];
    char16_t* text_;
    size_t length_ = 0;
    bool heap_ = false;
};

// The formats of `format` on [begin, end) of the view, character part first.
void ApplyFormats(GmvTextView* view, const GmvTextCharFormat* cf, const GmvTextParaFormat* pf, size_t begin,
                  size_t end) {
    // The paragraph format is set before the character format; a null pointer skips that part.
    if (pf) view->SetParagraphFormat(*pf, begin, end);
    if (cf) view->SetTextFormat(*cf, begin, end);
}

void GetDepth(const GASCallContext& call) {
    // Stored depths are offset by 16384, so a stored 16385 is reported as 1.
    if (GmvTextField* f = ThisField(call)) call.result->SetInt(f->GetDepth() - 16384);
}

void GetTextFormat(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f) return;
    // An end of npos reaches to the end of the text.
    size_t begin = 0, end = GmvStyledText::npos;
    // One argument reads [i, i+1): getTextFormat(5) covers 5..6. Two arguments give [begin, end).
    // NaN keeps the default, negatives become 0, and large values clamp to 4294967295.
    if (call.argCount >= 1) {
        const double v = call.Arg(0).ToNumber(call.env);
        if (!std::isnan(v)) begin = v < 0 ? 0 : size_t(std::min(std::trunc(v), 4294967295.0));
    }
    if (call.argCount >= 1) {
        const double v = call.argCount >= 2 ? call.Arg(1).ToNumber(call.env) : call.Arg(0).ToNumber(call.env) + 1;
        if (!std::isnan(v)) end = v < 0 ? 0 : size_t(std::min(std::trunc(v), 4294967295.0));
    }
    // A reversed range returns no result.
    if (begin > end) return;
    GmvTextCharFormat cf;
    GmvTextParaFormat pf;
    f->GetView()->GetDocument()->GetTextFormat(&cf, &pf, begin, end);
    GASTextFormatObject* made = GASTextFormatObject::Create(call.env);
    if (!made) return;
    made->SetCharFormat(call.env, cf);
    made->SetParaFormat(call.env, pf);
    GASSetResultObject(call, made);
}

void GetNewTextFormat(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f) return;
    GASTextFormatObject* made = GASTextFormatObject::Create(call.env);
    if (!made) return;
    const GmvStyledText* doc = f->GetView()->GetDocument();
    // A missing default leaves those fields of the new object as created.
    if (const GmvTextCharFormat* cf = doc->GetDefaultCharFormat()) made->SetCharFormat(call.env, *cf);
    if (const GmvTextParaFormat* pf = doc->GetDefaultParaFormat()) made->SetParaFormat(call.env, *pf);
    GASSetResultObject(call, made);
}

void SetTextFormat(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    if (!f || call.argCount < 1) return;
    // The format is the last of up to three arguments. (fmt) covers the whole text, (i, fmt) one
    // character, and (b, e, fmt) a range; with more arguments the third is still taken.
    GASTextFormatObject* format = FormatArgument(call, std::min(call.argCount, 3) - 1);
    if (!format) return;
    size_t begin = 0, end = GmvStyledText::npos;
    if (call.argCount == 2) {
        const int64_t i = IndexOf(call, 0);
        // A negative or NaN index ignores the call.
        if (i < 0) return;
        begin = size_t(i);
        end = begin + 1;
    } else if (call.argCount >= 3) {
        const double b = call.Arg(0).ToNumber(call.env), e = call.Arg(1).ToNumber(call.env);
        if (std::isnan(b) || std::isnan(e)) return;
        // Unlike the one-index form, negatives clamp to 0 here: (-5, 3, fmt) formats 0..3. NaN was
        // rejected just above.
        const int64_t bi = std::max<int64_t>(0, IndexOf(call, 0)), ei = std::max<int64_t>(0, IndexOf(call, 1));
        if (bi > ei) return;
        begin = size_t(bi);
        end = size_t(ei);
    }
    f->GetView()->SetTextFormat(format->GetCharFormat(), begin, end);
    f->GetView()->SetParagraphFormat(format->GetParaFormat(), begin, end);
    f->MarkRootDirty();
}

void SetNewTextFormat(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    GASTextFormatObject* format = call.argCount >= 1 ? FormatArgument(call, 0) : nullptr;
    if (!f || !format) return;
    GmvStyledText* doc = f->GetView()->GetDocument();
    GmvTextCharFormat cf;
    if (const GmvTextCharFormat* d = doc->GetDefaultCharFormat()) cf = *d;
    GmvTextParaFormat pf;
    if (const GmvTextParaFormat* d = doc->GetDefaultParaFormat()) pf = *d;
    // Merges the given format onto the current defaults instead of replacing them.
    doc->SetDefaultCharFormat(cf.Merge(format->GetCharFormat()));
    doc->SetDefaultParaFormat(pf.Merge(format->GetParaFormat()));
}

void ReplaceText(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    if (!f || call.argCount < 3) return;
    const int64_t begin = IndexOf(call, 0), end = IndexOf(call, 1);
    // Equal indices insert without removing any text.
    if (begin < 0 || end < 0 || begin > end) return;
    GmvTextView* view = f->GetView();
    const GmvStyledText* doc = view->GetDocument();
    const WideArgument text(call.env, call.Arg(2));
    const size_t n = text.Length();
    const size_t length = view->GetLength();
    // Both indices clamp to the current length: with length 10, replacing 2..5 by 4 characters
    // gives 10-5+2+4 = 11.
    const size_t newTotal = length - std::min<size_t>(size_t(end), length) + std::min<size_t>(size_t(begin), length) + n;
    // The formats where the new text goes; the defaults past the end.
    GCountedRef<GmvTextCharFormat> cf;
    GCountedRef<GmvTextParaFormat> pf;
    const GmvTextCharFormat* c = nullptr;
    const GmvTextParaFormat* p = nullptr;
    // The formats are copied before the replacement, which can remove the characters they came
    // from. The new text takes the format of the first replaced character, or the defaults at or
    // past the end.
    if (size_t(begin) >= length || !doc->GetFormatsAt(size_t(begin), &c, &p)) {
        c = doc->GetDefaultCharFormat();
        p = doc->GetDefaultParaFormat();
    }
    if (c) cf = GCountedRef<GmvTextCharFormat>::Adopt(new GmvTextCharFormat(*c));
    if (p) pf = GCountedRef<GmvTextParaFormat>::Adopt(new GmvTextParaFormat(*p));
    view->ReplaceText(text.Text(), size_t(begin), size_t(end), -1);
    // A cursor beyond the new end is pulled back to it.
    if (GmvTextEditor* editor = f->GetEditor())
        if (editor->GetCursorPos() != GmvTextEditor::kNoCursor && editor->GetCursorPos() > newTotal)
            editor->SetCursorPos(newTotal, false);
    ApplyFormats(view, cf.Get(), pf.Get(), size_t(begin), size_t(begin) + n);
    f->MarkRootDirty();
}

void ReplaceSel(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    if (!f || call.argCount < 1 || !f->GetEditor()) return;
    GmvTextEditor* editor = f->GetEditor();
    // The selection ends may be stored in either order; min and max put them in order.
    const size_t begin = std::min(editor->GetSelectionBegin(), editor->GetSelectionEnd());
    const size_t end = std::max(editor->GetSelectionBegin(), editor->GetSelectionEnd());
    const WideArgument text(call.env, call.Arg(0));
    GmvTextView* view = f->GetView();
    view->ReplaceText(text.Text(), begin, end, -1);
    // The cursor lands just after the inserted text.
    editor->SetCursorPos(begin + text.Length(), false);
    const GmvStyledText* doc = view->GetDocument();
    // Unlike replaceText, inserted text takes the document defaults, not the surrounding format.
    ApplyFormats(view, doc->GetDefaultCharFormat(), doc->GetDefaultParaFormat(), begin, begin + text.Length());
    f->MarkRootDirty();
}

void AppendText(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    if (!f || call.argCount < 1) return;
    const WideArgument text(call.env, call.Arg(0));
    f->GetView()->AppendText(text.Text(), -1);
    f->MarkRootDirty();
}

void AppendHtml(const GASCallContext& call) {
    GmvTextField* f = EditableField(call);
    if (!f || call.argCount < 1) return;
    const WideArgument text(call.env, call.Arg(0));
    GmvTextHtmlImageList images;
    f->GetView()->AppendHtml(text.Text(), -1, false, &images);
    // Images found while parsing the HTML are handed to the field to be processed.
    f->ProcessImageTags(&images);
    f->MarkRootDirty();
}

void RemoveTextField(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f) return;
    // Only fields at stored depths from 16384 up, the ones getDepth reports as 0 or more, are
    // removed, and only from a sprite parent. Others log a warning with the field's instance name,
    // or an empty name.
    if (f->GetDepth() > 16383) {
        if (GmvScriptCharacter* parent = f->GetParent())
            if (parent->QueryObjectType() == GASObjectType_Sprite)
                static_cast<GmvSprite*>(parent)->RemoveDisplayObject(f->GetDepth(), f->GetId());
        return;
    }
    GmvCharacterRef* ref = f->GetCharacterRef();
    call.env->LogScriptWarning("%s.removeMovieClip() failed - depth must be >= 0\n", ref ? ref->name.ToCStr() : "");
}

// Copy, cut and paste: (rich, begin, end) with the selection and the field's clipboard
// setting as defaults.
template <int Kind>
void ClipboardCall(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    GmvTextEditor* editor = f ? f->GetEditor() : nullptr;
    if (!editor) return;
    // An argument overrides the field's rich-text clipboard setting. The next two override the
    // selection ends one by one, read as unsigned 32-bit numbers.
    const bool rich = call.argCount >= 1 ? call.Arg(0).ToBool(call.env) : f->HasFieldFlag(GmvTextField::Field_UseRichTextClipboard);
    size_t begin = std::min(editor->GetSelectionBegin(), editor->GetSelectionEnd());
    size_t end = std::max(editor->GetSelectionBegin(), editor->GetSelectionEnd());
    if (call.argCount >= 2) begin = call.Arg(1).ToUInt32(call.env);
    if (call.argCount >= 3) end = call.Arg(2).ToUInt32(call.env);
    // Kind 0 copies and needs no redraw, since the text is unchanged; 1 cuts and 2 pastes, both
    // marking the root dirty.
    if (Kind == 0) {
        editor->CopyToClipboard(begin, end, rich);
        return;
    }
    if (Kind == 1) editor->CutToClipboard(begin, end, rich);
    else editor->PasteFromClipboard(begin, end, rich);
    f->MarkRootDirty();
}

void CharBoundaries(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    const int64_t i = IndexOf(call, 0);
    GRect<float> box;
    // A negative index, or one the view has no box for, returns null.
    if (i < 0 || !f->GetView()->GetCharBoundaries(size_t(i), &box)) {
        call.result->SetNull();
        return;
    }
    static const char* const kNames[] = {"x", "y", "width", "height"};
    // View coordinates are in twips, 20 per pixel: a left of 200 and a width of 100 twips become x
    // 10 and width 5.
    const double values[] = {box.left / 20.0, box.top / 20.0, (box.right - box.left) / 20.0,
                             (box.bottom - box.top) / 20.0};
    GASSetResultObject(call, GASNewGeomObject(call.env, GASClass_Rectangle, kNames, values, 4));
}

void PointQuery(const GASCallContext& call, bool line) {
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 2) return;
    // Pixel arguments are scaled to twips before the view's hit tests.
    const float x = float(call.Arg(0).ToNumber(call.env) * 20.0), y = float(call.Arg(1).ToNumber(call.env) * 20.0);
    GmvTextView* view = f->GetView();
    call.result->SetInt(line ? view->GetLineIndexAtPoint(x, y) : view->GetCharIndexAtPoint(x, y));
}
void GetCharIndexAtPoint(const GASCallContext& call) { PointQuery(call, false); }
void GetLineIndexAtPoint(const GASCallContext& call) { PointQuery(call, true); }

// The index queries: -1 for a negative index or an answer of none.
template <int Kind>
void IndexQuery(const GASCallContext& call) {
    // Kind 0 gives the line of a character, 1 a line's offset, 2 a line's length, and any other
    // the first character of the paragraph. A negative answer is reported as -1.
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    const int64_t i = IndexOf(call, 0);
    int64_t r = -1;
    if (i >= 0) {
        GmvTextView* view = f->GetView();
        switch (Kind) {
        case 0: r = view->GetLineIndexOfChar(size_t(i)); break;
        case 1: r = view->GetLineOffset(size_t(i)); break;
        case 2: r = view->GetLineLength(size_t(i)); break;
        default: r = view->GetParagraphStart(size_t(i)); break;
        }
    }
    call.result->SetNumber(double(r < 0 ? -1 : r));
}

void GetLineText(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    const int64_t i = IndexOf(call, 0);
    if (i < 0) return;
    size_t n = 0;
    const char16_t* text = f->GetView()->GetLineText(size_t(i), &n);
    // The buffer holds the encoded length plus a terminator; a null line text yields an empty
    // string.
    std::string utf8(GUtf8::GetEncodedLength(text ? text : u"", text ? ptrdiff_t(n) : 0) + 1, '\0');
    GUtf8::EncodeString(utf8.data(), text ? text : u"", text ? ptrdiff_t(n) : 0);
    call.result->SetString(call.env->GetStrings()->Intern(utf8.c_str()));
}

void GetLineMetrics(const GASCallContext& call) {
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    const int64_t i = IndexOf(call, 0);
    GmvTextView::LineMetrics m;
    // A negative index or a missing line leaves the result unset.
    if (i < 0 || !f->GetView()->GetLineMetrics(size_t(i), &m)) return;
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = GASNewPlainObject(env);
    if (!made) return;
    const GASStringContext context = env->GetContext();
    const struct {
        const char* name;
        double value;
    } members[] = {
        {"ascent", uint32_t(m.Ascent) / 20.0}, {"descent", uint32_t(m.Descent) / 20.0},
        {"width", uint32_t(m.Width) / 20.0},   {"height", uint32_t(m.Height) / 20.0},
        {"leading", m.Leading / 20.0},         {"x", m.OffsetX / 20.0},
    };
    for (const auto& member : members) made->SetMemberCStr(context, member.name, GASScriptValue(member.value));
    GASSetResultObject(call, made);
}

// Font names in the order first seen, each once.
class FontNames : public GmvResourceVisitor {
public:
    void Add(const char* name) {
        // Null and empty names are skipped, and a name seen before keeps its first position.
        if (name && *name && seen.insert(name).second) names.push_back(name);
    }
    // The movie's own fonts.
    void Visit(GmvMovieBinding*, GmvResource* resource, uint32_t, const char*) override {
        // Resources are filtered on the high byte of their type code; only matching ones are read
        // as font resources.
        if (!resource || (resource->GetResourceTypeCode() & 0xFF00) != 0x200) return;
        const GmvFont* font = static_cast<GmvFontResource*>(resource)->GetFont();
        Add(font ? font->GetName() : nullptr);
    }
    std::set<std::string> seen;
    std::vector<std::string> names;
};

// Names come from the target's movie fonts first, then the font library (in set order), then the
// font provider, with duplicates dropped.
void GetFontList(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    FontNames fonts;
    GmvScriptCharacter* target = env->GetTarget();
    if (GmvMovieBinding* binding = target ? target->GetBinding() : nullptr)
        binding->VisitResources(&fonts, GmvMovieBinding::Visit_Fonts);
    // The cast gives null for a root of another type, skipping the library and the provider.
    auto* root = dynamic_cast<GmvMovieRoot*>(env->GetMovieRoot());
    if (GmvFontStates* states = root ? root->GetFontStates() : nullptr) {
        if (GmvFontLib* lib = states->GetFontLib()) {
            std::set<std::string> names;
            lib->AddFontNamesTo(&names);
            for (const std::string& name : names) fonts.Add(name.c_str());
        }
        if (GmvFontProvider* provider = states->GetFontProvider()) {
            GmvArrayStorage<GString> names;
            provider->ListFonts(&names);
            for (size_t i = 0; i < names.GetSize(); ++i) fonts.Add(names[i].ToCStr());
        }
    }
    auto* array = new (GASHeapOf(env)) GASArrayObject(env);
    if (!array) return;
    for (const std::string& name : fonts.names) array->PushBack(GASScriptValue(env->GetStrings()->Intern(name.c_str())));
    GASSetResultObject(call, array);
}

// Each method table ends with a null entry.
const GASNativeMethod kStandardMethods[] = {
    {"getDepth", &GetDepth},
    {"getTextFormat", &GetTextFormat},
    {"getNewTextFormat", &GetNewTextFormat},
    {"setTextFormat", &SetTextFormat},
    {"setNewTextFormat", &SetNewTextFormat},
    {"replaceSel", &ReplaceSel},
    {"replaceText", &ReplaceText},
    {"removeTextField", &RemoveTextField},
    {nullptr, nullptr},
};

// These names go on the prototype as unset placeholders that cannot be deleted.
const char* const kPlaceholders[] = {"scroll",       "hscroll",      "maxscroll",        "maxhscroll",
                                     "background",   "backgroundColor", "border",        "borderColor",
                                     "bottomScroll", "mouseWheelEnabled"};

const GASNativeMethod kExtensionMethods[] = {
    {"appendText", &AppendText},
    {"appendHtml", &AppendHtml},
    {"copyToClipboard", &ClipboardCall<0>},
    {"cutToClipboard", &ClipboardCall<1>},
    {"getCharBoundaries", &CharBoundaries},
    {"getCharIndexAtPoint", &GetCharIndexAtPoint},
    {"getExactCharBoundaries", &CharBoundaries},
    {"getFirstCharInParagraph", &IndexQuery<3>},
    {"getIMECompositionStringStyle", &GASTextFieldGetIMECompositionStringStyle},
    {"getLineIndexAtPoint", &GetLineIndexAtPoint},
    {"getLineIndexOfChar", &IndexQuery<0>},
    {"getLineOffset", &IndexQuery<1>},
    {"getLineMetrics", &GetLineMetrics},
    {"getLineText", &GetLineText},
    {"getLineLength", &IndexQuery<2>},
    {"pasteFromClipboard", &ClipboardCall<2>},
    {"setIMECompositionStringStyle", &GASTextFieldSetIMECompositionStringStyle},
    {"setImageSubstitutions", &GASTextFieldSetImageSubstitutions},
    {"updateImageSubstitution", &GASTextFieldUpdateImageSubstitution},
    {nullptr, nullptr},
};

// getFontList is added to the constructor, not the prototype.
const GASNativeMethod kStatics[] = {
    {"getFontList", &GetFontList},
    {nullptr, nullptr},
};

}  // namespace

void GASAddTextFieldMethods(GASGlobalScope* scope, GASScriptObject* prototype, GASScriptObject* constructor) {
    // A null prototype or constructor skips its part. All methods are added as non-enumerable.
    if (prototype) {
        scope->AddNativeMethods(prototype, kStandardMethods, GASMember_DontEnum);
        GASAddPlaceholders(scope, prototype, kPlaceholders, sizeof(kPlaceholders) / sizeof(kPlaceholders[0]),
                           GASScriptValue::MakeUnset(), GASMember_DontDelete);
        scope->AddNativeMethods(prototype, kExtensionMethods, GASMember_DontEnum);
    }
    if (constructor) scope->AddNativeMethods(constructor, kStatics, GASMember_DontEnum);
}
