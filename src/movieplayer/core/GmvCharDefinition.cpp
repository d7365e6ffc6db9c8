/*
 * Default bodies for the definition operations: a definition that overrides none draws nothing,
 * reports no hit, has empty bounds and version 0, and makes no character.
 */
#include "movieplayer/core/GmvCharDefinition.h"

GmvCharDefinition::~GmvCharDefinition() = default;
void GmvCharDefinition::DisplayCharacter(GmvDisplayContext*, GmvCharacter*) {}
bool GmvCharDefinition::HitTestCharacter(const GPoint<float>&, bool, GmvCharacter*) { return false; }
void GmvCharDefinition::GetCharacterBounds(GRect<float>* out) { *out = GRect<float>(); }
void GmvCharDefinition::GetCharacterRectBounds(GRect<float>* out) { *out = GRect<float>(); }
uint32_t GmvCharDefinition::GetVersion() const { return 0; }
GmvCharacter* GmvCharDefinition::CreateCharacterInstance(GmvScriptCharacter*, uint32_t, GmvMovieBinding*) {
    return nullptr;
}
