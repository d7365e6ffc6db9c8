// Compiles the header with nothing included before it.
#include "movieplayer/core/GmvButtonInstance.h"
