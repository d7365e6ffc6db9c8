#include "movieplayer/core/GmvImeController.h"

GmvImeController::~GmvImeController() = default;
