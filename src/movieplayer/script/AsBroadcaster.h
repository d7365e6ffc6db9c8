#pragma once
// Event sources: any object with a `_listeners` array and the three broadcaster methods.
// Scripts make them with AsBroadcaster.initialize; the player's own objects (Key, Mouse,
// Stage, Selection, loaders) are made broadcasters when they are created, and the movie
// core sends their events through BroadcastMessage.
#include <cstdint>

#include "movieplayer/script/GASGlobalScope.h"

// Calls one listener's handler during a broadcast.
class GASListenerInvoker {
public:
    virtual ~GASListenerInvoker();
    virtual void Invoke(GASRunEnvironment* env, GASObjectInterface* listener, const GASFuncRef& function) = 0;
};

// Passes the same arguments, already on the value stack, to every listener.
class GASStackArgsInvoker : public GASListenerInvoker {
public:
    GASStackArgsInvoker(int count, int firstArg) : count_(count), firstArg_(firstArg) {}
    void Invoke(GASRunEnvironment* env, GASObjectInterface* listener, const GASFuncRef& function) override;

private:
    int count_;
    int firstArg_;
};

class AsBroadcaster {
public:
    static constexpr int kObjectType = 36;

    // Each answers whether the object was there to work on.
    static bool InstallMethods(GASGlobalScope* scope, GASObjectInterface* object);
    static bool InitListeners(GASGlobalScope* scope, GASObjectInterface* object);
    static bool Initialize(GASGlobalScope* scope, GASObjectInterface* object);

    // False when either is null or the listener is listed already.
    static bool AddListener(GASRunEnvironment* env, GASObjectInterface* broadcaster, GASObjectInterface* listener);
    // False when either is null, and false when it found and removed the listener (scripts
    // have always seen this answer); true when there was nothing to remove.
    static bool RemoveListener(GASRunEnvironment* env, GASObjectInterface* broadcaster, GASObjectInterface* listener);
    // The handler `eventName` of each listener, with `count` arguments from value-stack index
    // `firstArg` down. False only for a null broadcaster.
    static bool BroadcastMessage(GASRunEnvironment* env, GASObjectInterface* broadcaster,
                                 const GASInternedString& eventName, int count, int firstArg);
    // The same with an invoker that builds each listener's call.
    static bool Broadcast(GASRunEnvironment* env, GASObjectInterface* broadcaster, const GASInternedString& eventName,
                          GASListenerInvoker* invoker);
};

// The AsBroadcaster class factory.
GASScriptObject* GASMakeAsBroadcasterClass(GASGlobalScope* scope, GASScriptObject* container,
                                           const GASInternedString& name);
