#pragma once
// A mesh's vertex buffer as the render queue and its groups read it: the Direct3D buffer,
// its declaration, vertex format, stride and vertex count, and the buffer kind (kinds 8 to
// 12 are the effect meshes' formats, whose passes the shader manager keeps apart). The mesh
// subsystem's vertex-buffer classes, one per vertex format, implement it.
#include <cstdint>

#include "platform/render/Device.h"

class QelVertexBuffer {
public:
    virtual ~QelVertexBuffer() = default;

    virtual plat::d3d::VertexBuffer* GetD3DVertexBuffer() const = 0;
    virtual plat::d3d::VertexDeclaration* GetVertexDecl() const = 0;
    virtual uint32_t GetFVF() const = 0;
    virtual uint32_t GetStride() const = 0;
    virtual uint16_t GetVertexCount() const = 0;
    virtual int32_t GetKind() const = 0;

    // The effect meshes' buffer kinds.
    static bool IsEffectKind(int32_t kind) { return kind >= 8 && kind <= 12; }
};
