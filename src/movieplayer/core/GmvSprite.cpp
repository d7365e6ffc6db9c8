#include "movieplayer/core/GmvSprite.h"

void GmvSprite::IgnoreValue(int) {}
void GmvSprite::DispatchSockXML() { HandleEvent(GmvEventDesc(GmvEvent_SockXML)); }
void GmvSprite::NoOperation() {}
void GmvSprite::DispatchLoadProgress() { HandleEvent(GmvEventDesc(GmvEvent_LoadProgress)); }
