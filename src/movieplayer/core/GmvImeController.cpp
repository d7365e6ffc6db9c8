#include "movieplayer/core/GmvImeController.h"

GmvImeController::~GmvImeController() = default;

bool GmvImeController::IsActiveForField(const GmvScriptCharacter*) { return false; }

void GmvImeController::FinishFieldComposition() {}
