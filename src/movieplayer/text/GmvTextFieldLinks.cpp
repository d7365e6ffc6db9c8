// Links of a text field under the mouse: the link URL at the pointer, and the script calls of
// "asfunction:" and "asfunctionmouseover:" links.
#include <cstring>
#include <string>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextField.h"

namespace {

constexpr const char kCallPrefix[] = "asfunction:";
constexpr const char kMouseOverPrefix[] = "asfunctionmouseover:";

bool StartsWith(const GString& text, const char* prefix) {
    return std::strncmp(text.ToCStr(), prefix, std::strlen(prefix)) == 0;
}

// "fn,arg" into the function name and the argument (none without a comma).
void SplitCall(const char* text, std::string* name, std::string* argument, bool* hasArgument) {
    const char* comma = std::strchr(text, ',');
    *hasArgument = comma != nullptr;
    *name = comma ? std::string(text, size_t(comma - text)) : std::string(text);
    *argument = comma ? std::string(comma + 1) : std::string();
}

}  // namespace

GString GmvTextField::GetLinkUnderMouse(uint32_t controller) const {
    float x = 0, y = 0;
    uint32_t buttons = 0;
    if (!root_ || controller > 3 || !HasFieldFlag(Field_Html) || !view_->GetDocument()->HasLinks() ||
        !root_->GetMouseState(controller, &x, &y, &buttons))
        return GString();
    const GPoint<float> p = StageToView(x, y);
    const int32_t i = view_->GetCharIndexAtPoint(p.x, p.y);
    const GmvTextCharFormat* cf = nullptr;
    if (i < 0 || !view_->GetDocument()->GetFormatsAt(size_t(i), &cf, nullptr) || !cf || !cf->HasUrl()) return GString();
    return cf->GetUrl();
}

void GmvTextField::CallLinkFunction(const char* name, const char* argument) {
    if (!root_) return;
    GmvScriptCharacter* parent = GetParent();
    GmvScriptCharacter* target =
        parent && parent->QueryObjectType() == GASObjectType_Sprite ? parent : root_->GetRoot();
    GASRunEnvironment* env = target ? target->QueryEnvironment() : nullptr;
    if (!env) return;
    GASScriptValue function;
    if (!env->GetVariable(env->GetStrings()->Intern(name), &function) || !function.IsFunction()) return;
    const GASScriptValue arg(env->GetStrings()->Intern(argument ? argument : ""));
    target->InvokeFunction(function, argument ? &arg : nullptr, argument ? 1 : 0);
}

bool GmvTextField::HandleLinkEvent(uint32_t eventId, uint32_t controller) {
    std::string name, argument;
    bool hasArgument = false;
    switch (eventId) {
    case GmvEvent_RollOut:
        SetFieldFlag(Field_LinkHovered, false);
        if (!mouseOverFunction_.IsEmpty()) {
            const std::string rollOut = std::string(mouseOverFunction_.ToCStr()) + "RollOut";
            mouseOverFunction_.Clear();
            mouseOverLink_.Clear();
            CallLinkFunction(rollOut.c_str(), nullptr);
        }
        return false;
    case GmvEvent_RollOver:
    case GmvEvent_MouseMove: {
        const GString url = GetLinkUnderMouse(controller);
        const bool hovered = !url.IsEmpty();
        if (hovered != HasFieldFlag(Field_LinkHovered)) {
            SetFieldFlag(Field_LinkHovered, hovered);
            if (root_) root_->SetCursorType(controller, QueryCursorType());
        }
        const bool consumed = eventId == GmvEvent_RollOver || !mouseOverLink_.IsEmpty();
        if (eventId == GmvEvent_MouseMove && mouseOverLink_.IsEmpty() && !hovered) return false;
        if (!StartsWith(url, kMouseOverPrefix)) return consumed;
        const char* rest = url.ToCStr() + std::strlen(kMouseOverPrefix);
        if (std::strcmp(rest, mouseOverLink_.ToCStr()) == 0) return consumed;
        SplitCall(rest, &name, &argument, &hasArgument);
        mouseOverFunction_ = name.c_str();
        mouseOverLink_ = rest;
        CallLinkFunction(name.c_str(), hasArgument ? argument.c_str() : nullptr);
        return consumed;
    }
    case GmvEvent_Release: {
        const GString url = GetLinkUnderMouse(controller);
        if (StartsWith(url, kCallPrefix)) {
            SplitCall(url.ToCStr() + std::strlen(kCallPrefix), &name, &argument, &hasArgument);
            CallLinkFunction(name.c_str(), hasArgument ? argument.c_str() : nullptr);
        } else if (StartsWith(url, kMouseOverPrefix)) {
            SplitCall(url.ToCStr() + std::strlen(kMouseOverPrefix), &name, &argument, &hasArgument);
            mouseOverFunction_.Clear();
            mouseOverLink_.Clear();
            const std::string click = name + "Click";
            CallLinkFunction(click.c_str(), hasArgument ? argument.c_str() : nullptr);
        }
        return true;
    }
    default:
        return false;
    }
}
