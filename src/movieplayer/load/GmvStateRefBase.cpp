#include "movieplayer/load/GmvStateRefBase.h"

GmvStateRefBase::~GmvStateRefBase() = default;
