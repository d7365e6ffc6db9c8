/*
 * Default handler: every notice is accepted and ignored; subclasses override what they need.
 */
#include "movieplayer/load/GmvProgressHandler.h"

GmvProgressHandler::~GmvProgressHandler() = default;
void GmvProgressHandler::ProgressUpdate(const char*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void GmvProgressHandler::TagLoaded(const char*, const GmvTagDesc&, uint32_t) {}
