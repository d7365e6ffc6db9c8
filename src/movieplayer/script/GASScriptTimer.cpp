/*
 * Implements script timers. Schedule turns the arguments of setInterval or setTimeout into a
 * GASScriptTimer and registers it with the movie's request list, whose id is handed back to
 * script; Clear removes a timer by id. Invoke runs a due timer: it calls either a stored function
 * or a method looked up by name on an object or on a weakly held character. Afterwards it
 * deactivates a timeout or moves an interval's nextTime forward.
 */
#include "movieplayer/script/GASScriptTimer.h"

#include <cmath>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRunEnvironment.h"

// Releases the weak proxy held in character.
GASScriptTimer::~GASScriptTimer() {
    if (character) character->Release();
}

// Resolves the weak proxy; null when the target is gone, is not a script character, or has been
// unloaded.
GmvScriptCharacter* GASScriptTimer::LiveCharacter() const {
    if (!character || !character->IsAlive()) return nullptr;
    GmvCharacter* c = static_cast<GmvCharacter*>(character->GetObject());
    if (!c->IsScriptCharacter() || c->HasStateFlag(GmvCharacter::State_Unloaded)) return nullptr;
    return static_cast<GmvScriptCharacter*>(c);
}

// Returns false without running when the timer is inactive or not yet due; otherwise true, even
// when no callee or environment was found.
bool GASScriptTimer::Invoke(uint64_t now, float frameSeconds) {
    if (!active || now < nextTime) return false;
    GmvScriptCharacter* levelRoot = levelMovie.ToCharacter(nullptr);
    GASRunEnvironment* env = nullptr;
    GASScriptValue callee;
    GASObjectInterface* thisObject = nullptr;
    GASScriptValue thisHolder;
    // A stored function wins; otherwise the method is looked up by name on the character or the
    // object.
    if (!function.IsUndefined()) {
        callee = function;
    } else if (!object.IsUndefined() || character) {
        GmvScriptCharacter* c = nullptr;
        // A dead character gives no this and no callee, but an interval still reschedules.
        if (character) {
            c = LiveCharacter();
            if (c) {
                thisHolder.SetObjectInterface(c);
                thisObject = c;
                env = c->QueryEnvironment();
            }
        } else {
            thisHolder = object;
            thisObject = object.ToObjectInterface(nullptr);
        }
        // The character's own environment is preferred for the lookup; otherwise the level 0
        // root's is used.
        GASRunEnvironment* lookupEnv = env ? env : (levelRoot ? levelRoot->QueryEnvironment() : nullptr);
        if (thisObject && lookupEnv) lookupEnv->GetMemberResolved(thisObject, methodName, &callee);
    }
    if (callee.IsFunction()) {
        if (!env) env = levelRoot ? levelRoot->QueryEnvironment() : nullptr;
        if (env) {
            // Pushed last to first, so the first argument is pushed last and sits on top; Drop
            // then removes the same count.
            for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) env->Push(*it);
            GASScriptValue result;
            const uint32_t count = uint32_t(arguments.size());
            env->InvokeFunction(callee.ToFunctionRef(env), thisObject, &result, int(count), env->Stack().TopIndex());
            env->Drop(count);
        }
    }
    if (timeout) {
        active = false;
        return true;
    }
    // A step is at least a tenth of the frame time. Example: at 1/30 s frames, frame is 33 ms and
    // the floor 3 ms, so a 100 ms interval keeps 100. With nextTime 1000 and now 1250, n = (250 +
    // 100) / 100 = 3 and nextTime becomes 1300, the first step past now, so missed runs are
    // skipped rather than repeated.
    const uint64_t frame = uint64_t(double(frameSeconds) * 1000.0);
    const uint64_t step = interval > frame / 10 ? interval : frame / 10;
    // A zero step, from a zero interval with frames under 10 ms, makes the timer due again at
    // once.
    if (step == 0) {
        nextTime = now;
    } else {
        const uint64_t n = (now - nextTime + step) / step;
        nextTime += n * step;
    }
    return true;
}

namespace {

// Arguments are (function, interval, extra...) or (object or character, method name, interval,
// extra...). With fewer than 2 arguments, no request list, or an unsupported first argument,
// nothing is scheduled and result is left alone.
void Schedule(const GASCallContext& call, bool timeout) {
    GASRunEnvironment* env = call.env;
    if (call.argCount < 2) return;
    MovieImpl* root = env->GetMovieRoot();
    GASMovieRequests* requests = GASGetMovieRequests(root);
    if (!requests) return;
    const GASScriptValue& first = call.Arg(0);
    GASScriptTimer* timer = new (env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap())
        GASScriptTimer();
    if (!timer) return;
    int intervalIndex;
    switch (first.GetType()) {
    case GASScriptValue::FunctionRef:
    case GASScriptValue::BuiltinClass:
        timer->function.SetFunctionRef(first.ToFunctionRef(env));
        intervalIndex = 1;
        break;
    case GASScriptValue::Object:
        timer->object = first;
        timer->methodName = call.Arg(1).ToString(env);
        intervalIndex = 2;
        break;
    case GASScriptValue::Character: {
        GmvScriptCharacter* c = first.ToCharacter(env);
        timer->character = c ? c->CreateWeakProxy() : nullptr;
        timer->methodName = call.Arg(1).ToString(env);
        intervalIndex = 2;
        break;
    }
    default:
        delete timer;
        return;
    }
    // Also refused when the interval argument is missing or a function reference did not convert.
    if (intervalIndex >= call.argCount || (first.GetType() == GASScriptValue::FunctionRef && timer->function.IsUndefined())) {
        delete timer;
        return;
    }
    const double interval = call.Arg(intervalIndex).ToNumber(env);
    // A non-finite interval becomes 0; a finite one is truncated toward zero.
    timer->interval = std::isfinite(interval) ? uint32_t(int64_t(interval)) : 0;
    for (int i = intervalIndex + 1; i < call.argCount; ++i) timer->arguments.push_back(call.Arg(i));
    GmvScriptCharacter* target = env->GetTarget();
    if (GmvScriptCharacter* level0 = target ? target->QueryLevelRoot(0) : nullptr)
        timer->levelMovie.SetObjectInterface(level0);
    timer->timeout = timeout;
    // Due one interval after the request list's current timer clock.
    timer->nextTime = requests->GetTimerClock() + timer->interval;
    const int32_t id = requests->AddIntervalTimer(timer);
    timer->id = id;
    call.result->SetNumber(double(id));
}

// A NaN id is ignored; any other id is converted to a 32-bit integer and handed to
// ClearIntervalTimer.
void Clear(const GASCallContext& call) {
    if (call.argCount < 1) return;
    const double id = call.Arg(0).ToNumber(call.env);
    if (std::isnan(id)) return;
    if (GASMovieRequests* requests = GASGetMovieRequests(call.env->GetMovieRoot()))
        requests->ClearIntervalTimer(call.Arg(0).ToInt32(call.env));
}

}  // namespace

// Intervals and timeouts share Schedule and Clear, differing only in the timeout flag.
void GASSetInterval(const GASCallContext& call) { Schedule(call, false); }
void GASSetTimeout(const GASCallContext& call) { Schedule(call, true); }
void GASClearInterval(const GASCallContext& call) { Clear(call); }
void GASClearTimeout(const GASCallContext& call) { Clear(call); }
