// What a text field tells scripts and what its view asks of it: "onChanged" at once,
// "onScroller" once per run of the action queue, and lines offered to the translator's
// word wrapping.
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvScriptActionQueue.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvTextField.h"
#include "movieplayer/text/GmvTextTranslation.h"

namespace {

// The list of the action queue that scroll notifications wait in.
constexpr int kScrollerList = 4;

// Bits of the view listener: scroll range changes and formatting passes reported.
constexpr uint8_t kListenerDefaults = 0x02 | GmvTextViewListener::Flag_ReportMaxScroll |
                                      GmvTextViewListener::Flag_ReportFormat;

}  // namespace

bool GmvTextFieldViewListener::WrapLine(GmvTextView*, GmvTextWrapRequest* request) {
    GmvTextTranslatorBase* translator = field_ ? field_->GetTranslator() : nullptr;
    return translator && GmvTextTranslation::ForwardWrapRequest(translator, request);
}

void GmvTextFieldViewListener::OnHScrollChanged(GmvTextView*, uint32_t) {
    if (field_) field_->PostScroller();
}

void GmvTextFieldViewListener::OnVScrollChanged(GmvTextView*, uint32_t) {
    if (field_) field_->PostScroller();
}

void GmvTextFieldViewListener::OnMaxScrollChanged(GmvTextView*) {
    if (field_) field_->PostScroller();
}

void GmvTextFieldViewListener::OnFormatted(GmvTextView*) {
    if (field_) field_->MarkRootDirty();
}

GmvTextTranslatorBase* GmvTextField::GetTranslator() const {
    GmvMovieBinding* binding = GetBinding();
    if (!binding) return nullptr;
    const GmvStateRef state = binding->FetchState(State_Translator);
    // The binding's state store keeps the translator alive beyond this reference.
    return static_cast<GmvTextTranslatorBase*>(state.Get());
}

void GmvTextField::UpdateCustomWrapFlag() {
    if (!listener_) return;
    GmvTextTranslatorBase* translator = GetTranslator();
    const bool wraps = translator && translator->GetOption() != 0;
    listener_->SetListenerFlags(uint8_t(kListenerDefaults | (wraps ? GmvTextViewListener::Flag_CustomWrap : 0)));
}

void GmvTextField::NotifyChanged() {
    GASRunEnvironment* env = QueryEnvironment();
    if (!env || HasStateFlag(State_Unloaded)) return;
    GASScriptValue self;
    self.SetObjectInterface(this);
    env->Push(self);
    AsBroadcaster::BroadcastMessage(env, this, env->GetStrings()->Intern("onChanged"), 1, env->Stack().TopIndex());
    env->Drop(1);
}

void GmvTextField::PostScroller() {
    if (!root_) return;
    GmvScriptActionQueue& queue = root_->GetActionQueue();
    GmvScriptActionQueue::Entry pattern;
    pattern.kind = GmvScriptActionQueue::Kind_Native;
    pattern.target = this;
    pattern.native = &GmvTextField::ProcessBroadcast;
    if (queue.FindEntry(kScrollerList, pattern)) return;
    GmvScriptActionQueue::Entry* e = queue.InsertEntry(kScrollerList);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Native;
    e->SetTarget(this);
    e->native = &GmvTextField::ProcessBroadcast;
    GASRunEnvironment* env = QueryEnvironment();
    GASScriptValue self;
    self.SetObjectInterface(this);
    e->args = {env ? GASScriptValue(env->GetStrings()->Intern("onScroller")) : GASScriptValue(), self};
}

void GmvTextField::ProcessBroadcast(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    if (!env || !call.thisObject || call.argCount < 1) return;
    const GASInternedString event = call.Arg(0).ToString(env);
    // The arguments after the name, pushed last first as calls take them.
    const int count = call.argCount - 1;
    for (int i = count; i >= 1; --i) env->Push(call.Arg(i));
    AsBroadcaster::BroadcastMessage(env, call.thisObject, event, count, env->Stack().TopIndex());
    env->Drop(uint32_t(count));
}
