#pragma once
// The scene description that `rqtool route` and `rqtool draw` read (see RqTool.h for its
// lines and keys), parsed into one record per entity.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rqtool {

struct SceneSettings {
    int model = 3;
    int alphaSort = 1;
    int mixMap = 0;
    int enabled = 1;
    // The camera's shadow mode for the frame (draw only); 2 as a camera starts.
    int shadow = 2;
};

struct SubDesc {
    int link = 0, glow = 0, matAlpha = 0, bump = 0, fx = 0, container = 0, mixA = 0, mixB = 0, mapBlend = 0;
    // What the cells sort by and read: the diffuse texture's number (0 none), the face set's
    // number (0 a face set of its own), the record's pass (-1 as the queue left it) and the
    // overlay ('a', 'b' or 0).
    int texture = 0, face = 0, pass = -1;
    char overlay = 0;
};

struct EntityDesc {
    int type = 0;
    int transparent = 0, alpha = 255, skinned = 0, reserved = 0, level = 0, want = 0, mask = 0, hidden = 0;
    std::string name = "RqMesh";
    // The effect material's colour and alpha.
    std::optional<std::array<float, 4>> material;
    SceneSettings settings;
    std::vector<SubDesc> subs;
};

// Whether entities of the type have sub-mesh lines: 2, 19 and 21, and for `draw` also the
// effect meshes 16 and the processor-skinned kinds 1 and 17.
bool HasSubMeshes(int type, bool forDraw);

// The entities of a scene text; false with the reason ("line N: why") when a line is
// malformed. `forDraw` admits the types only `draw` can build (16, and sub-meshes of 1 and 17).
bool ParseScene(const std::string& text, bool forDraw, std::vector<EntityDesc>* entities, SceneSettings* last,
                std::string* error);

}  // namespace rqtool
