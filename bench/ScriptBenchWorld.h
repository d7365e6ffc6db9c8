/*
 * Builds a minimal script world once per process. World starts the movie system on its own
 * allocator, then makes the string table with its builtins, the reference-count collector, one
 * BenchSprite and a global scope, and points the sprite's environment at the scope's global
 * object. BenchSprite gives fixed answers for clip behaviour and forwards its member reads,
 * writes, lookups, deletions, flags and visits to one plain script object. As a result, member
 * access in a benchmark costs what that object's lookups cost. TheWorld hands the same World to
 * every caller.
 */
#pragma once
// The smallest script world the script benchmarks run in: one clip with its environment,
// the movie's strings and collector, and a global scope whose `_global` the clip uses.
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASStringTable.h"

namespace scriptbench {

// The smallest clip the interpreter can target: members in a plain object, no children.
class BenchSprite : public GmvSprite {
public:
    // The environment and the member object take the same string table and collector as the world
    // that makes the sprite.
    BenchSprite(GASStringTable* strings, GASRefCountCollector* collector)
        : GmvSprite(nullptr, nullptr, 0), env_(strings, collector), object_(new GASScriptObject(collector)) {
        // The environment targets this sprite, so scripts run in it work on this clip.
        env_.SetTarget(this, 8);
    }
    // The sprite owns the object made in its constructor and releases it here.
    ~BenchSprite() override { object_->Release(); }
    GmvCharDefinition* QueryDefinition() const override { return nullptr; }
    // The interface method is const but hands out a mutable environment; the pointer is valid
    // while the sprite lives.
    GASRunEnvironment* QueryEnvironment() const override { return const_cast<GASRunEnvironment*>(&env_); }
    void FireUnloadEvent() override {}
    // Plain and placed names are both stored through AssignNameReference.
    void AssignName(const GASInternedString& name) override { AssignNameReference(name); }
    void AssignPlacedName(const GASInternedString& name) override { AssignNameReference(name); }
    // Unloading is always allowed; the sprite has no events, calls, standard members or children
    // to act on.
    bool PrepareUnload() override { return true; }
    bool QueryTabbable() const override { return false; }
    void OnFocusChange(int, GmvScriptCharacter*, uint32_t) override {}
    void CopyPlacementExtras(GmvScriptCharacter*) override {}
    bool WriteStandardMember(int, const GASScriptValue&, bool) override { return false; }
    bool ReadStandardMember(int, GASScriptValue*, bool) override { return false; }
    bool ExecuteEvent(const GmvEventDesc&) override { return false; }
    bool InvokeFunction(const GASScriptValue&, const GASScriptValue*, uint32_t) override { return false; }
    bool InvokeNative(GASNativeCallback, const GASScriptValue*, uint32_t) override { return false; }
    bool HasLooped() const override { return false; }
    void CallFrame(uint32_t) override {}
    GmvCharacter* FindInChildren(GmvSpriteChildQuery*) override { return nullptr; }
    void OnStageStateChange(int) override {}
    // Each member operation from here on passes its arguments to object_ and returns its result.
    bool SetMember(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v, uint8_t f) override {
        return object_->SetMember(c, n, v, f);
    }
    bool GetMemberInEnv(GASRunEnvironment* e, const GASInternedString& n, GASScriptValue* out) override {
        return object_->GetMemberInEnv(e, n, out);
    }
    bool FindMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) override {
        return object_->FindMember(c, n, out);
    }
    bool DeleteMember(const GASStringContext& c, const GASInternedString& n) override { return object_->DeleteMember(c, n); }
    bool SetMemberFlags(const GASStringContext& c, const GASInternedString& n, uint8_t f) override {
        return object_->SetMemberFlags(c, n, f);
    }
    void VisitMembers(const GASStringContext& c, GASMemberVisitor* v, uint32_t f) override { object_->VisitMembers(c, v, f); }
    bool HasMember(const GASStringContext& c, const GASInternedString& n, bool p) override { return object_->HasMember(c, n, p); }
    bool SetMemberRaw(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v, uint8_t f) override {
        return object_->SetMemberRaw(c, n, v, f);
    }
    bool GetMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) override {
        return object_->GetMember(c, n, out);
    }
    void SetPrototype(const GASStringContext& c, GASScriptObject* p) override { object_->SetPrototype(c, p); }

private:
    GASRunEnvironment env_;
    GASScriptObject* object_;
};

// The order matters: the system is initialised before the string table and collector take the
// global heap, and the sprite comes after both because it is built on them.
struct World {
    World() {
        GSystem::Init(&alloc);
        strings = new GASStringTable(GMemoryHeap::GetGlobalHeap());
        strings->InitBuiltins();
        collector = new GASRefCountCollector(GMemoryHeap::GetGlobalHeap());
        sprite = new BenchSprite(strings, collector);
        // `_global` with Object, for the member loop's InitObject.
        scope = new GASGlobalScope(nullptr, strings, collector);
        // The global object goes to the sprite's environment, so scripts run on the clip can reach
        // `_global`.
        sprite->QueryEnvironment()->SetGlobalObject(scope->GetGlobal());
    }
    // The system holds this allocator's address, and it stays valid because the World is never
    // destroyed.
    GSysAllocWinAPI alloc;
    GASStringTable* strings;
    GASRefCountCollector* collector;
    BenchSprite* sprite;
    GASGlobalScope* scope;
};

inline World& TheWorld() {
    // The World is made on first use and never deleted, so no teardown runs at exit.
    static World* world = new World;
    return *world;
}

}  // namespace scriptbench
