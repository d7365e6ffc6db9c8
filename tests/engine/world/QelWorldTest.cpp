// The world object: its starting state, its cameras, its ambient colour, and what its
// destructor takes with it.
#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

// Member pointers let a single loop check each switch by name against its starting value.
TEST(QelWorld, ANewWorldHasItsSwitchesInTheirStartingStateAndNoQueue) {
    struct Case {
        const char* name;
        uint8_t QelWorld::*field;
        uint8_t starts;
    };
    const Case cases[] = {
        {"terrain", &QelWorld::m_bTerrain, 0},          {"first unread", &QelWorld::m_bSpare1, 0},
        {"second unread", &QelWorld::m_bSpare2, 1},     {"objects", &QelWorld::m_bObject, 0},
        {"extra scene", &QelWorld::m_bExtraScene, 1},   {"world text", &QelWorld::m_bWorldText, 1},
        {"name pads", &QelWorld::m_bNamePad, 1},        {"sky", &QelWorld::m_bSky, 0},
        {"water", &QelWorld::m_bWater, 0},              {"post-process pending", &QelWorld::m_bPostProcessPending, 1},
        {"no-fog nodes", &QelWorld::m_bNoFogNodes, 0},  {"post-processing", &QelWorld::m_bPostProcessing, 0},
        {"queue hook 1", &QelWorld::m_bQueueHook1, 0},  {"queue hook 2", &QelWorld::m_bQueueHook2, 0},
        {"queue hook 3", &QelWorld::m_bQueueHook3, 0},  {"wireframe", &QelWorld::m_bWireframe, 0},
        {"node shadows", &QelWorld::m_bNodeShadow, 1},  {"blob shadows", &QelWorld::m_bBlobShadow, 0},
        {"last unread", &QelWorld::m_bSpare4, 1},       {"left held", &QelWorld::m_bLeftHeld, 0},
        {"middle held", &QelWorld::m_bMiddleHeld, 0},   {"right held", &QelWorld::m_bRightHeld, 0},
        {"pressed on interface", &QelWorld::m_bPressedOnInterface, 1},
    };
    QelWorld world(u"Saldorine World");
    for (const Case& c : cases) EXPECT_EQ(world.*c.field, c.starts) << c.name;
    EXPECT_EQ(world.m_nVegetation, 0u);
    EXPECT_EQ(world.m_pBlobShadowNode, nullptr);
    EXPECT_TRUE(world.IsInterfaceMovie());
    EXPECT_EQ(world.GetName(), u"Saldorine World");
    EXPECT_EQ(world.GetRenderQueue(), nullptr);
    EXPECT_EQ(world.GetFlashLoader(), nullptr);
    EXPECT_EQ(world.GetTranslator(), nullptr);
    EXPECT_EQ(world.GetDefaultCommandHandler(), nullptr);
    EXPECT_EQ(world.GetCommandListener(), nullptr);
    // Every movie slot starts out empty.
    for (QelFlashMovie* slot : world.m_FlashMovies) EXPECT_EQ(slot, nullptr);
    ASSERT_NE(world.GetSceneMgr(), nullptr);
    // The scene manager reports the world as its owner.
    EXPECT_EQ(world.GetSceneMgr()->GetOwner(), &world);
    EXPECT_EQ(world.GetSceneMgr()->GetRoot()->GetName(), u"RootNode");
    EXPECT_EQ(world.GetCameraCount(), 0u);
}

TEST(QelWorld, TheDestructorDeletesTheMoviesOfEverySlotAndTheCameras) {
    // Movies are counted from this baseline, so only this world's movies are measured.
    const int before = LiveMovies();
    {
        QelWorld world(u"w");
        // Slot 0 gets an unloaded movie and slot 31 a loaded one; both must be gone after the
        // destructor runs.
        world.m_FlashMovies[0] = new TestMovie;
        auto* loaded = new TestMovie;
        loaded->MarkLoaded();
        world.m_FlashMovies[31] = loaded;
        world.GetGameCamera(u"GameCamera");
        world.GetFreeCamera(u"Lobby Camera");
        EXPECT_EQ(LiveMovies(), before + 2);
    }
    // The cameras go with the world: the sanitizers' leak check sees any left.
    EXPECT_EQ(LiveMovies(), before);
}

TEST(QelWorld, ACameraIsMadeOnceByNameAndBelongsToTheWorld) {
    QelWorld world(u"w");
    QelGameCamera* game = world.GetGameCamera(u"GameCamera");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(world.GetGameCamera(u"GameCamera"), game);
    EXPECT_EQ(game->GetWorld(), &world);
    EXPECT_EQ(game->GetName(), u"GameCamera");
    QelFreeCamera* free = world.GetFreeCamera(u"FirstPerson Camera");
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->GetWorld(), &world);
    EXPECT_EQ(world.GetCameraCount(), 2u);

    // A zoom of 42 tells the old camera apart from a freshly made one, whose zoom is 10.
    game->SetZoomDistance(42.0f);
    world.DeleteCamera(u"GameCamera");
    EXPECT_EQ(world.FindCamera(u"GameCamera"), nullptr);
    QelGameCamera* again = world.GetGameCamera(u"GameCamera");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetZoomDistance(), 10.0f) << "a new camera, not the deleted one";
    // Deleting an unknown name changes nothing: the count is still the remade game camera plus the
    // free camera.
    world.DeleteCamera(u"No Such Camera");
    EXPECT_EQ(world.GetCameraCount(), 2u);
}

// Asking for a name held by a camera of the other kind returns null and logs a line, without
// filing a new camera.
TEST(QelWorld, ACameraOfTheOtherKindIsNotHandedOut) {
    LogCapture log;
    QelWorld world(u"w");
    log.Reset();  // the water manager's device-less start is not this test's
    QelFreeCamera* lobby = world.GetFreeCamera(u"Lobby Camera");
    QelGameCamera* game = world.GetGameCamera(u"GameCamera");
    EXPECT_EQ(world.GetGameCamera(u"Lobby Camera"), nullptr);
    EXPECT_EQ(world.GetFreeCamera(u"GameCamera"), nullptr);
    const std::vector<std::string> lines = scenetest::LogLines(log);
    EXPECT_EQ(lines, (std::vector<std::string>{"[QelWorld::GetGameCamera] Lobby Camera is not a game camera",
                                               "[QelWorld::GetFreeCamera] GameCamera is not a free camera"}));
    // A count of two shows the mismatched requests made no camera under either name.
    EXPECT_EQ(world.GetCameraCount(), 2u) << "nothing filed";
    EXPECT_EQ(world.FindCamera(u"Lobby Camera"), lobby);
    EXPECT_EQ(world.FindCamera(u"GameCamera"), game);
    EXPECT_EQ(world.GetFreeCamera(u"Lobby Camera"), lobby) << "asked for with its own kind it is there";
}

TEST_F(WorldFixture, TheAmbientColourIsKeptAndBecomesTheDevicesGlobalAmbient) {
    StartRecording();
    world->SetAmbient(0.5f, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ(world->GetAmbient(), (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
    // The device gets the same colour, and the recorded render state holds it packed as alpha,
    // red, green, blue from the top byte down, written in decimal by std::to_string.
    EXPECT_EQ(Device().GetGlobalAmbient(), (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
    // 0.5 and 0.25 of 255, rounded: 0x80 and 0x40; the colour 0xFF8040FF.
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetRenderState(AMBIENT, " + std::to_string(0xFF8040FFu) + ")"});
}

// Deleting a camera clears it from the viewport showing it, and destroying the world clears the
// rest; the window still updates with its viewports now showing no camera.
TEST_F(WorldFixture, AViewportShowingADeletedCameraShowsNoneAfterwards) {
    QelFreeCamera* lobby = world->GetFreeCamera(u"Lobby Camera");
    QelGameCamera* game = world->GetGameCamera(u"GameCamera");
    QelViewport* first = defaultWindow->CreateViewport(lobby, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    QelViewport* second = defaultWindow->CreateViewport(game, 1, 0.0f, 0.0f, 0.5f, 0.5f, false);
    world->DeleteCamera(u"Lobby Camera");
    EXPECT_EQ(first->GetCamera(), nullptr);
    EXPECT_EQ(second->GetCamera(), game);
    world.reset();
    EXPECT_EQ(second->GetCamera(), nullptr);
    defaultWindow->Update();
}

}  // namespace
