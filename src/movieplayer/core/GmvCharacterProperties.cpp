// The standard members a script reads and writes on any script character: the transform
// properties through the geometry record, visibility, names, the flag-backed members, and
// the lookup that maps a member name to its number.
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASDefinedFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/script/GASStringContext.h"

namespace {
// The first 22 names, _x through _ymouse, are the only ones GetProperty and SetProperty accept.
// They are also the only ones marked Mark_Member2, which lets lookup match them in any letter
// case.
constexpr int kNumberedMembers = 22;
// Members below this number go through ReadCommonMember and WriteCommonMember. Each one is gated
// by its own bit of QueryMemberMask, so this count cannot exceed 32.
constexpr int kCommonMembers = 32;

// A name's index is its member number. Inserting a name shifts every later number, and the
// static_assert below ties the total to GmvMember_Count.
const char* const kMemberNames[] = {
    "_x",        "_y",           "_xscale",     "_yscale",        "_currentframe", "_totalframes", "_alpha",
    "_visible",  "_width",       "_height",     "_rotation",      "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",       "_highquality", "_focusrect",    "_soundbuftime", "_quality",     "_xmouse",
    "_ymouse",   "_parent",      "blendMode",   "cacheAsBitmap",  "filters",       "enabled",      "trackAsMenu",
    "_lockroot", "tabEnabled",   "tabIndex",    "useHandCursor",
    // Members of the classes that own them (clips, buttons, text fields).
    "menu", "focusEnabled", "tabChildren", "transform", "scale9Grid", "hitArea", "text", "textWidth", "textHeight",
    "textColor", "length", "html", "htmlText", "styleSheet", "autoSize", "wordWrap", "multiline", "border",
    "variable", "selectable", "embedFonts", "antiAliasType", "hscroll", "scroll", "maxscroll", "maxhscroll",
    "background", "backgroundColor", "borderColor", "bottomScroll", "type", "maxChars", "condenseWhite",
    "mouseWheelEnabled", "password", "shadowStyle", "shadowColor", "hitTestDisable", "noTranslate", "caretIndex",
    "numLines", "verticalAutoSize", "fontScaleFactor", "verticalAlign", "textAutoSize", "add3dot",
    "useRichTextClipboard", "alwaysShowSelection", "selectionBeginIndex", "selectionEndIndex", "selectionBkgColor",
    "selectionTextColor", "inactiveSelectionBkgColor", "inactiveSelectionTextColor", "noAutoSelection", "disableIME",
    "topmostLevel", "noAdvance", "autoFit", "blurX", "blurY", "blurStrength", "outline", "fauxBold", "fauxItalic",
    "shadowAlpha", "shadowAngle", "shadowBlurX", "shadowBlurY", "shadowDistance", "shadowHideObject",
    "shadowKnockOut", "shadowQuality", "shadowStrength", "shadowOutline", "$version",
};
constexpr int kMemberCount = int(sizeof(kMemberNames) / sizeof(kMemberNames[0]));
static_assert(kMemberCount == GmvMember_Count, "one name per standard member");

// The index is the blend mode. Indices 0 and 1 both read "normal", and writing a name searches
// only from 1, so "normal" selects mode 1.
const char* const kBlendNames[] = {"normal", "normal", "layer",      "multiply", "screen",
                                   "lighten", "darken", "difference", "add",      "subtract",
                                   "invert",  "alpha",  "erase",      "overlay",  "hardlight"};

// Multiplying radians by this gives degrees, and the setters divide degrees by it to get radians.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// The working matrix's 2x2 part turned into R(theta) * M * diag(sx, sy); the translation
// is the current one.
GMatrix2D ScaleRotate(const GMatrix2D& start, const GMatrix2D& current, double sx, double sy, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    const double m00 = start.M[0][0] * sx, m01 = start.M[0][1] * sy;
    const double m10 = start.M[1][0] * sx, m11 = start.M[1][1] * sy;
    GMatrix2D m;
    m.M[0][0] = float(c * m00 - s * m10);
    m.M[0][1] = float(c * m01 - s * m11);
    m.M[1][0] = float(s * m00 + c * m10);
    m.M[1][1] = float(s * m01 + c * m11);
    m.M[0][2] = current.M[0][2];
    m.M[1][2] = current.M[1][2];
    return m;
}

// Turns a script scale percentage into a factor relative to the start matrix's scale. For example,
// value 200 with scale 0.5 gives 200 / 50 = 4. A zero scale gives 0 instead of a division by zero.
double Ratio(double value, double scale) { return scale == 0 ? 0.0 : value / (scale * 100.0); }

// "/" and the name of every character from `from` up to, not including, `stop`.
GString SlashPath(GmvScriptCharacter* from, const GmvScriptCharacter* stop) {
    GString path;
    // Each step up to a parent puts that character's name in front of the path. Clip "b" inside
    // "a" just below the stop gives "/a/b", an unnamed level adds a bare "/", and a null stop
    // walks to the top.
    for (GmvScriptCharacter* c = from; c && c != stop; c = c->GetParent()) {
        GmvCharacterRef* ref = c->GetCharacterRef(false);
        GString part("/");
        part += ref ? ref->name.ToCStr() : "";
        part += path.ToCStr();
        path = part;
    }
    return path;
}

// A file URL as scripts read it: backslashes turned into "/", and every byte that is not a
// letter, a digit or one of "./:" (or is 0x80 and above) as "%" and two hexadecimal digits.
GString EscapeFileUrl(const char* url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = url ? url : ""; *p; ++p) {
        const unsigned char b = static_cast<unsigned char>(*p == '\\' ? '/' : *p);
        // Testing b < 0x80 before isalnum means every high byte is escaped and never passed to
        // isalnum. For example, a space becomes "%20" and "C:\a" becomes "C:/a".
        const bool plain = b < 0x80 && (std::isalnum(b) || b == '.' || b == '/' || b == ':');
        if (plain) {
            out += char(b);
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return GString(out.data(), out.size());
}
}  // namespace

const char* GmvScriptCharacter::GetStandardMemberName(int number) {
    // Numbers out of range, including negative ones, give an empty string rather than null.
    return number >= 0 && number < kMemberCount ? kMemberNames[number] : "";
}

void GmvScriptCharacter::BuildStandardMemberTable(GASStringTable* strings) {
    using Node = GASInternedStringNode;
    // Each name is stored with its index as its number. Mark_Member1 goes on every standard member
    // and Mark_Member2 only on the numbered ones.
    for (int i = 0; i < kMemberCount; ++i)
        strings->AddNumberedName(kMemberNames[i], i < kNumberedMembers ? Node::Mark_Member1 | Node::Mark_Member2
                                                                       : Node::Mark_Member1,
                                 uint8_t(i));
}

int GmvScriptCharacter::LookupStandardMember(const GASStringContext& context, const GASInternedString& name) {
    using Node = GASInternedStringNode;
    const Node* node = name.GetNode();
    if (!node || !node->text || node->length == 0) return -1;
    GASStringTable* strings = context.strings;
    if (!strings) return -1;
    // The name table is built on the first lookup against a string table that has no numbered
    // names yet.
    if (!strings->HasNumberedNames()) BuildStandardMemberTable(strings);
    // An exact-case match is answered directly from the node's number.
    if (node->hashFlags & Node::Mark_Member1) return strings->GetNameNumber(node);
    // "_x" to "_ymouse" answer in any letter case.
    if (node->text[0] != '_') return -1;
    // A name starting with '_' is tried again in lowercase, and that lowercase twin must carry
    // Mark_Member2. So "_X" finds 0, but "_LockRoot" gives -1 because _lockroot is number 28.
    const GASInternedString lower = name.GetLowercase();
    const Node* twin = lower.GetNode();
    if (!twin || !(twin->hashFlags & Node::Mark_Member2)) return -1;
    return strings->GetNameNumber(twin);
}

bool GmvScriptCharacter::ExtensionsOn() const {
    const GASGlobalScope* scope = QueryGlobalScope();
    // Extensions count as on only when a global scope exists and reports state 1.
    return scope && scope->GetExtensionsState() == 1;
}

void GmvScriptCharacter::HandDownAdvanceFlag(GmvScriptCharacter* child, uint32_t flag, bool on,
                                             void (GmvScriptCharacter::*propagate)()) {
    auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    if (!root || !child) return;
    // Nothing happens without a GmvMovieRoot or a child. The flag is set before the propagate
    // member runs, and advance membership is updated last.
    child->SetFlag(flag, on);
    (child->*propagate)();
    root->UpdateAdvanceMembership(child);
}

void GmvScriptCharacter::ApplyExtensionMember(int number, const GASScriptValue& value, GASRunEnvironment* env) {
    // Only topmostLevel and noAdvance are handled, and only while extensions are on. Any other
    // case returns without doing anything.
    if ((number != GmvMember_TopmostLevel && number != GmvMember_NoAdvance) || !ExtensionsOn()) return;
    MovieImpl* root = QueryMovieRoot();
    if (!root) return;
    const bool on = value.ToBool(env);
    if (number == GmvMember_TopmostLevel) {
        // A topmost write adds the character to, or removes it from, the root's topmost list even
        // when the flag already had that value.
        SetStateFlag(State_Topmost, on);
        if (on) root->AddTopmost(this);
        else root->RemoveTopmost(this);
        return;
    }
    // Writing the value noAdvance already has returns early, so a repeated write neither updates
    // membership nor propagates.
    if (on == HasFlag(Flag_NoAdvance)) return;
    SetFlag(Flag_NoAdvance, on);
    if (auto* movie = dynamic_cast<GmvMovieRoot*>(root)) movie->UpdateAdvanceMembership(this);
    // Children are handed the flag only when there is a parent that is not itself marked
    // no-advance.
    if (parent_ && !parent_->HasFlag(Flag_NoAdvance)) PropagateNoAdvance();
}

namespace {
const char* const kRectNames[] = {"x", "y", "width", "height"};
}  // namespace

bool GmvScriptCharacter::Scale9GridToValue(GASRunEnvironment* env, const GRect<float>* grid, GASScriptValue* out) {
    if (!grid) {
        out->SetUndefined();
        return true;
    }
    // Grid edges are stored in twips and converted to pixels here; for example, left 200 gives 10.
    const double values[4] = {grid->left / 20.0, grid->top / 20.0, grid->right / 20.0, grid->bottom / 20.0};
    GASScriptObject* rect = GASNewGeomObject(env, GASClass_Rectangle, kRectNames, values, 4);
    // Only failure to create the Rectangle returns false. A null grid succeeds and yields
    // undefined.
    if (!rect) return false;
    out->SetObject(rect);
    // The creation reference is released once the value has been given the object.
    rect->Release();
    return true;
}

GRect<float> GmvScriptCharacter::Scale9GridFromObject(GASRunEnvironment* env, GASObjectInterface* rect) {
    const GASStringContext c = env->GetContext();
    double edge[4] = {};
    for (int i = 0; i < 4; ++i) {
        GASScriptValue m;
        rect->GetMember(c, c.strings->Intern(kRectNames[i]), &m);
        // Each member is read by name, converted to a number and scaled to twips; for example, x
        // 10 becomes 200.
        edge[i] = m.ToNumber(env) * 20.0;
    }
    return GRect<float>{float(edge[0]), float(edge[1]), float(edge[2]), float(edge[3])};
}

void GmvScriptCharacter::StoreScale9Grid(GRect<float>** slot, const GRect<float>* grid) {
    // Any old grid is freed first, so passing null simply clears the slot.
    if (*slot) {
        GMemoryHeap::FreeBlock(*slot);
        *slot = nullptr;
    }
    if (grid) {
        void* block = GMemoryHeap::AllocInHeapOf(this, sizeof(GRect<float>));
        if (block) *slot = new (block) GRect<float>(*grid);
    }
    // The Scale9 state stays set while either this character or its parent has a grid. Clearing a
    // child's grid under a gridded parent therefore keeps the flag on.
    SetStateFlag(State_Scale9, *slot || (parent_ && parent_->HasStateFlag(State_Scale9)));
}

bool GmvScriptCharacter::DeleteStandardMember(int number) {
    // Only useHandCursor (31) can be deleted. Clearing both of its flags makes later reads report
    // it as not handled, as if it had never been set.
    if (number != 31) return false;
    SetFlag(Flag_UseHandCursor | Flag_UseHandCursorDefined, false);
    return true;
}

bool GmvScriptCharacter::ReadCommonMember(int number, GASScriptValue* out, bool fromGetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    // Through GetProperty only members 0 to 21 are allowed; any other number is logged and the
    // read fails.
    if (fromGetProperty && (number < 0 || number >= kNumberedMembers)) {
        if (env) env->LogScriptError("Invalid GetProperty query, property number %d\n", number);
        return false;
    }
    // A number outside the common range, or one whose bit is not set in this character's member
    // mask, returns false as unhandled.
    if (number < 0 || number >= kCommonMembers || !(QueryMemberMask() & (1u << number))) return false;
    GmvCharGeometry g;
    GetGeometry(&g);
    switch (number) {
    // Positions are kept in twips, so g.x 250 reads as 12.5.
    case 0: out->SetNumber(g.x / 20.0); return true;
    case 1: out->SetNumber(g.y / 20.0); return true;
    case 2: out->SetNumber(g.xScale); return true;
    case 3: out->SetNumber(g.yScale); return true;
    // The alpha multiplier is scaled to a percentage, so 0.5 reads as 50.
    case 6: out->SetNumber(double(colorTransform_.M[3][0]) * 100.0); return true;
    case 7: out->SetBool(QueryVisible()); return true;
    case 8:
    case 9: {
        GRect<float> b;
        ComputeBounds(&b, matrix_);
        const double size = number == 8 ? double(b.right) - b.left : double(b.bottom) - b.top;
        // Bounds in twips are floored before converting, so a width of 1234.7 twips reads as 61.7.
        out->SetNumber(std::floor(size) / 20.0);
        return true;
    }
    case 10: out->SetNumber(g.rotation); return true;
    case 11: {
        if (!env) return false;
        // _target is the slash path from just below the script root down to this character, such
        // as "/a/b".
        const GString path = SlashPath(this, QueryScriptRoot(false));
        out->SetString(env->GetStrings()->Intern(path.ToCStr(), path.GetSize()));
        return true;
    }
    case GmvMember_DropTarget: {
        if (!env) return false;
        // What lies under the mouse besides this character (and what it holds), as a path
        // from its level's root.
        auto* movie = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
        GmvScriptCharacter* under = movie ? movie->FindTopmostEntity(movie->GetMousePosition(), 1, this) : nullptr;
        GString path;
        if (under) {
            // The path stops below the topmost ancestor of the character found, so that root is
            // not named. When nothing is found, the result is an empty string.
            const GmvScriptCharacter* levelRoot = under;
            while (levelRoot->GetParent()) levelRoot = levelRoot->GetParent();
            path = SlashPath(under, levelRoot);
        }
        out->SetString(env->GetStrings()->Intern(path.ToCStr(), path.GetSize()));
        return true;
    }
    case 13: {
        GmvCharacterRef* ref = GetCharacterRef();
        // _name fails when no reference record can be obtained.
        if (!ref) return false;
        out->SetString(ref->name);
        return true;
    }
    case 15: {
        if (!env) return false;
        GmvMovieBinding* b = QueryBindingMovie();
        const GString url = EscapeFileUrl(b ? b->GetSourceUrl() : nullptr);
        out->SetString(env->GetStrings()->Intern(url.ToCStr(), url.GetSize()));
        return true;
    }
    // _highquality reads true, _soundbuftime reads 0 and _quality reads "HIGH". Writes to these
    // three are accepted and ignored.
    case 16: out->SetBool(true); return true;
    case 17:
        // An undefined focusrect reads as null, which is distinct from false.
        if (HasFlag(Flag_FocusRectDefined))
            out->SetBool(HasFlag(Flag_FocusRect));
        else
            out->SetNull();
        return true;
    case 18: out->SetNumber(0); return true;
    case 19:
        if (!env) return false;
        out->SetString(env->GetStrings()->Intern("HIGH"));
        return true;
    case 20:
    case 21: {
        auto* movie = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
        const GPoint<float> mouse = movie ? movie->GetMousePosition() : GPoint<float>{0, 0};
        GMatrix2D world;
        ComputeWorldMatrix(&world);
        GPoint<float> local;
        world.TransformByInverse(&local, mouse);
        // The mouse is mapped into local space through the inverse world matrix and rounded to the
        // nearest twip before converting. For example, a local x of 99.6 twips reads as 5.
        out->SetNumber(std::floor((number == 20 ? local.x : local.y) + 0.5) / 20.0);
        return true;
    }
    case 22:
        if (parent_)
            out->SetObjectInterface(parent_);
        else
            out->SetUndefined();
        return true;
    case 23:
        if (!env) return false;
        // Modes 15 and above read as "normal".
        out->SetString(env->GetStrings()->Intern(kBlendNames[blendMode_ < 15 ? blendMode_ : 0]));
        return true;
    case 26: out->SetBool(HasFlag(Flag_Enabled)); return true;
    case 27: out->SetBool(HasFlag(Flag_TrackAsMenu)); return true;
    case 29:
        if (HasFlag(Flag_TabEnabledDefined))
            out->SetBool(HasFlag(Flag_TabEnabled));
        else
            out->SetUndefined();
        return true;
    case 30: out->SetNumber(tabIndex_); return true;
    case 31:
        // An undefined useHandCursor is reported as not handled rather than as a value.
        if (!HasFlag(Flag_UseHandCursorDefined)) return false;
        out->SetBool(HasFlag(Flag_UseHandCursor));
        return true;
    default:
        return false;
    }
}

bool GmvScriptCharacter::WriteCommonMember(int number, const GASScriptValue& value, bool fromSetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    if (fromSetProperty && (number < 0 || number >= kNumberedMembers)) {
        if (env) env->LogScriptError("Invalid SetProperty request, property number %d\n", number);
        return false;
    }
    if (number < 0 || number >= kCommonMembers || !(QueryMemberMask() & (1u << number))) return false;
    switch (number) {
    // Writes to _currentframe, _totalframes, _target, _framesloaded, _droptarget, _url, _xmouse,
    // _ymouse and _parent only log a warning. They still return true, so the write counts as
    // handled.
    case 4: case 5: case 11: case 12: case 14: case 15: case 20: case 21: case 22: {
        if (env) {
            GmvCharacterRef* ref = GetCharacterRef();
            env->LogScriptWarning("Attempt to write read-only property %s.%s, ignored\n",
                                  ref ? ref->name.ToCStr() : "", kMemberNames[number]);
        }
        return true;
    }
    case 0: case 1: case 2: case 3: case 6: case 8: case 9: case 10: {
        // Undefined and NaN values are accepted and leave the character unchanged.
        if (value.IsUndefined()) return true;
        const double v = value.ToNumber(env);
        if (std::isnan(v)) return true;
        if (number == 6) {
            GmvColorTransform cx = colorTransform_;
            // Alpha is stored as a multiplier, so 50 becomes 0.5.
            cx.M[3][0] = float(v / 100.0);
            SetColorTransform(cx);
            AssignTimelineControl(false);
            return true;
        }
        AssignTimelineControl(false);
        GmvCharGeometry g;
        GetGeometry(&g);
        // Scale and rotation are rebuilt from the start matrix each time, using the stored script
        // values in g. Those values are written back by SetGeometry at the end.
        const GMatrix2D& M = g.startMatrix;
        const double mx = M.GetXScale(), my = M.GetYScale(), mr = M.GetRotation();
        GMatrix2D next = matrix_;
        switch (number) {
        case 0:
        case 1: {
            // Infinite positions become 0. For example, 12.34 gives floor(246.8) = 246 twips.
            const double px = std::isinf(v) ? 0.0 : v;
            const int32_t twips = int32_t(std::floor(px * 20.0));
            (number == 0 ? g.x : g.y) = twips;
            next.M[number][2] = float(twips);
            break;
        }
        case 2:
        case 3: {
            if (std::isinf(v)) return true;
            (number == 2 ? g.xScale : g.yScale) = v;
            // The new scale is relative to the start matrix's scale, so _xscale 150 on a start
            // scale of 1 gives a factor of 1.5. The other axis is rebuilt from its stored value,
            // and values above 1e16 or a zero start scale give 0.
            const double sx = number == 2 ? (mx == 0 || v > 1e16 ? 0.0 : v / (mx * 100.0)) : Ratio(g.xScale, mx);
            const double sy = number == 3 ? (my == 0 || v > 1e16 ? 0.0 : v / (my * 100.0)) : Ratio(g.yScale, my);
            // ScaleRotate rotates on top of the start matrix, so the start matrix's own rotation
            // is subtracted from the stored angle.
            next = ScaleRotate(M, matrix_, sx, sy, g.rotation / kDegrees - mr);
            break;
        }
        case 8:
        case 9: {
            // Negative infinity is ignored, while positive infinity sets the size to 0.
            if (v == -INFINITY) return true;
            const double target = std::isinf(v) ? 0.0 : v;
            const double theta = g.rotation / kDegrees - mr;
            // Bounds are measured at scale 1 with the current rotation. A natural width of 2000
            // twips set to _width 50 gives a factor of 50 * 20 / 2000 = 0.5, which makes _xscale
            // 50 on a start scale of 1.
            const GMatrix2D turned = ScaleRotate(M, matrix_, 1, 1, theta);
            GRect<float> b;
            ComputeBounds(&b, turned);
            const double w = number == 8 ? double(b.right) - b.left : double(b.bottom) - b.top;
            const double factor = std::fabs(w) > 1e-6 ? target * 20.0 / w : 0.0;
            if (number == 8)
                g.xScale = mx * factor * 100.0;
            else
                g.yScale = my * factor * 100.0;
            // The factors are taken as absolute values here, so a negative stored scale still
            // builds a positive factor.
            next = ScaleRotate(M, matrix_, std::fabs(Ratio(g.xScale, mx)), std::fabs(Ratio(g.yScale, my)), theta);
            break;
        }
        case 10: {
            // fmod keeps the sign of its input, and the result is then folded into -180 to 180. So
            // 270 becomes -90 and -190 becomes 170.
            double r = std::fmod(v, 360.0);
            if (r > 180) r -= 360;
            if (r < -180) r += 360;
            g.rotation = r;
            next = ScaleRotate(M, matrix_, Ratio(g.xScale, mx), Ratio(g.yScale, my), r / kDegrees - mr);
            break;
        }
        default:
            break;
        }
        SetGeometry(g);
        // A matrix that fails IsValid is not applied, but the geometry values are still stored.
        if (next.IsValid()) matrix_ = next;
        MarkRootDirty();
        return true;
    }
    case 7: AssignVisible(value.ToBool(env)); return true;
    case 13:
        // Converting the name needs an environment; without one, the write is accepted with no
        // change.
        if (env) AssignName(value.ToString(env));
        return true;
    case 16: case 18: case 19: return true;
    case 17:
        SetFlag(Flag_FocusRect, value.ToBool(env));
        SetFlag(Flag_FocusRectDefined, true);
        MarkRootDirty();
        return true;
    case 23: {
        // A string must match a name exactly, since strcmp is case-sensitive. An unknown name
        // leaves the mode as it was.
        if (value.GetType() == GASScriptValue::String) {
            const GASInternedString name = value.ToString(env);
            for (int i = 1; i < 15; ++i)
                if (std::strcmp(name.ToCStr(), kBlendNames[i]) == 0) {
                    AssignBlendMode(i);
                    break;
                }
            return true;
        }
        const double d = value.ToNumber(env);
        // Numbers are clamped to 1 through 14 and truncated, with NaN giving 1. For example, 3.7
        // gives 3 ("multiply") and 20 gives 14 ("hardlight").
        int mode = std::isnan(d) ? 1 : (d > 14 ? 14 : (d < 1 ? 1 : int(d)));
        AssignBlendMode(mode);
        return true;
    }
    case 26: SetFlag(Flag_Enabled, value.ToBool(env)); return true;
    case 27: SetFlag(Flag_TrackAsMenu, value.ToBool(env)); return true;
    case 29:
        SetFlag(Flag_TabEnabled, value.ToBool(env));
        SetFlag(Flag_TabEnabledDefined, true);
        return true;
    // The number is converted to int32 and then truncated to 16 bits.
    case 30: tabIndex_ = int16_t(GASDoubleToInt32(value.ToNumber(env))); return true;
    case 31:
        SetFlag(Flag_UseHandCursor, value.ToBool(env));
        SetFlag(Flag_UseHandCursorDefined, true);
        return true;
    default:
        return false;
    }
}

void GmvScriptCharacter::CopyGeometryAndHandlers(GmvScriptCharacter* other) {
    if (!other || other == this) return;
    // Geometry is copied only when the other character has one. Handlers replace any this
    // character already had, because CopyFrom overwrites the table.
    if (other->geometry_) SetGeometry(*other->geometry_);
    if (other->clipEventHandlers_) {
        if (!clipEventHandlers_) clipEventHandlers_ = new GmvClipEventHandlerTable;
        clipEventHandlers_->CopyFrom(*other->clipEventHandlers_);
    }
}

void GmvScriptCharacter::AttachClipEventHandlers(const GmvClipActionArray* handlers, GASRunEnvironment* env) {
    if (!handlers || !env) return;
    // The life-cycle events may still run on a clip taken off the stage: they are what it
    // waits there for. A record answering both kinds gets one function of each kind.
    constexpr uint32_t kRemovedKinds = GmvEvent_Load | GmvEvent_Unload | GmvEvent_Initialize | GmvEvent_Construct;
    // Functions go in the collector's heap when there is a collector, and in the global heap
    // otherwise.
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    for (const GmvClipActionRecord& r : handlers->GetRecords()) {
        // Records with no action bytes are skipped.
        if (!r.data || r.data->GetLength() == 0) continue;
        GASActionBlock* block = new GASActionBlock(r.data);
        // Each record's events are split into the life-cycle part and the rest. Load plus a
        // non-life-cycle event gives one GASExec_EventRemoved function and one GASExec_Event
        // function, both sharing this block.
        for (const uint32_t part : {r.events & kRemovedKinds, r.events & ~kRemovedKinds}) {
            if (!part) continue;
            const int kind = (part & kRemovedKinds) ? GASExec_EventRemoved : GASExec_Event;
            // Each function covers the record's whole action data from offset 0, with an empty
            // with-stack.
            auto* function = new (heap) GASDefinedFunction(env, block, 0, r.data->GetLength(), GASWithStack(), kind);
            if (!function) continue;
            const GASScriptValue value(function->GetFunctionRef());
            function->Release();  // the value holds it
            GmvEventDesc event(part);
            event.keyCode = r.keyCode;
            // The part is split into one table entry per event bit, all sharing the same function.
            AddClipEventHandlers(event, value);
        }
        block->Release();
    }
}

void GmvScriptCharacter::AddClipEventHandler(const GmvEventDesc& event, const GASScriptValue& function) {
    if (!clipEventHandlers_) clipEventHandlers_ = new GmvClipEventHandlerTable;
    clipEventHandlers_->Add(event, function);
}

void GmvScriptCharacter::AddClipEventHandlers(const GmvEventDesc& event, const GASScriptValue& function) {
    if (!clipEventHandlers_) clipEventHandlers_ = new GmvClipEventHandlerTable;
    clipEventHandlers_->AddForEachEvent(event, function);
}

bool GmvScriptCharacter::HasClipEventHandler(const GmvEventDesc& event) const {
    return clipEventHandlers_ && clipEventHandlers_->Has(event);
}

bool GmvScriptCharacter::RunClipEventHandlers(GASRunEnvironment* env, const GmvEventDesc& event) {
    const std::vector<GASScriptValue>* list = clipEventHandlers_ ? clipEventHandlers_->Find(event) : nullptr;
    if (!list || !env) return false;
    // A handler may replace the table (a duplicate copies handlers over it): run a copy.
    const std::vector<GASScriptValue> functions = *list;
    for (const GASScriptValue& f : functions) {
        GASScriptValue result;
        // Handlers run in the order they were added, with this character as the call target. Their
        // results are discarded, and true is returned once the list is found.
        env->CallFunctionValue(f, this, &result, nullptr, 0);
    }
    return true;
}

void GmvScriptCharacter::TakeOverReference(GmvScriptCharacter* old) {
    // The record moves from old to this character. Any record this character already had is
    // released after its character pointer is cleared, so holders of it no longer reach this
    // character.
    GmvCharacterRef* ref = old->reference_;
    if (!ref) return;
    old->reference_ = nullptr;
    if (reference_) {
        reference_->character = nullptr;
        reference_->Release();
    }
    reference_ = ref;
    reference_->character = this;
    // A named record clears the unnamed flag, while an empty name leaves that flag as it was.
    if (!ref->name.IsEmpty()) SetFlag(Flag_Unnamed, false);
}

void GmvScriptCharacter::FollowDrag(float mouseX, float mouseY) {
    auto* movie = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    if (!movie) return;
    const GASMovieRequests::DragRecord& drag = movie->GetDrag();
    // Only the character being dragged moves.
    if (drag.character != this) return;
    GPoint<float> p{mouseX, mouseY};
    if (parent_) {
        GMatrix2D world;
        parent_->ComputeWorldMatrix(&world);
        // _x and _y are in the parent's space, so the mouse is mapped through the inverse of the
        // parent's world matrix.
        world.TransformByInverse(&p, GPoint<float>{mouseX, mouseY});
    }
    p.x += drag.offsetX;
    p.y += drag.offsetY;
    if (drag.constrain) {
        // The clamp applies the lower bound first and then the upper one, so when left exceeds
        // right the result is right.
        p.x = std::fmin(std::fmax(p.x, drag.left), drag.right);
        p.y = std::fmin(std::fmax(p.y, drag.top), drag.bottom);
    }
    AssignTimelineControl(false);
    GASScriptValue v;
    // Twips are converted to pixels because the write goes through the script setter, which turns
    // them back into floored twips.
    v.SetNumber(p.x / 20.0);
    WriteStandardMember(0, v, false);
    v.SetNumber(p.y / 20.0);
    WriteStandardMember(1, v, false);
}
