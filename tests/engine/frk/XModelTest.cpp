// X models through the helper library's reader: writer-made files in both forms read back as
// what was written, damaged files refused with a message, and hostile bytes survived.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/render/D3DXMesh.h"
#include "psbtool/XModelWriter.h"

namespace {

using plat::d3dx::ReadXModel;
using plat::d3dx::XModelData;

// A frame moved by (10, 0, 0) and scaled by 2 holding a pentagon and a quad of two materials
// (one textured), and below it a frame moved by (0, 5, 0) holding a triangle that takes a
// named top-level material by reference.
xmodel::Model Sample() {
    // The shared material is listed at top level, so it is read after the body's own two materials
    // and becomes material 2 of the result.
    xmodel::Model model;
    xmodel::Material shared;
    shared.name = "Shared";
    shared.diffuse = {0.0f, 0.0f, 1.0f, 0.5f};
    shared.texture = "shared.dds";
    model.materials = {shared};

    xmodel::Mesh body;
    body.name = "Body";
    // Positions 1 and 2 are corners of both faces. The reader must keep them apart because each
    // face takes its own normal.
    body.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    body.faces = {{0, 1, 2, 3, 4}, {1, 5, 6, 2}};
    // The normals have length 2 so that the reader's normalising shows: (0, 0, 2) reads back with
    // nz 1.
    body.normals = {{0, 0, 2}, {0, 2, 0}};
    body.normalFaces = {{0, 0, 0, 0, 0}, {1, 1, 1, 1}};
    body.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}, {0.25f, 0}, {0.25f, 1}};
    // The pentagon takes green (index 1) and the quad takes red (index 0). Its three and two
    // triangles then give attributes 1, 1, 1, 0, 0.
    body.faceMaterials = {1, 0};
    xmodel::Material red, green;
    red.diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    red.power = 8.0f;
    red.specular = {0.5f, 0.5f, 0.5f};
    red.emissive = {0.1f, 0.0f, 0.0f};
    red.texture = "red.dds";
    green.diffuse = {0.0f, 1.0f, 0.0f, 1.0f};
    body.materials = {red, green};

    xmodel::Mesh tip;
    tip.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    tip.faces = {{0, 1, 2}};
    tip.faceMaterials = {0};
    tip.materialRefs = {"Shared"};

    xmodel::Frame inner;
    inner.name = "Inner";
    // Element 13 is in the row where outer keeps its x move at 12, so the inner frame moves by 5
    // on y.
    inner.transform[13] = 5.0f;
    inner.meshes = {tip};
    xmodel::Frame outer;
    outer.name = "Outer";
    outer.transform = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1};
    outer.meshes = {body};
    outer.children = {inner};
    model.frames = {outer};
    return model;
}

// A refused read shows as a test failure that carries the reader's message. The returned data is
// then whatever the reader left in it.
XModelData Read(const void* data, size_t size) {
    XModelData out;
    std::string error;
    EXPECT_TRUE(ReadXModel(data, size, &out, &error)) << error;
    return out;
}

// Checks that the frames, meshes and materials of Sample are merged into one vertex array, one
// index list and one material list.
void ExpectSample(const XModelData& m) {
    // 3 + 2 + 1 triangles; the pentagon and the quad share no (position, normal) pair.
    ASSERT_EQ(m.attributes.size(), 6u);
    ASSERT_EQ(m.indices.size(), 18u);
    // Twelve vertices: the pentagon's five and the quad's four are not shared even where positions
    // repeat, plus the tip's three.
    EXPECT_EQ(m.vertices.size(), 5u + 4u + 3u);
    // There is one attribute per triangle, and each one indexes the merged material list.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 1, 1, 0, 0, 2}));
    ASSERT_EQ(m.materials.size(), 3u);
    EXPECT_EQ(m.materials[0].texture, "red.dds");
    EXPECT_EQ(m.materials[0].material.Diffuse.r, 1.0f);
    EXPECT_EQ(m.materials[0].material.Power, 8.0f);
    EXPECT_EQ(m.materials[0].material.Specular.g, 0.5f);
    EXPECT_EQ(m.materials[0].material.Emissive.r, 0.1f);
    EXPECT_EQ(m.materials[1].texture, "");
    EXPECT_EQ(m.materials[1].material.Diffuse.g, 1.0f);
    EXPECT_EQ(m.materials[2].texture, "shared.dds");
    EXPECT_EQ(m.materials[2].material.Diffuse.a, 0.5f);
    // The pentagon's fan: (0,1,2), (0,2,3), (0,3,4).
    EXPECT_EQ(m.indices[0], m.indices[3]);
    EXPECT_EQ(m.indices[5], m.indices[7]);
    // Body vertex 2 = (1, 1, 0) scaled by 2 and moved by (10, 0, 0), its normal made unit.
    const auto& v2 = m.vertices[m.indices[2]];
    EXPECT_EQ(v2.x, 12.0f);
    EXPECT_EQ(v2.y, 2.0f);
    EXPECT_EQ(v2.nz, 1.0f);
    EXPECT_EQ(v2.u, 1.0f);
    // The tip's third corner (0, 0, 1): inner then outer: (0, 5, 1) x 2 + (10, 0, 0).
    const auto& t2 = m.vertices[m.indices[17]];
    EXPECT_EQ(t2.x, 10.0f);
    EXPECT_EQ(t2.y, 10.0f);
    EXPECT_EQ(t2.z, 2.0f);
    // The tip was written with no normals, and its corner reads back with a zero nx.
    EXPECT_EQ(t2.nx, 0.0f);
}

// The text form and the binary form of the same model must give identical data.
TEST(XModel, TextAndBinaryFormsReadBackAsWritten) {
    const std::string text = xmodel::WriteText(Sample());
    ExpectSample(Read(text.data(), text.size()));
    const std::vector<uint8_t> bin = xmodel::WriteBinary(Sample());
    ExpectSample(Read(bin.data(), bin.size()));
}

TEST(XModel, AMeshWithoutMaterialListDrawsWhiteAndShortListsRepeatTheLastIndex) {
    xmodel::Model model;
    xmodel::Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.faces = {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}};
    // Without a material list the reader supplies one white material (its blue is checked) and
    // gives every face attribute 0.
    m.materialList = false;
    model.meshes = {m};
    const std::string plain = xmodel::WriteText(model);
    XModelData a = Read(plain.data(), plain.size());
    ASSERT_EQ(a.materials.size(), 1u);
    EXPECT_EQ(a.materials[0].material.Diffuse.b, 1.0f);
    EXPECT_EQ(a.attributes, (std::vector<uint32_t>{0, 0, 0}));

    m.materialList = true;
    m.materials = {xmodel::Material{}, xmodel::Material{}};
    // Two face materials for three faces: the last one given, 1, is repeated for face 2, which
    // gives 0, 1, 1. This time the binary form is read.
    m.faceMaterials = {0, 1};
    model.meshes = {m};
    const std::vector<uint8_t> bin = xmodel::WriteBinary(model);
    EXPECT_EQ(Read(bin.data(), bin.size()).attributes, (std::vector<uint32_t>{0, 1, 1}));
}

TEST(XModel, DamagedFilesAreRefusedWithAMessage) {
    // The mesh opens with three vertices and stops before its face count. Each case then appends
    // its own faces and closing brace, and the second case, which has one face, is sound.
    const std::string body = "Mesh {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n";
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"xof 0303tzip0032" + std::string(40, 'x'), "compressed"},
        {"xof 0303bzip0032" + std::string(40, 'x'), "compressed"},
        {"xyz 0303txt 0032 Mesh {}", "header"},
        {"xof 0303txt", "header"},
        {"xof 0303txt 0016 Mesh {}", "float size"},
        {"xof 0303txt 0032\n" + body + " 1; 3; 0,1,2;;\n}", ""},  // sound: the control case
        {"xof 0303txt 0032\n" + body + " 9; 3; 0,1,2;;\n}", "count past the data"},
        {"xof 0303txt 0032\n" + body + " 1; 3; 0,1,7;;\n}", "past the vertices"},
        {"xof 0303txt 0032\n" + body + " 1; 2; 0,1;, 7;\n}", "fewer than three"},
        {"xof 0303txt 0032\n" + body + " 1; 3; 0,1,2;;", "'}' missing"},
        {"xof 0303txt 0032\n" + body + " 1; 3; 0,1,2;;\n MeshMaterialList { 2; 1; 0;; { Nowhere } }\n}",
         "unknown material"},
        {"xof 0303txt 0032\n" + body + " 1; 3; 0,1,2;;\n MeshMaterialList { 1; 1; 3;; }\n}", "past the materials"},
        {"xof 0303txt 0032\nHeader { 1; }\n", "no mesh"},
        {"xof 0303txt 0032\n" + std::string(40, '{'), "outside"},
    };
    for (const auto& c : cases) {
        XModelData out;
        std::string error;
        const bool ok = ReadXModel(c.bytes.data(), c.bytes.size(), &out, &error);
        // An empty message marks the control case, which must read.
        if (!*c.message) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.bytes;
        EXPECT_NE(error.find(c.message), std::string::npos) << error << " / expected " << c.message;
        // A refused file leaves no triangles behind in the output.
        EXPECT_TRUE(out.attributes.empty());
    }
}

// Each stream is built token by token. The face count of 2000000000 cannot be backed by the data
// that follows it and must be refused with "count past the data".
TEST(XModel, DamagedBinaryTokensAreRefused) {
    const struct {
        xmodel::BinaryTokens tokens;
        const char* message;
    } cases[] = {
        {xmodel::BinaryTokens().Name("Mesh").Open().Int(3).Raw(7), "truncated"},
        {xmodel::BinaryTokens().Name("Mesh").Open().Raw(7).Raw(0xFFFF).Raw(0xFFFF), "past the end"},
        {xmodel::BinaryTokens().Name("Mesh").Open().Raw(99), "unknown binary token"},
        {xmodel::BinaryTokens().Name("Mesh").Open().Ints({2000000000, 1}).Close(), "count past the data"},
        {xmodel::BinaryTokens().Raw(40), "data outside"},
    };
    for (const auto& c : cases) {
        XModelData out;
        std::string error;
        EXPECT_FALSE(ReadXModel(c.tokens.Bytes().data(), c.tokens.Bytes().size(), &out, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error << " / expected " << c.message;
    }
}

// Seeded and bounded: every cut of both forms and bit flips of each; nothing may crash, read
// out of bounds or hang, and whatever is read is whole.
TEST(XModel, TruncatedAndBitFlippedFilesAreSurvived) {
    const std::string text = xmodel::WriteText(Sample());
    const std::vector<uint8_t> bin = xmodel::WriteBinary(Sample());
    std::vector<std::vector<uint8_t>> sources = {{text.begin(), text.end()}, bin};
    // The fixed seed makes every run flip the same bits, so a failure can be repeated.
    std::mt19937 random(82);
    for (const auto& source : sources) {
        // Every prefix shorter than the whole file is tried. A prefix may still read, but any
        // refusal must come with a message.
        for (size_t cut = 0; cut < source.size(); ++cut) {
            XModelData out;
            std::string error;
            if (!ReadXModel(source.data(), cut, &out, &error)) {
                EXPECT_FALSE(error.empty());
            }
        }
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bytes = source;
            // Each round flips one to four single bits at random positions of a fresh copy.
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            XModelData out;
            std::string error;
            if (ReadXModel(bytes.data(), bytes.size(), &out, &error)) {
                // A read that succeeds must be whole: three indices per attribute, every index
                // within the vertices and every attribute within the materials.
                EXPECT_EQ(out.indices.size(), out.attributes.size() * 3);
                for (uint32_t i : out.indices) ASSERT_LT(i, out.vertices.size());
                for (uint32_t a : out.attributes) ASSERT_LT(a, out.materials.size());
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

}  // namespace
