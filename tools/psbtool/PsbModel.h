#pragma once
// The psbtool's model of a particle effect file: what the writer lays out, what the text
// description parses into, and what the dump rebuilds from a relocated file. Scalar fields of
// an emitter definition are kept in the library's own EmitterDef record (its pointers and
// counts are ignored here: the lists below decide them).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/particles/EmitterDef.h"

namespace psb {

using Vec3 = std::array<float, 3>;

struct Asset {
    int32_t kind = 1;
    std::string path;
    float rect[4] = {0, 0, 1, 1};
};

// The lists a key's definition carries of its own.
struct DefLists {
    std::vector<ForceField> forces;
    std::vector<std::string> noteRecords;  // payloads of the note block's records
    std::vector<Asset> frames;
    std::vector<Asset> second;
};

struct Path {
    std::vector<Vec3> samples;
    std::vector<Vec3> deltas;  // empty: worked out from the samples
    float length = -1;         // negative: worked out from the deltas
    Vec3 offset = {0, 0, 0};
};

struct Key {
    uint32_t tick = 0;
    EmitterDef def{};
    DefLists lists;
    std::vector<float> tangents;
};

struct Note {
    uint32_t tick = 0;
    uint32_t word = 0;
    std::string text;
};

struct KeySet {
    uint32_t flags = 0;
    float ticksPerSecond = 30;
    std::vector<Key> keys;
    uint8_t switches[kFrkParamGroups] = {};
    std::vector<Note> notes;
};

struct Emitter {
    EmitterDef def{};
    DefLists lists;
    std::vector<Asset> third;
    std::vector<Asset> children;
    std::vector<Vec3> controlPoints;
    Path path;  // written when the definition's path flags are not 0
    bool keyed = false;
    KeySet keys;
};

struct Section {
    std::string name;
    int32_t kind = 0;
    Emitter emitter;     // kind 0
    KeySet keySet;       // kind 1
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // kind 2
};

struct Effect {
    uint8_t header[12] = {'P', 'S', 'B', 0};
    std::vector<Section> sections;
};

// An emitter definition with the values a new emitter in a description starts from.
EmitterDef DefaultDef();

// Where the writer put each slot (offset or count word) of the file, by name, so a test can
// damage one on purpose: "header.first", "section[i].next", "<emitter>.frames",
// "<emitter>.frameCount", "<emitter>.keys.table", "<emitter>.key[i].tangents", ...
using Slots = std::map<std::string, size_t>;

std::vector<uint8_t> Write(const Effect& effect, Slots* slots = nullptr);

// Scalar fields of an emitter definition under their record names.
enum class FieldType { F32, I32, U32Hex, U8, Text32, Bytes };
struct Field {
    const char* name;
    uint32_t fileOffset;
    size_t memberOffset;
    FieldType type;
    int count;
};
const std::vector<Field>& DefFields();
const Field* FindField(const std::string& name);

}  // namespace psb
