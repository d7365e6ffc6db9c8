// The world's render queue: taken from the registry, emptied by each update, its shaders
// looked up again before each viewport's update, and its passes called by the render in the
// world's order, each under the switches that gate it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/camera/QelGameCamera.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

// While no QelRenderQueueMgr exists, CreateRenderQueue leaves the world without a queue, yet the
// update still reaches EndScene. Once a registry exists, the world takes its queue 0, and the
// registry then holds exactly one queue.
TEST_F(WorldFixture, TheWorldTakesQueueZeroOfTheRegistryAndKeepsNoneWithoutIt) {
    world->CreateRenderQueue();
    EXPECT_EQ(world->GetRenderQueue(), nullptr) << "no registry";
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    world->m_bObject = 1;
    StartRecording();
    defaultWindow->Update();
    EXPECT_LT(IndexOf(Calls(), "EndScene()"), Calls().size()) << "a world without a queue still draws its frame";

    QelRenderQueueMgr registry;
    world->CreateRenderQueue();
    ASSERT_NE(world->GetRenderQueue(), nullptr);
    EXPECT_EQ(world->GetRenderQueue(), registry.GetRenderQueue(0));
    EXPECT_EQ(registry.GetQueueCount(), 1u);
    // The world is destroyed here, while the registry local is still alive.
    world.reset();
}

// An entity that tells the device's call list when the queue has it drawn.
class DrawnEntity : public scenetest::TestEntity {
public:
    // The bounds are a 2-unit box around the given point. Apply records "entity drawn" in the
    // device's call list, so the draw can be placed between BeginScene and EndScene.
    DrawnEntity(const Vector3& at, std::function<void(const std::string&)> sink)
        : TestEntity(u"body", kKind, {at.x - 1, at.y - 1, at.z - 1}, {at.x + 1, at.y + 1, at.z + 1}),
          sink_(std::move(sink)) {}
    void Apply(uintptr_t pass) override {
        TestEntity::Apply(pass);
        sink_("entity drawn");
    }
    // A kind both queues keep among their other entities, which their particle pass draws.
    static constexpr int32_t kKind = 18;

private:
    std::function<void(const std::string&)> sink_;
};

// The scene's walk queue is the world's queue, and a character two levels down is still drawn.
// m_bObject runs 1, 0, 1, so the test also checks that drawing resumes after a frame without
// objects.
TEST_F(WorldFixture, TheSceneWalkFillsTheWorldsQueueSoACharacterUnderAGroupNodeIsDrawn) {
    QelRenderQueueMgr registry;
    world->CreateRenderQueue();
    ASSERT_NE(world->GetRenderQueue(), nullptr);
    QelSceneMgr* scene = world->GetSceneMgr();
    EXPECT_EQ(scene->GetWalkQueue(), world->GetRenderQueue());
    auto* group = new QelSceneNode(u"PlayerGroup", scene);
    scene->GetRoot()->AddChild(group);
    auto* character = new QelSceneNode(u"Hero_1", scene);
    group->AddChild(character);
    const Vector3 at{0.0f, 0.0f, 20.0f};
    character->SetPosition(at);
    auto* body = new DrawnEntity(at, [this](const std::string& e) { Backend()->Record(e); });
    character->AttachEntity(body, true);
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    camera->SetLookAt(at);
    defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    for (const uint8_t objects : {uint8_t(1), uint8_t(0), uint8_t(1)}) {
        world->m_bObject = objects;
        const int before = body->applied;
        StartRecording();
        defaultWindow->Update();
        const std::vector<std::string> calls = Calls();
        const size_t begin = IndexOf(calls, "BeginScene()");
        const size_t drawn = IndexOf(calls, "entity drawn");
        const size_t end = IndexOf(calls, "EndScene()");
        ASSERT_LT(end, calls.size()) << int(objects);
        if (objects) {
            EXPECT_EQ(body->applied, before + 1) << "once a frame";
            // The pass value the queue hands to Apply is the camera's address.
            EXPECT_EQ(body->lastPass, reinterpret_cast<uintptr_t>(camera)) << "with the frame's camera";
            EXPECT_LT(begin, drawn);
            EXPECT_LT(drawn, end) << "inside the frame's scene";
        } else {
            EXPECT_EQ(body->applied, before) << "no object walk, nothing queued";
            EXPECT_EQ(drawn, calls.size());
        }
        // After each update the scene's visible count is back at 0, whether or not objects were
        // walked.
        EXPECT_EQ(scene->GetVisibleCount(), 0u);
    }
    world.reset();
}

// Each case sets the six switches and lists the passes expected before the world text. The four
// translucent passes follow only when m_bExtraScene is set, and Render's arguments change with the
// hooks and wireframe.
TEST_F(WorldFixture, TheQueuesPassesRunInTheWorldsOrderUnderTheirSwitches) {
    struct Case {
        const char* name;
        uint8_t extraScene, objects, hook1, hook2, wireframe, hook3;
        std::vector<std::string> passes;
    };
    const std::vector<std::string> translucent = {"queue RenderTransparent", "queue RenderMembrane",
                                                  "queue RenderGlow", "queue RenderOthers"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"extra scene", 1, 0, 0, 0, 0, 0, join({"queue RenderStatic"}, translucent)},
        {"objects", 0, 1, 0, 0, 0, 0, {"queue Render(0, 0, 0, 0, 1, 1, 0)"}},
        {"both", 1, 1, 0, 0, 0, 0, join({"queue RenderStatic", "queue Render(0, 0, 0, 0, 1, 1, 0)"}, translucent)},
        {"objects with hooks and wireframe", 0, 1, 1, 0, 1, 1, {"queue Render(1, 0, 1, 1, 1, 1, 0)"}},
        {"objects with the second hook", 0, 1, 0, 1, 0, 0, {"queue Render(0, 1, 0, 0, 1, 1, 0)"}},
        {"neither", 0, 0, 0, 0, 0, 0, {}},
    };
    // PassQueue writes each pass it is asked for into the backend's call list, and UseQueue makes
    // the world render through it.
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    world->UseQueue(&queue);
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    // The assertions below need a DrawPrimitiveUP after BeginScene, which the test treats as the
    // fade that bounds the passes.
    Device().SetScreenBrightness(0.5f);
    for (const Case& c : cases) {
        world->m_bExtraScene = c.extraScene;
        world->m_bObject = c.objects;
        world->m_bQueueHook1 = c.hook1;
        world->m_bQueueHook2 = c.hook2;
        world->m_bWireframe = c.wireframe;
        world->m_bQueueHook3 = c.hook3;
        StartRecording();
        defaultWindow->Update();
        const std::vector<std::string> calls = Calls();

        // Before the update: the shaders looked up again, then the queue emptied.
        const size_t reset = IndexOf(calls, "queue ResetShaders");
        const size_t clear = IndexOf(calls, "queue Clear");
        const size_t begin = IndexOf(calls, "BeginScene()");
        // ResetShaders must be the very first recorded call and Clear the second, both before
        // BeginScene.
        EXPECT_EQ(reset, 0u) << c.name;
        EXPECT_EQ(clear, 1u) << c.name;
        ASSERT_LT(begin, calls.size()) << c.name;
        // The passes between the default states and the fade, in order.
        const size_t defaults = IndexOf(calls, "SetRenderState(ALPHABLENDENABLE, 0)", begin);
        const size_t fade = IndexOf(calls, "DrawPrimitiveUP(", begin);
        ASSERT_LT(fade, calls.size()) << c.name;
        std::vector<std::string> passes;
        // Every queue call after BeginScene is collected and must fall strictly after the default
        // states and before the fade.
        for (size_t i = begin; i < calls.size(); ++i)
            if (calls[i].rfind("queue ", 0) == 0) {
                passes.push_back(calls[i]);
                EXPECT_GT(i, defaults) << c.name << ": " << calls[i];
                EXPECT_LT(i, fade) << c.name << ": " << calls[i];
            }
        // The world text's pass follows whatever else was drawn, then the overlay pass and,
        // after the movies of group 1, the end of the world text's frame, each without fog.
        EXPECT_EQ(passes, join(c.passes, {"queue RenderWorldText"})) << c.name;
        const size_t text = IndexOf(calls, "queue RenderWorldText", begin);
        const size_t overlays = IndexOf(calls, "SetRenderState(ALPHATESTENABLE, 1)", text);
        const size_t endOfFrame = IndexOf(calls, "SetSamplerState(0, MAGFILTER, 1)", overlays);
        EXPECT_LT(overlays, endOfFrame) << c.name;
        EXPECT_LT(endOfFrame, fade) << c.name;
        EXPECT_EQ(IndexOf(calls, "SetRenderState(FOGENABLE, 0)", text), overlays - 1) << c.name;
    }
    // Either switch off: no world text.
    for (auto [text, pads] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 0}}) {
        world->m_bWorldText = uint8_t(text);
        world->m_bNamePad = uint8_t(pads);
        StartRecording();
        defaultWindow->Update();
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(IndexOf(calls, "queue RenderWorldText"), calls.size()) << text << pads;
        EXPECT_EQ(IndexOf(calls, "SetSamplerState(0, MAGFILTER, 1)") < calls.size(), text == 1) << text << pads;
    }
    world.reset();
}

}  // namespace
