#pragma once
// What the lobby's sources share of its scene: the game's world and a character's facing
// given in degrees.
#include <cmath>

#include "game/character/QelBaseCharacter.h"
#include "game/shell/QelGame.h"

namespace lobbyscene {

inline QelWorld* World() {
    QelGame* game = QelGame::Instance();
    return game ? game->GetWorld() : nullptr;
}

// A direction in degrees as the facing the character's set-direction takes: a turn of the
// node's forward (0, 0, -1) about the up axis.
inline void Face(QelBaseCharacter& character, float degrees) {
    const float radians = degrees * 3.14159265f / 180.0f;
    character.SetDirection(-std::sin(radians), -std::cos(radians));
}

}  // namespace lobbyscene
