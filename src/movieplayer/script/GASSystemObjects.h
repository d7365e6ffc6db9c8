#pragma once
// The members of the global System object: `capabilities`, which describes the player,
// and `IME`, the script entry to the input-method manager with its listener events.
#include "movieplayer/script/GASClassSupport.h"

// The input-method events the manager queues, in order; the last two carry no text.
enum GASIMEEvent : int {
    GASIMEEvent_Composition,
    GASIMEEvent_SwitchLanguage,
    GASIMEEvent_SetSupportedLanguages,
    GASIMEEvent_SetSupportedIMEs,
    GASIMEEvent_SetCurrentInputLanguage,
    GASIMEEvent_SetIMEName,
    GASIMEEvent_SetConversionStatus,
    GASIMEEvent_RemoveStatusWindow,
    GASIMEEvent_DisplayStatusWindow,
};

// Broadcasts the event to the listeners of System.IME; an empty text reaches them as
// null. Nothing happens when System or its IME member is gone.
void GASDispatchIMEEvent(GASRunEnvironment* env, GASIMEEvent event, const char* text);

GASScriptObject* GASMakeCapabilitiesClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name);
GASScriptObject* GASMakeIMEClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);

// The global functions that reach the input-method manager: imecommand, getInputLanguage,
// setIMECandidateListStyle and getIMECandidateListStyle.
void GASImeCommand(const GASCallContext& call);
void GASGetInputLanguage(const GASCallContext& call);
void GASSetIMECandidateListStyle(const GASCallContext& call);
void GASGetIMECandidateListStyle(const GASCallContext& call);
