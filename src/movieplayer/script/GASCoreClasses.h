#pragma once
// The Object and Function classes: constructors, prototype methods and statics.
#include "movieplayer/script/GASGlobalScope.h"

void GASObjectConstructor(const GASCallContext& call);
void GASFunctionConstructor(const GASCallContext& call);
extern const GASNativeMethod kGASObjectMethods[];
extern const GASNativeMethod kGASObjectStatics[];
extern const GASNativeMethod kGASFunctionMethods[];

// Logs the invalid-this message for a method of the class.
void GASReportInvalidThis(const GASCallContext& call, const char* className);
