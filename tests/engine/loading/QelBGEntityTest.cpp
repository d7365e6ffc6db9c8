/*
 * Checks the background-loading requests that QelBaseBgLoader::CreateEntity builds from a type
 * number: the squared distance to a viewer position held by pointer, the defaults of each kind,
 * the push and pop log lines, the numbered names of the memory and reset events, and which call
 * each kind's Execute makes on its target resource. Character kinds carry a target id that a zone
 * lookup resolves; RecordingRsc and RecordingLookup record the calls and LogCapture reads the
 * engine log.
 */
#include "engine/loading/QelBGEntity.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBGChr.h"
#include "engine/loading/QelBGEffect.h"
#include "engine/loading/QelBGMesh.h"
#include "engine/loading/QelBGNonPlayerChr.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelBGPlayerChrAgain.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelBGSound.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/loading/QelResetEvent.h"
#include "engine/loading/QelSMemEvent.h"

using namespace loadingtest;

namespace {

TEST(QelBGEntity, TheViewerPointerStaysWhileItsPositionIsUnchanged) {
    // Type 2 is the terrain kind, per the kind table below.
    QelBGEntity* raw = QelBaseBgLoader::CreateEntity(2);
    std::unique_ptr<QelBGEntity> r(raw);
    float viewer[3] = {1.0f, 2.0f, 3.0f};
    float other[3] = {1.0f, 2.0f, 3.0f};
    // The entity keeps the pointer and measures from whatever it points to; a new viewer marks the
    // distance dirty, and after the position is set and measured it is clean.
    r->SetViewerPosition(viewer);
    EXPECT_TRUE(r->IsDistanceDirty());
    r->SetPosition(4.0f, 6.0f, 3.0f);
    // From (1, 2, 3) to (4, 6, 3): 3^2 + 4^2 + 0 = 25.
    EXPECT_FLOAT_EQ(r->GetDistanceSq(), 9.0f + 16.0f);
    EXPECT_FALSE(r->IsDistanceDirty());
    // Another pointer to an equal position changes nothing: the first pointer stays.
    r->SetViewerPosition(other);
    EXPECT_FALSE(r->IsDistanceDirty());
    // Only `other` moves, so the distance stays 25 from the first viewer.
    QelBGEntity::StorePosition(other, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(r->GetDistanceSq(), 25.0f) << "still measured from the first viewer";
    // The first viewer moves: the next measure sees it.
    QelBGEntity::StorePosition(viewer, 4.0f, 6.0f, 0.0f);
    EXPECT_FLOAT_EQ(r->GetDistanceSq(), 9.0f);
    // The same position again is no change.
    r->SetPosition(4.0f, 6.0f, 3.0f);
    EXPECT_FALSE(r->IsDistanceDirty());
}

TEST(QelBGEntity, ATrackedPositionBecomesThePosition) {
    QelBGTerrain r;
    float viewer[3] = {0.0f, 0.0f, 0.0f};
    float tracked[3] = {3.0f, 4.0f, 0.0f};
    // The position is read through the tracked pointer: (3, 4, 0) is 25 from the origin, and after
    // the move (6, 8, 0) is 100.
    r.SetTrackedPosition(tracked);
    EXPECT_EQ(r.GetPosition()[0], 3.0f);
    EXPECT_EQ(r.GetDistanceSq(), 0.0f) << "no viewer: nothing is measured";
    r.SetViewerPosition(viewer);
    EXPECT_FLOAT_EQ(r.GetDistanceSq(), 25.0f);
    QelBGEntity::StorePosition(tracked, 6.0f, 8.0f, 0.0f);
    EXPECT_FLOAT_EQ(r.GetDistanceSq(), 100.0f);
    EXPECT_EQ(r.GetPosition()[1], 8.0f);
}

TEST(QelBGEntity, CreateEntityMakesEveryKindAndRefusesOthers) {
    struct Case {
        int32_t type;
        int32_t kind;
        int32_t meshKind;
    };
    // Types 5 and 6 make kind 0 with mesh kinds 13 and 14, type 0 kind 0 with mesh kind 2; each
    // other type's kind equals its number with mesh kind 0.
    const Case cases[] = {{0, 0, 2},  {1, 1, 0},  {2, 2, 0}, {3, 3, 0},  {4, 4, 0},  {5, 0, 13},
                          {6, 0, 14}, {7, 7, 0},  {8, 8, 0}, {9, 9, 0},  {10, 10, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<QelBGEntity> r(QelBaseBgLoader::CreateEntity(c.type));
        ASSERT_NE(r, nullptr) << c.type;
        EXPECT_EQ(r->GetType(), QelRscEvent::kTypeLoad);
        EXPECT_EQ(r->GetKind(), c.kind) << c.type;
        EXPECT_EQ(r->GetMeshKind(), c.meshKind) << c.type;
        EXPECT_EQ(r->GetState(), QelRscEvent::kStateNew);
        // Each new request is a load in the new state, with scale 1 and the fourth rotation
        // component 1.
        EXPECT_EQ(r->GetPlacement().scale, 1.0f);
        EXPECT_EQ(r->GetPlacement().rotation[3], 1.0f);
    }
    LogCapture log;
    // Types outside 0 to 10 return null and log one line each naming the type.
    for (int32_t type : {11, -1}) EXPECT_EQ(QelBaseBgLoader::CreateEntity(type), nullptr);
    EXPECT_EQ(log.Count("[QelBaseBgLoader::CreateEntity] Invalid Type: 11"), 1u);
    EXPECT_EQ(log.Count("[QelBaseBgLoader::CreateEntity] Invalid Type: -1"), 1u);
}

TEST(QelBGEntity, LogLinesOfEveryKindAndEvent) {
    struct Case {
        int32_t type;
        const char* push;
        const char* pop;
    };
    // Only the sound kind drops the priority from its lines and puts a space before the name in
    // the push line; types 5 and 6 are not listed.
    const Case cases[] = {
        {0, "[QelBGMesh]: <Push> LoadMesh[Prior: 7][ req ]", "[QelBGMesh]: <Poped> LoadMesh[Prior: 7][ req ]"},
        {1, "[QelBGChr]: <Push> LoadChar[Prior: 7][ req ]", "[QelBGChr]: <Poped> LoadChar[Prior: 7][ req ]"},
        {2, "[QelBGTerrain]: <Push> LoadTerrain[Prior: 7][ req ]", "[QelBGTerrain]: <Poped> LoadTerrain[Prior: 7][ req ]"},
        {3, "[QelBGEffect]: <Push> LoadEffect[Prior: 7][ req ]", "[QelBGEffect]: <Poped> LoadEffect[Prior: 7][ req ]"},
        {4, "[QelBGSound]: <Push> LoadSound [ req ]", "[QelBGSound]: <Poped> LoadSound[ req ]"},
        {7, "[QelBGNonPlayerChr]: <Push> LoadChar[Prior: 7][ req ]",
         "[QelBGNonPlayerChr]: <Poped> LoadChar[Prior: 7][ req ]"},
        {8, "[QelBGPlayerChr]: <Push> LoadChar[Prior: 7][ req ]", "[QelBGPlayerChr]: <Poped> LoadChar[Prior: 7][ req ]"},
        {9, "[QelBGPlayerChrLOD]: <Push> LoadLODChar[Prior: 7][ req ]",
         "[QelBGPlayerChrLOD]: <Poped> LoadLODChar[Prior: 7][ req ]"},
        {10, "[QelBGPlayerChrAgain]: <Push> LoadChar[Prior: 7][ req ]",
         "[QelBGPlayerChrAgain]: <Poped> LoadChar[Prior: 7][ req ]"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        std::unique_ptr<QelBGEntity> r(QelBaseBgLoader::CreateEntity(c.type));
        r->SetName(u"req");
        r->SetPriority(7);
        r->LogPush();
        r->LogPop();
        EXPECT_EQ(log.Count(c.push), 1u) << c.push;
        EXPECT_EQ(log.Count(c.pop), 1u) << c.pop;
    }
    QelSMemEvent smem;
    QelResetEvent reset;
    smem.LogPush();
    reset.LogPush();
    // Both events log priority 0 and the name they gave themselves.
    EXPECT_EQ(log.Count("[QelSMemEvent]: <Push> SystemMemory Update Event[Prior: 0][ " + Narrow(smem.GetName()) + " ]"),
              1u);
    EXPECT_EQ(log.Count("[QelResetEvent]: <Push> ResetEvent[Prior: 0][ " + Narrow(reset.GetName()) + " ]"), 1u);
}

TEST(QelBGEntity, EventsNameThemselvesFromTheirOwnCounters) {
    QelSMemEvent a, b;
    QelResetEvent c;
    const auto number = [](const MoString& name, const MoString& prefix) {
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        return std::stoi(Narrow(name.substr(prefix.size())));
    };
    // Two instances of a class built one after another get consecutive numbers after their prefix.
    EXPECT_EQ(number(b.GetName(), u"BgSMemEvent_"), number(a.GetName(), u"BgSMemEvent_") + 1);
    QelResetEvent d;
    EXPECT_EQ(number(d.GetName(), u"BgResetEvent_"), number(c.GetName(), u"BgResetEvent_") + 1);
    EXPECT_EQ(a.GetType(), 5);
    EXPECT_EQ(a.GetMessage(), 0x428u);
    EXPECT_EQ(c.GetType(), 3);
    EXPECT_EQ(c.GetMessage(), 0u);
}

// What each kind's Execute calls, with the lookup finding the target, finding another
// object, or finding nothing.
TEST(QelBGEntity, EachKindCallsTheRightOperation) {
    // kNone sets no lookup at all, while kFindsNothing sets one with an empty map.
    enum class Lookup { kNone, kFindsTarget, kFindsOther, kFindsNothing };
    struct Case {
        int32_t type;
        Lookup lookup;
        std::vector<std::string> calls;
    };
    // Mesh calls the target directly and terrain loads its file name; effect and sound call
    // nothing; kinds 7, 8 and 10 act only when the lookup returns the held target itself, while
    // kinds 1 and 9 act on whatever object it returns.
    const Case cases[] = {
        {0, Lookup::kNone, {"target PostBGLoading"}},
        {2, Lookup::kNone, {"target Load terrain\\patch.bin"}},
        {3, Lookup::kFindsTarget, {}},
        {4, Lookup::kFindsTarget, {}},
        {1, Lookup::kNone, {}},
        {1, Lookup::kFindsTarget, {"target PostBGLoading"}},
        {1, Lookup::kFindsOther, {"other PostBGLoading"}},
        {1, Lookup::kFindsNothing, {}},
        {7, Lookup::kNone, {}},
        {7, Lookup::kFindsTarget, {"target PostBGLoading"}},
        {7, Lookup::kFindsOther, {}},
        {7, Lookup::kFindsNothing, {}},
        {8, Lookup::kFindsTarget, {"target PostBGLoading"}},
        {8, Lookup::kFindsOther, {}},
        {8, Lookup::kFindsNothing, {}},
        {10, Lookup::kNone, {}},
        {10, Lookup::kFindsTarget, {"target SecondBGLoading"}},
        {10, Lookup::kFindsOther, {}},
        {10, Lookup::kFindsNothing, {}},
        {9, Lookup::kNone, {}},
        {9, Lookup::kFindsTarget, {"target AdditionalBGLoading"}},
        {9, Lookup::kFindsOther, {"other AdditionalBGLoading"}},
        {9, Lookup::kFindsNothing, {}},
    };
    for (const Case& c : cases) {
        RecordingRsc target("target"), other("other");
        RecordingLookup lookup;
        if (c.lookup == Lookup::kFindsTarget) lookup.objects[17] = &target;
        if (c.lookup == Lookup::kFindsOther) lookup.objects[17] = &other;
        std::unique_ptr<QelBGEntity> r(QelBaseBgLoader::CreateEntity(c.type));
        r->SetTargetRsc(&target);
        r->SetFileName(u"terrain\\patch.bin");
        // Only character kinds take a target id; it reads -1 until set, and 17 is the key the
        // lookup maps.
        if (auto* chr = dynamic_cast<QelBGChrBase*>(r.get())) {
            chr->HoldTarget(&target);
            EXPECT_EQ(chr->GetTargetId(), -1);
            chr->SetTargetId(17);
            if (c.lookup != Lookup::kNone) chr->SetLookup(&lookup);
        }
        // Execute reports true in every case, whether or not a call was made.
        EXPECT_TRUE(r->Execute());
        std::vector<std::string> calls = target.Calls();
        // Target calls first, then the other's, so the expected list shows no interleaving.
        for (const std::string& s : other.Calls()) calls.push_back(s);
        EXPECT_EQ(calls, c.calls) << "type " << c.type << " lookup " << int(c.lookup);
    }
}

TEST(QelBGEntity, TheDetailLevelKindRaisesTheBusyWordAroundItsCall) {
    for (bool direct : {false, true}) {
        RecordingRsc target("target");
        RecordingLookup lookup;
        int busySeen = -1;
        // onCall runs inside the resource call, so it samples the busy word while the call is
        // under way.
        target.onCall = [&](const std::string&, QelRscEvent*) { busySeen = lookup.m_nBusy.load(); };
        QelBGPlayerChrLOD r;
        r.HoldTarget(&target);
        r.SetTargetId(3);
        r.SetLookup(&lookup);
        // Direct mode calls the held target without asking the lookup; otherwise the lookup
        // resolves id 3 to that same target.
        r.SetCallDirect(direct);
        if (!direct) lookup.objects[3] = &target;
        r.Execute();
        EXPECT_EQ(busySeen, 1) << direct;
        EXPECT_EQ(lookup.m_nBusy.load(), 0) << direct;
        EXPECT_EQ(lookup.finds.load(), direct ? 0 : 1) << "a direct call asks the lookup nothing";
    }
}

}  // namespace
