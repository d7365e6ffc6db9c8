#pragma once
// The script class "MovieClip": the native methods every clip reaches through its
// prototype (timeline, display list and depths, bounds and hit tests, drag, masks, loads,
// drawing), and the class function itself.
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASInternedString.h"

class GASGlobalScope;
class GASScriptObject;
class GmvSprite;

// The clip a method works on: `this` when it is a clip, the environment's target clip when
// there is no `this`; null for any other `this`.
GmvSprite* GmvMethodClip(const GASCallContext& call);

// The class factory of the lazily made classes.
GASScriptObject* GmvMakeMovieClipClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name);

// The drawing methods (GmvDrawingApi.cpp), in the method table's order.
void GmvDrawClear(const GASCallContext& call);
void GmvDrawBeginFill(const GASCallContext& call);
void GmvDrawBeginGradientFill(const GASCallContext& call);
void GmvDrawBeginBitmapFill(const GASCallContext& call);
void GmvDrawLineGradientStyle(const GASCallContext& call);
void GmvDrawEndFill(const GASCallContext& call);
void GmvDrawLineStyle(const GASCallContext& call);
void GmvDrawMoveTo(const GASCallContext& call);
void GmvDrawLineTo(const GASCallContext& call);
void GmvDrawCurveTo(const GASCallContext& call);
