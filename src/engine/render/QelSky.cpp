/*
 * Draws the sky dome from up to three layer meshes found under a dome node: the dome itself and
 * two cloud layers. WithSkyStates wraps every draw, swapping in white lighting and putting back
 * the scene's ambient and material afterwards. DrawSky uses the effect path, with animated clouds,
 * when pixel shader 2 and the effect are present. Otherwise it draws the dome alone with
 * fixed-function states. Render also mirrors the sky into a reflection render target, and
 * RenderForWater draws only the sky and keeps the caller's far plane.
 */
#include "engine/render/QelSky.h"

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderFx.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

constexpr const char* kTechnique = "Skybox";

// The layer node and its entity share one name; if either is missing the layer stays null and
// every draw skips it.
QelMeshEntity* LayerMesh(QelSceneNode* dome, const char16_t* name) {
    auto* node = dynamic_cast<QelSceneNode*>(dome->FindChildNode(name));
    return node ? dynamic_cast<QelMeshEntity*>(node->FindEntity(name)) : nullptr;
}

Material WhiteMaterial() {
    // The fully white material replaces the scene's during sky draws and is swapped back by
    // WithSkyStates.
    Material m{};
    m.Diffuse = m.Ambient = m.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    m.Power = 0.0f;
    return m;
}

// The camera's far distance and its projection, then the device's projection.
void SetCameraFar(QelCamera* camera, float distance) {
    // The projection is rebuilt after the far change and then pushed to the render device; without
    // a render instance only the camera changes.
    camera->SetFar(distance);
    camera->UpdateProjection();
    if (QelRender* render = QelRender::GetInstance()) render->SetProjMatrix(camera->GetProjection());
}

void SetView(QelRender* render, QelCamera* camera, const dx::Matrix& view) {
    // The render device's view and the camera's view are kept in step.
    render->SetViewMatrix(view);
    camera->RestoreView(view, false);
}

}  // namespace

QelSky::QelSky() : QelShaderEffect(u"Skybox") {
    // The bounds are a fixed cube and do not depend on the dome's meshes.
    m_BoundBox = QelAABB({-kBoxExtent, -kBoxExtent, -kBoxExtent}, {kBoxExtent, kBoxExtent, kBoxExtent});
}

QelSky::~QelSky() = default;

bool QelSky::Initialize() {
    // This handle keeps the cloud alpha texture loaded for the sky's lifetime; DrawWithEffect uses
    // its own lazily loaded handle.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) m_CloudAlphaKept = shaders->LoadTxtr(kCloudAlpha);
    RestoreDeviceObjects();
    return true;
}

bool QelSky::RestoreDeviceObjects() {
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // Only checks that the effect exists; nothing is created here.
    return shaders && shaders->FindShaderEffect(kShader);
}

// Releases only the kept handle; m_CloudAlpha is untouched.
void QelSky::ReleaseDeviceObjects() { m_CloudAlphaKept.Reset(); }

void QelSky::SetSkyDome(QelSceneNode* dome, const MoString& layer1, const MoString& layer2, const MoString& layer3) {
    m_pDome = dome;
    // Each call starts from no layers, and a null dome leaves the sky disabled.
    m_Layers = {};
    m_bEnabled = dome ? 1 : 0;
    if (!dome) return;
    const MoString* names[3] = {&layer1, &layer2, &layer3};
    for (size_t i = 0; i < 3; ++i) {
        QelMeshEntity* mesh = LayerMesh(dome, kLayerNodes[i]);
        m_Layers[i] = mesh;
        if (!mesh) continue;
        for (uint16_t s = 0; s < mesh->GetSubMeshCount(); ++s)
            if (QelSubMesh* sub = mesh->GetSubMesh(s)) sub->ReleaseDiffuseTex();
        mesh->SetFirstDiffuseTex(names[i]->empty() ? MoString(kDefaultTextures[i]) : *names[i]);
    }
}

void QelSky::ForgetDome() {
    // The dome and layers are forgotten without touching the scene graph.
    m_pDome = nullptr;
    m_Layers = {};
    m_bEnabled = 0;
}

template <class F>
void QelSky::WithSkyStates(QelCamera* camera, F&& draw) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    // Without a device or camera the draw callback never runs.
    if (!device || !camera) return;
    device->SetRenderState(RS_LIGHTING, 0);
    const std::array<float, 4> ambient = render->GetGlobalAmbient();
    const Material material = render->GetMaterial();
    render->SetMaterial(WhiteMaterial());
    device->SetVertexShader(nullptr);
    // The device's ambient becomes white for the sky, and the saved value is restored after the
    // draw.
    render->SetGlobalAmbient1(1.0f, 1.0f, 1.0f, 1.0f);
    // The effect reads the scene's ambient, not the sky's own white.
    m_SceneAmbient = ambient;

    draw();

    // Lighting comes back through SetLightEnable rather than from a saved state.
    render->SetLightEnable();
    render->SetGlobalAmbient1(ambient[0], ambient[1], ambient[2], ambient[3]);
    render->SetMaterial(material);
}

void QelSky::Render(QelCamera* camera) {
    WithSkyStates(camera, [&] {
        // The reflection draws the sky a second time, into its own target.
        DrawSky(camera);
        DrawReflection(camera);
    });
}

void QelSky::RenderForWater(QelCamera* camera) {
    WithSkyStates(camera, [&] {
        // The effect path leaves the camera at the render device's view distance; the water's
        // passes go on with the far plane they set.
        const float far = camera->GetFar();
        DrawSky(camera);
        // The far plane is reset only when the draw changed it, which happens only on the effect
        // path.
        if (camera->GetFar() != far) SetCameraFar(camera, far);
    });
}

void QelSky::DrawSky(QelCamera* camera) {
    const QelRender* render = QelRender::GetInstance();
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // The render instance is assumed here; both callers reach this through WithSkyStates, which
    // checked it.
    if (render->HasPixelShader2() && shaders && shaders->FindShaderEffect(kShader))
        DrawWithEffect(camera);
    else
        DrawFixed();
}

void QelSky::DrawWithEffect(QelCamera* camera) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render->GetDevice();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    dx::Effect* fx = shaders->FindShaderEffect(kShader);
    // A disabled sky or a missing effect returns before any state changes.
    if (!m_bEnabled || !fx) return;
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Depth test and write are off, so the sky never hides what draws after it.
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_ZENABLE, 0);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
    device->SetRenderState(RS_FOGENABLE, 0);
    device->SetRenderState(RS_FOGTABLEMODE, FOG_NONE);
    // The sky draws with its own far plane; the render device's view distance is restored at the
    // end.
    SetCameraFar(camera, kFar);

    auto param = [fx](const char* name) { return fx->GetParameterByName(nullptr, name); };
    const uint32_t fog = render->GetFogColor();
    // The fog colour is packed as ARGB but passed in RGBA order. Example: 0x80FF4000 gives (1.0,
    // 0.251, 0.0, 0.502).
    const dx::Vector4 fogColour{float((fog >> 16) & 0xff) / 255.0f, float((fog >> 8) & 0xff) / 255.0f,
                                float(fog & 0xff) / 255.0f, float((fog >> 24) & 0xff) / 255.0f};
    const dx::Vector4 fogParam{kFogStart, 0.0f, 0.0f, 0.0f};
    const dx::Vector4 ambient{m_SceneAmbient[0], m_SceneAmbient[1], m_SceneAmbient[2], 1.0f};
    dx::Vector4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    // The diffuse stays white unless a light manager exists, in which case it takes the sun's
    // colour.
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        const float* c = lights->GetSunLight().colour;
        diffuse = {c[0], c[1], c[2], 1.0f};
    }
    // Each cloud layer sets these values again before it draws.
    auto lighting = [&] {
        fx->SetVector(param("g_vLightAmbient"), &ambient);
        fx->SetVector(param("g_vLightDiffuse"), &diffuse);
        fx->SetVector(param("vFogParam"), &fogParam);
    };

    fx->SetTechnique(kTechnique);
    BeginShaderFx(fx);
    BeginShaderFxPass(fx, 0);
    fx->SetVector(param("vFogParam"), &fogParam);
    fx->SetVector(param("vFogColor"), &fogColour);
    fx->SetVector(param("g_vLightAmbient"), &ambient);
    fx->SetVector(param("g_vLightDiffuse"), &diffuse);
    // Shared by every layer, so the first drawable sub-mesh's vertex declaration serves all later
    // ones.
    bool declarationSet = false;
    DrawLayerWithEffect(m_Layers[0], camera, &declarationSet);
    // The effect holds a reference to every texture set on it: without the cloud pass, which
    // unbinds both, the dome's texture would outlive the dome's mesh in the effect.
    if (render->m_nCloud <= 0) fx->SetTexture(param("srcTex0"), nullptr);
    EndShaderFxPass(fx);

    // Cloud layers draw in pass 1 with alpha blending, and only while the render's cloud count is
    // positive.
    if (render->m_nCloud > 0) {
        BeginShaderFxPass(fx, 1);
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        // Time wraps at kCloudPeriod, and each layer scales it by its own flow factor, so the two
        // layers move at different speeds.
        const float t = float(plat::GetTickCount() % kCloudPeriod);
        // Loaded once on demand; if loading fails, srcTex1 is bound to null.
        if (!m_CloudAlpha) m_CloudAlpha = shaders->LoadTxtr(kCloudAlpha);
        BaseTexture* alpha = m_CloudAlpha ? m_CloudAlpha->GetTexture() : nullptr;
        const std::pair<size_t, float> clouds[2] = {{1, t * kFlowLayer2}, {2, t * kFlowLayer3}};
        for (const auto& [layer, flow] : clouds) {
            lighting();
            fx->SetTexture(param("srcTex1"), alpha);
            fx->SetFloat(param("fFlowCloud"), flow);
            DrawLayerWithEffect(m_Layers[layer], camera, &declarationSet);
        }
        // Both textures are unbound before the pass ends, so the effect keeps no reference to the
        // layers' textures.
        fx->SetTexture(param("srcTex0"), nullptr);
        fx->SetTexture(param("srcTex1"), nullptr);
        EndShaderFxPass(fx);
    }
    EndShaderFx(fx);

    // Depth, depth writes and linear table fog are restored; blending is off.
    SetCameraFar(camera, render->m_fViewDistance);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetRenderState(RS_ZENABLE, 1);
    device->SetRenderState(RS_FOGENABLE, 0);
    device->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
}

void QelSky::DrawLayerWithEffect(QelMeshEntity* mesh, QelCamera* camera, bool* declarationSet) {
    // A null layer is skipped, as is each sub-mesh without a vertex buffer or a material.
    if (!mesh) return;
    Device* device = QelRender::GetInstance()->GetDevice();
    dx::Effect* fx = QelShaderMgr::GetInstance()->FindShaderEffect(kShader);
    auto param = [fx](const char* name) { return fx->GetParameterByName(nullptr, name); };
    for (uint16_t s = 0; s < mesh->GetSubMeshCount(); ++s) {
        QelSubMesh* sub = mesh->GetSubMesh(s);
        QelVertexBuffer* buffer = sub ? mesh->GetVertexBuffer(*sub) : nullptr;
        const QelMaterialInfo* part = sub ? sub->GetMaterial() : nullptr;
        if (!buffer || !part) continue;
        if (!*declarationSet) {
            device->SetVertexDeclaration(buffer->GetVertexDecl());
            *declarationSet = true;
        }
        dx::Matrix view;
        camera->GetViewMatrix(&view);
        dx::Matrix world;
        sub->GetNodeWorldMatrix(&world);
        dx::Matrix worldView, wvp;
        dx::MatrixMultiply(&worldView, &world, &view);
        // Row-vector order: world, then view, then projection.
        dx::MatrixMultiply(&wvp, &worldView, &camera->GetProjMatrix());
        fx->SetMatrix(param("matWVP"), &wvp);
        // The diagonal of the world matrix is handed to the effect alongside the transform.
        const dx::Vector4 scale{world._11, world._22, world._33, 1.0f};
        fx->SetVector(param("matScale"), &scale);
        fx->SetTexture(param("srcTex0"), sub->GetDiffuseTexture());
        // Inside an active pass, parameter changes reach the device only on CommitChanges, so this
        // must come before the draw.
        fx->CommitChanges();
        device->SetStreamSource(0, buffer->GetD3DVertexBuffer(), 0, buffer->GetStride());
        device->SetIndices(part->m_pIndexBuffer);
        // The draw spans the whole vertex buffer and takes the material's index buffer and
        // primitive count.
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0, part->m_nPrimitiveCount);
    }
}

void QelSky::DrawFixed() {
    // Only the dome layer is drawn here; the cloud layers need the effect.
    if (!m_bEnabled) return;
    Device* device = QelRender::GetInstance()->GetDevice();
    device->SetRenderState(RS_FOGENABLE, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    dx::Matrix world;
    dx::MatrixIdentity(&world);
    // The owner's world matrix, or identity without an owner, is set first; each sub-mesh then
    // replaces it with its node's world matrix.
    if (GetOwner()) world = GetOwner()->GetWorldMatrix();
    device->SetTransform(TS_WORLD, &world);
    if (QelMeshEntity* dome = m_Layers[0]) {
        for (uint16_t s = 0; s < dome->GetSubMeshCount(); ++s) {
            QelSubMesh* sub = dome->GetSubMesh(s);
            QelVertexBuffer* buffer = sub ? dome->GetVertexBuffer(*sub) : nullptr;
            const QelMaterialInfo* part = sub ? sub->GetMaterial() : nullptr;
            if (!buffer || !part) continue;
            sub->GetNodeWorldMatrix(&world);
            device->SetTransform(TS_WORLD, &world);
            device->SetTexture(0, sub->GetDiffuseTexture());
            // A null declaration lets the buffer's FVF describe the vertex input.
            device->SetVertexDeclaration(nullptr);
            device->SetFVF(buffer->GetFVF());
            device->SetStreamSource(0, buffer->GetD3DVertexBuffer(), 0, buffer->GetStride());
            device->SetIndices(part->m_pIndexBuffer);
            device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0, part->m_nPrimitiveCount);
        }
        // Stage 0 lets go of the dome's texture, which goes with the dome.
        device->SetTexture(0, nullptr);
    }
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Fog comes back on after the fixed-function dome.
    device->SetRenderState(RS_FOGENABLE, 1);
}

void QelSky::DrawReflection(QelCamera* camera) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render->GetDevice();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    Texture* target = shaders ? shaders->GetTexPPRT(kReflectionTarget, nullptr, nullptr, nullptr) : nullptr;
    Surface* surface = nullptr;
    // Nothing is drawn without the reflection target or its top surface.
    if (!target || Failed(target->GetSurfaceLevel(0, &surface)) || !surface) return;

    dx::Matrix view;
    camera->GetViewMatrix(&view);
    // The mirror about the plane y = reflection height.
    dx::Matrix mirror;
    dx::MatrixIdentity(&mirror);
    mirror._22 = -1.0f;
    // Reflects about the plane y = h, since y' = 2h - y. Example: with h = 10, a point at y = 30
    // maps to -10, the same 20 units on the other side.
    mirror._42 = 2.0f * m_fReflectionHeight;
    dx::Matrix reflected;
    // The mirror is applied in world space before the camera's view.
    dx::MatrixMultiply(&reflected, &mirror, &view);
    SetView(render, camera, reflected);

    Surface* depth = nullptr;
    device->GetDepthStencilSurface(&depth);
    // The reflection draws with no depth buffer bound and the depth test off.
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(RS_ZENABLE, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    // The target bound before comes back (the high-dynamic-range scene target while HDR is
    // on), not the window's back buffer.
    Surface* previous = nullptr;
    device->GetRenderTarget(0, &previous);
    device->SetRenderTarget(0, surface);
    // The target is cleared to colour 0 before the sky draws into it.
    device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    DrawSky(camera);
    device->SetRenderTarget(0, previous);
    device->SetDepthStencilSurface(depth);
    // The getters above added references, which are released once the previous target and depth
    // surface are bound again; the surface from GetSurfaceLevel is released as well.
    if (previous) previous->Release();
    if (depth) depth->Release();
    surface->Release();

    // The unmirrored view is restored to both the render device and the camera.
    SetView(render, camera, view);
    device->SetRenderState(RS_ZENABLE, 1);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
}
