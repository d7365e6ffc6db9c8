// Compiles the header with nothing included before it.
#include "movieplayer/script/GASFuncRef.h"
