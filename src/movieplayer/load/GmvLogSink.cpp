/*
 * Out-of-line destructor for the abstract log-sink state.
 */
#include "movieplayer/load/GmvLogSink.h"

GmvLogSink::~GmvLogSink() = default;
