// A small scene drawn through the shader queue's passes in the world's order (opaque,
// transparent, membrane, glow) and compared call by call with the calls the groups must make:
// states, techniques, passes, the constants each effect takes, and the draws.
#include <gtest/gtest.h>

#include "engine/render/QelGlowRenderGroup.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;

// Effects with a few parameters each and no states of their own, so that every call of the
// frame is the groups' own.
const char kObject[] =
    "effect 1\n"
    "param float4x4 Wvp : ModelViewProjection\n"
    "param float4 Fog : FogDistance\n"
    "param float Alpha : GlobalAlpha\n"
    "param int MixMap : EnableMixMap\n"
    "param texture Diffuse : DiffuseMap0\n"
    "param texture MembraneTex : Membrane\n";
// The technique has four passes, P0 to P3, so the transparent pass 1 and the membrane pass 2 exist
// in both the object and the skinning1 effects.
const char kPasses[] = "technique Tech0\npass P0\npass P1\npass P2\npass P3\n";
// One technique with one pass and no parameters, so the effects built from it set no constants
// during the frame.
const char kPlain[] = "effect 1\ntechnique Tech0\npass P0\n";
// The glow effect has only these four parameters and three passes. The glow draw therefore sets no
// Alpha or MixMap, and its pass 1 exists.
const char kGlow[] =
    "effect 1\n"
    "param float4x4 Wvp : ModelViewProjection\n"
    "param float4x4 CamRotate : WorldViewCamRotate\n"
    "param float4 Eye : EyePosition\n"
    "param texture GlowCube : GlowCubeMap\n"
    "technique ObjectGlow\npass P0\npass P1\npass P2\n";

class SceneTest : public QueueFixture {
protected:
    // Writes the effect files from these texts; skinning1 is the object effect plus a joint
    // palette of four matrices.
    void WriteShaderFiles() override {
        WriteShaderFile(u"object_v3_0.fso", std::string(kObject) + kPasses);
        WriteShaderFile(u"skinning1_v3_0.fso",
                        std::string(kObject) + "param float4x4 Palette[4] : JointPalette\n" + kPasses);
        WriteShaderFile(u"skinning2_v3_0.fso", kPlain);
        WriteShaderFile(u"FXobject_v3_0.fso", kPlain);
        WriteShaderFile(u"Glow_v3_0.fso", kGlow);
    }
    // Fx returns an effect's tag with a trailing dot, which is the prefix of that effect's calls.
    // Decl returns the tag of a layout's vertex declaration.
    std::string Fx(int32_t id) const { return shaders->FindShader(id)->GetFX()->Tag() + "."; }
    std::string Decl(uint32_t layout) const { return meshMgr->GetShaderDecl().Get(layout)->Tag(); }
};

using CallList = std::vector<std::string>;

void Append(CallList& out, const CallList& more) { out.insert(out.end(), more.begin(), more.end()); }
// RS and TSS spell a render state and a stage-0 texture stage state the way the backend records
// them.
std::string RS(const char* state, uint32_t value) {
    return std::string("SetRenderState(") + state + ", " + std::to_string(value) + ")";
}
std::string TSS(const char* state, uint32_t value) {
    return std::string("SetTextureStageState(0, ") + state + ", " + std::to_string(value) + ")";
}

// Builds seven meshes: two solid pieces, one piece of mesh kind 16, two transparent glasses, one
// membrane of kind 19 and one glow. All are added to the queue before any call is recorded.
TEST_F(SceneTest, ASmallSceneDrawsCallByCallAsTheGroupsMust) {
    InstallContainers();
    Texture* diffuse = nullptr;
    ASSERT_EQ(render->GetDevice()->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &diffuse, nullptr), OK);

    TestMesh& rigid = Mesh(2, {0, 0, 0}, u"Rigid");
    TestSubMesh& rigidSub = Sub(rigid);
    TestMesh& skinned = Mesh(2, {0, 0, 10}, u"Skinned");
    skinned.boneLinks = true;
    skinned.boneCount = 2;
    TestSubMesh& skinnedSub = Sub(skinned, 2, 2);
    TestMesh& effect = Mesh(16, {0, 0, 0}, u"Effect");
    TestSubMesh& effectSub = Sub(effect);
    TestMesh& far = Mesh(2, {0, 0, 50}, u"FarGlass");
    far.transparent = true;
    far.alpha = 128;
    TestSubMesh& farSub = Sub(far);
    farSub.diffuse = diffuse;
    TestMesh& near = Mesh(2, {0, 0, 20}, u"NearGlass");
    near.transparent = true;
    near.alpha = 64;
    // The near glass is skinned, so it gets the depth pre-pass and the skinning1 effect. The far
    // glass uses the object effect and carries the diffuse texture.
    near.boneLinks = true;
    near.boneCount = 2;
    TestSubMesh& nearSub = Sub(near, 1, 3);
    TestMesh& membrane = Mesh(19, {0, 0, 5}, u"Membrane");
    membrane.membraneKind = 2;
    TestSubMesh& membraneSub = Sub(membrane);
    TestMesh& glow = Mesh(2, {0, 0, 30}, u"Glow");
    TestSubMesh& glowSub = Sub(glow);
    glowSub.part->m_bGlow = 1;
    for (auto& e : entities) Add(*e);
    // The textures the groups load by name, loaded before the frame.
    const std::string odin = TextureTag(u"Membrane_odin.tga");
    const std::string cube = TextureTag(QelGlowRenderGroup::kCubeTexture);

    Backend()->ClearCalls();
    queue->Render(camera.get(), false, false, false, false, true, 1, 0);
    queue->RenderTransparent(camera.get());
    queue->RenderMembrane(camera.get());
    queue->RenderGlow(camera.get());

    auto vb = [](TestMesh& m) { return m.buffer->GetD3DVertexBuffer()->Tag(); };
    auto ib = [](TestSubMesh& s) { return s.part->m_pIndexBuffer->Tag(); };
    // Every buffer is bound with the stride of layout 0. The draw helper builds the call from a
    // primitive count, which is the last argument given to Sub, or 1 where Sub got none.
    const std::string stride = std::to_string(QelMeshShaderDecl::VertexSize(0));
    auto stream = [&](TestMesh& m) { return "SetStreamSource(0, " + vb(m) + ", 0, " + stride + ")"; };
    auto draw = [](uint16_t triangles) {
        return "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, " + std::to_string(triangles) + ")";
    };
    const std::string object = Fx(3), skin1 = Fx(4), skin2 = Fx(5), fxObject = Fx(13), glowFx = Fx(20);
    // The constants of a transparent, membrane or glow piece, in the order of the lists.
    auto cellConstants = [](const std::string& fx) {
        return CallList{fx + "SetMatrix(Wvp)", fx + "SetFloat(Alpha)", fx + "SetInt(MixMap)"};
    };
    // These states are set at the start of each transparent colour draw: alpha blending of source
    // alpha over inverse source alpha, stage 0 multiplying texture by diffuse in both colour and
    // alpha, counter-clockwise culling, z writes off and stage 1 emptied.
    const CallList transparentBegin = {RS("ALPHATESTENABLE", 0),
                                    RS("ALPHABLENDENABLE", 1),
                                    RS("SRCBLEND", BLEND_SRCALPHA),
                                    RS("DESTBLEND", BLEND_INVSRCALPHA),
                                    TSS("COLOROP", TOP_MODULATE),
                                    TSS("COLORARG1", TA_TEXTURE),
                                    TSS("COLORARG2", TA_DIFFUSE),
                                    TSS("ALPHAOP", TOP_MODULATE),
                                    TSS("ALPHAARG1", TA_TEXTURE),
                                    TSS("ALPHAARG2", TA_DIFFUSE),
                                    RS("CULLMODE", CULL_CCW),
                                    RS("ZWRITEENABLE", 0),
                                    "SetTexture(1, null)"};
    // After a transparent run, these restore white as the texture factor, turn blending and alpha
    // testing off, and disable the stage-0 alpha operation.
    const CallList transparentEnd = {RS("CULLMODE", CULL_CCW), RS("TEXTUREFACTOR", 0xFFFFFFFFu), RS("ALPHABLENDENABLE", 0),
                                  TSS("ALPHAOP", TOP_DISABLE), RS("ALPHATESTENABLE", 0)};
    // Blending is set again just before each transparent draw.
    const CallList transparentBlend = {RS("ALPHATESTENABLE", 0), RS("ALPHABLENDENABLE", 1),
                                    RS("DESTBLEND", BLEND_INVSRCALPHA), RS("SRCBLEND", BLEND_SRCALPHA)};

    // The opaque frame opens with solid fill, blending and lighting off, and a mip bias of 0.
    CallList expected = {RS("FILLMODE", FILL_SOLID), RS("ALPHABLENDENABLE", 0), RS("LIGHTING", 0),
                      "SetSamplerState(0, MIPMAPLODBIAS, 0)"};
    // Solid 0: the rigid piece in the rigid container.
    Append(expected, {object + "SetTechnique(Tech0)", object + "Begin()", "SetFVF(0x00000000)",
                      "SetVertexDeclaration(" + Decl(0) + ")", "container solid 0.0 Render(1, 0)", stream(rigid),
                      "SetIndices(" + ib(rigidSub) + ")", draw(1), object + "End()"});
    // Solid 2: the two-link piece in the skinned container.
    Append(expected, {skin2 + "SetTechnique(Tech0)", skin2 + "Begin()", "SetFVF(0x00000000)",
                      "SetVertexDeclaration(" + Decl(2) + ")", "container solid 2.1 Render(1, 0)", stream(skinned),
                      "SetIndices(" + ib(skinnedSub) + ")", draw(2), skin2 + "End()"});
    // FxGpu 0 between its states; the effect kind binds its own declaration and culls.
    Append(expected, {fxObject + "SetTechnique(Tech0)", fxObject + "Begin()", "SetVertexDeclaration(" + Decl(0) + ")",
                      RS("ZENABLE", 0), RS("ALPHATESTENABLE", 0), RS("ALPHABLENDENABLE", 1),
                      RS("SRCBLEND", BLEND_SRCALPHA), RS("DESTBLEND", BLEND_INVSRCALPHA), TSS("COLOROP", TOP_SELECTARG1),
                      TSS("COLORARG1", TA_TEXTURE), TSS("COLORARG2", TA_DIFFUSE), TSS("ALPHAOP", TOP_SELECTARG1),
                      TSS("ALPHAARG1", TA_TEXTURE), TSS("ALPHAARG2", TA_TFACTOR), "SetTexture(1, null)",
                      "container fxgpu 0.0 Render(1, 0)", "SetVertexDeclaration(" + Decl(0) + ")", stream(effect),
                      "SetIndices(" + ib(effectSub) + ")", RS("CULLMODE", CULL_CCW), draw(1), RS("ZENABLE", 1),
                      RS("CULLMODE", CULL_CCW), RS("TEXTUREFACTOR", 0xFFFFFFFFu), RS("ALPHABLENDENABLE", 0),
                      TSS("ALPHAOP", TOP_DISABLE), RS("ALPHATESTENABLE", 0), fxObject + "End()"});
    // Lighting is turned back on and fill set to solid once the opaque groups are done.
    Append(expected, {RS("LIGHTING", 1), RS("FILLMODE", FILL_SOLID)});

    // Transparent: the far rigid glass, then the near skinned one in depth and in colour.
    Append(expected, transparentBegin);
    // The far glass comes first. Fog is set before the technique, and pass 1 of the object effect
    // begins once.
    Append(expected, {object + "SetVector(Fog)", object + "SetTechnique(Tech0)", object + "Begin()",
                      object + "BeginPass(1)"});
    Append(expected, cellConstants(object));
    // Each piece sets FVF 0 and then its declaration before binding its stream and indices.
    Append(expected, {"SetFVF(0x00000000)", "SetVertexDeclaration(" + Decl(0) + ")", stream(far),
                      "SetIndices(" + ib(farSub) + ")"});
    Append(expected, transparentBlend);
    // Only the far glass binds a diffuse texture, and the constants are committed just before the
    // draw.
    Append(expected, {RS("CULLMODE", CULL_CCW), object + "SetTexture(Diffuse, " + diffuse->Tag() + ")",
                      object + "CommitChanges()", draw(1)});
    Append(expected, transparentEnd);
    // The near glass's depth pre-pass states come before the object effect ends: alpha test on,
    // blending off, z writes on and colour writes off.
    Append(expected, {RS("ALPHATESTENABLE", 1), RS("ALPHABLENDENABLE", 0), RS("SRCBLEND", BLEND_SRCALPHA),
                      RS("DESTBLEND", BLEND_INVSRCALPHA), TSS("COLOROP", TOP_SELECTARG1), TSS("COLORARG1", TA_TEXTURE),
                      TSS("ALPHAOP", TOP_SELECTARG1), TSS("ALPHAARG1", TA_TEXTURE), RS("ZWRITEENABLE", 1),
                      RS("COLORWRITEENABLE", 0), "SetTexture(1, null)"});
    // The object effect clears its two textures and ends. Skinning1 then begins pass 1 and
    // receives the palette.
    Append(expected, {object + "SetTexture(Diffuse, null)", object + "SetTexture(MembraneTex, null)",
                      object + "EndPass()", object + "End()", skin1 + "SetVector(Fog)", skin1 + "SetTechnique(Tech0)",
                      skin1 + "Begin()", skin1 + "BeginPass(1)", skin1 + "SetMatrixArray(Palette)"});
    Append(expected, cellConstants(skin1));
    Append(expected, {"SetFVF(0x00000000)", "SetVertexDeclaration(" + Decl(0) + ")", stream(near),
                      "SetIndices(" + ib(nearSub) + ")"});
    Append(expected, transparentBlend);
    // After the depth-only draw of 3 primitives, colour writes return to 15 and the transparent
    // states are set again.
    Append(expected, {RS("CULLMODE", CULL_CCW), skin1 + "CommitChanges()", draw(3), RS("CULLMODE", CULL_CCW),
                      RS("TEXTUREFACTOR", 0xFFFFFFFFu), RS("ALPHABLENDENABLE", 0), RS("ALPHATESTENABLE", 0),
                      RS("COLORWRITEENABLE", 15)});
    Append(expected, transparentBegin);
    // The palette is set a second time for the colour draw, which reuses the bound stream and
    // indices.
    Append(expected, {skin1 + "SetMatrixArray(Palette)"});
    Append(expected, cellConstants(skin1));
    Append(expected, {skin1 + "CommitChanges()", draw(3)});
    Append(expected, transparentEnd);
    Append(expected, {skin1 + "SetTexture(Diffuse, null)", skin1 + "SetTexture(MembraneTex, null)",
                      skin1 + "EndPass()", skin1 + "End()"});

    // Membrane 0 in pass 2 with the texture of its kind.
    Append(expected, {RS("ALPHABLENDENABLE", 1), RS("LIGHTING", 0), RS("ALPHABLENDENABLE", 1),
                      RS("SRCBLEND", BLEND_SRCALPHA), RS("DESTBLEND", BLEND_BLENDFACTOR), RS("CULLMODE", CULL_NONE),
                      RS("ZWRITEENABLE", 0), object + "SetVector(Fog)", object + "SetTechnique(Tech0)",
                      object + "Begin()", object + "BeginPass(2)"});
    // The membrane's Alpha is set again after the piece constants. The membrane uses the
    // declaration of layout 10, blends source alpha over the blend factor, and switches culling
    // from none to counter-clockwise before the draw. It binds "Membrane_odin.tga" for kind 2 and
    // ends with z writes at 1 and lighting on.
    Append(expected, cellConstants(object));
    Append(expected, {object + "SetFloat(Alpha)", "SetFVF(0x00000000)", "SetVertexDeclaration(" + Decl(10) + ")",
                      stream(membrane), "SetIndices(" + ib(membraneSub) + ")", RS("CULLMODE", CULL_CCW),
                      object + "SetTexture(MembraneTex, " + odin + ")",
                      object + "CommitChanges()", draw(1), RS("CULLMODE", CULL_CCW), RS("TEXTUREFACTOR", 0xFFFFFFFFu),
                      RS("ALPHABLENDENABLE", 0), RS("SRCBLEND", BLEND_SRCALPHA), RS("DESTBLEND", BLEND_INVSRCALPHA),
                      TSS("ALPHAOP", TOP_DISABLE), RS("ZWRITEENABLE", 1), object + "SetTexture(Diffuse, null)",
                      object + "SetTexture(MembraneTex, null)", object + "EndPass()", object + "End()",
                      RS("LIGHTING", 1)});

    // Glow: "ObjectGlow" pass 1, turned to the camera, with the cube map.
    Append(expected, {RS("LIGHTING", 0), RS("ALPHABLENDENABLE", 1), RS("SRCBLEND", BLEND_SRCALPHA),
                      RS("DESTBLEND", BLEND_INVSRCALPHA), RS("CULLMODE", CULL_NONE), glowFx + "SetVector(Eye)",
                      glowFx + "SetTechnique(ObjectGlow)", glowFx + "Begin()", glowFx + "BeginPass(1)",
                      glowFx + "SetMatrix(Wvp)", glowFx + "SetMatrix(CamRotate)", "SetFVF(0x00000000)",
                      "SetVertexDeclaration(" + Decl(0) + ")", stream(glow), "SetIndices(" + ib(glowSub) + ")",
                      RS("CULLMODE", CULL_CCW),
                      glowFx + "SetTexture(GlowCube, " + cube + ")",
                      glowFx + "CommitChanges()", draw(1), RS("CULLMODE", CULL_CCW), RS("TEXTUREFACTOR", 0xFFFFFFFFu),
                      RS("LIGHTING", 1), RS("ALPHABLENDENABLE", 0), RS("SRCBLEND", BLEND_SRCALPHA),
                      RS("DESTBLEND", BLEND_INVSRCALPHA), TSS("ALPHAOP", TOP_DISABLE),
                      glowFx + "SetTexture(GlowCube, null)", glowFx + "EndPass()", glowFx + "End()"});

    // Compares the lists index by index, padding the shorter one with "(none)". A missing, extra
    // or changed call fails at its own index, and the first difference stops the test.
    const CallList actual = Backend()->Calls();
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        ASSERT_EQ(i < actual.size() ? actual[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
            << "call " << i;
    }
    // The scene is cleared before the diffuse texture used by the far glass is released.
    ClearScene();
    SafeRelease(diffuse);
}

}  // namespace
