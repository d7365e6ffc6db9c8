// Links of a text field under the mouse: the link URL at the pointer, and the script calls of
// "asfunction:" and "asfunctionmouseover:" links.
#include <cstring>
#include <string>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvStyleSheetObject.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextField.h"
#include "movieplayer/text/GmvTextFormatRunIterator.h"
#include "movieplayer/text/GmvTextParagraph.h"

namespace {

// Links whose URL starts with this prefix call a script function when released; the rest of the
// URL is "fn" or "fn,arg".
constexpr const char kCallPrefix[] = "asfunction:";
// Links with this prefix call their function while hovered, the function name plus "RollOut" when
// the hover ends on roll-out, and the name plus "Click" on release.
constexpr const char kMouseOverPrefix[] = "asfunctionmouseover:";

// Compares only as many characters as the prefix has. A shorter or empty text gives false, because
// its terminator differs from the prefix character at that position.
bool StartsWith(const GString& text, const char* prefix) {
    return std::strncmp(text.ToCStr(), prefix, std::strlen(prefix)) == 0;
}

// "fn,arg" into the function name and the argument (none without a comma).
void SplitCall(const char* text, std::string* name, std::string* argument, bool* hasArgument) {
    // Only the first comma splits: "show,a,b" gives name "show" and argument "a,b". "show" gives
    // no argument, while "show," gives an empty argument that still counts as present.
    const char* comma = std::strchr(text, ',');
    *hasArgument = comma != nullptr;
    *name = comma ? std::string(text, size_t(comma - text)) : std::string(text);
    *argument = comma ? std::string(comma + 1) : std::string();
}

}  // namespace

// Returns an empty string when there is no root, the controller is above 3, the field is not HTML,
// the document has no links, the mouse state cannot be read, or no character with a URL lies under
// the pointer.
GString GmvTextField::GetLinkUnderMouse(uint32_t controller) const {
    float x = 0, y = 0;
    uint32_t buttons = 0;
    if (!root_ || controller > 3 || !HasFieldFlag(Field_Html) || !view_->GetDocument()->HasLinks() ||
        !root_->GetMouseState(controller, &x, &y, &buttons))
        return GString();
    // Mouse coordinates are in stage space and must be mapped into the view before the character
    // hit test.
    const GPoint<float> p = StageToView(x, y);
    const int32_t i = view_->GetCharIndexAtPoint(p.x, p.y);
    const GmvTextCharFormat* cf = nullptr;
    // A negative index means no character lies at the point.
    if (i < 0 || !view_->GetDocument()->GetFormatsAt(size_t(i), &cf, nullptr) || !cf || !cf->HasUrl()) return GString();
    return cf->GetUrl();
}

// The function is looked up by name in the parent's environment when the parent is a sprite,
// otherwise in the movie root's. Nothing happens when the variable is missing or does not hold a
// function.
void GmvTextField::CallLinkFunction(const char* name, const char* argument) {
    if (!root_) return;
    GmvScriptCharacter* parent = GetParent();
    GmvScriptCharacter* target =
        parent && parent->QueryObjectType() == GASObjectType_Sprite ? parent : root_->GetRoot();
    GASRunEnvironment* env = target ? target->QueryEnvironment() : nullptr;
    if (!env) return;
    GASScriptValue function;
    if (!env->GetVariable(env->GetStrings()->Intern(name), &function) || !function.IsFunction()) return;
    // A null argument gives a call with zero arguments, not one empty string. The interned value
    // is built in both cases but passed only when an argument exists.
    const GASScriptValue arg(env->GetStrings()->Intern(argument ? argument : ""));
    target->InvokeFunction(function, argument ? &arg : nullptr, argument ? 1 : 0);
}

// Returns whether the event is consumed. The stored function name and link text persist between
// events, so a hovered link fires once and its RollOut call can follow after the pointer leaves.
bool GmvTextField::HandleLinkEvent(uint32_t eventId, uint32_t controller) {
    std::string name, argument;
    bool hasArgument = false;
    switch (eventId) {
    case GmvEvent_RollOut:
        SetFieldFlag(Field_LinkHovered, false);
        // The stored name and link are cleared before the call, so hovering the same link again
        // fires anew. For example, a stored "show" calls showRollOut() with no argument.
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
        // The cursor type is refreshed only when the hover state flips, not on every move.
        if (hovered != HasFieldFlag(Field_LinkHovered)) {
            SetFieldFlag(Field_LinkHovered, hovered);
            if (root_) root_->SetCursorType(controller, QueryCursorType());
        }
        // A roll-over is always consumed; a move is consumed only while a mouse-over link is
        // stored.
        const bool consumed = eventId == GmvEvent_RollOver || !mouseOverLink_.IsEmpty();
        // A move with no stored mouse-over link and no link under the pointer is ignored early.
        if (eventId == GmvEvent_MouseMove && mouseOverLink_.IsEmpty() && !hovered) return false;
        if (!StartsWith(url, kMouseOverPrefix)) return consumed;
        const char* rest = url.ToCStr() + std::strlen(kMouseOverPrefix);
        // Matching the stored link text means the pointer is still on the link that already fired,
        // so its function is not called again.
        if (std::strcmp(rest, mouseOverLink_.ToCStr()) == 0) return consumed;
        SplitCall(rest, &name, &argument, &hasArgument);
        mouseOverFunction_ = name.c_str();
        mouseOverLink_ = rest;
        CallLinkFunction(name.c_str(), hasArgument ? argument.c_str() : nullptr);
        return consumed;
    }
    // A release always reports itself consumed, whether or not a link lies under the pointer.
    case GmvEvent_Release: {
        const GString url = GetLinkUnderMouse(controller);
        if (StartsWith(url, kCallPrefix)) {
            SplitCall(url.ToCStr() + std::strlen(kCallPrefix), &name, &argument, &hasArgument);
            CallLinkFunction(name.c_str(), hasArgument ? argument.c_str() : nullptr);
        } else if (StartsWith(url, kMouseOverPrefix)) {
            SplitCall(url.ToCStr() + std::strlen(kMouseOverPrefix), &name, &argument, &hasArgument);
            // A release on a mouse-over link drops the stored state and calls the name plus
            // "Click": "show,7" calls showClick("7").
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

// Drives the editor's mouse selection and the styled link states of each controller. Every path
// returns false.
bool GmvTextField::OnMouseEvent(const GmvEventDesc& event) {
    if (!root_) return false;
    // Events without a mouse index are treated as coming from controller 0.
    const uint32_t controller = event.mouseIndex == GmvEventDesc::kNoMouse ? 0 : event.mouseIndex;
    float x = 0, y = 0;
    uint32_t buttons = 0;
    if (controller > 3 || !root_->GetMouseState(controller, &x, &y, &buttons)) return false;
    // Styled link states are tracked only for an HTML field with a style sheet and links.
    const bool styledLinks = GetStyleSheetObject() && HasFieldFlag(Field_Html) && view_->GetDocument()->HasLinks();
    GmvScriptCharacter* top = root_->FindTopmostEntity(GPoint<float>{x, y}, 0);
    const bool dragging = editor_ && (editor_->GetFlags() & GmvTextEditor::Flag_MouseSelecting);
    // When another entity is topmost, any press and hover this controller holds on a link are
    // ended. Only an ongoing mouse selection keeps the event going.
    if (top != this) {
        if (styledLinks) {
            ChangeLinkState(Link_Release, controller, nullptr);
            ChangeLinkState(Link_RollOut, controller, nullptr);
        }
        if (!dragging) return false;
    }
    if (!QueryVisible()) return false;
    const GPoint<float> at = StageToView(x, y);
    // The link under the point (its number in the link ranges) and whether there is one.
    const int32_t index = view_->GetCharIndexAtPoint(at.x, at.y);
    const GmvTextCharFormat* cf = nullptr;
    const bool linkUnder = HasFieldFlag(Field_Html) && index >= 0 && view_->GetDocument()->HasLinks() &&
                           view_->GetDocument()->GetFormatsAt(size_t(index), &cf, nullptr) && cf && cf->HasUrl();
    // Link numbers are the range index plus one, the same encoding the controllers store, so the
    // first range is 1 and 0 means no link.
    const int32_t link = linkUnder ? linkRanges_.FindRangeAt(index) + 1 : 0;
    switch (event.id) {
    case GmvEvent_MouseMove:
        if (editor_ && dragging) {
            editor_->OnMouseMove(at.x, at.y);
            Redisplay();
        }
        if (styledLinks) {
            // Moving straight from one link onto another ends the old link's press and hover
            // before the new one begins.
            if (linkUnder && link != linkControllers_[controller].link) {
                ChangeLinkState(Link_Release, controller, nullptr);
                ChangeLinkState(Link_RollOut, controller, nullptr);
            }
            if (linkUnder) {
                // Bit 1 of the buttons is the primary button: holding it while moving counts as a
                // press, otherwise as a hover.
                ChangeLinkState((buttons & 1) ? Link_Press : Link_RollOver, controller, &at);
            } else {
                ChangeLinkState(Link_Release, controller, nullptr);
                ChangeLinkState(Link_RollOut, controller, nullptr);
            }
            SetFieldFlag(Field_LinkHovered, linkUnder);
        } else if (HasFieldFlag(Field_Html) && view_->GetDocument()->HasLinks()) {
            SetFieldFlag(Field_LinkHovered, linkUnder);
        } else if (HasFieldFlag(Field_LinkHovered)) {
            SetFieldFlag(Field_LinkHovered, false);
        } else {
            // A field with no links and no leftover hover flag skips the cursor update.
            return false;
        }
        root_->SetCursorType(controller, QueryCursorType());
        return false;
    case GmvEvent_MouseDown:
        if (styledLinks && linkUnder && (buttons & 1)) ChangeLinkState(Link_Press, controller, &at);
        if (editor_) {
            editor_->OnMouseDown(at.x, at.y, 1, NowMs());
            UpdateAdvanceList();
            Redisplay();
        }
        return false;
    case GmvEvent_MouseUp:
        if (styledLinks) {
            // The press always ends on mouse up. Link_Release ignores the point, so the second
            // call returns early when the first has already cleared the press.
            if (linkUnder && !(buttons & 1)) ChangeLinkState(Link_Release, controller, &at);
            ChangeLinkState(Link_Release, controller, nullptr);
        }
        // The editor sees the mouse-up only when a mouse selection is in progress.
        if (editor_ && dragging) {
            editor_->OnMouseUp(at.x, at.y, buttons);
            UpdateAdvanceList();
            Redisplay();
        }
        return false;
    default:
        return false;
    }
}

// ---- Link ranges and their styles ------------------------------------------------------------

void GmvTextField::CollectLinks() {
    // Every controller's state is reset first, because the link numbers it holds index the ranges
    // rebuilt here.
    for (LinkController& c : linkControllers_) c = LinkController();
    linkRanges_.Clear();
    GmvStyledText* doc = view_->GetDocument();
    // With no style sheet or no links, the ranges stay empty, which makes ChangeLinkState return
    // at once.
    if (!GetStyleSheetObject() || !doc->HasLinks()) return;
    // A pendingStart of -1 means no run has been gathered yet.
    int32_t pendingStart = -1, pendingLength = 0;
    GString pendingUrl;
    // Each stored range keeps a copy of its styled text, which ApplyLinkStyle writes back before
    // laying a state style on top.
    auto store = [&] {
        if (pendingStart < 0 || pendingLength <= 0) return;
        GmvTextRangePayload payload;
        payload.Copy = GCountedRef<GmvStyledText>::Adopt(
            doc->CopyStyledText(size_t(pendingStart), size_t(pendingStart + pendingLength)));
        linkRanges_.SetRange(pendingStart, pendingLength, payload);
    };
    for (size_t i = 0; i < doc->GetParagraphCount(); ++i) {
        const GmvTextParagraph* p = doc->GetParagraph(i);
        for (GmvTextFormatRunIterator it(*p); !it.IsFinished(); ++it) {
            const GmvTextCharFormat* f = it->Format;
            if (!f || !f->HasUrl()) continue;
            const int32_t start = int32_t(p->GetStartIndex() + it->Start);
            // Adjacent runs with the same URL merge, even across paragraphs, because start is a
            // document-wide index. Runs at 10 (length 4) and 14 (length 3) with one URL become the
            // range 10..17.
            if (pendingStart >= 0 && start == pendingStart + pendingLength && f->GetUrl() == pendingUrl) {
                pendingLength += int32_t(it->Length);
                continue;
            }
            store();
            pendingStart = start;
            pendingLength = int32_t(it->Length);
            pendingUrl = f->GetUrl();
        }
    }
    // The last gathered range is stored after the loop ends.
    store();
}

namespace {

// The empty format with the sheet's styles merged on in order; false when the last is absent.
bool LinkFormat(const GmvTextStyleSheet& sheet, const char* named, GmvTextCharFormat* out) {
    GmvTextCharFormat f;
    // A missing "a" or "a:link" style is skipped. Only a missing named style returns false,
    // leaving out untouched.
    for (const char* name : {"a", "a:link"})
        if (const GmvTextStyle* s = sheet.FindStyle(GmvTextStyleLookup::Kind_Tag, name, std::strlen(name)))
            f = f.Merge(s->CharFormat);
    if (named) {
        const GmvTextStyle* s = sheet.FindStyle(GmvTextStyleLookup::Kind_Tag, named, std::strlen(named));
        if (!s) return false;
        f = f.Merge(s->CharFormat);
    }
    *out = f;
    return true;
}

}  // namespace

void GmvTextField::ApplyLinkStyles() {
    GmvStyleSheetObject* sheet = GetStyleSheetObject();
    if (!sheet) return;
    GmvTextCharFormat base;
    // With no named style, LinkFormat always succeeds, so its result is not checked.
    LinkFormat(sheet->GetStyleSheet(), nullptr, &base);
    GmvStyledText* doc = view_->GetDocument();
    for (size_t i = 0; i < linkRanges_.GetCount(); ++i) {
        GmvTextRangeArray::Entry& e = linkRanges_.At(i);
        view_->SetTextFormat(base, size_t(e.Start), size_t(e.End()));
        // The copy is retaken after the base style is applied, so restoring it in ApplyLinkStyle
        // keeps the base link style.
        e.Payload.Copy = GCountedRef<GmvStyledText>::Adopt(doc->CopyStyledText(size_t(e.Start), size_t(e.End())));
    }
    MarkRootDirty();
}

// Writes the saved copy back over the range, then merges the named state style onto it. A null
// style, or one the sheet lacks, leaves only the restored text with its base style.
void GmvTextField::ApplyLinkStyle(size_t index, const char* style) {
    GmvStyleSheetObject* sheet = GetStyleSheetObject();
    if (!sheet || index >= linkRanges_.GetCount()) return;
    GmvTextRangeArray::Entry& e = linkRanges_.At(index);
    GmvStyledText* doc = view_->GetDocument();
    if (GmvStyledText* copy = e.Payload.Copy.Get()) {
        // The copy spans the range's own start and end, so removing and reinserting it leaves the
        // offsets of later ranges unchanged.
        doc->Remove(size_t(e.Start), size_t(e.Length));
        doc->InsertStyledText(*copy, size_t(e.Start));
    }
    GmvTextCharFormat f;
    if (style && LinkFormat(sheet->GetStyleSheet(), style, &f)) view_->SetTextFormat(f, size_t(e.Start), size_t(e.End()));
    view_->RequestReformat(false);
    MarkRootDirty();
}

// Each controller holds a link number (0 for none) plus press and hover flags. Each range counts
// presses and hovers over all controllers, so the style changes only on the first and last of
// them, and active wins over hover.
void GmvTextField::ChangeLinkState(LinkEvent event, uint32_t controller, const GPoint<float>* point) {
    if (!GetStyleSheetObject() || controller > 3 || linkRanges_.GetCount() == 0) return;
    LinkController& c = linkControllers_[controller];
    auto linkAtPoint = [&]() -> int32_t {
        if (!point) return 0;
        const int32_t i = view_->GetCharIndexAtPoint(point->x, point->y);
        return i < 0 ? 0 : linkRanges_.FindRangeAt(i) + 1;
    };
    switch (event) {
    case Link_Press:
    case Link_RollOver: {
        const bool press = event == Link_Press;
        bool& flag = press ? c.press : c.hover;
        // A controller already pressing or hovering its link ignores repeats of that event.
        if (c.link && flag) return;
        // A controller already on a link keeps it; only an idle one takes the link at the point,
        // and a null point gives none.
        if (!c.link) c.link = linkAtPoint();
        if (!c.link) return;
        flag = true;
        GmvTextRangePayload& p = linkRanges_.At(size_t(c.link - 1)).Payload;
        int32_t& count = press ? p.Presses : p.Hovers;
        const bool first = count++ == 0;
        if (press && first) ApplyLinkStyle(size_t(c.link - 1), "a:active");
        else if (!press && first && p.Presses == 0) ApplyLinkStyle(size_t(c.link - 1), "a:hover");
        return;
    }
    case Link_Release: {
        if (!c.link || !c.press) return;
        const size_t index = size_t(c.link - 1);
        c.press = false;
        // The controller lets go of the link only once it neither presses nor hovers it.
        if (!c.hover) c.link = 0;
        GmvTextRangePayload& p = linkRanges_.At(index).Payload;
        // When the last press ends, the range shows the hover style if any controller still hovers
        // it, else its base style.
        if (p.Presses > 0 && --p.Presses == 0) ApplyLinkStyle(index, p.Hovers ? "a:hover" : nullptr);
        return;
    }
    case Link_RollOut: {
        if (!c.link || !c.hover) return;
        const size_t index = size_t(c.link - 1);
        c.hover = false;
        if (!c.press) c.link = 0;
        GmvTextRangePayload& p = linkRanges_.At(index).Payload;
        // A hover count already at zero still restores the range to its base style.
        if (p.Hovers != 0) {
            if (--p.Hovers == 0) ApplyLinkStyle(index, p.Presses ? "a:active" : nullptr);
        } else {
            ApplyLinkStyle(index, nullptr);
        }
        return;
    }
    }
}
