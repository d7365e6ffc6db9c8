#pragma once
// The TextSnapshot class: script access to the static texts of one clip, captured when the
// clip's getTextSnapshot makes the object. Scripts cannot make a usable one themselves: the
// class function makes nothing.
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/text/GmvTextSnapshot.h"

class GASCallContext;
class GmvSprite;

class GASTextSnapshotObject : public GASScriptObject {
public:
    static constexpr int kObjectType = 41;

    GASTextSnapshotObject(const GASStringContext& context, GASScriptObject* prototype);

    int GetObjectType() const override { return kObjectType; }
    // Appends the clip's static texts in display-list order.
    void Capture(GmvSprite* clip);
    GmvTextSnapshot& GetSnapshot() { return snapshot_; }

    // A new snapshot of the clip's static texts (one reference), or null.
    static GASTextSnapshotObject* CreateForClip(GASRunEnvironment* env, GmvSprite* clip);
    // The clip method getTextSnapshot: the result is the new snapshot of the clip.
    static void GetTextSnapshotOfClip(const GASCallContext& call, GmvSprite* clip);

private:
    GmvTextSnapshot snapshot_;
};

GASScriptObject* GASMakeTextSnapshotClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name);
