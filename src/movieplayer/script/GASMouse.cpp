/*
 * Implements the script Mouse object as a broadcaster that the movie root holds as its mouse
 * listener: the root calls OnMouseMove, OnMouseDown, OnMouseUp and OnMouseWheel, and Dispatch
 * turns each into a broadcast to the cached _listeners array, with Invoker shaping each listener's
 * arguments. When the global scope's extensions state is 1, extra members take precedence over
 * ordinary ones and listeners get the mouse index, position, button, target path and a
 * double-click flag. show, hide and setCursorType become cursor events sent through the root
 * services, and a script that replaces setCursorType switches the root to script-driven cursors.
 * Both the destructor and Finalize call Detach, which unhooks the object from the root.
 */
#include "movieplayer/script/GASMouse.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GTimer.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Fills a cursor event and hands it to the root services; with no services, or when the send
// reports failure, the script only gets a logged warning naming the method, and the result stays
// unset.
void SendOrWarn(const GASCallContext& call, int kind, int32_t cursorType, uint32_t mouseIndex, const char* method) {
    GmvCursorEvent event;
    event.kind = kind;
    event.cursorType = cursorType;
    event.mouseIndex = mouseIndex;
    GASRootServices* services = GASGetRootServices(call.env->GetMovieRoot());
    if (services && services->SendCursorEvent(event)) return;
    call.env->LogScriptWarning("Warning: no user event handler interface is installed; Mouse.%s failed.\n", method);
}

// A missing argument means mouse 0.
uint32_t IndexArg(const GASCallContext& call, int n) {
    return call.argCount > n ? call.Arg(n).ToUInt32(call.env) : 0;
}

void Show(const GASCallContext& call) { SendOrWarn(call, GmvCursorEvent::Show, 0, IndexArg(call, 0), "show"); }
void Hide(const GASCallContext& call) { SendOrWarn(call, GmvCursorEvent::Hide, 0, IndexArg(call, 0), "hide"); }

void SetCursorType(const GASCallContext& call) {
    // setCursorType(type, mouseIndex): type defaults to 0 when absent.
    const int32_t type = call.argCount > 0 ? call.Arg(0).ToInt32(call.env) : 0;
    SendOrWarn(call, GmvCursorEvent::SetCursorType, type, IndexArg(call, 1), "setCursorType");
}

// Mouse n's position in twips and buttons; false past the root's mice.
bool MouseState(GASRunEnvironment* env, uint32_t index, float* x, float* y, uint32_t* buttons) {
    GASRootServices* services = GASGetRootServices(env->GetMovieRoot());
    if (!services || index >= services->GetMouseCount()) return false;
    return services->GetMouseState(index, x, y, buttons);
}

// Rounds to whole twips before dividing: 30.6 twips gives floor(31.1) / 20 = 1.55 pixels.
double Pixels(float twips) { return std::floor(double(twips) + 0.5) / 20.0; }

void GetButtonsState(const GASCallContext& call) {
    float x, y;
    uint32_t buttons;
    // An out-of-range index or missing services leaves the result unset rather than 0.
    if (MouseState(call.env, IndexArg(call, 0), &x, &y, &buttons)) call.result->SetNumber(double(buttons));
}

void GetPosition(const GASCallContext& call) {
    float x, y;
    uint32_t buttons;
    if (!MouseState(call.env, IndexArg(call, 0), &x, &y, &buttons)) return;
    static const char* const kNames[] = {"x", "y"};
    const double values[] = {Pixels(x), Pixels(y)};
    // The creation reference is released once the result holds the point.
    if (GASScriptObject* point = GASNewGeomObject(call.env, GASClass_Point, kNames, values, 2)) {
        call.result->SetObject(point);
        point->Release();
    }
}

// Two call forms: (x, y[, testAll]) with x and y in level 0's local pixels, chosen when there are
// at least two arguments and the first is not boolean; otherwise ([testAll,] mouseIndex), using
// that mouse's current twips position. testAll defaults to true, and finding nothing leaves the
// result unset.
void GetTopMostEntity(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASRootServices* services = GASGetRootServices(env->GetMovieRoot());
    if (!services) return;
    bool testAll = true;
    GPoint<float> point;
    const bool pointForm = call.argCount >= 2 && call.Arg(0).GetType() != GASScriptValue::Boolean;
    if (pointForm) {
        GmvSprite* level0 = services->GetLevelMovie(0);
        if (!level0) return;
        GMatrix2D world;
        level0->ComputeWorldMatrix(&world);
        // Pixels times 20 give twips, then level 0's world matrix is applied: (5, 5) with an
        // identity world becomes (100, 100).
        const GPoint<float> local{float(call.Arg(0).ToNumber(env) * 20.0), float(call.Arg(1).ToNumber(env) * 20.0)};
        world.Transform(&point, local);
        if (call.argCount > 2) testAll = call.Arg(2).ToBool(env);
    } else {
        uint32_t index = 0;
        if (call.argCount > 0 && call.Arg(0).GetType() == GASScriptValue::Boolean) {
            // The boolean is taken as it is, and the mouse index then moves to argument 1.
            testAll = call.Arg(0).GetBoolRaw();
            index = IndexArg(call, 1);
        } else {
            index = IndexArg(call, 0);
        }
        uint32_t buttons;
        if (!MouseState(env, index, &point.x, &point.y, &buttons)) return;
    }
    if (GmvScriptCharacter* found = services->GetTopMostEntity(point.x, point.y, testAll))
        call.result->SetObjectInterface(found);
}

// Names the extensions add while they are on, compared exactly.
const struct {
    const char* name;
    int32_t value;
} kConstants[] = {{"LEFT", 1}, {"RIGHT", 2}, {"MIDDLE", 3}, {"ARROW", 0}, {"HAND", 1}, {"IBEAM", 2}};

// Each lookup of these names makes a new native function, so two reads of Mouse.getPosition give
// different function objects.
const struct {
    const char* name;
    GASNativeCallback callback;
} kExtensionFunctions[] = {
    {"getTopMostEntity", &GetTopMostEntity},
    {"getPosition", &GetPosition},
    {"getButtonsState", &GetButtonsState},
};

// The static show and hide called on Mouse itself; setCursorType is kept apart so that an
// assignment to it can be watched.
const GASNativeMethod kStatics[] = {
    {"show", &Show},
    {"hide", &Hide},
    {nullptr, nullptr},
};

// Instances get only do-nothing versions of these methods.
const GASNativeMethod kPrototypeMethods[] = {
    {"addListener", &GASNativeNothing},
    {"removeListener", &GASNativeNothing},
    {"show", &GASNativeNothing},
    {"hide", &GASNativeNothing},
    {nullptr, nullptr},
};

}  // namespace

// Builds one listener's arguments: plain or extended, some listeners skipped.
class GASMouse::Invoker : public GASListenerInvoker {
public:
    // value_ holds the button for Down and Up and the wheel delta for Wheel; target_ is the
    // target's path as text, or null when no character was given.
    Invoker(Kind kind, bool extended, uint32_t mouseIndex, int buttonOrDelta, const GASScriptValue& target, double x,
            double y, bool doubleClick)
        : kind_(kind),
          extended_(extended),
          mouseIndex_(mouseIndex),
          value_(buttonOrDelta),
          target_(target),
          x_(x),
          y_(y),
          doubleClick_(doubleClick) {}

    // Extended, a press of button 1 at (15.5, 20) over _level0.btn with mouse 0 gives (1,
    // "_level0.btn", 0, 15.5, 20), with true appended on a double click. In plain mode only Wheel
    // passes arguments: the delta, then the path if there is one.
    void Invoke(GASRunEnvironment* env, GASObjectInterface* listener, const GASFuncRef& function) override {
        bool plain = !extended_;
        if (extended_ && (kind_ == Down || kind_ == Up) && value_ != 0) {
            GASScriptObject* f = function.function;
            const int parameters =
                f && f->GetObjectType() == GASObjectType_Function ? static_cast<GASFunctionObject*>(f)->GetParameterCount() : -1;
            // A listener function that declares no parameters hears an extended press of button 1
            // as a plain call and does not hear button 2 or above at all; -1 marks a function that
            // is not a script function object, which keeps the extended arguments.
            if (parameters == 0) {
                if (value_ >= 2) return;
                plain = true;
            }
        }
        std::vector<GASScriptValue> args;
        if (!plain) {
            switch (kind_) {
            case Down:
            case Up:
                // Button 0 is passed as null, not as 0.
                args.push_back(value_ == 0 ? NullValue() : GASScriptValue(double(value_)));
                args.push_back(target_);
                break;
            case Wheel:
                args.push_back(GASScriptValue(int32_t(value_)));
                args.push_back(target_);
                break;
            case Move:
                break;
            }
            args.push_back(GASScriptValue(double(mouseIndex_)));
            args.push_back(GASScriptValue(x_));
            args.push_back(GASScriptValue(y_));
            if (kind_ == Down && doubleClick_) args.push_back(GASScriptValue(true));
        } else if (kind_ == Wheel) {
            args.push_back(GASScriptValue(int32_t(value_)));
            if (!target_.IsNull()) args.push_back(target_);
        }
        // Pushed last first, so args[0] ends on top at the index given to InvokeFunction; the same
        // count is dropped afterwards.
        for (size_t i = args.size(); i-- > 0;) env->Push(args[i]);
        GASScriptValue ignored;
        env->InvokeFunction(function, listener, &ignored, int(args.size()), env->Stack().TopIndex());
        env->Drop(uint32_t(args.size()));
    }

private:
    static GASScriptValue NullValue() {
        GASScriptValue v;
        v.SetNull();
        return v;
    }
    Kind kind_;
    bool extended_;
    uint32_t mouseIndex_;
    int value_;
    GASScriptValue target_;  // path text, or null
    double x_, y_;
    bool doubleClick_;
};

GASMouse::GASMouse(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root)
    : GASNativeFunction(context, &GASNativeNull, prototype), root_(root) {}

// Unhooks from the root first, then releases the cached listener array.
GASMouse::~GASMouse() {
    Detach();
    if (listeners_) listeners_->Release();
}

// Clears the root's mouse listener only while it still points here, so a different Mouse
// registered there is left alone; root_ becomes null, which also makes ExtensionsOn false.
void GASMouse::Detach() {
    GASRootServices* services = GASGetRootServices(root_);
    if (services && services->GetMouseListener() == this) services->SetMouseListener(nullptr);
    root_ = nullptr;
}

void GASMouse::VisitChildren(int op) {
    GASNativeFunction::VisitChildren(op);
    GASRefCountCollector::VisitObject(listeners_, op);
    GASRefCountCollector::VisitValue(cursorFunction_, op);
}

// Detach runs first so the root drops its pointer before the members are torn down.
void GASMouse::Finalize() {
    Detach();
    GASNativeFunction::Finalize();
    listeners_ = nullptr;  // the collector's to free
    cursorFunction_.DropRefsSkippingObjects();
}

// Extensions count as on only when root and global scope are both present and the scope's state is
// exactly 1.
bool GASMouse::ExtensionsOn() const { return root_ && root_->globalScope && root_->globalScope->GetExtensionsState() == 1; }

// Caches the _listeners member when it is an array, or null otherwise. The new array gains its
// reference before the old one loses its own, so setting the same array again never drops it to
// zero.
void GASMouse::RefreshListeners(const GASStringContext& context) {
    GASScriptValue v;
    GASArrayObject* list = nullptr;
    if (GASScriptObject::GetMember(context, context.GetBuiltin(GASBuiltin__listeners), &v)) {
        GASScriptObject* o = v.GetObjectRaw();
        if (o && o->GetObjectType() == GASObjectType_Array) list = static_cast<GASArrayObject*>(o);
    }
    if (list) list->AddRef();
    if (listeners_) listeners_->Release();
    listeners_ = list;
}

// With no cached array this reports false, not empty; only an array of length 0 counts.
bool GASMouse::IsListenerListEmpty() const { return listeners_ && listeners_->GetLength() == 0; }

// Checked before ordinary members, so while extensions are on these names hide any script member
// of the same name for reads, and setCursorType reads back the stored cursorFunction_. Names must
// match exactly, case included.
bool GASMouse::GetExtensionMember(const GASInternedString& name, GASScriptValue* out) {
    if (!ExtensionsOn()) return false;
    const char* text = name.ToCStr();
    if (std::strcmp(text, "setCursorType") == 0) {
        *out = cursorFunction_;
        return true;
    }
    for (const auto& f : kExtensionFunctions) {
        if (std::strcmp(text, f.name) != 0) continue;
        GASNativeFunction* made = root_->globalScope->MakeNativeFunction(f.callback);
        if (!made) return false;
        out->SetObject(made);
        made->Release();
        return true;
    }
    for (const auto& c : kConstants) {
        if (std::strcmp(text, c.name) != 0) continue;
        out->SetInt(c.value);
        return true;
    }
    return false;
}

bool GASMouse::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    return GetExtensionMember(name, out) || GASNativeFunction::GetMember(context, name, out);
}

bool GASMouse::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    return GetExtensionMember(name, out) || GASNativeFunction::GetMemberInEnv(env, name, out);
}

bool GASMouse::SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                         uint8_t newMemberFlags) {
    // Writing setCursorType with extensions on keeps the value in cursorFunction_ and turns the
    // root's script-cursor flag on unless the value is the built-in native setCursorType, so
    // putting the built-in back turns it off. The write still goes to the ordinary member below.
    if (root_ && ExtensionsOn() && std::strcmp(name.ToCStr(), "setCursorType") == 0) {
        cursorFunction_ = value;
        GASScriptObject* f = value.GetType() == GASScriptValue::FunctionRef ? value.GetFuncRefRaw().function : nullptr;
        const bool builtIn = f && f->GetObjectType() == GASObjectType_Function &&
                             static_cast<GASFunctionObject*>(f)->IsNative() &&
                             static_cast<GASNativeFunction*>(f)->GetCallback() == &SetCursorType;
        root_->SetFlag(MovieImpl::Flag_ScriptCursor, !builtIn);
    }
    const bool stored = GASNativeFunction::SetMember(context, name, value, newMemberFlags);
    // Any write of _listeners refreshes the cached array, whatever the store returned.
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin__listeners))) RefreshListeners(context);
    return stored;
}

// Static, so native code can set the cursor without a Mouse object; false when the root has no
// services or the send fails.
bool GASMouse::SendCursorEvent(MovieImpl* root, int32_t cursorType, uint32_t mouseIndex) {
    GASRootServices* services = GASGetRootServices(root);
    GmvCursorEvent event;
    event.kind = GmvCursorEvent::SetCursorType;
    event.cursorType = cursorType;
    event.mouseIndex = mouseIndex;
    return services && services->SendCursorEvent(event);
}

// Needs level 0 and its environment, and drops the event without them. The position is read only
// for a mouse index below the root's mouse count and otherwise stays (0, 0).
void GASMouse::Dispatch(Kind kind, uint32_t mouseIndex, int buttonOrDelta, GmvScriptCharacter* target) {
    GASRootServices* services = GASGetRootServices(root_);
    GmvSprite* level0 = services ? services->GetLevelMovie(0) : nullptr;
    GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
    if (!env) return;
    const bool extended = ExtensionsOn();
    float tx = 0, ty = 0;
    uint32_t buttons = 0;
    if (mouseIndex < services->GetMouseCount()) services->GetMouseState(mouseIndex, &tx, &ty, &buttons);
    bool doubleClick = false;
    if (kind == Down && extended) {
        // Ticks divided by 1000 are compared with kDoubleClickMs, and positions are compared in
        // whole pixels truncated from twips, so 39 twips gives pixel 1 and 40 gives 2. Every
        // extended press updates the record, so a third quick press on the same pixel also counts
        // as a double click; presses with extensions off leave the record alone.
        const uint32_t now = uint32_t(GTimer::GetTicks() / 1000);
        const int32_t px = int32_t(tx / 20), py = int32_t(ty / 20);
        doubleClick = hasLastDown_ && lastDownTime_ + kDoubleClickMs >= now && px == lastDownX_ && py == lastDownY_;
        hasLastDown_ = true;
        lastDownTime_ = now;
        lastDownX_ = px;
        lastDownY_ = py;
    }
    GASScriptValue targetText;
    targetText.SetNull();
    // The target becomes its character path text through a script value in level 0's environment.
    if (target) {
        GASScriptValue character;
        character.SetObjectInterface(target);
        targetText.SetString(character.GetCharacterPath(env));
    }
    static const int kMessages[] = {102, 100, 101, 103};  // onMouseMove, onMouseDown, onMouseUp, onMouseWheel
    Invoker invoker(kind, extended, mouseIndex, buttonOrDelta, targetText, Pixels(tx), Pixels(ty), doubleClick);
    AddRef();  // a listener may drop the last other holder of this object
    // Broadcasts over this object's own _listeners with the built-in event name, calling each
    // listener through invoker.
    AsBroadcaster::Broadcast(env, this, env->GetBuiltin(kMessages[kind]), &invoker);
    Release();
}

// Moves carry no button and no target.
void GASMouse::OnMouseMove(uint32_t mouseIndex) { Dispatch(Move, mouseIndex, 0, nullptr); }
void GASMouse::OnMouseDown(uint32_t mouseIndex, int button, GmvScriptCharacter* target) {
    Dispatch(Down, mouseIndex, button, target);
}
void GASMouse::OnMouseUp(uint32_t mouseIndex, int button, GmvScriptCharacter* target) {
    Dispatch(Up, mouseIndex, button, target);
}
void GASMouse::OnMouseWheel(uint32_t mouseIndex, int delta, GmvScriptCharacter* target) {
    Dispatch(Wheel, mouseIndex, delta, target);
}

// The Mouse object is itself a native function with Function's prototype and GASNativeNull as its
// callback.
GASScriptObject* GASMakeMouseClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASMouse* mouse = new (GASHeapOf(scope))
        GASMouse(context, scope->GetBuiltinPrototype(GASClass_Function), scope->GetOwner());
    if (!mouse) return nullptr;
    // RefreshListeners runs after the broadcaster setup so the cache sees whatever _listeners
    // member that setup leaves.
    AsBroadcaster::Initialize(scope, mouse);
    mouse->RefreshListeners(context);
    scope->AddNativeMethods(mouse, kStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    // The default setCursorType goes in through SetCursorFunction, not SetMember, so building the
    // class does not pass through the script-cursor flag logic.
    if (GASNativeFunction* f = scope->MakeNativeFunction(&SetCursorType)) {
        GASScriptValue v;
        v.SetObject(f);
        f->Release();
        mouse->SetCursorFunction(v);
    }
    GASPrototypeObject* prototype =
        new (GASHeapOf(scope)) GASPrototypeObject(context, scope->GetBuiltinPrototype(GASClass_Object));
    if (prototype) scope->AddNativeMethods(prototype, kPrototypeMethods, GASMember_DontEnum);
    // Registering as the root's mouse listener is what lets the root call the OnMouse methods for
    // real input.
    if (GASRootServices* services = GASGetRootServices(scope->GetOwner())) services->SetMouseListener(mouse);
    return GASPublishClass(scope, container, name, GASClass_Mouse, mouse, prototype);
}
