// Compiles the header with nothing included before it.
#include "movieplayer/load/GmvMovieBinding.h"
