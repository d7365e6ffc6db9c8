/*
 * Base behaviour shared by scripted display characters. Most virtual hooks return a neutral
 * default, and member access is forwarded to a script object that the base itself does not have.
 * Two blocks are created lazily in the character's own heap with placement new: a geometry record,
 * taken from the matrix the first time a transform is scripted, and a shared reference record
 * holding the instance name and dotted target path. The path is composed only when a caller asks
 * for it, by walking the parent chain into a single buffer. The destructor detaches the reference
 * record from the character.
 */
#include "movieplayer/core/GmvScriptCharacter.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"

GmvScriptCharacter::GmvScriptCharacter(GmvMovieBinding* binding, GmvScriptCharacter* parent, uint32_t id)
    : GmvCharacter(parent, id), binding_(binding) {
    stateFlags_ |= State_Script;
}

GmvScriptCharacter::~GmvScriptCharacter() {
    if (reference_) {
        // Holders that outlive the character find it by path from now on.
        reference_->character = nullptr;
        reference_->Release();
    }
    delete clipEventHandlers_;
    // The geometry block was placement-constructed in the character's heap, so it is destroyed by
    // hand and its block freed explicitly.
    if (geometry_) {
        geometry_->~GmvCharGeometry();
        GMemoryHeap::FreeBlock(geometry_);
    }
}

// The character counts as transparent when alpha multiply is within 0.001 of zero and alpha add is
// under 1 in magnitude. Multiply 0.0005 with add 0.5 is transparent; with add 2 it is not.
void GmvScriptCharacter::OnColorTransformSet() {
    const float alphaMultiply = colorTransform_.M[3][0];
    const float alphaAdd = colorTransform_.M[3][1];
    SetFlag(Flag_Transparent, std::fabs(alphaMultiply) < 0.001f && std::fabs(alphaAdd) < 1.0f);
}

bool GmvScriptCharacter::QueryVisible() const { return HasFlag(Flag_Visible); }
int GmvScriptCharacter::QueryBlendMode() const { return blendMode_; }
bool GmvScriptCharacter::QueryTimelineControl() const { return HasFlag(Flag_TimelineControl); }

void GmvScriptCharacter::AssignTimelineControl(bool timelineControls) {
    // The first script change of a transform freezes what the timeline had set as the
    // start of every later scripted transform.
    if (!geometry_) {
        GmvCharGeometry g;
        GetGeometry(&g);
        SetGeometry(g);
    }
    SetFlag(Flag_TimelineControl, timelineControls);
    MarkRootDirty();
}

void GmvScriptCharacter::AssignBlendMode(int mode) {
    blendMode_ = uint8_t(mode);
    MarkRootDirty();
}

bool GmvScriptCharacter::QueryUsedAsMask() const { return HasFlag(Flag_UsedAsMask); }
void GmvScriptCharacter::NoteRenderChange(uint32_t mask) {
    // Only the low two bits of the mask are kept, stored at kRenderChangeShift, so a mask of 5
    // stores 1.
    flags_ = (flags_ & ~Flag_RenderChangeMask) | ((mask & 3u) << kRenderChangeShift);
}
uint32_t GmvScriptCharacter::QueryRenderChange() const {
    return (flags_ & Flag_RenderChangeMask) >> kRenderChangeShift;
}

int GmvScriptCharacter::GetObjectType() const { return QueryObjectType(); }

bool GmvScriptCharacter::FindMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->FindMember(c, n, out);
}

bool GmvScriptCharacter::SetMemberFlags(const GASStringContext& c, const GASInternedString& n, uint8_t f) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->SetMemberFlags(c, n, f);
}

void GmvScriptCharacter::VisitMembers(const GASStringContext& c, GASMemberVisitor* v, uint32_t f) {
    if (GASScriptObject* o = QueryScriptObject()) o->VisitMembers(c, v, f);
}

bool GmvScriptCharacter::Watch(const GASStringContext& c, const GASInternedString& n, const GASFuncRef& callback,
                               const GASScriptValue& userData) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->Watch(c, n, callback, userData);
}

bool GmvScriptCharacter::Unwatch(const GASStringContext& c, const GASInternedString& n) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->Unwatch(c, n);
}

bool GmvScriptCharacter::SetMemberRaw(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v,
                                      uint8_t f) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->SetMemberRaw(c, n, v, f);
}

void GmvScriptCharacter::AssignVisible(bool visible) {
    SetFlag(Flag_Visible, visible);
    MarkRootDirty();
}

GASGlobalScope* GmvScriptCharacter::QueryGlobalScope() const {
    const MovieImpl* root = QueryMovieRoot();
    return root ? root->globalScope : nullptr;
}

bool GmvScriptCharacter::QueryFocusRect() const {
    // An explicit setting wins. Otherwise the value comes from the script root, and a root with no
    // setting of its own gives true.
    if (HasFlag(Flag_FocusRectDefined)) return HasFlag(Flag_FocusRect);
    const GmvScriptCharacter* scriptRoot = QueryScriptRoot(true);
    if (!scriptRoot || scriptRoot == this) return true;
    return scriptRoot->QueryFocusRect();
}

bool GmvScriptCharacter::QueryFocusEnabled() const { return true; }
bool GmvScriptCharacter::QueryTextFocusable() const { return false; }
void GmvScriptCharacter::CollectTabbables(GmvTabbableList*) {}
void GmvScriptCharacter::OnKeyboardFocusGained() {}
bool GmvScriptCharacter::OnKeyboardFocusLost(GmvScriptCharacter*, uint32_t) { return true; }

// Returns -1 when there is no prototype, no environment or no such member; otherwise returns 1 or
// 0 as the member converts to a boolean.
int GmvScriptCharacter::ReadPrototypeFlag(GASScriptObject* prototype, const char* name) const {
    GASRunEnvironment* env = prototype ? QueryEnvironment() : nullptr;
    GASScriptValue v;
    if (!env || !prototype->GetMember(env->GetContext(), env->GetStrings()->Intern(name), &v)) return -1;
    return v.ToBool(env) ? 1 : 0;
}

// Fills at most two arguments, so args needs room for two. The mouse index is passed when it is
// under 128, or for a roll or drag event, which also passes the roll-over count. A press with
// index 200 passes nothing; a roll-over with index 200 passes both.
uint32_t GmvScriptCharacter::MouseEventArguments(const GmvEventDesc& event, GASScriptValue* args) {
    uint32_t count = 0;
    const uint32_t rolls = GmvEvent_RollOver | GmvEvent_RollOut | GmvEvent_DragOver | GmvEvent_DragOut;
    const bool withCount = (event.id & rolls) != 0;
    if (event.mouseIndex < 128 || withCount) args[count++].SetInt(event.mouseIndex);
    if (withCount) args[count++].SetInt(event.rollOverCount);
    return count;
}

bool GmvScriptCharacter::RunMemberWatch(int number, const GASInternedString& name, const GASScriptValue& value,
                                        GASScriptValue* out) {
    const GASScriptObject* peek = QueryScriptObjectConst();
    // Numbers up to 21 never run a watch. The const query checks for a watch table before the
    // environment and the writable object are fetched.
    if (number <= 21 || !peek || !peek->HasWatchTable()) return false;
    GASRunEnvironment* env = QueryEnvironment();
    GASScriptObject* object = QueryScriptObject();
    return env && object && object->RunWatch(env->GetContext(), name, value, out, this);
}

// Kind 1 calls onSetFocus and any other kind calls onKillFocus, with the other character or null
// as the only argument. Nothing runs when the member is missing or is not a function.
void GmvScriptCharacter::RunFocusHandler(int kind, GmvScriptCharacter* other) {
    GASRunEnvironment* env = QueryEnvironment();
    GASScriptValue method;
    if (!env || !GetMember(env->GetContext(), env->GetStrings()->Intern(kind == 1 ? "onSetFocus" : "onKillFocus"),
                           &method) ||
        !method.IsFunction())
        return;
    GASScriptValue arg;
    if (other) arg.SetObjectInterface(other);
    else arg.SetNull();
    InvokeFunction(method, &arg, 1);
}
// The bounds are computed through the identity matrix, in the character's own space.
GRect<float>* GmvScriptCharacter::ComputeFocusBounds(GRect<float>* out) { return ComputeBounds(out, GMatrix2D()); }
void GmvScriptCharacter::PropagateSoundSetting(bool) {}
// The base character has no script object, so every member call forwarded through these queries
// returns false or does nothing.
const GASScriptObject* GmvScriptCharacter::QueryScriptObjectConst() const { return nullptr; }
GASScriptObject* GmvScriptCharacter::QueryScriptObject() { return nullptr; }
bool GmvScriptCharacter::HandleButtonEvent(const GmvEventDesc& event) { return HandleEvent(event); }
GmvCharacter* GmvScriptCharacter::ResolvePathPart(const GASInternedString&, bool) { return nullptr; }

void GmvScriptCharacter::AssignDisplayHook(GmvDisplayHook hook, void* datum) {
    displayHook_ = hook;
    displayHookDatum_ = datum;
}
void GmvScriptCharacter::InvokeDisplayHook() {
    if (displayHook_) displayHook_(displayHookDatum_);
}

// Defaults of the base character: no member mask, no advance need, no frames to find or jump to,
// no child replacement, and no action buffer run.
uint32_t GmvScriptCharacter::QueryMemberMask() const { return 0; }
int GmvScriptCharacter::CheckAdvanceNeed(bool) const { return 0; }
void GmvScriptCharacter::PropagateHiddenAdvance() {}
void GmvScriptCharacter::PropagateNoAdvance() {}
bool GmvScriptCharacter::ReplaceChildAndLoad(GmvCharacter*, GmvCharacter*) { return false; }
bool GmvScriptCharacter::ReplaceChild(GmvCharacter*, GmvCharacter*) { return false; }
int GmvScriptCharacter::QueryCurrentFrame() const { return 0; }
bool GmvScriptCharacter::FindLabeledFrame(const char*, uint32_t*, bool) { return false; }
void GmvScriptCharacter::JumpToFrame(uint32_t) {}
void GmvScriptCharacter::AssignPlayState(int) {}
bool GmvScriptCharacter::RunActionBuffer(GASActionBlock*) { return false; }
int GmvScriptCharacter::QueryCursorType() const { return GmvCursor_Arrow; }

// Without a stored geometry, a geometry is built from the current matrix on every call.
void GmvScriptCharacter::GetGeometry(GmvCharGeometry* out) const {
    *out = geometry_ ? *geometry_ : GmvCharGeometry::FromMatrix(matrix_);
}

// The first call allocates the block in the character's heap and copy-constructs into it; a failed
// allocation leaves the character without one. Later calls overwrite the stored geometry.
void GmvScriptCharacter::SetGeometry(const GmvCharGeometry& geometry) {
    if (!geometry_) {
        void* block = GMemoryHeap::AllocInHeapOf(this, sizeof(GmvCharGeometry));
        if (!block) return;
        geometry_ = new (block) GmvCharGeometry(geometry);
        return;
    }
    *geometry_ = geometry;
}

namespace {

// Placing a clip names it, and naming takes its full path: the path is composed in one
// buffer from the level root down instead of through a string per ancestor.
class PathBuffer {
public:
    // Text stays in the 256-byte local array while it fits. The first overflow copies what is
    // there into the string, and all later text goes to the string, so 250 bytes then 10 give a
    // 260-byte string.
    void Append(const char* text, size_t length) {
        if (size_ + length <= sizeof(local_)) {
            std::memcpy(local_ + size_, text, length);
        } else {
            if (spill_.empty()) spill_.assign(local_, size_);
            spill_.append(text, length);
        }
        size_ += length;
    }
    // The data is not NUL-terminated while it sits in the local array, so Size must always be used
    // together with Data.
    const char* Data() const { return spill_.empty() ? local_ : spill_.data(); }
    size_t Size() const { return size_; }

private:
    char local_[256];
    std::string spill_;
    size_t size_ = 0;
};

// Collects at most 64 ancestors below the top; when the chain is deeper, the top's own path comes
// from BuildTargetPath. A parentless sprite top writes _level and its level, while any other top
// writes nothing. Each collected character then adds a dot and its name, outermost first: level 0
// over a over b gives _level0.a.b.
void ComposeTargetPath(GmvScriptCharacter* c, PathBuffer* out) {
    // Real display lists are shallow; deeper ones (kept by hostile movies) go the slow way.
    constexpr int kMaxWalked = 64;
    GmvScriptCharacter* chain[kMaxWalked];
    int n = 0;
    GmvScriptCharacter* top = c;
    while (top->GetParent() && n < kMaxWalked) {
        chain[n++] = top;
        top = top->GetParent();
    }
    if (top->GetParent()) {
        GString slow;
        top->BuildTargetPath(&slow);
        out->Append(slow.ToCStr(), slow.GetSize());
    } else if (top->QueryObjectType() == GASObjectType_Sprite) {
        char buffer[32];
        const char* level = GmvScriptCharacter::FormatWithInteger(buffer, sizeof(buffer), "_level{0}",
                                                                  static_cast<GmvSprite*>(top)->GetLevel());
        out->Append(level, std::strlen(level));
    }
    while (n > 0) {
        GmvScriptCharacter* step = chain[--n];
        out->Append(".", 1);
        // Passing false creates a record with a generated instance name for a character that has
        // none, without composing that character's own path.
        if (GmvCharacterRef* ref = step->GetCharacterRef(false)) out->Append(ref->name.ToCStr(), ref->name.GetSize());
    }
}

// A character without a parent takes its bare name as its path. Otherwise the parent's path, a dot
// and the name are interned as one string.
GASInternedString PathUnder(GmvScriptCharacter* parent, const GASInternedString& name, GASStringTable* strings) {
    if (!parent) return name;
    PathBuffer path;
    ComposeTargetPath(parent, &path);
    path.Append(".", 1);
    path.Append(name.ToCStr(), name.GetSize());
    return strings->Intern(path.Data(), path.Size());
}

}  // namespace

GmvCharacterRef* GmvScriptCharacter::GetCharacterRef(bool composePath) {
    GASRunEnvironment* env = QueryEnvironment();
    if (reference_) {
        // An unloaded character's parents may be gone: its pending path stays empty.
        if (composePath && reference_->pathPending && env && !HasStateFlag(State_Unloaded)) {
            reference_->pathPending = false;
            reference_->path = PathUnder(parent_, reference_->name, env->GetStrings());
        }
        return reference_;
    }
    // Creating a record needs the environment for its strings and a block in the character's heap;
    // if either is missing the result is null.
    if (!env) return nullptr;
    GASStringTable* strings = env->GetStrings();
    const GASInternedString empty(strings->GetEmptyNode());
    void* block = GMemoryHeap::AllocInHeapOf(this, sizeof(GmvCharacterRef));
    if (!block) return nullptr;
    // An unloaded sprite gets a record with no character and an empty name and path, and that
    // record is not marked pending.
    if (QueryObjectType() == GASObjectType_Sprite && HasStateFlag(State_Unloaded)) {
        reference_ = new (block) GmvCharacterRef(nullptr, empty, empty);
        return reference_;
    }
    MovieImpl* root = QueryMovieRoot();
    // Other characters get the root's next generated instance name, or the empty name when there
    // is no root. The second call takes the first branch, which composes the path if the caller
    // asked for it.
    const GASInternedString name = root ? root->NextInstanceName(strings) : empty;
    reference_ = new (block) GmvCharacterRef(this, name, empty);
    reference_->pathPending = true;
    return GetCharacterRef(composePath);
}

void GmvScriptCharacter::AssignNameReference(const GASInternedString& name) {
    // Only a non-empty name clears the unnamed flag; an empty name leaves the flag as it was.
    if (!name.IsEmpty()) SetFlag(Flag_Unnamed, false);
    GASRunEnvironment* env = QueryEnvironment();
    if (!env) return;
    if (!reference_) {
        void* block = GMemoryHeap::AllocInHeapOf(this, sizeof(GmvCharacterRef));
        if (!block) return;
        reference_ = new (block) GmvCharacterRef(this, name, GASInternedString(env->GetStrings()->GetEmptyNode()));
    }
    reference_->name = name;
    // Holders already sharing the record see the new path at once; a record only the
    // character holds gets its path when a holder first asks for it.
    reference_->pathPending = true;
    if (reference_->count > 1) GetCharacterRef(true);
}

// Binds the value to the pattern's placeholder, as in _level{0}, writes the text into the caller's
// buffer and returns that buffer.
const char* GmvScriptCharacter::FormatWithInteger(char* buffer, size_t size, const char* pattern, int32_t value) {
    GmvMessageFormatter formatter(buffer, size);
    formatter.Parse(pattern);
    formatter.BindInt(value);
    formatter.Finalize();
    return buffer;
}

// The full path from the level root is composed in one buffer and then copied into the string.
void GmvScriptCharacter::BuildTargetPath(GString* out) {
    PathBuffer path;
    ComposeTargetPath(this, &path);
    *out = GString(path.Data(), path.Size());
}
