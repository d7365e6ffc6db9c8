// The render groups: the far-to-near order, the Transparent algorithm with its depth pre-pass,
// the effect and pass switching, the glow and membrane specifics, the states the groups leave,
// the container groups, dropping records and the failure lines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/render/QelGlowRenderGroup.h"
#include "engine/render/QelMembraneRenderGroup.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;
using QelRenderGroupTest = QueueFixture;

// A record for the piece, filed on it (the piece frees it), with the shader and pass given.
QelRenderMeshItem* CellFor(TestSubMesh& sub, int32_t shader, int32_t pass, uint8_t linkGroup = 0) {
    // The record is created bare and then tied to the piece. Publishing it on the piece's colour
    // entry is what files it there, and the piece is given the same shader id as the record.
    QelRenderMeshItem* cell = QelRenderMeshItem::Create();
    cell->subMesh = &sub;
    cell->shaderId = uint8_t(shader);
    cell->pass = uint8_t(pass);
    cell->linkGroup = linkGroup;
    sub.SetShaderId(shader);
    sub.PublishRenderEntry(QelSubMesh::kColourEntry, cell);
    return cell;
}

// The effect's calls of a group's frame: technique, begin, passes and end.
std::vector<std::string> EffectSteps(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        const size_t dot = c.find('.');
        // Only calls on an effect are kept, meaning those that start with "effect#" and hold a
        // dot, and the order is preserved. The step after the dot must start with one of four
        // names: "Begin" matches both "Begin()" and "BeginPass(n)", while "End()", with its
        // parentheses, leaves "EndPass()" to its own name.
        if (c.rfind("effect#", 0) != 0 || dot == std::string::npos) continue;
        const std::string step = c.substr(dot + 1);
        for (const char* name : {"SetTechnique", "Begin", "EndPass", "End()"})
            if (step.rfind(name, 0) == 0) out.push_back(c);
    }
    return out;
}

// Trace of the first case: the 9 at index 1 and the 9 at index 4 come first, in the order they
// were added, then the two 5s at indices 0 and 2, then the 1 at index 3; in the last case 4 and 0
// are drawn before the NaN at index 0.
TEST_F(QelRenderGroupTest, TheSortedSetRunsFromFarToNearAndKeepsTheOrderOfEqualDistances) {
    struct Case {
        std::vector<float> distances;
        std::vector<int> order;  // indices into distances, in drawing order
    };
    const Case cases[] = {
        {{5, 9, 5, 1, 9}, {1, 4, 0, 2, 3}},
        {{2, 2, 2}, {0, 1, 2}},
        {{1, 2, 3}, {2, 1, 0}},
        {{NAN, 4, 0}, {1, 2, 0}},  // a distance that is not a number goes last
    };
    for (const Case& c : cases) {
        // Each case builds its own mesh and a group that is not the queue's. The pieces go
        // straight into that group with the same shader and pass, so they differ only in the
        // squared distance set on them.
        TestMesh& mesh = Mesh(2);
        QelTransparentRenderGroup group;
        std::vector<QelRenderMeshItem*> cells;
        for (float d : c.distances) {
            TestSubMesh& sub = Sub(mesh);
            sub.SetDistanceSq(d);
            cells.push_back(CellFor(sub, 3, 1));
            group.Add(cells.back());
        }
        std::vector<QelRenderMeshItem*> expected;
        for (int i : c.order) expected.push_back(cells[size_t(i)]);
        // On failure, the case is identified by how many distances it has.
        EXPECT_EQ(group.GetCells(), expected) << c.distances.size();
    }
}

// The rigid glass lies at z 50 and the skinned one at z 10, and the rigid one is expected first.
// The last argument of Sub shows up as the primitive count of each draw: 1 for the rigid piece and
// 2 for the skinned one.
TEST_F(QelRenderGroupTest, ASkinnedTransparentMeshIsDrawnIntoDepthAloneAndThenInColourARigidOneOnce) {
    TestMesh& rigid = Mesh(2, {0, 0, 50});
    rigid.transparent = true;
    rigid.alpha = 128;
    Sub(rigid, 0, 1);
    TestMesh& skinned = Mesh(2, {0, 0, 10});
    skinned.transparent = true;
    skinned.alpha = 128;
    skinned.boneLinks = true;
    skinned.boneCount = 2;
    Sub(skinned, 2, 2);
    Add(rigid);
    Add(skinned);
    ASSERT_EQ(queue->GetTransparentGroup().GetCellCount(), 2u);
    // Calls made while adding are dropped, so only the transparent pass is compared.
    Backend()->ClearCalls();
    queue->RenderTransparent(camera.get());

    // Both buffers are bound with the stride of vertex layout 0, the skinned one included.
    const std::string stride = std::to_string(QelMeshShaderDecl::VertexSize(0));
    const std::string rigidBuffer = rigid.buffer->GetD3DVertexBuffer()->Tag();
    const std::string skinnedBuffer = skinned.buffer->GetD3DVertexBuffer()->Tag();
    // Only calls naming one of these four are kept. The skinned piece is drawn twice. The first
    // draw has z writes on and colour writes at 0. The second has colour writes back at 15 (all
    // four channels) and z writes off, and it sets no stream because the first draw left the
    // stream bound.
    EXPECT_EQ(CallsWith({"COLORWRITEENABLE", "ZWRITEENABLE", "SetStreamSource", "DrawIndexedPrimitive"}),
              (std::vector<std::string>{
                  "SetRenderState(ZWRITEENABLE, 0)",
                  "SetStreamSource(0, " + rigidBuffer + ", 0, " + stride + ")",
                  "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)",
                  // The skinned piece waits: its depth alone first ...
                  "SetRenderState(ZWRITEENABLE, 1)",
                  "SetRenderState(COLORWRITEENABLE, 0)",
                  "SetStreamSource(0, " + skinnedBuffer + ", 0, " + stride + ")",
                  "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 2)",
                  "SetRenderState(COLORWRITEENABLE, 15)",
                  // ... then its colour over it, on the same stream.
                  "SetRenderState(ZWRITEENABLE, 0)",
                  "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 2)",
              }));
    EXPECT_EQ(CountCalls("SetMatrixArray(Palette)"), 2u) << "the skinned piece's bones, once per pass";
}

// Both pieces reach the group, so the count is 2, yet only one draw is made. Its primitive count
// of 1 belongs to the shown piece, since the hidden piece would draw 2.
TEST_F(QelRenderGroupTest, APieceWhoseEntityHasAlpha0IsNotDrawn) {
    // Opaque entities with alpha parts reach the group whatever their alpha value.
    TestMesh& shown = Mesh(2, {0, 0, 20});
    Sub(shown).part->m_bAlpha = 1;
    TestMesh& hidden = Mesh(2, {0, 0, 10});
    hidden.alpha = 0;
    Sub(hidden, 0, 2).part->m_bAlpha = 1;
    Add(shown);
    Add(hidden);
    ASSERT_EQ(queue->GetTransparentGroup().GetCellCount(), 2u);
    Backend()->ClearCalls();
    queue->RenderTransparent(camera.get());
    EXPECT_EQ(CallsWith({"DrawIndexedPrimitive"}),
              (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)"}));
}

// In the second case, the first piece begins pass 1, the second ends it and begins pass 2, and the
// third, on the same pass, adds nothing. In the third case, the switch to shader 4 ends the first
// effect and begins the other, and the switch back begins the first effect again.
TEST_F(QelRenderGroupTest, TheEffectIsBegunOncePerShaderAndThePassSwitchedOnlyWhenItChanges) {
    struct Piece {
        int32_t shader, pass;
    };
    struct Case {
        std::vector<Piece> pieces;
        std::vector<std::string> steps;  // "S" and "B n" of object_v3_0, "s" and "b n" of skinning1_v3_0
    };
    const Case cases[] = {
        {{{3, 1}, {3, 1}, {3, 1}}, {"S", "Begin", "B 1", "EndPass", "End"}},
        {{{3, 1}, {3, 2}, {3, 2}}, {"S", "Begin", "B 1", "EndPass", "B 2", "EndPass", "End"}},
        {{{3, 1}, {4, 1}, {3, 1}},
         {"S", "Begin", "B 1", "EndPass", "End", "s", "begin", "b 1", "endpass", "end", "S", "Begin", "B 1", "EndPass",
          "End"}},
    };
    // The two effects are told apart by their tag prefixes; calls on any other effect are skipped.
    const std::string object = shaders->FindShader(3)->GetFX()->Tag() + ".";
    const std::string skinning = shaders->FindShader(4)->GetFX()->Tag() + ".";
    // Turns a call into the short step used in the case lists, lower-cased when the call is not on
    // the first effect. "BeginPass(" is 10 characters long, so "BeginPass(2)", of length 12, gives
    // substr(10, 1), which is "2", and the step becomes "B 2".
    auto name = [&](const std::string& call) -> std::string {
        const bool first = call.rfind(object, 0) == 0;
        std::string step = call.substr(call.find('.') + 1);
        std::string out;
        if (step.rfind("SetTechnique", 0) == 0) out = "S";
        else if (step.rfind("BeginPass(", 0) == 0) out = "B " + step.substr(10, step.size() - 11);
        else if (step == "Begin()") out = "Begin";
        else if (step == "EndPass()") out = "EndPass";
        else if (step == "End()") out = "End";
        if (!first)
            for (char& ch : out) ch = char(std::tolower(ch));
        return out;
    };
    for (const Case& c : cases) {
        TestMesh& mesh = Mesh(2);
        mesh.transparent = true;
        QelTransparentRenderGroup group;
        // All the pieces share one mesh, and the expected steps follow the order in which the
        // pieces were added.
        for (const Piece& p : c.pieces) group.Add(CellFor(Sub(mesh), p.shader, p.pass));
        Backend()->ClearCalls();
        group.Render(camera.get(), 1, 0);
        std::vector<std::string> steps;
        for (const std::string& call : EffectSteps(Backend()->Calls()))
            if (call.rfind(object, 0) == 0 || call.rfind(skinning, 0) == 0) steps.push_back(name(call));
        EXPECT_EQ(steps, c.steps) << c.pieces.size() << " pieces, the second " << c.pieces[1].shader << "/"
                                  << c.pieces[1].pass;
    }
}

// With a UV animation texture, the glow sets the WorldView matrix, the Uv vector and the Blend
// float, three calls in all; without one it sets none of them. The camera rotation, the cube map,
// the ObjectGlow technique and pass 1 each occur once either way.
TEST_F(QelRenderGroupTest, AGlowWithoutAUvAnimationTextureSetsNoViewMatrixUvOrBlend) {
    struct Case {
        bool uvTexture;
        size_t uvCalls;
    };
    for (const Case c : {Case{false, 0}, Case{true, 3}}) {
        // The scene and the queue are emptied first, so the glow group holds only this case's
        // piece.
        ClearScene();
        queue->Clear();
        TestMesh& mesh = Mesh(2, {0, 0, 30});
        TestSubMesh& sub = Sub(mesh);
        sub.part->m_bGlow = 1;
        Texture* uv = nullptr;
        if (c.uvTexture) {
            ASSERT_EQ(render->GetDevice()->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &uv, nullptr), OK);
            sub.uvAnim = uv;
            sub.uv[0] = 0.25f;
            sub.uvBlend = 0.5f;
        }
        Add(mesh);
        ASSERT_EQ(queue->GetGlowGroup().GetCellCount(), 1u);
        Backend()->ClearCalls();
        queue->RenderGlow(camera.get());
        EXPECT_EQ(CallsWith({"SetMatrix(WorldView)", "SetVector(Uv)", "SetFloat(Blend)"}).size(), c.uvCalls);
        EXPECT_EQ(CountCalls("SetTexture(UvTex, ") - CountCalls("SetTexture(UvTex, null)"), c.uvTexture ? 1u : 0u)
            << "bound only when there is one (and cleared at the end)";
        EXPECT_EQ(CountCalls("SetMatrix(CamRotate)"), 1u);
        EXPECT_EQ(CountCalls("SetTexture(GlowCube, " + TextureTag(QelGlowRenderGroup::kCubeTexture) + ")"), 1u);
        EXPECT_EQ(CountCalls("SetTechnique(ObjectGlow)"), 1u);
        EXPECT_EQ(CountCalls(".BeginPass(1)"), 1u) << "not the glow variant";
        // The queue and the scene are cleared before the texture the piece pointed to is released.
        queue->Clear();
        ClearScene();
        SafeRelease(uv);
    }
}

// A nonzero number names the file Membrane<number>.tga, and number 0 picks a name by kind. Number
// 9 with kind 2 has no such file and gets "Membrane_wonsi.tga", the name kind 1 gets, not kind 2's
// "Membrane_odin.tga".
TEST_F(QelRenderGroupTest, AMembraneTakesTheTextureOfItsNumberOrElseOfItsKind) {
    struct Case {
        int32_t number, kind;
        const char16_t* texture;
    };
    const Case cases[] = {
        {0, 1, u"Membrane_wonsi.tga"}, {0, 2, u"Membrane_odin.tga"}, {0, 5, u"Membrane_zeus.tga"},
        {7, 2, u"Membrane7.tga"},      {9, 2, u"Membrane_wonsi.tga"},  // no "Membrane9.tga": the fallback
    };
    // Only the name is built here, from the number 12 with kind 0.
    EXPECT_EQ(QelMembraneRenderGroup::MembraneTextureName(12, 0), u"Membrane12.tga");
    for (const Case& c : cases) {
        TestMesh& mesh = Mesh(19);
        mesh.membraneNumber = c.number;
        mesh.membraneKind = c.kind;
        Sub(mesh);
        Add(mesh);
        Backend()->ClearCalls();
        queue->RenderMembrane(camera.get());
        const std::string bound = "SetTexture(MembraneTex, " + TextureTag(c.texture) + ")";
        EXPECT_EQ(CountCalls(bound), 1u) << c.number << " " << c.kind;
        EXPECT_EQ(CountCalls("SetTexture(MembraneTex, "), 2u) << "bound, then cleared at the end";
        queue->Clear();
    }
}

// Under shader model 3 the membrane begins pass 2, and under model 2 it begins pass 5; either way
// it is the only BeginPass of the frame. The effect's GlobalAlpha, read back as one 4-byte float,
// must equal the mesh's membrane alpha of 0.25.
TEST_F(QelRenderGroupTest, MembranesDrawInPass2UnderShaderModel3AndPass5UnderModel2) {
    for (const auto& [model, pass] : {std::pair{3u, 2}, std::pair{2u, 5}}) {
        // The shader model is set before the scene is built for the case.
        Device().SetShaderModel(model);
        ClearScene();
        TestMesh& mesh = Mesh(19);
        mesh.membraneAlpha = 0.25f;
        Sub(mesh);
        Add(mesh);
        Backend()->ClearCalls();
        queue->RenderMembrane(camera.get());
        const std::string effect = shaders->FindShader(3)->GetFX()->Tag();
        EXPECT_EQ(CallsWith({".BeginPass("}), (std::vector<std::string>{effect + ".BeginPass(" + std::to_string(pass) + ")"}))
            << model;
        float alpha = 0.0f;
        shaders->FindShader(3)->GetFX()->GetValue(shaders->FindShader(3)->GetHandle(QelSP::GlobalAlpha), &alpha, 4);
        EXPECT_EQ(alpha, 0.25f) << "the membrane alpha replaces the entity's";
        queue->Clear();
    }
}

// The transparent pass ends with z writes at 0 and does not restore them. The membrane pass, drawn
// next, ends with them at 1.
TEST_F(QelRenderGroupTest, TransparentLeavesZWritesOffAndTheNextMembraneEndTurnsThemOn) {
    TestMesh& glass = Mesh(2);
    glass.transparent = true;
    glass.alpha = 100;
    Sub(glass);
    TestMesh& membrane = Mesh(19);
    Sub(membrane);
    Add(glass);
    Add(membrane);
    // Returns the last call naming ZWRITEENABLE, or "none" when there was no such call.
    auto lastZWrite = [&] {
        const std::vector<std::string> z = CallsWith({"ZWRITEENABLE"});
        return z.empty() ? std::string("none") : z.back();
    };
    Backend()->ClearCalls();
    queue->RenderTransparent(camera.get());
    EXPECT_EQ(lastZWrite(), "SetRenderState(ZWRITEENABLE, 0)");
    Backend()->ClearCalls();
    queue->RenderMembrane(camera.get());
    EXPECT_EQ(lastZWrite(), "SetRenderState(ZWRITEENABLE, 1)");
}

TEST(QelGlowRenderGroup, AGlowStraightAheadNeedsNoTurnAndTheRotationStaysFinite) {
    // Straight ahead the dot products are 1 give or take a rounding, which acos alone turns into
    // a NaN for some directions; these many directions meet that case.
    std::mt19937 random(7);
    // The fixed seed of 7 makes the 400 directions the same on every run.
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> far(1.0f, 5000.0f);
    for (int i = 0; i < 400; ++i) {
        dx::Vector3 d{unit(random), unit(random), unit(random)};
        // Near-zero vectors are skipped before they are normalized, since they have no usable
        // direction.
        if (dx::Vec3Length(&d) < 0.01f) continue;
        dx::Vec3Normalize(&d, &d);
        const dx::Vector3 eye{unit(random) * 100.0f, unit(random) * 100.0f, unit(random) * 100.0f};
        const float distance = far(random);
        // The glow is placed exactly along the look direction, 1 to 5000 units from the eye. The
        // rotation must therefore be the identity within 0.01 in every element.
        const dx::Vector3 glow{eye.x + d.x * distance, eye.y + d.y * distance, eye.z + d.z * distance};
        const dx::Matrix r = QelGlowRenderGroup::CameraFacingRotation(d, eye, glow, glow);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                ASSERT_TRUE(std::isfinite(r.m[row][col])) << i << ": " << d.x << " " << d.y << " " << d.z;
                EXPECT_NEAR(r.m[row][col], row == col ? 1.0f : 0.0f, 0.01f) << i;
            }
    }
    // A camera looking straight up or down has no plane to turn in: no turn.
    const dx::Matrix up = QelGlowRenderGroup::CameraFacingRotation({0, 1, 0}, {0, 0, 0}, {0, 5, 0}, {3, 5, 0});
    EXPECT_TRUE(dx::MatrixIsIdentity(&up));
    // A glow off to the side is turned, finitely.
    const dx::Matrix side = QelGlowRenderGroup::CameraFacingRotation({0, 0, 1}, {0, 0, 0}, {0, 0, 10}, {5, 3, 10});
    EXPECT_FALSE(dx::MatrixIsIdentity(&side));
    for (const auto& row : side.m)
        for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

// The expected constants are end/(end - start) and -1/(end - start), so 2000 to 2660 gives
// 2660/660 and -1/660. With start equal to end, the range counts as 1, giving 500 and -1 instead
// of dividing by zero. The third constant is the camera's far distance and the fourth is 0.
TEST_F(QelRenderGroupTest, EqualFogStartAndEndGiveFiniteFogConstants) {
    struct Case {
        float start, end;
        float x, y;
    };
    const Case cases[] = {{2000.0f, 2660.0f, 2660.0f / 660.0f, -1.0f / 660.0f}, {500.0f, 500.0f, 500.0f, -1.0f}};
    for (const Case& c : cases) {
        // The fog range is set on the render device before the group draws, then read back from
        // shader 3's FogDistance parameter.
        render->SetFogStart(c.start);
        render->SetFogEnd(c.end);
        QelTransparentRenderGroup group;
        TestMesh& mesh = Mesh(2);
        mesh.transparent = true;
        group.Add(CellFor(Sub(mesh), 3, 1));
        group.Render(camera.get(), 1, 0);
        float fog[4] = {};
        const QelShaderData* object = shaders->FindShader(3);
        ASSERT_EQ(object->GetFX()->GetValue(object->GetHandle(QelSP::FogDistance), fog, sizeof fog), OK);
        EXPECT_FLOAT_EQ(fog[0], c.x) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(fog[1], c.y) << c.start << " " << c.end;
        EXPECT_EQ(fog[2], camera->GetFar());
        EXPECT_EQ(fog[3], 0.0f);
    }
}

// The first record is added twice, and a single Drop removes both entries. In the container group
// the record sits in both containers and is removed from each, leaving container 1 with only the
// second record.
TEST_F(QelRenderGroupTest, DropTakesARecordOutOfASortedGroupAndOutOfAContainer) {
    TestMesh& mesh = Mesh(2);
    TestSubMesh& a = Sub(mesh);
    TestSubMesh& b = Sub(mesh);
    QelTransparentRenderGroup sorted;
    QelRenderMeshItem* first = CellFor(a, 3, 1);
    QelRenderMeshItem* second = CellFor(b, 3, 1);
    sorted.Add(first);
    sorted.Add(second);
    sorted.Add(first);
    sorted.Drop(first);
    EXPECT_EQ(sorted.GetCells(), std::vector<QelRenderMeshItem*>{second}) << "every entry of the record goes";

    QelSolidRenderGroup solid;
    solid.SetContainer(0, std::make_unique<TestContainer>("a"));
    solid.SetContainer(1, std::make_unique<TestContainer>("b"));
    solid.AddTo(0, first);
    solid.AddTo(1, first);
    solid.AddTo(1, second);
    solid.Drop(first);
    EXPECT_TRUE(Container(solid, 0)->items.empty());
    EXPECT_EQ(Container(solid, 1)->items, std::vector<QelRenderMeshItem*>{second});
}

// With both containers null, Add files the record nowhere and the group reports empty. Render then
// makes no device call at all, not even the effect's technique or Begin.
TEST_F(QelRenderGroupTest, AContainerGroupWithoutContainersAddsAndDrawsNothing) {
    TestMesh& mesh = Mesh(2);
    QelRenderMeshItem* cell = CellFor(Sub(mesh), 3, 1);
    QelSolidRenderGroup solid;
    solid.SetContainer(0, nullptr);
    solid.SetContainer(1, nullptr);
    solid.SetShader(3);
    solid.Add(cell);
    EXPECT_TRUE(solid.IsEmpty());
    Backend()->ClearCalls();
    solid.Render(camera.get(), 1, 0);
    EXPECT_TRUE(Backend()->Calls().empty());
}

// The effect container is rendered directly with 7 as its second argument. It runs the constant
// steps skin, shared 0 and cell 7, in that order, then binds the mesh's declaration, stream and
// indices and draws. The two-sided part draws with CULLMODE 1, which in Direct3D 9 means no
// culling.
TEST_F(QelRenderGroupTest, TheEffectContainersRunTheirConstantStepsInOrder) {
    TestContainer container("fx", true);
    TestMesh& mesh = Mesh(16);
    TestSubMesh& sub = Sub(mesh, 0, 1);
    sub.part->m_bTwoSided = 1;
    container.AddItem(CellFor(sub, 3, 1));
    Backend()->ClearCalls();
    EXPECT_EQ(container.Render(camera.get(), 7, 0), 1);
    EXPECT_EQ(container.steps, (std::vector<std::string>{"skin", "shared 0", "cell 7"}));
    const std::string vb = mesh.buffer->GetD3DVertexBuffer()->Tag();
    const std::string stride = std::to_string(QelMeshShaderDecl::VertexSize(0));
    EXPECT_EQ(CallsWith({"SetVertexDeclaration", "SetStreamSource", "SetIndices", "CULLMODE", "DrawIndexed"}),
              (std::vector<std::string>{"SetVertexDeclaration(" + mesh.buffer->GetVertexDecl()->Tag() + ")",
                                        "SetStreamSource(0, " + vb + ", 0, " + stride + ")",
                                        "SetIndices(" + sub.part->m_pIndexBuffer->Tag() + ")",
                                        "SetRenderState(CULLMODE, 1)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)"}));
}

TEST_F(QelRenderGroupTest, FailingEffectCallsAreLoggedAndDrawingGoesOn) {
    // The glow effect has no "Tech0": every container group fails its technique and Begin.
    InstallContainers();
    TestMesh& mesh = Mesh(2);
    TestSubMesh& sub = Sub(mesh);
    QelRenderMeshItem* cell = CellFor(sub, 3, 1);
    // The same record goes through each container group in turn. It is filed in container 0, drawn
    // with the glow shader, then cleared so it does not carry into the next group.
    for (QelContainerRenderGroup* group : std::initializer_list<QelContainerRenderGroup*>{
             &queue->GetSolidGroup(0), &queue->GetBumpGroup(0), &queue->GetFxGpuGroup(0)}) {
        group->SetShader(QelShaderRenderQueue::kGlowShader);
        group->AddTo(0, cell);
        group->Render(camera.get(), 0, 0);
        group->Clear();
    }
    for (const char* name : {"QelSolidRenderGroup", "QelBumpRenderGroup", "QelFxGpuRenderGroup"}) {
        // Each group logs one technique failure and one Begin failure, and the FxGpu group also
        // logs a failed End().
        EXPECT_EQ(CountLog(std::string(name) + "::Render effect->SetTechnique Failed ("), 1u) << name;
        EXPECT_EQ(CountLog(std::string(name) + "::Render effect->Begin Failed ("), 1u) << name;
    }
    EXPECT_EQ(CountLog("QelFxGpuRenderGroup::Render effect->End() Failed ("), 1u);
    EXPECT_EQ(CountCalls("container "), 3u) << "the containers still draw";

    // A pass the effect does not have: its begin fails, and so does the end of the frame.
    QelTransparentRenderGroup transparent;
    cell->pass = 40;
    transparent.Add(cell);
    transparent.Render(camera.get(), 1, 0);
    EXPECT_EQ(CountLog("QelTransparentRenderGroup::SetEffectShader effect->BeginPass Failed ("), 1u);
    EXPECT_EQ(CountLog("QelTransparentRenderGroup::Render m_pShaderData->GetFX()->EndPass() Failed ("), 1u);
}

}  // namespace
