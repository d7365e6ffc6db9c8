/*
 * A non-player character request. Only its kind code and log tag differ; it runs the player
 * character request's Execute.
 */
#include "engine/loading/QelBGNonPlayerChr.h"

QelBGNonPlayerChr::QelBGNonPlayerChr() : QelBGPlayerChr(BGENTITY_NONPLAYERCHAR) {}

void QelBGNonPlayerChr::LogPush() { LogRequest(u"[QelBGNonPlayerChr]", u"LoadChar", true); }

void QelBGNonPlayerChr::LogPop() { LogRequest(u"[QelBGNonPlayerChr]", u"LoadChar", false); }
