// Compiles the header with nothing included before it.
#include "movieplayer/core/GmvSprite.h"
