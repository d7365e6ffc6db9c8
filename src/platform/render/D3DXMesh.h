#pragma once
// The helper library's meshes: a mesh read from the bytes of an X model file (the text and
// the uncompressed binary forms), kept in system memory, with its materials and the draw of
// one attribute's faces. The reader takes the templates a mesh needs (Mesh, MeshNormals,
// MeshTextureCoords, MeshMaterialList, Material, TextureFilename, Frame with its
// FrameTransformMatrix) and skips the others; the meshes of all frames are joined into one,
// each placed by its frames' transforms. Compressed files are refused.
//
// X files come from outside: every count is checked against the data that follows it, the
// nesting is bounded, and a damaged file fails with a message and no partial mesh.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/D3DXShader.h"
#include "platform/render/Device.h"

namespace plat::d3dx {

// Mesh options (only where the mesh lives; every mesh here is in system memory).
constexpr uint32_t MESH_SYSTEMMEM = 0x110;

// One vertex of a read mesh: position, normal (zero when the file has none) and texture
// coordinates (zero when the file has none).
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr uint32_t kMeshVertexFVF = d3d::FVF_XYZ | d3d::FVF_NORMAL | d3d::FVF_TEX1;

// A material of the file as the loader hands it out; the name points into the same buffer
// (null when the material has no texture).
struct ExtendedMaterial {
    d3d::Material MatD3D;
    char* pTextureFilename;
};

// What the reader makes of a file before it becomes a mesh.
struct XMaterialData {
    d3d::Material material{};
    std::string texture;  // empty: none
};
struct XModelData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;     // three per triangle
    std::vector<uint32_t> attributes;  // one per triangle: its material
    std::vector<XMaterialData> materials;
};

// Reads the bytes of an X file; false with a message for a file it cannot read.
bool ReadXModel(const void* data, size_t size, XModelData* out, std::string* error);

class Mesh final : public d3d::Unknown {
public:
    uint32_t GetNumVertices() const { return uint32_t(data_.vertices.size()); }
    uint32_t GetNumFaces() const { return uint32_t(data_.attributes.size()); }
    uint32_t GetFVF() const { return kMeshVertexFVF; }
    const std::vector<MeshVertex>& Vertices() const { return data_.vertices; }
    const std::vector<uint32_t>& Indices() const { return data_.indices; }
    const std::vector<uint32_t>& Attributes() const { return data_.attributes; }
    // The triangles of one attribute.
    uint32_t CountSubsetFaces(uint32_t attribute) const;
    // Draws the triangles of one attribute as a triangle list (nothing for an attribute
    // without faces); ERR_INVALIDCALL for a mesh without device.
    d3d::Result DrawSubset(uint32_t attribute);
    d3d::Result GetDevice(d3d::Device** out);

    static Mesh* Create(d3d::Device* device, XModelData data);

private:
    Mesh() = default;
    ~Mesh() override;
    d3d::Device* device_ = nullptr;
    XModelData data_;
};

// The mesh of an X file's bytes, its materials (a buffer of `numMaterials` ExtendedMaterial
// records; null when the file has none) and the material count. Adjacency and effect
// instances are not made (their outputs, when given, receive null). E_FAIL for a file the
// reader refuses.
d3d::Result LoadMeshFromXInMemory(const void* data, uint32_t size, uint32_t options, d3d::Device* device,
                                  Buffer** adjacency, Buffer** materials, Buffer** effectInstances,
                                  uint32_t* numMaterials, Mesh** mesh);

}  // namespace plat::d3dx
