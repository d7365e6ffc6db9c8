/*
 * Empty destructor, and the default level-zero hook, which ignores the scope.
 */
#include "movieplayer/load/GmvStateRefBase.h"

GmvStateRefBase::~GmvStateRefBase() = default;
void GmvStateRefBase::OnLevelZeroPlaced(GASGlobalScope*) {}
