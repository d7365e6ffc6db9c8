/*
 * Out-of-line destructor of the abstract job manager state; it releases nothing.
 */
#include "movieplayer/load/GmvJobManager.h"

GmvJobManager::~GmvJobManager() = default;
