#include "game/zone/QelGameZone.h"

QelGameZone* g_pGameZone = nullptr;
