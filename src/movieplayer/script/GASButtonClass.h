#pragma once
// The script class of buttons: its constructor makes plain objects, and its prototype, which
// every placed button takes, carries getDepth and a useHandCursor that is true.
#include "movieplayer/script/GASGlobalScope.h"

GASScriptObject* GASMakeButtonClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
