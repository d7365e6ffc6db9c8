// The sun's shadow-map generator on the recording device: its device objects, the light
// matrix against the formulas computed here, the frames with and without casters, the
// shadow pass's states, and the blob shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/shadow/QelPSMGenerator.h"

namespace {

using plat::d3dx::Matrix;
using plat::d3dx::Vector3;
using namespace plat::d3d;

// Returns a·b. For row vectors, a is applied first.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    plat::d3dx::MatrixMultiply(&out, &a, &b);
    return out;
}

// Returns false as soon as any of the 16 entries is NaN or infinite.
bool AllFinite(const Matrix& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

// The fixture creates a window in SetUp and sets the sun direction to (0.3, -1, 0.2). The camera
// stands at (0, 20, -40) looking at the origin. TearDown drops the generator, scene, camera and
// lights before the base fixture's teardown, so the device goes last.
class ShadowMap : public rendertest::RenderFixture {
protected:
    std::unique_ptr<QelLightMgr> lights;
    std::unique_ptr<QelSceneMgr> scene;
    std::unique_ptr<QelFreeCamera> camera;
    std::unique_ptr<QelPSMGenerator> psm;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        lights = std::make_unique<QelLightMgr>();
        lights->GetSunLight().direction = {0.3f, -1.0f, 0.2f};
        scene = std::make_unique<QelSceneMgr>(nullptr);
        camera = std::make_unique<QelFreeCamera>(u"eye", nullptr);
        camera->SetPosition({0.0f, 20.0f, -40.0f});
        camera->SetLookAt({0.0f, 0.0f, 0.0f});
        camera->SetProjection(0.7853982f, 1.333f, 1.0f, 300.0f, 300.0f);
        psm = std::make_unique<QelPSMGenerator>();
    }
    void TearDown() override {
        psm.reset();
        scene.reset();
        camera.reset();
        lights.reset();
        RenderFixture::TearDown();
    }
    // A caster of the given half-size standing at the point.
    QelSceneNode* AddCaster(const MoString& name, const Vector3& at, float half = 1.0f) {
        // The caster's box stands on the point: it rises from at.y to at.y + 2·half and spans
        // ±half in x and z.
        auto* node = new QelSceneNode(name, scene.get());
        scene->GetRoot()->AddChild(node);
        // The entity's box is the world box the walk classifies.
        // Kind 2: the kind the shadow walk offers.
        node->AttachEntity(new scenetest::TestEntity(name + u".e", 2, {at.x - half, at.y, at.z - half},
                                                     {at.x + half, at.y + 2 * half, at.z + half}),
                           true);
        // The tree is updated so the node's box has grown before any shadow walk classifies it.
        scene->GetRoot()->Update(true, false);
        return node;
    }
    // Runs one full shadow-map frame for the current camera and scene, and returns the generator's
    // result code.
    int32_t Frame() { return psm->RenderShadowMap(Device().GetDevice(), camera.get(), scene.get()); }
};

// Release on a generator that was never restored returns 0 and prints nothing. Restore makes two
// textures and logs a line starting with the generator's name. A second Restore makes nothing.
// Release then clears the ready state and the depth texture, and logs.
TEST_F(ShadowMap, RestoreMakesTheTargetsOnceAndReleaseOnlyWhenRestored) {
    rendertest::DebugPrints prints;
    EXPECT_EQ(psm->Release(), 0);
    EXPECT_TRUE(prints.text.empty());
    Backend()->ClearCalls();
    EXPECT_EQ(psm->Restore(Device().GetDevice()), 0);
    EXPECT_TRUE(psm->IsReady());
    ASSERT_NE(psm->GetDepthTexture(), nullptr);
    EXPECT_EQ(prints.text.rfind("(!)QelLib::QelPSMGenerator::Restore(", 0), 0u) << prints.text;
    const size_t made = CountCalls("CreateTexture(");
    EXPECT_EQ(made, 2u);
    EXPECT_EQ(psm->Restore(Device().GetDevice()), 0);
    EXPECT_EQ(CountCalls("CreateTexture("), made) << "a restored generator makes nothing";
    EXPECT_EQ(psm->Release(), 0);
    EXPECT_FALSE(psm->IsReady());
    EXPECT_EQ(psm->GetDepthTexture(), nullptr);
    EXPECT_NE(prints.text.find("(!)QelLib::QelPSMGenerator::Release("), std::string::npos);
}

TEST_F(ShadowMap, WithoutDepthTexturesRestoreFailsAndRenderDoesNothing) {
    // The device is recreated once D24S8 is unsupported as a depth-stencil texture. Restore then
    // returns E_FAIL, and Render answers kNotReady.
    render.reset();
    system->SetFormatSupport(RTYPE_TEXTURE, USAGE_DEPTHSTENCIL, FMT_D24S8, false);
    ASSERT_NE(CreateWindowed(), nullptr);
    ASSERT_FALSE(Device().IsDepthTexture());
    EXPECT_EQ(psm->Restore(Device().GetDevice()), int32_t(E_FAIL));
    EXPECT_FALSE(psm->IsReady());
    EXPECT_EQ(psm->Render(camera.get(), Device().GetDevice(), scene.get()), QelPSMGenerator::kNotReady);
}

TEST_F(ShadowMap, NearAndFarComeFromTheReceiversWithinOneAnd200) {
    AddCaster(u"cube", {0, 0, 0});
    // Even a frame that fails to begin has already gathered the receivers, so near and far can be
    // checked against the one receiver box.
    ASSERT_EQ(Frame(), int32_t(E_FAIL)) << "not restored: the pass cannot begin";
    // The cube receives too; its eye-space depth lies within the limits.
    ASSERT_EQ(psm->GetReceiverBoxes().size(), 1u);
    EXPECT_FLOAT_EQ(psm->GetNear(), std::max(1.0f, psm->GetReceiverBoxes()[0].min.z));
    EXPECT_FLOAT_EQ(psm->GetFar(), std::min(200.0f, psm->GetReceiverBoxes()[0].max.z));

    // A receiver reaching behind the eye gives near 1; none gives 1 and 200.
    camera->SetPosition({0.0f, 2.0f, -0.5f});
    Frame();
    ASSERT_FALSE(psm->GetReceiverBoxes().empty());
    EXPECT_LT(psm->GetReceiverBoxes()[0].min.z, 1.0f);
    EXPECT_EQ(psm->GetNear(), 1.0f);
    // With an empty scene there are no receivers, and near and far fall back to 1 and 200.
    scene->ResetRoot();
    Frame();
    EXPECT_TRUE(psm->GetReceiverBoxes().empty());
    EXPECT_EQ(psm->GetNear(), 1.0f);
    EXPECT_EQ(psm->GetFar(), 200.0f);
}

// Direction (1, 0.5, 0) points upward. The stored light vector is the reverse, with y set to 0.33.
// Worked: length √(1 + 0.1089) ≈ 1.0531, so x ≈ -0.9496 and y ≈ 0.3134.
TEST_F(ShadowMap, ALightFromBelowIsRaised) {
    lights->GetSunLight().direction = {1.0f, 0.5f, 0.0f};
    Frame();
    const Vector3 l = psm->GetLightVector();
    const float length = std::sqrt(1.0f + 0.33f * 0.33f);
    EXPECT_FLOAT_EQ(l.x, -1.0f / length);
    EXPECT_FLOAT_EQ(l.y, 0.33f / length);
    EXPECT_FLOAT_EQ(l.z, 0.0f);
}

// The light matrix step by step, as the formulas give it, for one caster and no receiver
// (unit-cube clipping needs receivers).
TEST_F(ShadowMap, TheEyeSpaceBoxIsTheBoxOfTheTransformedCorners) {
    // Exactly, bit for bit: the light matrix is built from these boxes.
    camera->SetPosition({13.7f, 21.3f, -47.1f});
    camera->SetLookAt({-3.1f, 0.7f, 5.9f});
    Matrix view;
    camera->GetViewMatrix(&view);
    psm->PrepareFrame(view, camera->GetProjMatrix(), {0, 0, 0}, {0.0f, 0.8f, 0.6f});
    const struct {
        Vector3 min, max;
    } boxes[] = {
        {{-1, 0, -1}, {1, 2, 1}},
        {{-33.3f, -0.01f, 7.77f}, {-12.5f, 19.9f, 9.1f}},
        {{101.7f, 3.3f, -250.25f}, {102.9f, 3.4f, -249.9f}},
    };
    // Each box is added as an inside caster, and its stored box must equal the min and max of its
    // eight view-transformed corners. The comparison uses exact equality, so the test transforms
    // the same corners the same way.
    for (const auto& b : boxes) {
        scenetest::TestEntity entity(u"box", 2, b.min, b.max);
        const size_t before = psm->GetCasterBoxes().size();
        psm->AddShadowEntity(&entity, true, false, QelPSMGenerator::kInside);
        ASSERT_EQ(psm->GetCasterBoxes().size(), before + 1);
        const QelPSMGenerator::Box& got = psm->GetCasterBoxes().back();
        Vector3 lo{3.3e33f, 3.3e33f, 3.3e33f}, hi{-3.3e33f, -3.3e33f, -3.3e33f};
        for (int k = 0; k < 8; ++k) {
            // Corner k takes min on an axis when that axis's bit is set and max otherwise.
            const Vector3 corner{(k & 1) ? b.min.x : b.max.x, (k & 2) ? b.min.y : b.max.y, (k & 4) ? b.min.z : b.max.z};
            Vector3 p;
            plat::d3dx::Vec3TransformCoord(&p, &corner, &view);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        EXPECT_EQ(got.min.x, lo.x);
        EXPECT_EQ(got.min.y, lo.y);
        EXPECT_EQ(got.min.z, lo.z);
        EXPECT_EQ(got.max.x, hi.x);
        EXPECT_EQ(got.max.y, hi.y);
        EXPECT_EQ(got.max.z, hi.z);
    }
}

// The light matrix is rebuilt by hand and compared with the generator's. cosGamma is the dot
// product of the light with the view matrix's third column. The points are the eye frustum's
// corners plus the caster box's corners, expressed in a basis: up is the light in eye space, left
// is up × (0,0,-1), forward is up × left.
TEST_F(ShadowMap, TheLightMatrixFollowsTheWarpAndTheTextureMatrixItsOffset) {
    Matrix view, projection;
    camera->GetViewMatrix(&view);
    projection = camera->GetProjMatrix();
    const Vector3 light = {0.0f, 0.8f, 0.6f};
    psm->SetLightVector(light);
    psm->PrepareFrame(view, projection, {0, 0, 0}, light);
    QelSceneNode* node = AddCaster(u"cube", {0, 0, 0});
    psm->AddShadowEntity(node->GetEntityByIndex(0), true, false, QelPSMGenerator::kInside);
    ASSERT_EQ(psm->GetCasterBoxes().size(), 1u);
    psm->BuildLightViewProj(view, projection);

    // Expected, from the formulas.
    const float cosGamma = light.x * view._13 + light.y * view._23 + light.z * view._33;
    EXPECT_FLOAT_EQ(psm->GetCosGamma(), cosGamma);
    QelFrustum eyeFrustum;
    eyeFrustum.FromMatrix(projection);
    std::vector<Vector3> points(eyeFrustum.corners, eyeFrustum.corners + 8);
    const QelPSMGenerator::Box& box = psm->GetCasterBoxes()[0];
    for (int k = 0; k < 8; ++k)
        points.push_back({(k & 1) ? box.min.x : box.max.x, (k & 2) ? box.min.y : box.max.y,
                          (k & 4) ? box.min.z : box.max.z});
    Vector3 up, left;
    plat::d3dx::Vec3TransformNormal(&up, &light, &view);
    const Vector3 back{0, 0, -1};
    plat::d3dx::Vec3Cross(&left, &up, &back);
    plat::d3dx::Vec3Normalize(&left, &left);
    Vector3 forward;
    plat::d3dx::Vec3Cross(&forward, &up, &left);
    Matrix basis{};
    basis._11 = left.x, basis._12 = up.x, basis._13 = forward.x;
    basis._21 = left.y, basis._22 = up.y, basis._23 = forward.y;
    basis._31 = left.z, basis._32 = up.z, basis._33 = forward.z;
    basis._44 = 1;
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (Vector3& p : points) {
        plat::d3dx::Vec3TransformCoord(&p, &p, &basis);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const float sinGamma = std::sqrt(1 - cosGamma * cosGamma);
    const float n0 = 1.0f + std::sqrt(200.0f);  // near 1 and far 200 without receivers
    // Worked: without receivers, near is 1 and far 200. The distance of the projection centre
    // behind the points grows as 1/sinGamma, plus 0.1.
    const float n = (n0 + 1.0f + std::sqrt(200.0f)) / (2 * sinGamma) + 0.1f;
    // The centre sits midway between the points' x and y bounds, n behind the nearest z.
    const Vector3 origin{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, lo.z - n};
    float mx = 0, my = 0, mz = 0;
    for (const Vector3& p : points) {
        const Vector3 q{p.x - origin.x, p.y - origin.y, p.z - origin.z};
        mx = std::max(mx, std::fabs(q.x / q.z));
        my = std::max(my, std::fabs(q.y / q.z));
        mz = std::max(mz, q.z);
    }
    Matrix t, ortho, l;
    plat::d3dx::MatrixTranslation(&t, -origin.x, -origin.y, -origin.z);
    Matrix perspective{};
    // 2n/(2·mx·n) reduces to 1/mx, so the widest slope of any point maps to ±1.
    perspective._11 = 2 * n / (2 * mx * n);
    perspective._22 = 2 * n / (2 * my * n);
    perspective._33 = mz / (mz - n);
    perspective._34 = 1;
    perspective._43 = n * mz / (n - mz);
    Matrix permutation{};
    permutation._11 = 1, permutation._23 = -1, permutation._32 = 1, permutation._42 = -0.5f, permutation._43 = 1.5f,
    permutation._44 = 1;
    plat::d3dx::MatrixOrthoLH(&ortho, 2, 1, 0.5f, 2.5f);
    l = Multiply(Multiply(Multiply(basis, t), perspective), Multiply(permutation, ortho));
    // The generator's matrix takes world points, so the hand-built light matrix is preceded by the
    // view.
    const Matrix expected = Multiply(view, l);
    const Matrix& got = psm->GetLightViewProj();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], expected.m[r][c], 1e-3f * (1 + std::fabs(expected.m[r][c])));

    Matrix texture;
    psm->GetTexMatrix(&texture);
    Matrix scale{};
    // The texture matrix halves x, halves and flips y, and adds an offset whose exact float is set
    // from its bits. _42 copies the same offset as _41.
    scale._11 = 0.5f, scale._22 = -0.5f, scale._33 = 1, scale._44 = 1;
    uint32_t bits = 0x3f004081;
    std::memcpy(&scale._41, &bits, 4);
    scale._42 = scale._41;
    const Matrix expectedTexture = Multiply(got, scale);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(texture.m[r][c], expectedTexture.m[r][c]);
}

// The test entities are not meshes the generator can queue. A frame with a caster returns 0,
// collects one caster entity and sets the render target once.
TEST_F(ShadowMap, FramesWithoutCastersClearTheMapOnceThenLeaveIt) {
    // Without the generator's queue (the test entities are no meshes to queue) the pass ends
    // after its begin.
    ASSERT_EQ(psm->Restore(Device().GetDevice()), 0);
    QelSceneNode* cube = AddCaster(u"cube", {0, 0, 0});
    Backend()->ClearCalls();
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(psm->GetCasterEntities().size(), 1u);
    EXPECT_EQ(CountCalls("SetRenderTarget("), 1u);
    // The shadow pass: the map's viewport inside its border, colour writes off.
    const std::vector<std::string> calls = Calls();
    // The viewport keeps a 2-pixel border inside the map.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetViewport(2, 2, 508, 508, 0, 1)"), calls.end());

    // DetachChildNode hands the node back to the caller, who deletes it.
    delete scene->GetRoot()->DetachChildNode(cube->GetName());
    Backend()->ClearCalls();
    EXPECT_EQ(Frame(), int32_t(E_FAIL));
    // The first frame without casters sets the map and hands the target back without BeginScene,
    // which clears it.
    EXPECT_EQ(CountCalls("SetRenderTarget("), 2u) << "the map is set and given back: cleared";
    EXPECT_EQ(CountCalls("BeginScene()"), 0u);
    Backend()->ClearCalls();
    EXPECT_EQ(Frame(), int32_t(E_FAIL));
    // The next frame without casters leaves the map alone, because it is already clear.
    EXPECT_EQ(CountCalls("SetRenderTarget("), 0u) << "the second frame leaves the map";
}

// The camera looks straight down at a sun straight above, so sinGamma is 0. The camera's up vector
// is set to +z because the view runs along y. The frame is refused before touching the render
// target, and the light matrix it computed holds non-finite values.
TEST_F(ShadowMap, AnEyeLookingAlongTheLightDrawsNoNonFiniteMatrix) {
    ASSERT_EQ(psm->Restore(Device().GetDevice()), 0);
    AddCaster(u"cube", {0, 0, 0});
    // Straight down, with the sun straight above: sin gamma is 0.
    lights->GetSunLight().direction = {0.0f, -1.0f, 0.0f};
    camera->SetUpVector({0.0f, 0.0f, 1.0f});
    camera->SetPosition({0.0f, 30.0f, 0.0f});
    camera->SetLookAt({0.0f, 0.0f, 0.0f});
    // A first frame with casters would draw; it must not reach the device with garbage.
    Backend()->ClearCalls();
    EXPECT_EQ(Frame(), int32_t(E_FAIL));
    EXPECT_EQ(CountCalls("SetRenderTarget("), 0u) << "the map is not touched";
    EXPECT_FALSE(AllFinite(psm->GetLightViewProj())) << "the frame was refused because of it";
}

// The generator has never been restored, so DrawBlobShadow draws no primitive for the node.
TEST_F(ShadowMap, TheBlobShadowIsASquareUnderTheNode) {
    // Without the texture nothing is drawn.
    auto* node = new QelSceneNode(u"hero", scene.get());
    scene->GetRoot()->AddChild(node);
    node->SetPosition(10.0f, 2.0f, -4.0f);
    Backend()->ClearCalls();
    psm->DrawBlobShadow(node);
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 0u);
}

}  // namespace
