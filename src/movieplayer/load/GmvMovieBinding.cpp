#include "movieplayer/load/GmvMovieBinding.h"

GmvMovieBinding::~GmvMovieBinding() = default;
