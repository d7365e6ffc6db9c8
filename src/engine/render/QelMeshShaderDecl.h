#pragma once
// The twenty vertex declarations of the engine's mesh vertex buffers: rigid or skinned with
// one to four bone links, each with or without a vertex colour and a tangent. The mesh
// manager creates them once, at start-up, and keeps them for its life: declarations are not
// pool resources, so a device reset leaves them alone. Vertex buffers take entry i for
// their layout i.
#include <cstdint>

#include "platform/render/Device.h"

class QelMeshShaderDecl {
public:
    static constexpr uint32_t kCount = 20;

    QelMeshShaderDecl() = default;
    ~QelMeshShaderDecl();  // releases every declaration made
    QelMeshShaderDecl(const QelMeshShaderDecl&) = delete;
    QelMeshShaderDecl& operator=(const QelMeshShaderDecl&) = delete;

    // Makes the twenty declarations on the device, once. Without a device nothing is made
    // and a later call tries again; a failure leaves its entry empty and goes on.
    void CreateShaderDecl(plat::d3d::Device* device);
    plat::d3d::VertexDeclaration* Get(uint32_t layout) const { return layout < kCount ? decls_[layout] : nullptr; }
    bool Created() const { return created_; }
    // Bytes of one vertex of a layout; 0 past the last.
    static uint32_t VertexSize(uint32_t layout);

private:
    plat::d3d::VertexDeclaration* decls_[kCount] = {};
    bool created_ = false;
};
