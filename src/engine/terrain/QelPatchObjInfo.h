#pragma once
// One placed object of a zone: grass and trees, buildings and meshes, effects, sound
// emitters, markers and dummies, as the patch files and the zone's object file describe
// them. Names are kept to 255 characters, as in their 256-unit fields.
#include <cstdint>

#include "common/string/MoString.h"

class ByteReader;
class QelSceneNode;

struct QelPatchObjInfo {
    // Object types.
    static constexpr int32_t kGrass = 0;
    static constexpr int32_t kTree = 1;
    static constexpr int32_t kBuilding = 2;

    MoString name;
    MoString file;
    MoString boneName;
    MoString aniFile;
    MoString fifthName;
    int32_t type = 0;
    int32_t valueA = -1;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float scale = 1.0f;
    float valuePair[2] = {0.0f, 0.0f};
    uint32_t userValue = 0;
    float colourFactor = 1.0f;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float farDistance = 0.0f;
    uint8_t keep = 0;
    uint8_t created = 0;
    uint32_t valueB = 0;
    uintptr_t handle = 0;
    QelSceneNode* keptNode = nullptr;
};

// Reads the payload of an object field chunk (0x3020 to 0x3030, 0x3040, 0x3063, 0x3064) into
// the record; false for any other id. The patch file and the zone's object file share them.
bool QelReadObjectField(uint32_t tag, ByteReader& content, QelPatchObjInfo& record);
