#pragma once
// The Math object: its constants, its functions, and the random source it shares with the
// movie's record-and-replay state.
#include <cstdint>

#include "movieplayer/script/GASGlobalScope.h"

class MovieImpl;

// The next unsigned 32-bit random value for the movie: the program-wide generator, or
// the replayed value of the parameter "random" (recorded there while recording).
uint32_t GASNextRandom(MovieImpl* root);

GASScriptObject* GASMakeMathClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
