#include "movieplayer/load/GmvImageMaker.h"

GmvImageMaker::~GmvImageMaker() = default;
