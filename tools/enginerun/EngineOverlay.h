#pragma once
// enginerun --overlay FILE: world text over the world. The file holds one entity a line,
// fields separated by tabs ("#" starts a comment line): pad, balloon or battle; the position
// X,Y,Z; the text ("\n" a line feed); then KEY=VALUE fields (pad: prefix, colour, guild,
// guildcolour, title, titlecolour, hp, icons, iconc, icond, enemy, market, large, nameline,
// hpalways; balloon: colour, side, tail, style; battle: colour, emphasised, speed, follow,
// left, frame). Each line becomes a scene node at the position carrying the entity, made
// through the GUI root; before each frame the entities take the frame's camera.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/render/D3DXMath.h"

class QelCamera;
class QelEntity;
class QelSceneNode;
class QelWorld;

namespace enginerun {

struct OverlayLine {
    enum Kind { kPad, kBalloon, kBattle } kind = kPad;
    plat::d3dx::Vector3 position{};
    std::u16string text;
    std::map<std::string, std::string> fields;
};

// False with the line (from 1) and the cause.
bool ParseOverlay(const std::string& text, std::vector<OverlayLine>* out, size_t* line, std::string* why);

class OverlayScene {
public:
    OverlayScene(QelWorld* world, const std::vector<OverlayLine>& lines);
    // Shows the battle texts of the frame (counted from 0) and links every entity.
    void BeforeFrame(int frame, QelCamera* camera);
    // "anchor KIND X Y TEXT" for every entity: its node projected with the camera and the
    // device's viewport.
    std::string Anchors(QelCamera* camera) const;

private:
    struct Item {
        const OverlayLine* line;
        QelSceneNode* node;
        QelEntity* entity;
    };
    std::vector<OverlayLine> lines_;
    std::vector<Item> items_;
};

}  // namespace enginerun
