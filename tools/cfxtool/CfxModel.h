#pragma once
// An effect file as data, for the writer: the effect record, a tree of node and emitter
// records with their meshes, attachment blocks and controllers, and the raw chunks, wrong
// size fields and cut that malformed cases need. The writer lays a well-formed effect out in
// the canonical form (the order the product's own Save operations write), so a file written
// here and saved back by the product compares byte for byte.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cfx {

struct Key {
    float t = 0.0f;
    std::vector<float> v;  // 1 to 4 floats by the class
};

struct TimingEntry {
    std::u16string name, file;
    float a = 0.0f, b = 0.0f;
    int32_t slot = 0;
};

// A raw chunk: id, payload and, when given, a size field that differs from the payload's.
struct Raw {
    uint32_t id = 0;
    std::vector<uint8_t> payload;
    std::optional<uint32_t> size;
};

struct Controller {
    // The record's opening tag selects the class (113 emit, 129 orbit, 305 alpha ...).
    uint32_t tag = 0;
    std::u16string name;
    int32_t kind = 0;  // chunk 19 as written; 0 writes the class's own kind
    bool loop = true, endRemoves = false, endStops = false;
    // Emission controllers.
    float interval = 1.0f, start = 0.0f, end = 100.0f;
    int32_t minCount = 1, maxCount = 1;
    // Orbit.
    float radius = 0.0f, spare = 0.0f;
    std::array<float, 3> axis{0.0f, 1.0f, 0.0f};
    float orbitStart = 0.0f, orbitEnd = 0.0f;
    // Texture and mesh texture animations.
    uint32_t rows = 1, cols = 1;
    float width = 1.0f, height = 1.0f, duration = 0.0f;
    // Node timing.
    std::array<uint8_t, 10> slots{};
    std::vector<uint8_t> extraSlots;  // flags written after the ten
    std::vector<TimingEntry> entries;
    // Key track.
    int32_t extra = 100;
    std::vector<Key> keys;
    std::vector<Raw> raws;  // inside the record, before its closing chunk
};

struct MeshRecord {
    std::u16string bone, mesh;
    std::vector<std::u16string> anims;
};

struct Node {
    enum Type { kNode, kEmitter };
    Type type = kNode;
    bool root = false;
    std::u16string name, parent, desc;
    uint8_t loop = 0, followRot = 1, reservedByte = 0, meshAttached = 0;
    uint32_t reservedA = 0, reservedB = 0;  // the product keeps B at 0 after reading
    uint32_t srcBlend = 3, destBlend = 2, colorOp = 4, alphaOp = 4;
    std::vector<MeshRecord> meshes;
    std::vector<Controller> controllers;
    // Mesh-attachment block: the mesh names and the effect nodes that follow them.
    std::vector<std::u16string> attachMeshes;
    std::vector<Node> attachNodes;
    std::vector<Node> children;
    std::vector<Raw> raws;  // inside the record, before its end chunk
    // Emitter settings.
    std::array<float, 3> basePos{};
    std::array<uint8_t, 13> flags{};
    int32_t lifeMode = 0;
    std::u16string tex0, tex1;
    std::array<float, 2> speed{5.0f, 5.0f};
    std::array<float, 3> dir{};
    std::array<float, 2> spread{-0.1f, 0.1f};
    std::array<float, 2> vaccel{1.0f, 2.0f};
    float life = 150.0f;
    std::array<float, 2> size{3.0f, 3.0f};
    std::array<float, 3> initial{0.0f, 1.0f, 0.0f};
    float alpha = 1.0f;
    std::array<float, 3> boxMin{-10.0f, -10.0f, -10.0f}, boxMax{10.0f, 10.0f, 10.0f};
    std::array<uint8_t, 2> boxFlags{0, 1};
};

struct Effect {
    // Header chunks (1 magic, 5 count, 6 text) written first when set.
    std::optional<uint32_t> magic, count;
    std::optional<std::u16string> headerText;
    std::u16string name, attachNode;
    uint32_t attachBone = 0;
    uint8_t byIndex = 0, persistent = 0;
    float scale = 1.0f;
    std::optional<Node> root;
    // Records after the root (orphans, extra roots) and raw chunks at the effect level.
    std::vector<Node> after;
    std::vector<Raw> raws;  // after the effect record
    std::optional<size_t> cutAt;
};

struct Written {
    std::vector<uint8_t> bytes;
    // Where each chunk begins, with a label ("node root", "ctrl 305", "key 2" ...).
    std::vector<std::pair<std::string, size_t>> chunks;
    size_t Find(const std::string& label, size_t nth = 0) const;
};

Written Write(const Effect& effect);
// The record of one controller alone (the controller tests feed it to Load).
Written WriteController(const Controller& controller);
// Values of a key of the class that `tag` opens.
size_t KeyWidth(uint32_t tag);
int32_t KindOfTag(uint32_t tag);
bool HasKeys(uint32_t tag);

}  // namespace cfx
