/*
 * Draws the test scenes through the render device only, one function per scene, each taking the
 * device and an error string. A fixed table pairs each scene name with its function. SceneNames
 * lists the names in table order. DrawScene looks a name up, runs its function, then presents the
 * frame. The scene functions create and release any textures and surfaces they use within the
 * call, and fill the error string only when they return false.
 */
#include "rendershot/RenderScenes.h"

#include <cmath>
#include <cstring>

#include "platform/render/D3DXMath.h"

namespace rendershot {

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// A pre-transformed vertex in the order FVF_XYZRHW | FVF_TEX1 expects: screen position, a
// reciprocal w of 1, then texture coordinates.
struct TVertex {
    float x, y, z, rhw, u, v;
};

void DrawTexturedQuad(Device* d, BaseTexture* texture) {
    // The corners sit half a pixel up and left, at -0.5 and 63.5, so each pixel centre lands on a
    // texel centre and point filtering maps pixel (x, y) to texel (x, y). The strip order
    // top-left, top-right, bottom-left, bottom-right forms two triangles.
    const TVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {63.5f, -0.5f, 0.5f, 1, 1, 0},
                          {-0.5f, 63.5f, 0.5f, 1, 0, 1}, {63.5f, 63.5f, 0.5f, 1, 1, 1}};
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetTexture(0, texture);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
    // SELECTARG1 with the texture as the argument passes each texel colour through unchanged, and
    // lighting and depth testing are already off.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetFVF(FVF_XYZRHW | FVF_TEX1);
    d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(TVertex));
    // Unbinding after the draw means the stage keeps no pointer to a texture the caller releases
    // next.
    d->SetTexture(0, nullptr);
}

bool HalfPixel(Device* d, std::string* error) {
    Texture* t = nullptr;
    if (Failed(d->CreateTexture(64, 64, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr))) {
        *error = "cannot create the checkerboard texture";
        return false;
    }
    LockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // (x + y) % 2 alternates at every step: (0, 0) is white, (1, 0) is black and (1, 1) is
            // white again.
            const uint32_t c = (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
            // Each row starts y * Pitch bytes in, not y * 256, because the locked rows can be
            // wider than 64 texels; each texel takes 4 bytes.
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch) + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    // Red shows wherever the quad leaves a pixel uncovered.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    d->BeginScene();
    DrawTexturedQuad(d, t);
    d->EndScene();
    t->Release();
    return true;
}

bool RtRows(Device* d, std::string* error) {
    Texture* rt = nullptr;
    if (Failed(d->CreateTexture(64, 64, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &rt, nullptr))) {
        *error = "cannot create the render-target texture";
        return false;
    }
    Surface* level = nullptr;
    Surface* back = nullptr;
    rt->GetSurfaceLevel(0, &level);
    // The back buffer is fetched before the target switch so it can be restored afterwards; it is
    // released at the end.
    d->GetRenderTarget(0, &back);
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const Rect rows{0, 0, 64, 16};
    // The rectangle runs from left 0, top 0 to right 64, bottom 16, so rows 0 to 15 turn green and
    // the rest keep the blue of the full clear.
    d->Clear(1, &rows, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    d->SetRenderTarget(0, back);
    // After the switch back, black fills anything the quad does not cover.
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    DrawTexturedQuad(d, rt);
    d->EndScene();
    back->Release();
    level->Release();
    rt->Release();
    return true;
}

bool LitCube(Device* d, std::string* error) {
    struct V {
        float x, y, z, nx, ny, nz;
    };
    std::vector<V> v;
    // Six faces, two clockwise triangles each, seen from outside.
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& f : n) {
        const dx::Vector3 normal{f[0], f[1], f[2]};
        // For the top and bottom faces the normal lies along y, so z serves as the helper axis;
        // otherwise the cross product would be zero.
        const dx::Vector3 up = std::fabs(f[1]) > 0.5f ? dx::Vector3{0, 0, 1} : dx::Vector3{0, 1, 0};
        dx::Vector3 right;
        dx::Vec3Cross(&right, &normal, &up);
        auto corner = [&](float a, float b) {
            // A corner is the face centre (the unit normal) moved a along right and b along up.
            // This spans -1 to 1 on every axis, and all four corners carry the face's normal.
            return V{normal.x + right.x * a + up.x * b, normal.y + right.y * a + up.y * b, normal.z + right.z * a + up.z * b,
                     normal.x, normal.y, normal.z};
        };
        const V quad[4] = {corner(-1, 1), corner(1, 1), corner(-1, -1), corner(1, -1)};
        // Indices 0, 1, 2 and 1, 3, 2 split the corners (-1, 1), (1, 1), (-1, -1), (1, -1) into
        // two triangles, giving 36 vertices for 12 triangles.
        for (int i : {0, 1, 2, 1, 3, 2}) v.push_back(quad[i]);
    }
    dx::Matrix world, rx, ry, view, proj;
    dx::MatrixRotationY(&ry, 0.6f);
    dx::MatrixRotationX(&rx, 0.5f);
    // ry times rx: the cube turns 0.6 radians about y, then 0.5 about x.
    dx::MatrixMultiply(&world, &ry, &rx);
    const dx::Vector3 eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
    dx::MatrixLookAtLH(&view, &eye, &at, &up);
    // A field of view of 0.8 radians at aspect 1, with near 1 and far 10, contains the cube seen
    // from 5 units away.
    dx::MatrixPerspectiveFovLH(&proj, 0.8f, 1.0f, 1.0f, 10.0f);
    Light light{};
    light.Type = LIGHT_DIRECTIONAL;
    light.Diffuse = ColorValue{1.0f, 0.9f, 0.7f, 1.0f};
    light.Direction = Vector3Value{0.4f, -0.6f, 0.7f};
    Material m{};
    m.Diffuse = ColorValue{0.3f, 0.6f, 1.0f, 1.0f};
    m.Ambient = ColorValue{0.3f, 0.6f, 1.0f, 1.0f};
    float fogStart = 5.0f, fogEnd = 9.0f;
    uint32_t start, end;
    // Render-state values are 32-bit integers, so the fog distances go in as the bit patterns of
    // the floats.
    std::memcpy(&start, &fogStart, 4);
    std::memcpy(&end, &fogEnd, 4);
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    d->BeginScene();
    d->SetTransform(TS_WORLD, &world);
    d->SetTransform(TS_VIEW, &view);
    d->SetTransform(TS_PROJECTION, &proj);
    d->SetLight(0, &light);
    d->LightEnable(0, true);
    d->SetMaterial(&m);
    d->SetRenderState(RS_AMBIENT, 0xFF303030);
    d->SetRenderState(RS_FOGENABLE, 1);
    d->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    // The fog colour equals the clear colour, so the cube fades into the background linearly
    // between depths 5 and 9.
    d->SetRenderState(RS_FOGCOLOR, 0xFF203040);
    d->SetRenderState(RS_FOGSTART, start);
    d->SetRenderState(RS_FOGEND, end);
    d->SetFVF(FVF_XYZ | FVF_NORMAL);
    // v.size() / 3 gives 36 / 3 = 12 triangles.
    const bool ok = Succeeded(d->DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(V)));
    d->EndScene();
    if (!ok) *error = "the cube's draw failed";
    return ok;
}

struct Scene {
    const char* name;
    bool (*draw)(Device*, std::string*);
};
const Scene kScenes[] = {{"halfpixel", HalfPixel}, {"rt-rows", RtRows}, {"lit-cube", LitCube}};

}  // namespace

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const Scene& s : kScenes) names.push_back(s.name);
    return names;
}

// Only the first entry with a matching name is used. A scene failure returns before Present, with
// the scene's own message kept in error.
bool DrawScene(const std::string& name, Device* device, std::string* error) {
    for (const Scene& s : kScenes) {
        if (name != s.name) continue;
        if (!s.draw(device, error)) return false;
        if (Failed(device->Present(nullptr, nullptr, nullptr, nullptr))) {
            *error = "Present failed";
            return false;
        }
        return true;
    }
    *error = "unknown scene " + name;
    return false;
}

}  // namespace rendershot
