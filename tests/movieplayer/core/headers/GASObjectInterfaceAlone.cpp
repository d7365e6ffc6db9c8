// Compiles the header with nothing included before it.
#include "movieplayer/script/GASObjectInterface.h"
