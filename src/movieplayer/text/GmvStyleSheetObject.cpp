/*
 * Gives scripts the StyleSheet class: native methods that read, write and parse the styles of a
 * sheet object, and a loader that fetches a CSS file asynchronously. setStyle turns a script
 * object into CSS text and parses it, and getStyle turns a stored style back into a script object.
 * transform builds a TextFormat from an object's members without touching the sheet. load queues a
 * load task through the movie's requests; the task reads the file and calls OnStyleSheetLoaded,
 * which parses the bytes by their byte-order mark and broadcasts onLoad with the result.
 */
#include "movieplayer/text/GmvStyleSheetObject.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GASTextFormatObject.h"

// A CSS file read for a StyleSheet object when the load queue gets to it: the whole file,
// then the object's onLoad.
class GmvStyleSheetLoadTask : public GmvStyleSheetLoader {
public:
    // Reads the whole file in 4096-byte chunks. A missing file, a missing URL or state set, or an
    // empty file passes null, so onLoad hears false.
    void LoadStyleSheet(GASRunEnvironment* env, GASObjectInterface* target, const char* url,
                        GmvLoadStateSet* states) override {
        // Only objects of the style sheet type are served, and for any other target nothing is
        // broadcast.
        if (!target || target->GetObjectType() != GmvStyleSheetObject::kObjectType) return;
        auto* sheet = static_cast<GmvStyleSheetObject*>(static_cast<GASScriptObject*>(target));
        std::vector<uint8_t> bytes;
        GCountedRef<GFile> file =
            GCountedRef<GFile>::Adopt(states && url ? states->OpenFile(url, 0) : nullptr);
        if (file) {
            uint8_t buffer[4096];
            for (;;) {
                const int got = file->Read(buffer, int(sizeof buffer));
                if (got <= 0) break;
                bytes.insert(bytes.end(), buffer, buffer + got);
            }
        }
        sheet->OnStyleSheetLoaded(env, bytes.empty() ? nullptr : bytes.data(), bytes.size());
    }
};

namespace {

constexpr const char* kClassName = "StyleSheet";

// The class prototype is of the sheet type but flagged as a prototype, so the constructor does not
// return it as an instance.
class StyleSheetPrototype : public GmvStyleSheetObject {
public:
    using GmvStyleSheetObject::GmvStyleSheetObject;
    bool IsPrototypeObject() const override { return true; }
};

GmvStyleSheetObject* ThisSheet(const GASCallContext& call) {
    return GASThisAs<GmvStyleSheetObject>(call, GmvStyleSheetObject::kObjectType, kClassName);
}

// A selector as scripts write it: a leading "." names a class.
GmvTextStyleLookup::StyleKind KindOf(const char** name) {
    // Example: ".heading" gives Kind_Class and moves the name past the dot to "heading"; "p" gives
    // Kind_Tag.
    if (**name != '.') return GmvTextStyleLookup::Kind_Tag;
    ++*name;
    return GmvTextStyleLookup::Kind_Class;
}

// The enumerable own members of an object, in its table order, as name and string value.
class StringMembers : public GASMemberVisitor {
public:
    explicit StringMembers(GASRunEnvironment* env) : env_(env) {}
    // Members marked DontEnum are skipped; every other value is turned to a string through the
    // environment.
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t flags) override {
        if (flags & GASMember_DontEnum) return;
        members.emplace_back(name.ToCStr(), value.ToString(env_).ToCStr());
    }
    std::vector<std::pair<std::string, std::string>> members;

private:
    GASRunEnvironment* env_;
};

std::vector<std::pair<std::string, std::string>> MembersOf(GASRunEnvironment* env, GASObjectInterface* object) {
    StringMembers visitor(env);
    object->VisitMembers(env->GetContext(), &visitor, 0);
    return std::move(visitor.members);
}

// Script names of the CSS properties; the rest are written as they are.
const char* CssNameOf(const std::string& member) {
    static const struct {
        const char* script;
        const char* css;
    } kNames[] = {
        {"fontFamily", "font-family"},     {"fontSize", "font-size"},       {"fontStyle", "font-style"},
        {"fontWeight", "font-weight"},     {"letterSpacing", "letter-spacing"}, {"marginLeft", "margin-left"},
        {"marginRight", "margin-right"},   {"textAlign", "text-align"},     {"textDecoration", "text-decoration"},
        {"textIndent", "text-indent"},
    };
    for (const auto& n : kNames)
        if (member == n.script) return n.css;
    return member.c_str();
}

// The index of the first keyword the value begins with, comparing only as many characters
// as both have: an empty value matches the first keyword.
int PrefixKeyword(const std::string& value, std::initializer_list<const char*> keywords) {
    int i = 0;
    for (const char* k : keywords) {
        const size_t n = std::min(value.size(), std::strlen(k));
        if (value.compare(0, n, k, n) == 0) return i;
        ++i;
    }
    return -1;
}

// Called with new on a real sheet, it returns that object; otherwise it makes and returns a fresh
// one with the StyleSheet prototype.
void Constructor(const GASCallContext& call) {
    GASObjectInterface* self = call.thisObject;
    if (self && self->GetObjectType() == GmvStyleSheetObject::kObjectType && !self->IsPrototypeObject()) {
        call.result->SetObjectInterface(self);
        return;
    }
    GASRunEnvironment* env = call.env;
    auto* made = new (GASHeapOf(env)) GmvStyleSheetObject(env);
    if (!made) return;
    if (GASGlobalScope* scope = env->GetGlobalScope()) {
        scope->GetBuiltinPrototype(GASClass_TextField);  // the class lives on TextField
        made->SetPrototype(env->GetContext(), scope->GetBuiltinPrototype(GASClass_StyleSheet));
    }
    GASSetResultObject(call, made);
}

GASScriptObject* MakeInstance(GASRunEnvironment* env) { return new (GASHeapOf(env)) GmvStyleSheetObject(env); }

void Clear(const GASCallContext& call) {
    if (GmvStyleSheetObject* self = ThisSheet(call)) self->GetStyleSheet().ClearStyles();
}

// The result is the parser's answer; with no argument it is false.
void ParseCSS(const GASCallContext& call) {
    GmvStyleSheetObject* self = ThisSheet(call);
    if (!self) return;
    if (call.argCount < 1) {
        call.result->SetBool(false);
        return;
    }
    const GASInternedString css = call.Arg(0).ToString(call.env);
    call.result->SetBool(self->GetStyleSheet().ParseUtf8(css.ToCStr(), std::strlen(css.ToCStr())));
}

// A missing or null second argument removes the named style instead of setting it.
void SetStyle(const GASCallContext& call) {
    GmvStyleSheetObject* self = ThisSheet(call);
    if (!self || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    const GASInternedString name = call.Arg(0).ToString(env);
    GASObjectInterface* style = call.argCount >= 2 && !call.Arg(1).IsNull() ? call.Arg(1).ToObjectInterface(env)
                                                                             : nullptr;
    if (call.argCount < 2 || call.Arg(1).IsNull()) {
        const char* n = name.ToCStr();
        const GmvTextStyleLookup::StyleKind kind = KindOf(&n);
        self->GetStyleSheet().RemoveStyle(kind, n, std::strlen(n));
        return;
    }
    // A second argument that is not an object changes nothing.
    if (!style) return;
    // Example: setStyle(".h", {fontSize: 12, color: "#FF0000"}) parses
    // ".h{font-size:12;color:#FF0000;}", with members in the object's table order.
    std::string css = name.ToCStr();
    css += '{';
    for (const auto& [member, value] : MembersOf(env, style)) {
        css += CssNameOf(member);
        css += ':';
        css += value;
        css += ';';
    }
    css += '}';
    // A rule that does not parse changes what it could and is otherwise ignored.
    self->GetStyleSheet().ParseUtf8(css.data(), css.size());
}

// The result is undefined when `this` is not a sheet, null when there is no argument or no such
// style, and otherwise a new object holding only the properties present in the style.
void GetStyle(const GASCallContext& call) {
    call.result->SetNull();
    GmvStyleSheetObject* self = ThisSheet(call);
    if (!self) {
        call.result->SetUndefined();
        return;
    }
    if (call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    const GASInternedString name = call.Arg(0).ToString(env);
    const char* n = name.ToCStr();
    const GmvTextStyleLookup::StyleKind kind = KindOf(&n);
    const GmvTextStyle* style = self->GetStyleSheet().FindStyle(kind, n);
    if (!style) return;
    GASScriptObject* made = new (GASHeapOf(env)) GASScriptObject(env->GetContext(), nullptr);
    if (!made) return;
    const GASStringContext context = env->GetContext();
    if (GASGlobalScope* scope = env->GetGlobalScope())
        made->SetPrototype(context, scope->GetBuiltinPrototype(GASClass_Object));
    auto text = [&](const char* member, const char* value) {
        made->SetMemberCStr(context, member, GASScriptValue(env->GetStrings()->Intern(value)));
    };
    auto number = [&](const char* member, double value) { made->SetMemberCStr(context, member, GASScriptValue(value)); };
    const GmvTextCharFormat& cf = style->CharFormat;
    const GmvTextParaFormat& pf = style->ParaFormat;
    if (cf.IsPresent(GmvTextCharFormat::Present_Color)) {
        // Six hex digits, most significant first: 0x12AB34 gives "#12AB34". Any alpha bits are
        // masked off.
        static const char kHex[] = "0123456789ABCDEF";
        const uint32_t rgb = cf.GetColor() & 0xFFFFFFu;
        char color[8] = "#";
        for (int i = 0; i < 6; ++i) color[1 + i] = kHex[(rgb >> (20 - 4 * i)) & 15];
        text("color", color);
    }
    if (cf.IsPresent(GmvTextCharFormat::Present_FontName)) text("fontFamily", cf.GetFontName().ToCStr());
    // Stored sizes are divided by 20: 240 reads as 12. Letter spacing is read the same way.
    if (cf.IsPresent(GmvTextCharFormat::Present_FontSize)) number("fontSize", cf.GetFontSize() / 20.0);
    if (cf.IsPresent(GmvTextCharFormat::Present_Italic)) text("fontStyle", cf.IsItalic() ? "italic" : "normal");
    if (cf.IsPresent(GmvTextCharFormat::Present_Bold)) text("fontWeight", cf.IsBold() ? "bold" : "normal");
    if (cf.IsPresent(GmvTextCharFormat::Present_Kerning)) text("kerning", cf.IsKerning() ? "true" : "false");
    if (cf.IsPresent(GmvTextCharFormat::Present_LetterSpacing)) number("letterSpacing", cf.GetLetterSpacing() / 20.0);
    if (pf.IsPresent(GmvTextParaFormat::Present_LeftMargin)) number("marginLeft", pf.GetLeftMargin());
    if (pf.IsPresent(GmvTextParaFormat::Present_RightMargin)) number("marginRight", pf.GetRightMargin());
    if (pf.IsPresent(GmvTextParaFormat::Present_Align)) {
        static const char* const kAlign[] = {"left", "right", "justify", "center"};
        // The mask keeps the index within the four names.
        text("textAlign", kAlign[pf.GetAlignment() & 3]);
    }
    if (cf.IsPresent(GmvTextCharFormat::Present_Underline))
        text("textDecoration", cf.IsUnderline() ? "underline" : "none");
    if (pf.IsPresent(GmvTextParaFormat::Present_Indent)) number("textIndent", pf.GetIndent());
    GASSetResultObject(call, made);
}

// Class styles are listed with a leading "."; tag styles are listed as they are, in the sheet's
// own order.
void GetStyleNames(const GASCallContext& call) {
    GmvStyleSheetObject* self = ThisSheet(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    auto* array = new (GASHeapOf(env)) GASArrayObject(env);
    if (!array) return;
    self->GetStyleSheet().ForEachStyle([&](GmvTextStyleLookup::StyleKind kind, const GString& name, const GmvTextStyle*) {
        std::string selector = kind == GmvTextStyleLookup::Kind_Class ? "." : "";
        selector += name.ToCStr();
        array->PushBack(GASScriptValue(env->GetStrings()->Intern(selector.c_str())));
    });
    GASSetResultObject(call, array);
}

// Returns true whenever there is an argument, even when no request could be queued. The outcome
// arrives later through onLoad.
void Load(const GASCallContext& call) {
    GmvStyleSheetObject* self = ThisSheet(call);
    if (!self) return;
    if (call.argCount < 1) {
        call.result->SetBool(false);
        return;
    }
    GASMovieRequests* requests = GASGetMovieRequests(call.env->GetMovieRoot());
    // The reference is adopted, so the queued request is what keeps the task alive.
    auto task = GCountedRef<GmvStyleSheetLoader>::Adopt(new GmvStyleSheetLoadTask);
    if (requests && task) requests->LoadStyleSheet(call.Arg(0).ToString(call.env).ToCStr(), self, task.Get());
    call.result->SetBool(true);
}

// Builds a TextFormat from the object's members and leaves the sheet alone. Unknown members and
// keywords that match nothing are ignored, and primitives give no result.
void Transform(const GASCallContext& call) {
    if (!ThisSheet(call) || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    GASObjectInterface* source = call.Arg(0).ToObjectInterface(env);
    if (!source || call.Arg(0).IsPrimitive()) return;
    GmvTextCharFormat cf;
    GmvTextParaFormat pf;
    for (const auto& [member, value] : MembersOf(env, source)) {
        if (member == "color") {
            // The first character is skipped, then hex digits are read until a non-hex one;
            // example: "#00ff80" gives 0x00FF80. Only the low 24 bits are kept.
            const char* hex = value.empty() ? "" : value.c_str() + 1;
            uint32_t rgb = 0;
            for (; std::isxdigit(static_cast<unsigned char>(*hex)); ++hex)
                rgb = (rgb << 4) | uint32_t(std::isdigit(static_cast<unsigned char>(*hex)) ? *hex - '0'
                                                                                          : (*hex | 0x20) - 'a' + 10);
            cf.SetColor(rgb & 0xFFFFFFu);
        } else if (member == "fontFamily") {
            cf.SetFontName(value.c_str());
        } else if (member == "fontSize") {
            cf.SetFontSize(float(Gmv_StringToDouble(value.c_str())));
        } else if (member == "fontStyle") {
            const int k = PrefixKeyword(value, {"normal", "italic"});
            if (k >= 0) cf.SetItalic(k == 1);
        } else if (member == "fontWeight") {
            const int k = PrefixKeyword(value, {"normal", "bold"});
            if (k >= 0) cf.SetBold(k == 1);
        } else if (member == "kerning") {
            const int k = PrefixKeyword(value, {"true", "false"});
            if (k >= 0) cf.SetKerning(k == 0);
        } else if (member == "letterSpacing") {
            cf.SetLetterSpacing(float(Gmv_StringToDouble(value.c_str())));
        } else if (member == "marginLeft" || member == "marginRight" || member == "textIndent") {
            // Values are truncated and non-finite ones become 0. Margins are floored at 0, and the
            // indent fits 16 bits signed: "-12.7" gives margin 0 and indent -12.
            const double v = std::trunc(Gmv_StringToDouble(value.c_str()));
            const double bounded = std::isfinite(v) ? std::clamp(v, -32768.0, 65535.0) : 0.0;
            if (member == "marginLeft") pf.SetLeftMargin(uint16_t(std::max(0.0, bounded)));
            else if (member == "marginRight") pf.SetRightMargin(uint16_t(std::max(0.0, bounded)));
            else pf.SetIndent(int16_t(std::clamp(bounded, -32768.0, 32767.0)));
        } else if (member == "textAlign") {
            // These codes follow the keyword order passed to PrefixKeyword below.
            static const GmvTextParaFormat::Align kCodes[] = {GmvTextParaFormat::Align_Left, GmvTextParaFormat::Align_Center,
                                                              GmvTextParaFormat::Align_Right,
                                                              GmvTextParaFormat::Align_Justify};
            const int k = PrefixKeyword(value, {"left", "center", "right", "justify"});
            if (k >= 0) pf.SetAlignment(kCodes[k]);
        } else if (member == "textDecoration") {
            const int k = PrefixKeyword(value, {"none", "underline"});
            if (k >= 0) cf.SetUnderline(k == 1);
        }
    }
    GASTextFormatObject* made = GASTextFormatObject::Create(env);
    if (!made) return;
    made->SetCharFormat(env, cf);
    made->SetParaFormat(env, pf);
    GASSetResultObject(call, made);
}

// A null entry ends the table.
const GASNativeMethod kMethods[] = {
    {"clear", &Clear},       {"getStyle", &GetStyle},   {"getStyleNames", &GetStyleNames},
    {"load", &Load},         {"parseCSS", &ParseCSS},   {"setStyle", &SetStyle},
    {"transform", &Transform}, {nullptr, nullptr},
};

}  // namespace

// This constructor, used for the prototype, sets up no broadcaster.
GmvStyleSheetObject::GmvStyleSheetObject(const GASStringContext& context, GASScriptObject* prototype)
    : GASScriptObject(context, prototype) {}

// The sheet listens to itself, so a script's onLoad on the sheet hears its own broadcast.
GmvStyleSheetObject::GmvStyleSheetObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    AsBroadcaster::Initialize(env->GetGlobalScope(), this);
    AsBroadcaster::AddListener(env, this, this);
}

GmvStyleSheetObject::~GmvStyleSheetObject() { sheet_.ClearStyles(); }

// An FF FE mark means little-endian UTF-16 and FE FF means big-endian, and an odd last byte is
// dropped. A UTF-8 mark is skipped, and anything else is read as UTF-8.
bool GmvStyleSheetObject::ParseLoadedBytes(const uint8_t* data, size_t length) {
    if (!data) return false;
    if (length >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        const bool bigEndian = data[0] == 0xFE;
        std::vector<char16_t> wide((length - 2) / 2);
        for (size_t i = 0; i < wide.size(); ++i) {
            const uint8_t a = data[2 + 2 * i], b = data[3 + 2 * i];
            wide[i] = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
        }
        return sheet_.ParseWide(wide.data(), wide.size());
    }
    if (length > 2 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return sheet_.ParseUtf8(reinterpret_cast<const char*>(data) + 3, length - 3);
    return sheet_.ParseUtf8(reinterpret_cast<const char*>(data), length);
}

void GmvStyleSheetObject::OnStyleSheetLoaded(GASRunEnvironment* env, const uint8_t* data, size_t length) {
    const bool ok = data && length > 0 && ParseLoadedBytes(data, length);
    // The success flag is pushed as onLoad's single argument and dropped after the broadcast.
    env->Push(GASScriptValue(ok));
    AsBroadcaster::BroadcastMessage(env, this, env->GetStrings()->Intern("onLoad"), 1, env->Stack().TopIndex());
    env->Drop(1);
}

// The methods are attached to the prototype as DontEnum, so they do not show up in script
// enumeration.
GASScriptObject* GASMakeStyleSheetClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &Constructor, &MakeInstance, nullptr, 0);
    auto* prototype = new (GASHeapOf(scope))
        StyleSheetPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    return GASEndClass(scope, container, name, GASClass_StyleSheet, ctor, prototype, kMethods, GASMember_DontEnum);
}
