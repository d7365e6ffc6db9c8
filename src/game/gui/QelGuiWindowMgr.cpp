#include "game/gui/QelGuiWindowMgr.h"

QelGuiWindowMgr* g_spGuiWindowMgr = nullptr;
