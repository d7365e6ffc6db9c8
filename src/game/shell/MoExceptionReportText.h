#pragma once
// The text the process entry shows, in the "Cadmor Exception" box, when the game's
// initialisation ends with a MoException.
#include "common/string/MoString.h"
#include "common/util/MoException.h"

MoString MoExceptionReportText(const MoException& e);
