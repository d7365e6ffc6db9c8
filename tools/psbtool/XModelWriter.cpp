/*
 * Writes a model as an X file in text or binary form. The Text and Bin functions walk the same
 * tree in the same order: top-level materials, then meshes, then frames, each frame holding its
 * transform, its meshes and its child frames. The two forms therefore carry the same data.
 * BinaryTokens appends a 16-byte header and then each token as a 16-bit code with little-endian
 * operands, and its builders return themselves so calls chain. Leaf builds a one-quad model to
 * feed these writers.
 */
#include "psbtool/XModelWriter.h"

#include <cstdio>
#include <cstring>

namespace xmodel {

namespace {

// Nine significant digits are enough for the float to read back exactly.
std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    // For example, 2 becomes 2.0, while 1e+10 and nan already contain a letter and are left as
    // they are.
    std::string s = buf;
    // The text form tells floats from integers by their point.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Writes diffuse RGBA, power, specular RGB and emissive RGB, plus a TextureFilename only when a
// texture is set.
void TextMaterial(std::string& o, const Material& m, const std::string& indent) {
    o += indent + "Material" + (m.name.empty() ? "" : " " + m.name) + " {\n";
    o += indent + "  " + Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" +
         Num(m.diffuse[3]) + ";;\n";
    o += indent + "  " + Num(m.power) + ";\n";
    o += indent + "  " + Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;\n";
    o += indent + "  " + Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;\n";
    if (!m.texture.empty()) o += indent + "  TextureFilename { \"" + m.texture + "\"; }\n";
    o += indent + "}\n";
}

// Writes the face count, then each face as its index count and indices, with ;, between faces and
// ;; after the last. Faces {0,1,2},{2,3,0} give 2; then 3;0,1,2;, and 3;2,3,0;;.
void TextFaces(std::string& o, const std::vector<std::vector<uint32_t>>& faces) {
    o += "  " + std::to_string(faces.size()) + ";\n";
    for (size_t f = 0; f < faces.size(); ++f) {
        o += "  " + std::to_string(faces[f].size()) + ";";
        for (size_t k = 0; k < faces[f].size(); ++k) o += (k ? "," : "") + std::to_string(faces[f][k]);
        o += f + 1 < faces.size() ? ";,\n" : ";;\n";
    }
}

// Writes the count, then each vector as x;y;z with ;, between items and ;; after the last. An
// empty list writes only 0;.
void TextVectors(std::string& o, const std::vector<Vec3>& v) {
    o += "  " + std::to_string(v.size()) + ";\n";
    for (size_t i = 0; i < v.size(); ++i)
        o += "  " + Num(v[i][0]) + ";" + Num(v[i][1]) + ";" + Num(v[i][2]) + (i + 1 < v.size() ? ";,\n" : ";;\n");
}

// Normals, texture coordinates and the material list are each written only when present. Normals
// index through normalFaces, not faces.
void TextMesh(std::string& o, const Mesh& m) {
    o += "Mesh" + (m.name.empty() ? "" : " " + m.name) + " {\n";
    TextVectors(o, m.positions);
    TextFaces(o, m.faces);
    if (!m.normals.empty()) {
        o += " MeshNormals {\n";
        TextVectors(o, m.normals);
        TextFaces(o, m.normalFaces);
        o += " }\n";
    }
    if (!m.uvs.empty()) {
        o += " MeshTextureCoords {\n  " + std::to_string(m.uvs.size()) + ";\n";
        for (size_t i = 0; i < m.uvs.size(); ++i)
            o += "  " + Num(m.uvs[i][0]) + ";" + Num(m.uvs[i][1]) + (i + 1 < m.uvs.size() ? ";,\n" : ";;\n");
        o += " }\n";
    }
    if (m.materialList) {
        // The count covers inline materials and references together, followed by one material
        // index per face.
        o += " MeshMaterialList {\n  " + std::to_string(m.materials.size() + m.materialRefs.size()) + ";\n  " +
             std::to_string(m.faceMaterials.size()) + ";\n  ";
        for (size_t i = 0; i < m.faceMaterials.size(); ++i) o += (i ? "," : "") + std::to_string(m.faceMaterials[i]);
        o += ";;\n";
        for (const Material& mat : m.materials) TextMaterial(o, mat, "  ");
        for (const std::string& r : m.materialRefs) o += "  { " + r + " }\n";
        o += " }\n";
    }
    o += "}\n";
}

// Writes the 16 transform values comma-separated, then the frame's meshes and, recursively, its
// child frames inside its braces.
void TextFrame(std::string& o, const Frame& f) {
    o += "Frame" + (f.name.empty() ? "" : " " + f.name) + " {\n FrameTransformMatrix {\n  ";
    for (int i = 0; i < 16; ++i) o += Num(f.transform[i]) + (i < 15 ? "," : ";;\n");
    o += " }\n";
    for (const Mesh& m : f.meshes) TextMesh(o, m);
    for (const Frame& c : f.children) TextFrame(o, c);
    o += "}\n";
}

// The 11 values go in one float list, in the same order as the text form.
void BinMaterial(BinaryTokens& t, const Material& m) {
    t.Name("Material");
    if (!m.name.empty()) t.Name(m.name);
    t.Open().Floats({m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power, m.specular[0], m.specular[1],
                     m.specular[2], m.emissive[0], m.emissive[1], m.emissive[2]});
    if (!m.texture.empty()) t.Name("TextureFilename").Open().String(m.texture).Close();
    t.Close();
}

// Writes one integer list: the face count, then each face's size and indices, so {0,1,2} alone
// gives 1,3,0,1,2.
void BinFaces(BinaryTokens& t, const std::vector<std::vector<uint32_t>>& faces) {
    std::vector<uint32_t> list{uint32_t(faces.size())};
    for (const auto& f : faces) {
        list.push_back(uint32_t(f.size()));
        list.insert(list.end(), f.begin(), f.end());
    }
    t.Ints(list);
}

// Writes the count as a lone integer, then all coordinates in one flat float list.
void BinVectors(BinaryTokens& t, const std::vector<Vec3>& v) {
    t.Int(uint32_t(v.size()));
    std::vector<float> flat;
    for (const Vec3& p : v) flat.insert(flat.end(), p.begin(), p.end());
    t.Floats(flat);
}

void BinMesh(BinaryTokens& t, const Mesh& m) {
    t.Name("Mesh");
    if (!m.name.empty()) t.Name(m.name);
    t.Open();
    BinVectors(t, m.positions);
    BinFaces(t, m.faces);
    if (!m.normals.empty()) {
        t.Name("MeshNormals").Open();
        BinVectors(t, m.normals);
        BinFaces(t, m.normalFaces);
        t.Close();
    }
    if (!m.uvs.empty()) {
        std::vector<float> flat;
        for (const auto& uv : m.uvs) flat.insert(flat.end(), uv.begin(), uv.end());
        t.Name("MeshTextureCoords").Open().Int(uint32_t(m.uvs.size())).Floats(flat).Close();
    }
    if (m.materialList) {
        std::vector<uint32_t> list{uint32_t(m.materials.size() + m.materialRefs.size()),
                                   uint32_t(m.faceMaterials.size())};
        list.insert(list.end(), m.faceMaterials.begin(), m.faceMaterials.end());
        t.Name("MeshMaterialList").Open().Ints(list);
        for (const Material& mat : m.materials) BinMaterial(t, mat);
        // Each material reference is a name inside its own braces.
        for (const std::string& r : m.materialRefs) t.Open().Name(r).Close();
        t.Close();
    }
    t.Close();
}

void BinFrame(BinaryTokens& t, const Frame& f) {
    t.Name("Frame");
    if (!f.name.empty()) t.Name(f.name);
    t.Open().Name("FrameTransformMatrix").Open().Floats({f.transform.begin(), f.transform.end()}).Close();
    for (const Mesh& m : f.meshes) BinMesh(t, m);
    for (const Frame& c : f.children) BinFrame(t, c);
    t.Close();
}

}  // namespace

// Text form: the header line, a template, a Header object, then the model tree.
std::string WriteText(const Model& model) {
    std::string o = "xof 0303txt 0032\n";
    // A template the reader skips, as exporters write them.
    o += "template Header {\n <3D82AB43-62DA-11cf-AB39-0020AF71E433>\n WORD major;\n WORD minor;\n DWORD flags;\n}\n";
    o += "Header {\n 1;\n 0;\n 1;\n}\n";
    for (const Material& m : model.materials) TextMaterial(o, m, "");
    for (const Mesh& m : model.meshes) TextMesh(o, m);
    for (const Frame& f : model.frames) TextFrame(o, f);
    return o;
}

// The binary form starts with a template built from fixed tokens, then the same tree as WriteText.
std::vector<uint8_t> WriteBinary(const Model& model) {
    BinaryTokens t;
    // A template the reader skips.
    t.Raw(31).Name("Header").Open().Guid().Raw(40).Name("major").Raw(20).Close();
    for (const Material& m : model.materials) BinMaterial(t, m);
    for (const Mesh& m : model.meshes) BinMesh(t, m);
    for (const Frame& f : model.frames) BinFrame(t, f);
    return t.Bytes();
}

// A 2x2 square in the y=0 plane as one four-index face, with one upward normal shared by all
// corners, corner UVs and one green material carrying the given texture.
Model Leaf(const std::string& texture) {
    Mesh m;
    m.name = "Leaf";
    m.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    m.faces = {{0, 1, 2, 3}};
    m.normals = {{0, 1, 0}};
    m.normalFaces = {{0, 0, 0, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.faceMaterials = {0};
    Material green;
    green.diffuse = {0.3f, 0.8f, 0.2f, 1.0f};
    green.texture = texture;
    m.materials = {green};
    Model model;
    model.meshes = {m};
    return model;
}

// The 16-character header is the only part not written as tokens.
BinaryTokens::BinaryTokens() {
    const char* header = "xof 0303bin 0032";
    bytes_.assign(header, header + 16);
}

// Writes the low byte first.
void BinaryTokens::Word(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

void BinaryTokens::DWord(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

BinaryTokens& BinaryTokens::Name(const std::string& name) {
    Word(1);
    DWord(uint32_t(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    return *this;
}

// Writes the length and the bytes with no terminator, then 20 as a 4-byte value.
BinaryTokens& BinaryTokens::String(const std::string& text) {
    Word(2);
    DWord(uint32_t(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    DWord(20);
    return *this;
}

BinaryTokens& BinaryTokens::Int(uint32_t value) {
    Word(3);
    DWord(value);
    return *this;
}

// Writes token 6 and the value count, then each value as 4 bytes.
BinaryTokens& BinaryTokens::Ints(const std::vector<uint32_t>& values) {
    Word(6);
    DWord(uint32_t(values.size()));
    for (uint32_t v : values) DWord(v);
    return *this;
}

// Each float goes out as its raw 32-bit pattern, copied bit for bit.
BinaryTokens& BinaryTokens::Floats(const std::vector<float>& values) {
    Word(7);
    DWord(uint32_t(values.size()));
    for (float f : values) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        DWord(v);
    }
    return *this;
}

BinaryTokens& BinaryTokens::Open() {
    Word(10);
    return *this;
}

BinaryTokens& BinaryTokens::Close() {
    Word(11);
    return *this;
}

// Writes token 5 followed by 16 bytes, all 0x11.
BinaryTokens& BinaryTokens::Guid() {
    Word(5);
    bytes_.insert(bytes_.end(), 16, 0x11);
    return *this;
}

// Writes any token code with no operand.
BinaryTokens& BinaryTokens::Raw(uint16_t token) {
    Word(token);
    return *this;
}

}  // namespace xmodel
