/*
 * Defines the global sound manager pointer, which starts null.
 */
#include "game/sound/QelGameSoundMgr.h"

QelGameSoundMgr* g_pGameSound = nullptr;
