#pragma once
// The base of every script object: named members with flags in an open hash table, a
// counted prototype, an optional "__resolve" handler and optional watch points, reached
// through the object interface that characters present as well.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASInternedString.h"
#include "movieplayer/script/GASObjectInterface.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/script/GASStringContext.h"

// A getter and setter pair: the payload of a Property value.
class GASPropertyPair : public GASCollectable {
public:
    GASPropertyPair(GASRefCountCollector* collector, const GASFuncRef& getterRef, const GASFuncRef& setterRef);
    ~GASPropertyPair() override;
    void VisitChildren(int op) override;
    void Finalize() override;

    GASFuncRef getter;
    GASFuncRef setter;
};

class GASScriptObject : public GASCollectable, public GASObjectInterface {
public:
    // Prototype chains longer than this are taken as broken; walks stop there.
    static constexpr int kMaxPrototypeDepth = 256;

    struct Member {
        GASInternedString name;
        GASScriptValue value;  // the flags byte holds the member flags
    };
    struct MemberKey {
        const GASInternedString* name;
        bool caseSensitive;
    };
    struct MemberHash {
        uint32_t operator()(const Member& m) const { return m.name.GetHash(); }
        uint32_t operator()(const MemberKey& k) const { return k.name->GetHash(); }
    };
    struct MemberMatch {
        bool operator()(const Member& m, const MemberKey& k) const {
            return k.caseSensitive ? m.name == *k.name : m.name.EqualsIgnoreCase(*k.name);
        }
    };
    using MemberTable = GmvHashStorage<Member, MemberHash, MemberMatch>;

    struct WatchPoint {
        GASInternedString name;
        GASScriptValue callback;  // a function reference
        GASScriptValue userData;
    };

    // With an explicit prototype (may be null).
    GASScriptObject(const GASStringContext& context, GASScriptObject* prototype);
    // For derived classes that set their prototype later.
    explicit GASScriptObject(GASRefCountCollector* collector);
    ~GASScriptObject() override;

    // The collectable header.
    void VisitChildren(int op) override;
    void Finalize() override;

    // The object interface.
    int GetObjectType() const override { return GASObjectType_Object; }
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool FindMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool DeleteMember(const GASStringContext& context, const GASInternedString& name) override;
    bool SetMemberFlags(const GASStringContext& context, const GASInternedString& name, uint8_t flags) override;
    void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) override;
    bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) override;
    bool SetMemberRaw(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                      uint8_t newMemberFlags) override;
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    void SetPrototype(const GASStringContext& context, GASScriptObject* prototype) override;
    bool IsInstanceOf(const GASStringContext& context, const GASScriptObject* prototype, bool withInterfaces) override;
    bool Watch(const GASStringContext& context, const GASInternedString& name, const GASFuncRef& callback,
               const GASScriptValue& userData) override;
    bool Unwatch(const GASStringContext& context, const GASInternedString& name) override;

    // The prototypes of the interfaces a class prototype implements (entries may be null);
    // null for every other object.
    virtual const std::vector<GASScriptObject*>* GetInterfaces() const;

    // Native code's helpers: intern the name, then SetMemberRaw or GetMember.
    bool SetMemberCStr(const GASStringContext& context, const char* name, const GASScriptValue& value,
                       uint8_t flags = 0);
    bool GetMemberCStr(const GASStringContext& context, const char* name, GASScriptValue* out);

    // The script object behind an interface of types 6 to 42; null otherwise (and for null).
    static GASScriptObject* ToScriptObject(GASObjectInterface* object);

    // Whether setting this prototype would close a loop through the chain.
    bool WouldLoop(const GASScriptObject* prototype) const;
    size_t GetMemberCount() const { return members_.Size(); }
    bool HasResolveHandler() const { return !resolveHandler_.IsUndefined(); }
    bool HasWatchTable() const { return watches_ != nullptr; }
    // For owners that keep a member outside the table (a character's standard members): runs
    // the member's watch point on a value about to be written, with `self` (the character)
    // as "this" when given; true with the value the callback returned, false when the member
    // is not watched.
    bool RunWatch(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                  GASScriptValue* result, GASObjectInterface* self = nullptr) {
        return FireWatch(context, name, value, result, self);
    }
    // SetMember for a value whose watch point the owner has already run.
    bool SetMemberAfterWatch(const GASStringContext& context, const GASInternedString& name,
                             const GASScriptValue& value, uint8_t newMemberFlags);
    bool HasListeners() const { return hasListeners_; }

protected:
    Member* FindOwn(const GASStringContext& context, const GASInternedString& name);
    void RaiseHandlerChange(const GASStringContext& context);
    // "this" of setters and watch callbacks: the character when the object is one.
    GASObjectInterface* ThisForCalls();
    bool FireWatch(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   GASScriptValue* result, GASObjectInterface* self = nullptr);
    bool StoreMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                     uint8_t newMemberFlags, bool runWatch);
    // The store itself once setters and watches had their say; `own` is the member found, or null.
    bool StoreOwn(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& stored,
                  uint8_t newMemberFlags, Member* own);

    MemberTable members_;
    GASScriptValue resolveHandler_;  // a function reference, or undefined
    struct WatchHolder;
    WatchHolder* watches_ = nullptr;
    bool hasProperties_ = false;
    bool hasListeners_ = false;
};
