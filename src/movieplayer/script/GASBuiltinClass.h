#pragma once
// What every built-in class does alike: linking its constructor and prototype, publishing
// them under the class id and name, and checking the object type of `this` in its
// methods.
#include <cstdint>

#include "movieplayer/script/GASGlobalScope.h"

// Links the constructor and the prototype ("constructor" and "prototype"), stores the
// prototype under the class id and the constructor in its container under the name,
// hidden like the lazy value it replaces. Takes over one reference to the prototype;
// answers the constructor with the factory's reference.
GASScriptObject* GASPublishClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                                 int classId, GASNativeFunction* constructor, GASScriptObject* prototype);

// The heap every script object of the scope lives in.
GMemoryHeap* GASHeapOf(GASGlobalScope* scope);
GMemoryHeap* GASHeapOf(GASRunEnvironment* env);

// `this` when it has the class's object type; otherwise the invalid-this message with the
// class name and null.
GASScriptObject* GASThisOfType(const GASCallContext& call, int objectType, const char* className);

// A native whose only work is to leave the result undefined: the placeholder methods of
// class prototypes whose working methods live on the class object.
void GASNativeNothing(const GASCallContext& call);

// The body of the class objects that are called only for their members (Math, Stage,
// Selection, Mouse): the result is null.
void GASNativeNull(const GASCallContext& call);

// A new object of a flash.geom class (Point, Rectangle) made with numeric arguments; while
// that class is missing, a plain object carrying the same values under `names`.
GASScriptObject* GASNewGeomObject(GASRunEnvironment* env, int classId, const char* const* names,
                                  const double* values, int count);
