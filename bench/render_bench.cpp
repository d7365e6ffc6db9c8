// Frames per second of a synthetic scene drawn headless at 1024 x 768 through the render
// device on its OpenGL backend, against the same geometry drawn by a bare OpenGL program
// with equivalent programs, in the same run. The scene: 300 meshes of 2048 triangles, each
// with its own world matrix and texture, lit by a directional light with linear fog; 300
// alpha-blended quads; one full-screen effect pass. Both sides end each frame the same
// way: the frame is copied to a single-sampled front buffer and the pipeline is finished.
//
// Prints the frames per second of both ("fps" counters) and the ratio of their frame times
// (project over bare: the inverse of the ratio of their frame rates).
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"

namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;

// kGrid is the number of mesh cells per side, so one mesh has 33 x 33 = 1,089 vertices and 32 x 32
// x 2 = 2,048 triangles. kTexture is the side of every texture in texels, 64 x 64 = 4,096 texels.
constexpr uint32_t kWidth = 1024, kHeight = 768, kMeshes = 300, kQuads = 300, kGrid = 32, kTexture = 64;

// ---- The scene's data, shared by both sides --------------------------------------------

struct MeshVertex {
    // 32 bytes: position, normal and texture coordinate, with the normal at byte 12 and the
    // texture coordinate at byte 24, where both sides' vertex layouts read them.
    float x, y, z, nx, ny, nz, u, v;
};
struct QuadVertex {
    // A pre-transformed vertex: x and y are pixel positions and rhw is 1. It is 20 bytes, with the
    // colour at byte 16, where the bare side's colour attribute reads it.
    float x, y, z, rhw;
    uint32_t color;
};
struct ScreenVertex {
    // 20 bytes, already in clip space: position at byte 0, texture coordinate at byte 12.
    float x, y, z, u, v;
};

// Built once and read by both sides, so both draw identical geometry, matrices and texels.
struct Scene {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<dx::Matrix> worlds;
    std::vector<std::vector<uint32_t>> textures;  // A8R8G8B8 texels
    std::vector<uint32_t> shade;                  // the full-screen pass's texture
    dx::Matrix view, projection;
    Scene() {
        // A 33 x 33 vertex grid spanning -1..1 in x and y, with v growing downward and every
        // normal pointing back at the camera along -z.
        for (uint32_t y = 0; y <= kGrid; ++y)
            for (uint32_t x = 0; x <= kGrid; ++x) {
                const float u = float(x) / kGrid, v = float(y) / kGrid;
                // A gentle ripple at most 0.1 deep; at the grid's centre, u = v = 0.5, z is 0.1 *
                // sin(3.14) * cos(3.14), close to 0.
                const float z = 0.1f * std::sin(u * 6.28f) * std::cos(v * 6.28f);
                vertices.push_back({u * 2 - 1, 1 - v * 2, z, 0, 0, -1, u, v});
            }
        // Two triangles per cell. For cell (0,0), a = 0, b = 1, c = 33 and d = 34, giving
        // triangles 0-1-33 and 1-34-33. The largest index, 1,088, fits the 16-bit index type.
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x) {
                const uint16_t a = uint16_t(y * (kGrid + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid + 1),
                               d = uint16_t(c + 1);
                for (uint16_t i : {a, b, c, b, d, c}) indices.push_back(i);
            }
        // 300 meshes in a 20 x 15 grid, each shrunk, turned and pushed to a depth between 8 and
        // 14.
        for (uint32_t i = 0; i < kMeshes; ++i) {
            dx::Matrix scale, rotate, move, sr;
            dx::MatrixScaling(&scale, 0.35f, 0.35f, 0.35f);
            dx::MatrixRotationY(&rotate, float(i) * 0.1f);
            // For mesh 21: x = 1 * 0.8 - 7.6 = -6.8, y = 1 * 0.8 - 5.6 = -4.8, z = 8 + 0 = 8.
            // Across all meshes x spans -7.6..7.6 and y spans -5.6..5.6.
            dx::MatrixTranslation(&move, float(i % 20) * 0.8f - 7.6f, float(i / 20) * 0.8f - 5.6f, 8.0f + float(i % 7));
            // Scale, then rotate, then move: with the row-vector matrices used here, the left
            // factor applies first.
            dx::MatrixMultiply(&sr, &scale, &rotate);
            dx::Matrix world;
            dx::MatrixMultiply(&world, &sr, &move);
            worlds.push_back(world);
            std::vector<uint32_t> texels(kTexture * kTexture);
            // Each texel packs alpha 0xFF, red from the mesh number plus the texel index, green as
            // four times the texel's row (t >> 6, since rows are 64 wide) and blue from the mesh
            // number alone. The & 0xFF masks keep each channel in one byte.
            for (uint32_t t = 0; t < texels.size(); ++t)
                texels[t] = 0xFF000000u | ((i * 37 + t) & 0xFF) << 16 | ((t >> 6) * 4 & 0xFF) << 8 | (i * 91 & 0xFF);
            textures.push_back(std::move(texels));
        }
        shade.resize(kTexture * kTexture);
        for (uint32_t t = 0; t < shade.size(); ++t) {
            const float dx0 = float(t % kTexture) / kTexture - 0.5f, dy0 = float(t / kTexture) / kTexture - 0.5f;
            // A grey radial falloff. At the centre, dx0 = dy0 = 0 and g = 255. At corner texel 0,
            // dx0 = dy0 = -0.5, so 1 - 0.5 * 2 = 0, which is clamped up to 0.3, giving g = 76.
            const uint32_t g = uint32_t(255 * std::max(0.3f, 1.0f - (dx0 * dx0 + dy0 * dy0) * 2));
            shade[t] = 0xFF000000u | g << 16 | g << 8 | g;
        }
        // With the eye at the origin looking down +z and y up, the view matrix is the identity.
        // The projection keeps depths 1 to 30, which holds every mesh.
        const dx::Vector3 eye{0, 0, 0}, at{0, 0, 1}, up{0, 1, 0};
        dx::MatrixLookAtLH(&view, &eye, &at, &up);
        dx::MatrixPerspectiveFovLH(&projection, 0.9f, float(kWidth) / kHeight, 1.0f, 30.0f);
    }
    // Bit 0 of corner picks the right edge and bit 1 the bottom, so corners 0 to 3 are top-left,
    // top-right, bottom-left and bottom-right, the order a two-triangle strip needs.
    QuadVertex Quad(uint32_t i, int corner) const {
        // 30 quads per row, 34 pixels apart and 60 wide, so neighbours overlap by 26 pixels; rows
        // are 70 apart. Quad 31 starts at x = 1 * 34 + 4 = 38 and y = 1 * 70 + 20 = 90.
        const float x = float(i % 30) * 34 + 4, y = float(i / 30) * 70 + 20;
        // Each corner is shifted by half a pixel. The colour's alpha is 0x60, so every quad blends
        // partly over what lies beneath it.
        return {x + float(corner & 1) * 60 - 0.5f, y + float(corner >> 1) * 60 - 0.5f, 0.1f, 1,
                0x60000000u | ((i * 53) & 0xFF) << 16 | 0x8000 | ((i * 17) & 0xFF)};
    }
};

// Built on the first call and kept until the process ends. Both benchmarks call it before their
// timing loops, so building the scene is never timed.
const Scene& TheScene() {
    static const Scene* scene = new Scene;
    return *scene;
}

// ---- The project: the render device --------------------------------------------------------

const char* kShadeEffect = R"(effect 1
file bench_fullscreen
param texture Shade
technique Multiply
pass P0
state ALPHABLENDENABLE 1
state SRCBLEND 9
state DESTBLEND 1
state ZENABLE 0
sampler Shade 0 MINFILTER 2 MAGFILTER 2
)";

void Frames_project(benchmark::State& state) {
    // The final 0 sets the variable only when it is unset, so a driver chosen in the environment
    // wins. The bare side does the same, so both use the same rasteriser.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    std::string error;
    std::shared_ptr<GlSystem> system = GlSystem::Open(&error);
    if (!system) {
        state.SkipWithError(("no OpenGL device: " + error).c_str());
        return;
    }
    // Kept for the whole function, past the releases at its end.
    ScopedRenderSystem install(system);
    Direct3D* d3d = Direct3DCreate9(SDK_VERSION);
    // A 1024 x 768 back buffer with a 24-bit depth and 8-bit stencil buffer, matching the bare
    // side's colour texture and depth-stencil renderbuffer. Immediate presentation keeps Present
    // from waiting on a display refresh.
    PresentParameters pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = FMT_X8R8G8B8;
    pp.SwapEffect = SWAPEFFECT_DISCARD;
    pp.Windowed = true;
    pp.EnableAutoDepthStencil = true;
    pp.AutoDepthStencilFormat = FMT_D24S8;
    pp.PresentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    Device* d = nullptr;
    d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    const Scene& s = TheScene();
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    // 1,089 vertices * 32 bytes = 34,848 bytes and 6,144 indices * 2 bytes = 12,288 bytes. They
    // are uploaded once and reused by all 300 draws.
    d->CreateVertexBuffer(uint32_t(s.vertices.size() * sizeof(MeshVertex)), USAGE_WRITEONLY, 0, POOL_MANAGED, &vb, nullptr);
    d->CreateIndexBuffer(uint32_t(s.indices.size() * 2), USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, s.vertices.data(), s.vertices.size() * sizeof(MeshVertex));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, s.indices.data(), s.indices.size() * 2);
    ib->Unlock();
    // Makes one 64 x 64 single-level texture and copies its 16,384 bytes in one block, treating
    // the locked rows as packed 256 bytes apart.
    auto makeTexture = [&](const std::vector<uint32_t>& texels) {
        Texture* t = nullptr;
        d->CreateTexture(kTexture, kTexture, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr);
        LockedRect lr{};
        t->LockRect(0, &lr, nullptr, 0);
        std::memcpy(lr.pBits, texels.data(), texels.size() * 4);
        t->UnlockRect(0);
        return t;
    };
    std::vector<Texture*> textures;
    for (const auto& t : s.textures) textures.push_back(makeTexture(t));
    Texture* shade = makeTexture(s.shade);
    // Supplies the GLSL for the effect file named bench_fullscreen. The vertex program passes the
    // clip-space position straight through, and the fragment program returns the Shade texel.
    dx::RegisterProjectEffect({"bench_fullscreen", kShadeEffect,
                               {{"Multiply", 0,
                                 "in vec3 POSITION0; in vec2 TEXCOORD0;\n"
                                 "void main() { gl_Position = vec4(POSITION0, 1.0); qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0); }\n",
                                 "uniform sampler2D Shade;\n"
                                 "void main() { qel_FragData[0] = texture(Shade, qel_TexCoord[0].xy); }\n"}}});
    dx::Effect* effect = nullptr;
    dx::CreateEffect(d, kShadeEffect, uint32_t(std::strlen(kShadeEffect)), nullptr, nullptr, 0, nullptr, &effect, &error);
    if (!effect) {
        state.SkipWithError(("the full-screen effect: " + error).c_str());
        return;
    }
    effect->SetTexture(effect->GetParameterByName(nullptr, "Shade"), shade);
    effect->SetTechnique("Multiply");
    // Matches ScreenVertex: three floats of position at byte 0 and two of texture coordinate at
    // byte 12.
    const VertexElement screenDecl[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                        {0, 12, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0}, DECL_END};
    VertexDeclaration* decl = nullptr;
    d->CreateVertexDeclaration(screenDecl, &decl);
    // Covers the whole target at depth 0.5. Texture coordinate (0,0) sits at the top-left and
    // (1,1) at the bottom-right, in strip order.
    const ScreenVertex screen[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    Light light{};
    light.Type = LIGHT_DIRECTIONAL;
    light.Diffuse = ColorValue{1, 1, 1, 1};
    light.Direction = Vector3Value{0.3f, -0.5f, 0.8f};
    Material m{};
    m.Diffuse = m.Ambient = ColorValue{1, 1, 1, 1};
    // Fog limits go through render states as 32-bit values, so the float bits of 8 and 16 are
    // copied into integers rather than converted. They match the bare side's fogRange.
    float fogStart = 8, fogEnd = 16;
    uint32_t start, end;
    std::memcpy(&start, &fogStart, 4);
    std::memcpy(&end, &fogEnd, 4);

    int64_t frames = 0;
    for (auto _ : state) {
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF304050, 1.0f, 0);
        d->BeginScene();
        // Every state the frame needs is set again on each pass, because the quads and the effect
        // pass at the end of the previous frame left lighting, fog, depth and blending changed.
        d->SetTransform(TS_VIEW, &s.view);
        d->SetTransform(TS_PROJECTION, &s.projection);
        d->SetRenderState(RS_LIGHTING, 1);
        // An ambient of 0x40 per channel, 64 / 255 ≈ 0.25, which the bare side passes as 0.25.
        d->SetRenderState(RS_AMBIENT, 0xFF404040);
        d->SetRenderState(RS_FOGENABLE, 1);
        d->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
        d->SetRenderState(RS_FOGCOLOR, 0xFF304050);
        d->SetRenderState(RS_FOGSTART, start);
        d->SetRenderState(RS_FOGEND, end);
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(RS_ZENABLE, 1);
        d->SetLight(0, &light);
        d->LightEnable(0, true);
        d->SetMaterial(&m);
        d->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
        d->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
        d->SetIndices(ib);
        for (uint32_t i = 0; i < kMeshes; ++i) {
            d->SetTransform(TS_WORLD, &s.worlds[i]);
            d->SetTexture(0, textures[i]);
            // Draws all 2,048 triangles over all 1,089 vertices from the shared buffers; only the
            // world matrix and the texture change between meshes.
            d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, uint32_t(s.vertices.size()), 0,
                                    uint32_t(s.indices.size() / 3));
        }
        // The quads are untextured and pre-transformed, so texture, lighting, fog and depth
        // testing are turned off and standard alpha blending is turned on.
        d->SetTexture(0, nullptr);
        d->SetRenderState(RS_LIGHTING, 0);
        d->SetRenderState(RS_FOGENABLE, 0);
        d->SetRenderState(RS_ZENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
        for (uint32_t i = 0; i < kQuads; ++i) {
            const QuadVertex q[4] = {s.Quad(i, 0), s.Quad(i, 1), s.Quad(i, 2), s.Quad(i, 3)};
            // Four strip vertices make two triangles, passed from memory on each call.
            d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex));
        }
        // Replaces the pre-transformed layout with the ScreenVertex declaration for the effect's
        // vertex program.
        d->SetVertexDeclaration(decl);
        uint32_t passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        // Only pass 0 is drawn; the returned pass count is not read.
        d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, screen, sizeof(ScreenVertex));
        effect->EndPass();
        effect->End();
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
    }
    // A rate counter: the frame count divided by the measured time, giving frames per second.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // Released in reverse order of creation, with the device before the Direct3D object that made
    // it.
    effect->Release();
    decl->Release();
    shade->Release();
    for (Texture* t : textures) t->Release();
    ib->Release();
    vb->Release();
    d->Release();
    d3d->Release();
}

// ---- The bare program ----------------------------------------------------------------------

GLuint Compile(GLenum type, const char* text) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Binds each listed input to the next attribute index, in list order, before linking, because
// attribute bindings take effect at link time. The draw code relies on pos = 0, normal or color =
// 1 and tex = 2, or tex = 1 for the screen program.
GLuint Link(const char* vs, const char* fs, std::initializer_list<const char*> inputs) {
    const GLuint p = glCreateProgram();
    glAttachShader(p, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(p, Compile(GL_FRAGMENT_SHADER, fs));
    GLuint loc = 0;
    for (const char* name : inputs) glBindAttribLocation(p, loc++, name);
    glLinkProgram(p);
    return p;
}

// Vectors multiply matrices from the left, and the matrices are uploaded with transpose set. The
// GLSL matrix therefore equals the row-major one built on the CPU, and products follow the device
// side's row-vector convention. Normals use the inverse-transpose of worldView, and depth is the
// eye-space z that drives fog.
const char* kMeshVs = R"(#version 330 core
in vec3 pos; in vec3 normal; in vec2 tex;
uniform mat4 worldView; uniform mat4 projection; uniform mat4 normalMatrix;
uniform vec3 lightDir; uniform vec3 ambient;
out vec4 color; out vec2 uv; out float depth;
void main() {
    vec4 eye = vec4(pos, 1.0) * worldView;
    gl_Position = eye * projection;
    vec3 n = (vec4(normal, 0.0) * normalMatrix).xyz;
    color = vec4(clamp(ambient + max(dot(n, -normalize(lightDir)), 0.0), 0.0, 1.0), 1.0);
    uv = tex;
    depth = eye.z;
})";
// Linear fog: f = (16 - depth) / (16 - 8), clamped to 0..1, where 1 keeps the lit texel and 0
// gives pure fog colour. A point at depth 12 gets f = 0.5, an even mix.
const char* kMeshFs = R"(#version 330 core
in vec4 color; in vec2 uv; in float depth;
uniform sampler2D diffuse; uniform vec4 fogColor; uniform vec2 fogRange;
out vec4 frag;
void main() {
    vec4 c = texture(diffuse, uv) * color;
    float f = clamp((fogRange.y - depth) / (fogRange.y - fogRange.x), 0.0, 1.0);
    frag = vec4(mix(fogColor.rgb, c.rgb, f), c.a);
})";
// Turns pixel positions into clip space with size 1024 x 768: x = 512 maps to 0 and y = 0 maps to
// the top edge, 1.0. The y axis is flipped because pixel rows grow downward.
const char* kQuadVs = R"(#version 330 core
in vec4 pos; in vec4 color; uniform vec2 size; out vec4 c;
void main() { gl_Position = vec4(pos.x / size.x * 2.0 - 1.0, 1.0 - pos.y / size.y * 2.0, pos.z, 1.0); c = color; })";
const char* kQuadFs = R"(#version 330 core
in vec4 c; out vec4 frag; void main() { frag = c; })";
const char* kScreenVs = R"(#version 330 core
in vec3 pos; in vec2 tex; out vec2 uv; void main() { gl_Position = vec4(pos, 1.0); uv = tex; })";
const char* kScreenFs = R"(#version 330 core
in vec2 uv; uniform sampler2D shade; out vec4 frag; void main() { frag = texture(shade, uv); })";

void Frames_bare(benchmark::State& state) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    // The surfaceless platform gives a display without any window; rendering goes only to the
    // framebuffers made below.
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        state.SkipWithError("no EGL display");
        return;
    }
    // A 3.3 core context to match the shaders' version 330 core, created without a config and made
    // current without surfaces.
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const Scene& s = TheScene();
    // fbo[0] is the render target, with a colour texture plus a depth-stencil buffer. fbo[1] holds
    // only a colour texture and receives each finished frame.
    GLuint fbo[2], color[2], depth;
    glGenFramebuffers(2, fbo);
    glGenTextures(2, color);
    glGenRenderbuffers(1, &depth);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, color[i]);
        // Null data allocates 1024 x 768 RGBA8 storage without uploading anything.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color[i], 0);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    // The loop left fbo[1] bound, so fbo[0] is bound again before the depth-stencil buffer is
    // attached to it.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLuint vao, buffers[3];
    // A core profile needs a bound vertex array object for any draw; this one also records the
    // element buffer binding.
    glGenVertexArrays(1, &vao);
    glGenBuffers(3, buffers);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.vertices.size() * sizeof(MeshVertex)), s.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.indices.size() * 2), s.indices.data(), GL_STATIC_DRAW);
    // 300 mesh textures plus the shade texture at index kMeshes, which is 300.
    std::vector<GLuint> textures(kMeshes + 1);
    glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < textures.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // Level 0 is the only level, so each texture is complete without mipmaps. The mesh
        // textures sample the nearest texel, and the shade texture filters linearly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, i < kMeshes ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, i < kMeshes ? GL_NEAREST : GL_LINEAR);
        // GL_BGRA with unsigned bytes reads each 0xAARRGGBB value in its little-endian memory
        // order (blue, green, red, alpha). These are the same texels the device side copies.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexture, kTexture, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     i < kMeshes ? s.textures[i].data() : s.shade.data());
    }
    const GLuint mesh = Link(kMeshVs, kMeshFs, {"pos", "normal", "tex"});
    const GLuint quad = Link(kQuadVs, kQuadFs, {"pos", "color"});
    const GLuint screen = Link(kScreenVs, kScreenFs, {"pos", "tex"});
    auto U = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
    const ScreenVertex screenQuad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    dx::Vector4 lightDir{0.3f, -0.5f, 0.8f, 0}, lightEye;
    // w = 0 drops the view's translation. Since the view here is the identity, lightEye equals
    // (0.3, -0.5, 0.8).
    dx::Vec4Transform(&lightEye, &lightDir, &s.view);

    int64_t frames = 0;
    for (auto _ : state) {
        // The previous frame ended with fbo[1] bound as the draw target, so each frame first
        // rebinds fbo[0].
        glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0x30 / 255.0f, 0x40 / 255.0f, 0x50 / 255.0f, 1);
        glClearDepth(1);
        // Depth writes must be on for glClear to clear the depth buffer.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glUseProgram(mesh);
        // Uniform locations are looked up by name on each use. The projection is set once per
        // frame, and the per-mesh matrices change inside the loop.
        glUniformMatrix4fv(U(mesh, "projection"), 1, GL_TRUE, &s.projection._11);
        glUniform3f(U(mesh, "lightDir"), lightEye.x, lightEye.y, lightEye.z);
        glUniform3f(U(mesh, "ambient"), 0.25f, 0.25f, 0.25f);
        glUniform4f(U(mesh, "fogColor"), 0x30 / 255.0f, 0x40 / 255.0f, 0x50 / 255.0f, 1);
        glUniform2f(U(mesh, "fogRange"), 8, 16);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
        // Offsets 12 and 24 are the normal and the texture coordinate within MeshVertex, read from
        // buffers[0].
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(24));
        for (uint32_t i = 0; i < kMeshes; ++i) {
            dx::Matrix worldView, inverse, normal;
            dx::MatrixMultiply(&worldView, &s.worlds[i], &s.view);
            float det;
            // The determinant output is not read. Transposing the inverse gives the matrix for
            // normals, which keeps them perpendicular to surfaces under scaling.
            dx::MatrixInverse(&inverse, &det, &worldView);
            dx::MatrixTranspose(&normal, &inverse);
            glUniformMatrix4fv(U(mesh, "worldView"), 1, GL_TRUE, &worldView._11);
            glUniformMatrix4fv(U(mesh, "normalMatrix"), 1, GL_TRUE, &normal._11);
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            // 6,144 16-bit indices from offset 0 of the element buffer, which makes 2,048
            // triangles.
            glDrawElements(GL_TRIANGLES, GLsizei(s.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(quad);
        glUniform2f(U(quad, "size"), float(kWidth), float(kHeight));
        // buffers[2] is refilled for every quad with 4 vertices * 20 bytes = 80 bytes.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        // Attribute 2 still points into the mesh buffer, but the quad and screen programs read
        // only attributes 0 and 1.
        glDisableVertexAttribArray(2);
        for (uint32_t i = 0; i < kQuads; ++i) {
            const QuadVertex q[4] = {s.Quad(i, 0), s.Quad(i, 1), s.Quad(i, 2), s.Quad(i, 3)};
            glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
            // Size GL_BGRA with normalised unsigned bytes reads the packed 0xAARRGGBB colour as
            // blue, green, red and alpha bytes and hands the shader RGBA in 0..1. Alpha 0x60
            // becomes 96 / 255 ≈ 0.38.
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // Multiplies the frame by the shade texel: result = texel * frame + 0. At the centre (g =
        // 255) the frame is unchanged, and at the corners (g = 76) it keeps about 30 % of its
        // brightness. Blending stays on from the quads and depth testing stays off.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glUseProgram(screen);
        glBindTexture(GL_TEXTURE_2D, textures[kMeshes]);
        glBufferData(GL_ARRAY_BUFFER, sizeof screenQuad, screenQuad, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ScreenVertex), reinterpret_cast<void*>(12));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Copies the finished frame into fbo[1] at the same size.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Waits until all rendering and the copy have completed, so each timed iteration includes
        // the whole frame's work.
        glFinish();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

// Ten frames on each side, timed by the wall clock, so waits inside the driver count toward frame
// time.
BENCHMARK(Frames_project)->Name("Scene1024x768/project")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(Frames_bare)->Name("Scene1024x768/bare")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
