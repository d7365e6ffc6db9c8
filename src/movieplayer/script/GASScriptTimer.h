#pragma once
// Interval timers: setInterval, setTimeout and their clear functions, and the timer record
// the movie root asks once per advance whether it is due.
#include <cstdint>
#include <vector>

#include "movieplayer/script/GASScriptObject.h"

class GmvScriptCharacter;

class GASScriptTimer : public GNewOverrideBase {
public:
    GASScriptTimer() = default;
    GASScriptTimer(const GASScriptTimer&) = delete;
    GASScriptTimer& operator=(const GASScriptTimer&) = delete;
    ~GASScriptTimer();

    // Runs the call when it is due at the root's play time `now` (milliseconds), skipping
    // periods already missed; true when it was due.
    bool Invoke(uint64_t now, float frameSeconds);

    GASScriptValue function;       // function form
    GASScriptValue object;         // object form (counted)
    GWeakProxy* character = nullptr;  // character form: counted proxy, the character weakly
    GASInternedString methodName;
    std::vector<GASScriptValue> arguments;
    uint32_t interval = 0;
    uint64_t nextTime = 0;
    int32_t id = 0;
    GASScriptValue levelMovie;     // the level-0 movie, for the function form's environment
    bool active = true;
    bool timeout = false;

    // The character form's character while it lives and is not unloaded.
    GmvScriptCharacter* LiveCharacter() const;
};

void GASSetInterval(const GASCallContext& call);
void GASSetTimeout(const GASCallContext& call);
void GASClearInterval(const GASCallContext& call);
void GASClearTimeout(const GASCallContext& call);
