#include "movieplayer/text/GmvIMEManager.h"

GmvIMEManager::~GmvIMEManager() = default;
