/*
 * Gives the abstract state store interface its out-of-line virtual destructor.
 */
#include "movieplayer/load/GmvStateBag.h"

GmvStateBag::~GmvStateBag() = default;
