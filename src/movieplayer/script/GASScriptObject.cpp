/*
 * Implements the script object. Members live in an open hash table keyed by interned name and are
 * matched exactly or ignoring case, as the context says. The object also holds a counted prototype
 * link, a "__resolve" handler and a watch table made on first use. Reads walk the prototype chain
 * up to kMaxPrototypeDepth objects. Writes go through StoreMember: an own or inherited Property
 * setter comes first, then the read-only check, then the watch callback, then StoreOwn or
 * SetMemberRaw. "__proto__" and "__resolve" members hold only an unset placeholder, and their real
 * state is prototype_ and resolveHandler_. The collector drives VisitChildren and Finalize.
 */
#include "movieplayer/script/GASScriptObject.h"

#include <unordered_set>
#include <vector>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Lookup key for the watch table: it points at the name instead of holding one, and carries the
// context's case rule for the match.
struct WatchKey {
    const GASInternedString* name;
    bool caseSensitive;
};
// Both overloads hash the name alone, so a stored watch point and a lookup key with the same name
// are hashed alike.
struct WatchHash {
    uint32_t operator()(const GASScriptObject::WatchPoint& w) const { return w.name.GetHash(); }
    uint32_t operator()(const WatchKey& k) const { return k.name->GetHash(); }
};
// Compares exactly or ignoring case, as the key asks.
struct WatchMatch {
    bool operator()(const GASScriptObject::WatchPoint& w, const WatchKey& k) const {
        return k.caseSensitive ? w.name == *k.name : w.name.EqualsIgnoreCase(*k.name);
    }
};

}  // namespace

// Held behind watches_, which stays null for an object that never had a watch.
struct GASScriptObject::WatchHolder : GNewOverrideBase {
    GmvHashStorage<WatchPoint, WatchHash, WatchMatch> table;
};

// Takes a count on each function and bound object unless its flags mark it uncounted, which is the
// same test the destructor uses to release.
GASPropertyPair::GASPropertyPair(GASRefCountCollector* collector, const GASFuncRef& getterRef,
                                 const GASFuncRef& setterRef)
    : GASCollectable(collector), getter(getterRef), setter(setterRef) {
    for (GASFuncRef* f : {&getter, &setter}) {
        if (f->function && !(f->flags & GASFuncRef::Flag_FunctionNotCounted)) f->function->AddRef();
        if (f->bound && !(f->flags & GASFuncRef::Flag_BoundNotCounted)) f->bound->AddRef();
    }
}

GASPropertyPair::~GASPropertyPair() {
    // Setter first, then getter; whatever the visits released is already cleared.
    for (GASFuncRef* f : {&setter, &getter}) {
        if (f->function && !(f->flags & GASFuncRef::Flag_FunctionNotCounted)) f->function->Release();
        if (f->bound && !(f->flags & GASFuncRef::Flag_BoundNotCounted)) f->bound->Release();
        *f = GASFuncRef();
    }
}

// Passes both function references to the collector for whichever op it runs; the pair reaches
// nothing else.
void GASPropertyPair::VisitChildren(int op) {
    GASRefCountCollector::VisitFuncRef(getter, op);
    GASRefCountCollector::VisitFuncRef(setter, op);
}

void GASPropertyPair::Finalize() {
    // The visits released (or the collector accounted for) both functions.
    getter = GASFuncRef();
    setter = GASFuncRef();
}

// Goes through SetPrototype, so a non-null prototype gets a count and the "__proto__" placeholder
// member; a null one gives neither.
GASScriptObject::GASScriptObject(const GASStringContext& context, GASScriptObject* prototype)
    : GASCollectable(context.collector) {
    if (prototype) SetPrototype(context, prototype);
}

// Starts with no members and no prototype; a later SetPrototype adds the placeholder.
GASScriptObject::GASScriptObject(GASRefCountCollector* collector) : GASCollectable(collector) {}

// After Finalize, watches_ is already null and the members are cleared, so these steps find
// nothing left then.
GASScriptObject::~GASScriptObject() {
    delete watches_;
    watches_ = nullptr;
    resolveHandler_.SetUndefined();
    members_.Clear();
}

// Visits every value the object reaches: each member value, the resolve handler, each watch
// callback and user data, and last the prototype.
void GASScriptObject::VisitChildren(int op) {
    for (int i = members_.Begin(); i != MemberTable::End(); i = members_.Next(i))
        GASRefCountCollector::VisitValue(members_.ItemAt(i).value, op);
    GASRefCountCollector::VisitValue(resolveHandler_, op);
    if (watches_) {
        auto& table = watches_->table;
        for (int i = table.Begin(); i != table.End(); i = table.Next(i)) {
            GASRefCountCollector::VisitValue(table.ItemAt(i).callback, op);
            GASRefCountCollector::VisitValue(table.ItemAt(i).userData, op);
        }
    }
    GASRefCountCollector::VisitObject(prototype_, op);
}

void GASScriptObject::Finalize() {
    // Objects, functions and pairs were released by the visits or are garbage themselves;
    // names and strings still hold counts.
    for (int i = members_.Begin(); i != MemberTable::End(); i = members_.Next(i))
        members_.ItemAt(i).value.DropRefsSkippingObjects();
    // Cleared only after every member value has dropped its non-object counts.
    members_.Clear();
    resolveHandler_.DropRefsSkippingObjects();
    if (watches_) {
        auto& table = watches_->table;
        for (int i = table.Begin(); i != table.End(); i = table.Next(i)) {
            table.ItemAt(i).callback.DropRefsSkippingObjects();
            table.ItemAt(i).userData.DropRefsSkippingObjects();
        }
        delete watches_;
        watches_ = nullptr;
    }
    prototype_ = nullptr;
}

// The hash picks the bucket, and MemberMatch applies the context's case rule. The pointer points
// into the table, so code that may change the table looks the member up again, as StoreMember does
// after a watch callback.
GASScriptObject::Member* GASScriptObject::FindOwn(const GASStringContext& context, const GASInternedString& name) {
    const int i = members_.FindIndex(MemberKey{&name, context.IsCaseSensitive()}, name.GetHash());
    return i < 0 ? nullptr : &members_.ItemAt(i);
}

// Sets the movie root's advance-list rebuild flag after a frame handler or prototype change; it
// does nothing without an environment, a target, or a movie root for that target.
void GASScriptObject::RaiseHandlerChange(const GASStringContext& context) {
    if (!context.env) return;
    GmvScriptCharacter* target = context.env->GetTarget();
    MovieImpl* root = target ? target->QueryMovieRoot() : nullptr;
    if (root) root->SetFlag(MovieImpl::Flag_RebuildAdvanceLists, true);
}

GASObjectInterface* GASScriptObject::ThisForCalls() {
    if (GmvScriptCharacter* character = QueryCharacter()) return character;
    return this;
}

// The environment is used only for its string context; the lookup is GetMember's.
bool GASScriptObject::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    return GetMember(env->GetContext(), name, out);
}

// Own members only, with no prototypes and no placeholder computation: an unset placeholder comes
// back unset. Assignment keeps the target's flags, so the member's flags are copied onto out
// separately.
bool GASScriptObject::FindMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    Member* m = FindOwn(context, name);
    if (!m) return false;
    *out = m->value;
    out->SetMemberFlags(m->value.GetMemberFlags());
    return true;
}

bool GASScriptObject::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    // Both special names are compared once before the walk, with the context's case rule.
    const bool isProto = context.NamesEqual(name, context.GetBuiltin(GASBuiltin___proto__));
    const bool isResolve = context.NamesEqual(name, context.GetBuiltin(GASBuiltin___resolve));
    bool resolveSeen = false;
    GASScriptObject* o = this;
    // The walk ends at a null prototype or after kMaxPrototypeDepth objects, and then returns
    // false.
    for (int depth = 0; o && depth < kMaxPrototypeDepth; ++depth) {
        // Both special names are answered by the first object of the walk, which is this object,
        // so they never reach a prototype.
        if (isProto) {
            if (o->prototype_) out->SetObject(o->prototype_);
            else out->SetUndefined();
            return true;
        }
        if (isResolve) {
            if (o->HasResolveHandler()) *out = o->resolveHandler_;
            else out->SetUndefined();
            return true;
        }
        if (Member* m = o->FindOwn(context, name)) {
            // An own placeholder is returned unset; only a placeholder found in a prototype is
            // computed by that prototype.
            if (!m->value.IsUnset() || o == this) {
                *out = m->value;
                return true;
            }
            // A placeholder in a prototype: the prototype computes the member.
            return o->GetMember(context, name, out);
        }
        // Only the nearest resolve handler is recorded on out, and only while the name is still
        // unfound; on a false return out still carries it.
        if (!resolveSeen && o->HasResolveHandler()) {
            out->SetResolveHandler(o->resolveHandler_.GetFuncRefRaw());
            resolveSeen = true;
        }
        o = o->prototype_;
    }
    return false;
}

// Calls the watch callback with (name, old value, new value, user data) and with self, or
// ThisForCalls, as this. The callback's return goes to result, which the caller stores in place of
// value. Returns false with result untouched when there is no watch table, no environment, or no
// watch on the name.
bool GASScriptObject::FireWatch(const GASStringContext& context, const GASInternedString& name,
                                const GASScriptValue& value, GASScriptValue* result, GASObjectInterface* self) {
    if (!watches_ || !context.env) return false;
    auto& table = watches_->table;
    const int i = table.FindIndex(WatchKey{&name, context.IsCaseSensitive()}, name.GetHash());
    if (i < 0) return false;
    GASRunEnvironment* env = context.env;
    GASScriptValue oldValue;
    // The old value is read through the full lookup, so an inherited value counts as the old one.
    GetMemberInEnv(env, name, &oldValue);
    // Copies: the callback may change the table.
    const GASScriptValue callback = table.ItemAt(i).callback;
    const GASScriptValue userData = table.ItemAt(i).userData;
    const GASScriptValue args[4] = {GASScriptValue(name), oldValue, value, userData};
    GASScriptValue returned;
    env->CallFunctionValue(callback, self ? self : ThisForCalls(), &returned, args, 4);
    *result = returned;
    return true;
}

// The path that runs setters and watch points.
bool GASScriptObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                const GASScriptValue& value, uint8_t newMemberFlags) {
    return StoreMember(context, name, value, newMemberFlags, true);
}

bool GASScriptObject::SetMemberAfterWatch(const GASStringContext& context, const GASInternedString& name,
                                          const GASScriptValue& value, uint8_t newMemberFlags) {
    return StoreMember(context, name, value, newMemberFlags, false);
}

// A setter consumes the value: when an own or inherited Property takes the write, nothing is
// stored and no watch runs.
bool GASScriptObject::StoreMember(const GASStringContext& context, const GASInternedString& name,
                                  const GASScriptValue& value, uint8_t newMemberFlags, bool runWatch) {
    Member* own = FindOwn(context, name);
    if (!own) {
        GASScriptObject* p = prototype_;
        for (int depth = 0; p && depth < kMaxPrototypeDepth; ++depth, p = p->prototype_) {
            // hasProperties_ is set only when a Property is stored, so a prototype that never held
            // one is skipped without a lookup.
            if (!p->hasProperties_) continue;
            if (Member* m = p->FindOwn(context, name)) {
                if (m->value.GetType() == GASScriptValue::Property) {
                    // A copy: the setter may change the prototype's members.
                    const GASScriptValue inherited = m->value;
                    // Without an environment the setter cannot run, yet the store still reports
                    // true.
                    if (context.env) inherited.SetPropertyValue(context.env, ThisForCalls(), value);
                    return true;
                }
                // The nearest prototype that has the name decides: a plain member there stops the
                // search, and the value is stored on this object.
                break;
            }
        }
    } else {
        if (own->value.GetType() == GASScriptValue::Property) {
            if (context.env) own->value.SetPropertyValue(context.env, ThisForCalls(), value);
            return true;
        }
        // A read-only own member rejects the write before any watch runs; an inherited read-only
        // member does not block it.
        if (own->value.GetMemberFlags() & GASMember_ReadOnly) return false;
    }
    // Most objects have no watch: the common store neither calls nor copies for one.
    if (runWatch && watches_) {
        GASScriptValue watched;
        // The watch callback may have changed the table.
        if (FireWatch(context, name, value, &watched))
            return StoreOwn(context, name, watched, newMemberFlags, FindOwn(context, name));
    }
    return StoreOwn(context, name, value, newMemberFlags, own);
}

// With no own member the work goes to SetMemberRaw. Otherwise the special names update the link or
// the handler instead of the member value, so their placeholders stay unset.
bool GASScriptObject::StoreOwn(const GASStringContext& context, const GASInternedString& name,
                               const GASScriptValue& stored, uint8_t newMemberFlags, Member* own) {
    if (!own) return SetMemberRaw(context, name, stored, newMemberFlags);
    if (stored.GetType() == GASScriptValue::Property) hasProperties_ = true;
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin___proto__))) {
        if (!stored.IsUnset()) {
            // With an environment the value is converted to an object; without one, only a raw
            // object pointer is taken.
            GASScriptObject* proto = context.env ? stored.ToObject(context.env) : stored.GetObjectRaw();
            // SetPrototype ignores a prototype that would loop; the store still reports true.
            SetPrototype(context, proto);
            RaiseHandlerChange(context);
        }
        return true;
    }
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin___resolve))) {
        // Without an environment no conversion is tried, so the handler is cleared.
        const GASFuncRef f = context.env ? stored.ToFunctionRef(context.env) : GASFuncRef();
        if (f.IsEmpty()) resolveHandler_.SetUndefined();
        else resolveHandler_.SetFunctionRef(f);
        return true;
    }
    // onEnterFrame is compared exactly here, not by the context's case rule.
    if (name == context.GetBuiltin(GASBuiltin_onEnterFrame)) RaiseHandlerChange(context);
    // Assignment keeps the member's flags.
    own->value = stored;
    return true;
}

// Stores without setters, watches or read-only checks. An existing member keeps its flags, and
// newMemberFlags applies only to a new member. The special names become unset placeholders whose
// state lives in prototype_ or resolveHandler_.
bool GASScriptObject::SetMemberRaw(const GASStringContext& context, const GASInternedString& name,
                                   const GASScriptValue& value, uint8_t newMemberFlags) {
    GASScriptValue stored = value;
    // hasListeners_ only ever turns on: once an array has been stored as "_listeners", the flag
    // stays set even if the member is later replaced or deleted.
    if (!hasListeners_ && name == context.GetBuiltin(GASBuiltin__listeners) && value.GetObjectRaw() &&
        value.GetObjectRaw()->GetObjectType() == GASObjectType_Array)
        hasListeners_ = true;
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin___proto__))) {
        if (!value.IsUnset()) {
            GASScriptObject* proto = context.env ? value.ToObject(context.env) : value.GetObjectRaw();
            // A loop through "__proto__" would hang every lookup: such a prototype is refused.
            if (!proto || !WouldLoop(proto)) {
                // The new prototype is counted before the old one is released, so setting the same
                // prototype again never drops its count to zero.
                GASScriptObject* keep = proto;
                if (keep) keep->AddRef();
                GASScriptObject* old = prototype_;
                prototype_ = keep;
                if (old) old->Release();
            }
            RaiseHandlerChange(context);
        }
        stored.SetUnset();
    } else if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin___resolve))) {
        if (!value.IsUnset()) {
            // Only a value already of FunctionRef type installs a handler, and any other set value
            // clears it; an unset value leaves the handler as it is.
            const GASFuncRef f = value.GetType() == GASScriptValue::FunctionRef ? value.GetFuncRefRaw() : GASFuncRef();
            if (f.IsEmpty()) resolveHandler_.SetUndefined();
            else resolveHandler_.SetFunctionRef(f);
        }
        stored.SetUnset();
    } else if (name == context.GetBuiltin(GASBuiltin_onEnterFrame)) {
        RaiseHandlerChange(context);
    }
    if (stored.GetType() == GASScriptValue::Property) hasProperties_ = true;
    if (Member* m = FindOwn(context, name)) {
        const uint8_t flags = m->value.GetMemberFlags();
        m->value = stored;
        m->value.SetMemberFlags(flags);
        return true;
    }
    Member fresh{name, stored};
    fresh.value.SetMemberFlags(newMemberFlags);
    // A new member takes newMemberFlags, and Emplace's result is the store's result.
    return members_.Emplace(std::move(fresh), name.GetHash());
}

// Walks from the candidate: reaching this object means a loop. Example: if a's prototype is b,
// then b.WouldLoop(a) visits a, then b, which is this, so it returns true. A chain still going
// after kMaxPrototypeDepth steps is refused too.
bool GASScriptObject::WouldLoop(const GASScriptObject* prototype) const {
    const GASScriptObject* p = prototype;
    for (int depth = 0; p && depth < kMaxPrototypeDepth; ++depth, p = p->prototype_)
        if (p == this) return true;
    return p != nullptr;  // a chain too long to end counts as a loop
}

// The placeholder is made only while there is no prototype and only if it is missing. Later
// changes just swap the counted link, and a null prototype clears the link but leaves the
// placeholder.
void GASScriptObject::SetPrototype(const GASStringContext& context, GASScriptObject* prototype) {
    // A looping prototype is ignored and the old link kept.
    if (prototype && WouldLoop(prototype)) return;
    if (!prototype_) {
        // The member exists so that "__proto__" is a name of the object; its value is
        // computed from the link.
        const GASInternedString& protoName = context.GetBuiltin(GASBuiltin___proto__);
        if (!FindOwn(context, protoName)) {
            Member placeholder{protoName, GASScriptValue::MakeUnset()};
            placeholder.value.SetMemberFlags(GASMember_DontEnum | GASMember_DontDelete);
            members_.Emplace(std::move(placeholder), protoName.GetHash());
        }
    }
    if (prototype) prototype->AddRef();
    GASScriptObject* old = prototype_;
    prototype_ = prototype;
    if (old) old->Release();
}

// Own members only. DontDelete members stay, including the "__proto__" placeholder that
// SetPrototype makes.
bool GASScriptObject::DeleteMember(const GASStringContext& context, const GASInternedString& name) {
    Member* m = FindOwn(context, name);
    if (!m) return false;
    if (m->value.GetMemberFlags() & GASMember_DontDelete) return false;
    if (name == context.GetBuiltin(GASBuiltin_onEnterFrame)) RaiseHandlerChange(context);
    // Removed by its own node: the key must outlive the removal.
    const GASInternedString key = m->name;
    // The copied name is the stored one, so the removal matches exactly.
    return members_.RemoveWithHash(MemberKey{&key, true}, key.GetHash());
}

// Replaces all the flags at once; returns false when the object has no such own member.
bool GASScriptObject::SetMemberFlags(const GASStringContext& context, const GASInternedString& name, uint8_t flags) {
    Member* m = FindOwn(context, name);
    if (!m) return false;
    m->value.SetMemberFlags(flags);
    return true;
}

// Visits own members and, with GASVisit_Prototypes, each prototype's members, in table order. A
// name present at several levels is visited once per level, and hidden members are skipped unless
// GASVisit_Hidden is set.
void GASScriptObject::VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) {
    GASScriptObject* o = this;
    for (int depth = 0; o && depth < kMaxPrototypeDepth; ++depth) {
        for (int i = o->members_.Begin(); i != MemberTable::End(); i = o->members_.Next(i)) {
            const Member& m = o->members_.ItemAt(i);
            const uint8_t flags = m.value.GetMemberFlags();
            if ((flags & GASMember_DontEnum) && !(visitFlags & GASVisit_Hidden)) continue;
            // A placeholder is reported with the value its object computes; for "__proto__" that
            // is the prototype object.
            if (m.value.IsUnset()) {
                GASScriptValue computed;
                o->GetMember(context, m.name, &computed);
                visitor->Visit(m.name, computed, flags);
            } else {
                visitor->Visit(m.name, m.value, flags);
            }
        }
        if (!(visitFlags & GASVisit_Prototypes)) break;
        o = o->prototype_;
    }
}

// Names are matched exactly whatever the context's case rule, and a placeholder counts as a
// member.
bool GASScriptObject::HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) {
    const GASScriptObject* o = this;
    for (int depth = 0; o && depth < kMaxPrototypeDepth; ++depth) {
        if (o->members_.FindIndex(MemberKey{&name, true}, name.GetHash()) >= 0) return true;
        if (!searchPrototypes) return false;
        o = o->prototype_;
    }
    (void)context;
    return false;
}

// The base object has no interface list.
const std::vector<GASScriptObject*>* GASScriptObject::GetInterfaces() const { return nullptr; }

bool GASScriptObject::IsInstanceOf(const GASStringContext&, const GASScriptObject* prototype, bool withInterfaces) {
    // The prototype chain, and with interfaces the chains of every interface a class
    // prototype on it implements. Interfaces can implement each other, in a cycle too: each
    // class prototype's list is taken up once, and the walk keeps its own stack.
    std::vector<const GASScriptObject*> pending{this};
    std::unordered_set<const GASScriptObject*> expanded;
    while (!pending.empty()) {
        const GASScriptObject* o = pending.back();
        pending.pop_back();
        // Each chain walk is capped at kMaxPrototypeDepth objects.
        for (int depth = 0; o && depth < kMaxPrototypeDepth; ++depth, o = o->prototype_) {
            if (o == prototype) return true;
            const std::vector<GASScriptObject*>* interfaces = withInterfaces ? o->GetInterfaces() : nullptr;
            if (!interfaces || interfaces->empty() || !expanded.insert(o).second) continue;
            for (GASScriptObject* i : *interfaces)
                if (i) pending.push_back(i);
        }
    }
    return false;
}

// Creates the table on first use. A second Watch on the same name, under the context's case rule,
// replaces the callback and user data.
bool GASScriptObject::Watch(const GASStringContext& context, const GASInternedString& name, const GASFuncRef& callback,
                            const GASScriptValue& userData) {
    if (!watches_) {
        watches_ = new WatchHolder;
        if (!watches_) return false;
    }
    auto& table = watches_->table;
    const int i = table.FindIndex(WatchKey{&name, context.IsCaseSensitive()}, name.GetHash());
    GASScriptValue callbackValue;
    callbackValue.SetFunctionRef(callback);
    if (i >= 0) {
        table.ItemAt(i).callback = callbackValue;
        table.ItemAt(i).userData = userData;
        return true;
    }
    return table.Emplace(WatchPoint{name, callbackValue, userData}, name.GetHash());
}

// Removes the watch and frees the table once it is empty, so HasWatchTable is false again.
bool GASScriptObject::Unwatch(const GASStringContext& context, const GASInternedString& name) {
    if (!watches_) return false;
    auto& table = watches_->table;
    const int i = table.FindIndex(WatchKey{&name, context.IsCaseSensitive()}, name.GetHash());
    if (i < 0) return false;
    // Copied first because the key must outlive the node being removed; the removal then matches
    // exactly on the stored name.
    const GASInternedString key = table.ItemAt(i).name;
    table.RemoveWithHash(WatchKey{&key, true}, key.GetHash());
    if (table.Empty()) {
        delete watches_;
        watches_ = nullptr;
    }
    return true;
}

// Goes straight to SetMemberRaw, so no setter, watch or read-only check applies.
bool GASScriptObject::SetMemberCStr(const GASStringContext& context, const char* name, const GASScriptValue& value,
                                    uint8_t flags) {
    return SetMemberRaw(context, context.CreateString(name), value, flags);
}

// The same lookup as GetMember, after interning the name.
bool GASScriptObject::GetMemberCStr(const GASStringContext& context, const char* name, GASScriptValue* out) {
    return GetMember(context, context.CreateString(name), out);
}
