/*
 * Gives the abstract frame binder an out-of-line destructor.
 */
#include "movieplayer/load/GmvFrameBinder.h"

GmvFrameBinder::~GmvFrameBinder() = default;
