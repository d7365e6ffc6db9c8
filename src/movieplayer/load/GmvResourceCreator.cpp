/*
 * Gives the abstract resource creator its virtual destructor; creators supply MakeResource.
 */
#include "movieplayer/load/GmvResourceCreator.h"

GmvResourceCreator::~GmvResourceCreator() = default;
