// Variable lookup and paths of the run environment.
#include <cstring>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASRunEnvironment.h"

// Parses "_levelN" or bare digits and returns N clamped to 0x7FFFFFFF, with *end at the first
// non-digit; it returns -1 otherwise. For example, "_level12.x" gives 12 with end at ".x",
// "_level" alone gives -1, and "_LEVEL3" matches only when exactCase is false.
int Gmv_ParseLevelPath(const char* text, const char** end, bool exactCase) {
    const char* p = text;
    if (!(*p >= '0' && *p <= '9')) {
        static const char kLevel[] = "_level";
        const size_t n = sizeof(kLevel) - 1;
        // The length check keeps the prefix compare from reading past a shorter string.
        if (std::strlen(p) < n) return -1;
        const bool prefix = exactCase ? std::strncmp(p, kLevel, n) == 0 : GString::CompareNoCaseCounted(p, kLevel, n) == 0;
        if (!prefix) return -1;
        p += n;
        if (!(*p >= '0' && *p <= '9')) return -1;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Clamping on every digit keeps long digit runs from overflowing the int64.
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
        ++p;
    }
    if (end) *end = p;
    return int(value);
}

namespace {

GmvScriptCharacter* AsScriptCharacter(GmvCharacter* c) {
    return c && c->IsScriptCharacter() ? static_cast<GmvScriptCharacter*>(c) : nullptr;
}

// These types count as holding members when a path is walked and as valid owners in results.
bool IsObjectLike(const GASScriptValue& v) {
    switch (v.GetType()) {
    case GASScriptValue::Object:
    case GASScriptValue::Character:
    case GASScriptValue::FunctionRef:
    case GASScriptValue::Property:
    case GASScriptValue::BuiltinClass:
        return true;
    default:
        return false;
    }
}

void SetCharacterValue(GASScriptValue* out, GmvScriptCharacter* c) {
    if (c) out->SetObjectInterface(c);
    else out->SetUndefined();
}

}  // namespace

// The answer is cached in the interned node's flags: the first call scans for ':', '/' or '.', and
// later calls only read the flag. A name with no node is never a path.
bool GASRunEnvironment::IsPath(const GASInternedString& name) {
    GASInternedStringNode* node = name.GetNode();
    if (!node) return false;
    if (!(node->hashFlags & GASInternedStringNode::Flag_PathChecked)) {
        node->hashFlags |= GASInternedStringNode::Flag_PathChecked;
        if (std::strpbrk(node->text, ":/.")) node->hashFlags |= GASInternedStringNode::Flag_IsPath;
    }
    return (node->hashFlags & GASInternedStringNode::Flag_IsPath) != 0;
}

GASScriptValue* GASRunEnvironment::FindLocalVariable(const GASInternedString& name) {
    GASActivationFrame* frame = GetFrame(0);
    if (!frame) return nullptr;
    const GASStringContext context = GetContext();
    // "arguments" and "super" belong to the innermost call only.
    const bool innermostOnly = (version_ > 4 && context.NamesEqual(name, GetBuiltin(GASBuiltin_arguments))) ||
                               (version_ > 5 && context.NamesEqual(name, GetBuiltin(GASBuiltin_super)));
    // Searches the innermost frame, then its parent frames, up to kMaxPrototypeDepth frames, and
    // returns the first slot found. "arguments" is limited to the innermost frame only above
    // version 4, and "super" only above version 5.
    for (int depth = 0; frame && depth < GASScriptObject::kMaxPrototypeDepth; ++depth) {
        if (GASScriptValue* slot = frame->FindLocal(context, name)) return slot;
        if (innermostOnly) return nullptr;
        GASScriptObject* parent = frame->parent;
        frame = parent ? static_cast<GASActivationFrame*>(parent) : nullptr;
    }
    return nullptr;
}

void GASRunEnvironment::SetLocal(const GASInternedString& name, const GASScriptValue& value) {
    if (GASActivationFrame* frame = GetFrame(0)) frame->SetMemberRaw(GetContext(), name, value, 0);
}

// Nothing is created when the name already exists in any enclosing frame, so an outer binding
// stays the one that is used.
void GASRunEnvironment::DeclareLocal(const GASInternedString& name) {
    if (!GetFrame(0) || FindLocalVariable(name)) return;
    SetLocal(name, GASScriptValue());
}

// An existing slot is overwritten with its member flags kept; otherwise a new local is made in the
// innermost frame.
void GASRunEnvironment::SetLocalOrExisting(const GASInternedString& name, const GASScriptValue& value) {
    if (!GetFrame(0)) return;
    if (GASScriptValue* slot = FindLocalVariable(name)) {
        const uint8_t flags = slot->GetMemberFlags();
        *slot = value;
        slot->SetMemberFlags(flags);
        return;
    }
    SetLocal(name, value);
}

// Returns 0 when the name is not special and lookup should go on, 1 when it was found (and written
// when a value is wanted), and 2 when it is special but missing, so lookup should fail. Level
// names are case-sensitive from version 7, and "_level0x" gives 0 because text remains after the
// digits.
int GASRunEnvironment::GetSpecialName(GASVariableRequest& request) {
    const GASStringContext context = GetContext();
    const GASInternedString& name = request.name;
    if (context.NamesEqual(name, GetBuiltin(GASBuiltin__root))) {
        GmvScriptCharacter* root = target_ ? target_->QueryScriptRoot(false) : nullptr;
        if (!root) return 2;
        if (request.value) SetCharacterValue(request.value, root);
        return 1;
    }
    if (context.NamesEqual(name, GetBuiltin(GASBuiltin__global))) {
        if (!global_) return 2;
        if (request.value) request.value->SetObject(global_);
        return 1;
    }
    const char* end = nullptr;
    const int level = Gmv_ParseLevelPath(name.ToCStr(), &end, version_ >= 7);
    if (level < 0 || *end) return 0;
    GmvScriptCharacter* root = target_ ? target_->QueryLevelRoot(level) : nullptr;
    if (!root) return 2;
    if (request.value) SetCharacterValue(request.value, root);
    return 1;
}

// Lookup order is: with entries from innermost out, frame locals, call locals, "this", target
// members, underscore names, global members, and last any resolve handler the target lookup met.
// The owner is set to whichever object answered.
bool GASRunEnvironment::GetVariableRaw(GASVariableRequest& request) {
    const GASStringContext context = GetContext();
    const GASInternedString& name = request.name;
    GASScriptValue scratch;
    GASScriptValue* out = request.value ? request.value : &scratch;
    if (request.withStack) {
        for (auto it = request.withStack->rbegin(); it != request.withStack->rend(); ++it) {
            // With entries that have no object are skipped.
            if (!it->object || !it->object->GetMember(context, name, out)) continue;
            if (request.owner) request.owner->SetObjectInterface(it->object);
            return true;
        }
    }
    if (!(request.flags & GASVariableRequest::Skip_Frames)) {
        if (GASScriptValue* local = FindLocalVariable(name)) {
            *out = *local;
            return true;
        }
        if (MakeCallLocal(name, out)) return true;
        if (context.NamesEqual(name, GetBuiltin(GASBuiltin_this))) {
            if (!target_) return false;
            SetCharacterValue(out, target_);
            return true;
        }
    }
    // A "__resolve" handler the target's lookup met answers the name when nothing else does.
    GASScriptValue resolver;
    if (target_) {
        GASScriptValue found;
        if (target_->GetMember(context, name, &found)) {
            *out = found;
            if (request.owner) SetCharacterValue(request.owner, target_);
            return true;
        }
        // A failed target lookup can still leave a resolve handler in found; it is held back so
        // special names and global members are tried first.
        if (found.GetType() == GASScriptValue::ResolveHandler) resolver = found;
    }
    if (!(request.flags & GASVariableRequest::Skip_SpecialNames) && name.ToCStr()[0] == '_') {
        // The copy points at out, so special names are written even when the caller passed no
        // value.
        GASVariableRequest special = request;
        special.value = out;
        const int answer = GetSpecialName(special);
        if (answer == 1) return true;
        if (answer == 2) return false;
    }
    if (global_ && global_->GetMember(context, name, out)) {
        if (request.owner) request.owner->SetObject(global_);
        return true;
    }
    if (resolver.GetType() == GASScriptValue::ResolveHandler) {
        *out = resolver;
        if (request.owner) SetCharacterValue(request.owner, target_);
        return true;
    }
    return false;
}

// Walks a dotted, slash or colon path from the current target, with '/' and ':' selecting slash
// syntax and '.' dot syntax. When charactersOnly is set, any step that yields a non-character
// fails. When lastName is given, the walk stops before the last component and returns its holder
// and name instead of its value.
bool GASRunEnvironment::GetVariableByPath(GASVariableRequest& request, bool charactersOnly, GASInternedString* lastName) {
    const GASStringContext context = GetContext();
    const char* text = request.name.ToCStr();
    const size_t length = request.name.GetSize();
    GASScriptValue current;
    GASScriptValue holder;
    GmvScriptCharacter* ownerCharacter = nullptr;
    // Every failure resets all of the caller's outputs.
    auto fail = [&] {
        if (request.value) request.value->SetUndefined();
        if (request.owner) request.owner->SetUndefined();
        if (request.ownerCharacter) *request.ownerCharacter = nullptr;
        if (lastName) *lastName = GetBuiltin(GASBuiltin_Empty);
        return false;
    };
    // An empty path names the target itself.
    if (length == 0) {
        if (!target_) return fail();
        if (request.value) SetCharacterValue(request.value, target_);
        return true;
    }
    const char* separators = ":./";
    bool slashMode = false;
    bool haveCurrent = false;
    size_t pos = 0;
    // A leading '/' starts at the top of the target's parent chain in slash syntax.
    if (text[0] == '/') {
        GmvScriptCharacter* root = target_;
        while (root && root->GetParent()) root = root->GetParent();
        if (!root) return fail();
        SetCharacterValue(&current, root);
        ownerCharacter = root;
        haveCurrent = true;
        separators = ":/";
        slashMode = true;
        pos = 1;
    } else if (text[0] == '.') {
        separators = ":/";
        slashMode = true;
    }
    GASInternedString component;
    for (;;) {
        size_t end = pos;
        while (end < length && !std::strchr(separators, text[end])) {
            // In slash syntax a single '.' after a name starts the dot part ("/a/b.c");
            // "." and ".." stay names.
            if (slashMode && text[end] == '.' && end > pos && text[end - 1] != '.' && text[end + 1] != '.') break;
            ++end;
        }
        component = strings_->Intern(text + pos, end - pos);
        const bool last = end >= length;
        if (component.IsEmpty()) {
            // "/" alone, or a separator at the very end, names what was reached.
            if (last && haveCurrent) break;
            // "/:x" and "/a/:x": the variable part is read from the clip the slashes reached.
            const bool slashBeforeColon = haveCurrent && text[end] == ':' && end > 0 && text[end - 1] == '/';
            if (!slashBeforeColon) return fail();
        }
        // Because current has not yet been advanced, holder is the object that holds the last
        // component.
        if (last && lastName) {
            *lastName = component;
            holder = current;
            break;
        }
        if (component.IsEmpty()) {
            // Nothing to walk: the separator below switches to the variable part.
        } else if (!haveCurrent) {
            // ".." or "_parent" as the first component is resolved from the innermost with object
            // when that is a character, else from the target.
            const bool parentName = context.NamesEqual(component, GetBuiltin(GASBuiltin_DotDot)) ||
                                    context.NamesEqual(component, GetBuiltin(GASBuiltin__parent));
            if (parentName) {
                GmvScriptCharacter* base = target_;
                if (request.withStack && !request.withStack->empty()) {
                    const GASWithEntry& inner = request.withStack->back();
                    const int kind = inner.object ? inner.object->GetObjectType() : 0;
                    if (kind >= GASObjectType_Sprite && kind <= GASObjectType_LastCharacter)
                        base = static_cast<GmvScriptCharacter*>(inner.object);
                }
                GmvScriptCharacter* c = base ? AsScriptCharacter(base->ResolvePathPart(component, true)) : nullptr;
                if (!c) return fail();
                SetCharacterValue(&current, c);
            } else {
                GASVariableRequest first;
                first.name = component;
                first.value = &current;
                first.withStack = request.withStack;
                // Any other first component is looked up as a plain variable, without path
                // handling, using the with stack.
                if (!GetVariableRaw(first)) return fail();
            }
            haveCurrent = true;
        } else {
            holder = current;
            GASScriptValue next;
            // On a character, a child or path part wins over a member with the same name.
            if (current.GetType() == GASScriptValue::Character) {
                GmvScriptCharacter* c = current.ToCharacter(this);
                if (!c) return fail();
                if (GmvScriptCharacter* child = AsScriptCharacter(c->ResolvePathPart(component, true)))
                    SetCharacterValue(&next, child);
                else if (!c->GetMember(context, component, &next))
                    return fail();
            } else if (IsObjectLike(current)) {
                GASObjectInterface* object = current.ToObjectInterface(this);
                if (!object || !object->GetMember(context, component, &next)) return fail();
            } else {
                return fail();
            }
            current = next;
        }
        if (charactersOnly && current.GetType() != GASScriptValue::Character) return fail();
        if (last) break;
        const char separator = text[end];
        // A ':' or '.' met in slash syntax switches the rest of the path to dot syntax.
        if (slashMode && (separator == ':' || separator == '.')) {
            separators = ":./";
            slashMode = false;
        }
        // ownerCharacter follows the character before each ':' or dot separator, so for "a.b.c" it
        // ends as b when b is a character.
        if ((!slashMode && separator == '.') || separator == ':') {
            if (current.GetType() == GASScriptValue::Character) ownerCharacter = current.ToCharacter(this);
        }
        // A '/' switches back to slash syntax.
        if (separator == '/') {
            separators = ":/";
            slashMode = true;
        }
        pos = end + 1;
    }
    if (lastName) {
        // The value is what holds the last component.
        if (request.value) *request.value = holder;
        if (request.owner) {
            if (IsObjectLike(holder)) *request.owner = holder;
            else request.owner->SetUndefined();
        }
    } else {
        if (request.value) *request.value = current;
        if (request.owner) {
            // holder is the value before the last walked step; it stays undefined when only the
            // first component was resolved, and the owner is then undefined.
            if (IsObjectLike(holder)) *request.owner = holder;
            else request.owner->SetUndefined();
        }
    }
    if (request.ownerCharacter) *request.ownerCharacter = ownerCharacter;
    return true;
}

// Names without a path separator skip the walker, and failures log unless No_Message is set.
bool GASRunEnvironment::GetVariableWithPath(GASVariableRequest& request) {
    if (!IsPath(request.name)) return GetVariableRaw(request);
    if (GetVariableByPath(request, false, nullptr)) return true;
    if (!(request.flags & GASVariableRequest::No_Message))
        LogScriptError("Error: GetVariable failed: can't resolve the path \"%s\"\n", request.name.ToCStr());
    return false;
}

// After lookup, a property value is replaced by its getter's result, and a resolve handler is
// called with the name as its only argument. Both use a "this" found in the current scope.
bool GASRunEnvironment::GetVariable(const GASInternedString& name, GASScriptValue* out, const GASWithStack* withStack,
                                    GmvScriptCharacter** ownerCharacter, GASScriptValue* owner, uint32_t flags) {
    GASScriptValue scratch;
    GASVariableRequest request;
    request.name = name;
    request.value = out ? out : &scratch;
    request.withStack = withStack;
    request.ownerCharacter = ownerCharacter;
    request.owner = owner;
    request.flags = flags;
    if (!GetVariableWithPath(request)) return false;
    GASScriptValue& value = *request.value;
    const bool isProperty = value.GetType() == GASScriptValue::Property;
    const bool isResolver = value.GetType() == GASScriptValue::ResolveHandler;
    if (!isProperty && !isResolver) return true;
    // "this" of the getter or handler: what "this" names here, else the target.
    GASScriptValue thisValue;
    GASVariableRequest thisRequest;
    thisRequest.name = GetBuiltin(GASBuiltin_this);
    thisRequest.value = &thisValue;
    thisRequest.withStack = withStack;
    // "this" is looked up through the with stack; when it gives no object, the target is used.
    GASObjectInterface* self = GetVariableRaw(thisRequest) ? thisValue.ToObjectInterface(this) : nullptr;
    if (!self) self = target_;
    if (isProperty) {
        const GASScriptValue property = value;
        GASScriptValue read;
        property.GetPropertyValue(this, self, &read);
        value = read;
        return true;
    }
    const GASScriptValue handler = value;
    const GASScriptValue argument(name);
    GASScriptValue result;
    CallFunctionValue(handler, self, &result, &argument, 1);
    value = result;
    return true;
}

// Writes to the innermost with object that has the name, else to an existing local slot with its
// flags kept, else to a target member. It returns false when there is no target.
bool GASRunEnvironment::SetVariableRaw(const GASInternedString& name, const GASScriptValue& value,
                                       const GASWithStack* withStack) {
    const GASStringContext context = GetContext();
    if (withStack) {
        for (auto it = withStack->rbegin(); it != withStack->rend(); ++it) {
            if (it->object && it->object->HasMember(context, name, true))
                return it->object->SetMember(context, name, value, 0);
        }
    }
    if (GASScriptValue* local = FindLocalVariable(name)) {
        const uint8_t flags = local->GetMemberFlags();
        *local = value;
        local->SetMemberFlags(flags);
        return true;
    }
    return target_ && target_->SetMember(context, name, value, 0);
}

bool GASRunEnvironment::SetVariable(const GASInternedString& name, const GASScriptValue& value,
                                    const GASWithStack* withStack, bool reportFailure) {
    // For a path, the walker returns the object holding the last component and the value is set
    // there. It fails when that holder is not an object or the last component is empty, as in
    // "a.".
    if (!IsPath(name)) return SetVariableRaw(name, value, withStack);
    GASScriptValue owner;
    GASInternedString lastName;
    GASVariableRequest request;
    request.name = name;
    request.value = &owner;
    request.withStack = withStack;
    if (GetVariableByPath(request, false, &lastName)) {
        GASObjectInterface* object = owner.ToObjectInterface(this);
        if (object && !lastName.IsEmpty()) return object->SetMember(GetContext(), lastName, value, 0);
    }
    if (reportFailure && IsActionErrorsEnabled())
        LogScriptError("Error: SetVariable failed: can't resolve the path \"%s\"\n", name.ToCStr());
    return false;
}

// Resolves a slash or dot target path to a character. An empty path gives the target unless it is
// invalid, and "/" gives the top of the chain. For example, "../a.b" splits into "..", "a" and
// "b", and only the first component is resolved with first set.
GmvScriptCharacter* GASRunEnvironment::FindTargetByPath(const GASInternedString& path, uint32_t flags) {
    const char* text = path.ToCStr();
    if (!*text) return IsTargetInvalid() ? nullptr : target_;
    GmvScriptCharacter* current = target_;
    const char* p = text;
    if (*p == '/') {
        while (current && current->GetParent()) current = current->GetParent();
        ++p;
        if (!*p) return current;
    }
    bool first = true;
    while (current) {
        // A component ends at '/' or at a single '.'; ".." belongs to the component.
        std::string component;
        while (*p && *p != '/') {
            if (*p == '.') {
                if (p[1] == '.') {
                    component += "..";
                    p += 2;
                    continue;
                }
                break;
            }
            component += *p++;
        }
        // An empty component, as in "a//b" or a trailing '/', fails and logs unless No_Message is
        // set.
        if (component.empty()) {
            if (!(flags & GASVariableRequest::No_Message)) {
                if (GmvLogSink* log = GetLog()) log->LogError("Error: invalid path '%s'\n", text);
            }
            return nullptr;
        }
        current = AsScriptCharacter(current->ResolvePathPart(strings_->Intern(component.c_str()), first));
        first = false;
        if (!*p) return current;
        ++p;  // the separator
    }
    // Reached when a component resolves to no script character.
    return nullptr;
}

// Strings are resolved as target paths; any type other than a character or a string logs an error
// and gives null.
GmvScriptCharacter* GASRunEnvironment::ResolveTargetValue(const GASScriptValue& value) {
    if (value.GetType() == GASScriptValue::Character) return value.ToCharacter(this);
    if (value.GetType() == GASScriptValue::String) return FindTargetByPath(value.ToString(this));
    LogScriptError("Error: Invalid movie clip path; neither string nor object\n");
    return nullptr;
}

// A number selects a frame of the target, and script frame 1 becomes index 0. A string is a label,
// optionally prefixed by "path:" to choose the sprite.
bool GASRunEnvironment::ResolveFrame(const GASScriptValue& value, GmvScriptCharacter** character, uint32_t* frame) {
    if (value.IsNumeric()) {
        *character = target_;
        *frame = uint32_t(GASDoubleToInt32(value.ToNumber(this))) - 1u;
        return target_ != nullptr;
    }
    if (value.GetType() != GASScriptValue::String) return false;
    const GASInternedString text = value.ToString(this);
    const char* s = text.ToCStr();
    GmvScriptCharacter* sprite = target_;
    const char* label = s;
    // The text before the first colon is resolved as the target path, so "/a:intro" looks up the
    // label "intro" in /a.
    if (const char* colon = std::strchr(s, ':')) {
        sprite = FindTargetByPath(strings_->Intern(s, size_t(colon - s)));
        label = colon + 1;
    }
    if (!sprite) return false;
    *character = sprite;
    return sprite->FindLabeledFrame(label, frame, true);
}

// When normal lookup fails, the name is split at its first ':', or else at its last '.', and the
// target part is resolved quietly without a trailing '/'. For example, "/a/:x" reads member x of
// "/a".
bool GASRunEnvironment::FindVariable(const GASInternedString& name, const GASWithStack* withStack, GASScriptValue* out) {
    if (name.IsEmpty()) return false;
    GASScriptValue scratch;
    GASScriptValue* value = out ? out : &scratch;
    GASVariableRequest request;
    request.name = name;
    request.value = value;
    request.withStack = withStack;
    request.flags = GASVariableRequest::No_Message;
    if (GetVariableWithPath(request)) return true;
    const char* text = name.ToCStr();
    const char* split = std::strchr(text, ':');
    if (!split) split = std::strrchr(text, '.');
    if (split) {
        size_t targetLength = size_t(split - text);
        if (targetLength > 0 && text[targetLength - 1] == '/') --targetLength;
        GmvScriptCharacter* target = FindTargetByPath(strings_->Intern(text, targetLength), GASVariableRequest::No_Message);
        return target && target->GetMember(GetContext(), strings_->Intern(split + 1), value);
    }
    return false;
}

// Returns the innermost with object that has the name, else the target, else the global object;
// frame locals are not searched.
GASObjectInterface* GASRunEnvironment::FindVariableOwner(const GASInternedString& name, const GASWithStack* withStack) {
    const GASStringContext context = GetContext();
    if (withStack) {
        for (auto it = withStack->rbegin(); it != withStack->rend(); ++it)
            if (it->object && it->object->HasMember(context, name, true)) return it->object;
    }
    if (target_ && target_->HasMember(context, name, true)) return target_;
    if (global_ && global_->HasMember(context, name, true)) return global_;
    return nullptr;
}
