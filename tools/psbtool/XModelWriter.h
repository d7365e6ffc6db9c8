#pragma once
// Writes X model files, the meshes particle effects draw as frames, in the text and the
// uncompressed binary forms: meshes with their polygons, normals, texture coordinates and
// material lists, placed in frames with transforms. BinaryTokens lays tokens one by one, for
// the writer and for tests that need damaged files.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xmodel {

using Vec3 = std::array<float, 3>;

struct Material {
    std::string name;  // empty: written inline without a name
    std::array<float, 4> diffuse = {1, 1, 1, 1};
    float power = 0.0f;
    Vec3 specular = {0, 0, 0};
    Vec3 emissive = {0, 0, 0};
    std::string texture;  // empty: no TextureFilename
};

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<std::vector<uint32_t>> faces;  // polygons of 3 or more corners
    std::vector<Vec3> normals;                 // empty: no MeshNormals
    std::vector<std::vector<uint32_t>> normalFaces;
    std::vector<std::array<float, 2>> uvs;  // empty: no MeshTextureCoords
    bool materialList = true;
    std::vector<uint32_t> faceMaterials;
    std::vector<Material> materials;
    std::vector<std::string> materialRefs;  // named top-level materials, after the inline ones
};

struct Frame {
    std::string name;
    std::array<float, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Mesh> meshes;
    std::vector<Frame> children;
};

struct Model {
    std::vector<Material> materials;  // top-level named materials
    std::vector<Mesh> meshes;
    std::vector<Frame> frames;
};

std::string WriteText(const Model& model);
std::vector<uint8_t> WriteBinary(const Model& model);

// A quad of two units on the XZ plane about the origin, one material of that texture.
Model Leaf(const std::string& texture);

class BinaryTokens {
public:
    // Starts with the header "xof 0303bin 0032".
    BinaryTokens();
    BinaryTokens& Name(const std::string& name);
    BinaryTokens& String(const std::string& text);
    BinaryTokens& Int(uint32_t value);
    BinaryTokens& Ints(const std::vector<uint32_t>& values);
    BinaryTokens& Floats(const std::vector<float>& values);
    BinaryTokens& Open();
    BinaryTokens& Close();
    BinaryTokens& Guid();
    BinaryTokens& Raw(uint16_t token);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void Word(uint16_t v);
    void DWord(uint32_t v);
    std::vector<uint8_t> bytes_;
};

}  // namespace xmodel
