#include "movieplayer/core/GmvImeController.h"

GmvImeController::~GmvImeController() = default;

void GmvImeController::Rebind(MovieImpl* movie) { OnMovieFocus(movie, true); }
