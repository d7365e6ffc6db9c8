#pragma once
// The full-screen movie's screen quad: one textured quad letterboxed to 16:9 inside the render
// window, drawn over a black clear, fading in while the movie plays and out when it ends
// (reaching no alpha in the ending state stops the movie). The allocator-presenter draws it
// for every frame, on the movie's streaming thread.
#include <cstdint>

#include "platform/movie/Com.h"
#include "platform/render/Device.h"
#include "platform/window/WinTypes.h"

class CPlaneScene {
public:
    // Position, diffuse colour, one texture coordinate set (24 bytes).
    struct Vertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    static constexpr uint32_t kFVF = 0x142;
    static constexpr uint32_t kBufferBytes = 4 * sizeof(Vertex);
    // The fade moves this much per drawn frame.
    static constexpr int16_t kFadeStep = 10;

    explicit CPlaneScene(plat::HWND window = nullptr);
    virtual ~CPlaneScene();
    CPlaneScene(const CPlaneScene&) = delete;
    CPlaneScene& operator=(const CPlaneScene&) = delete;

    plat::com::HRESULT Init(plat::d3d::Device* device);
    plat::com::HRESULT DrawScene(plat::d3d::Device* device, plat::d3d::BaseTexture* texture);
    // The texture's right and bottom edge (the movie's part of a larger texture).
    void SetTexCoords(float u, float v);
    void LayoutQuad(plat::d3d::Device* device);
    void UpdateFade();
    // Lets the vertex buffer go.
    void Release();

    Vertex m_vertices[4];
    plat::d3d::VertexBuffer* m_vertexBuffer = nullptr;
    int16_t m_alpha = 0;
    int32_t m_lastState = 0;
    // The render window whose client rectangle the quad is letterboxed in.
    plat::HWND m_hWnd;
};
