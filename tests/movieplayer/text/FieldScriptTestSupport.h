#pragma once
// A movie with one text field placed as "tf" and a frame script, for the tests of the
// TextField class.
#include <string>
#include <vector>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/FontTestSupport.h"
#include "movieplayer/text/GmvTextField.h"
#include "swf/Fonts.h"

namespace fieldtest {

class FieldScriptTest : public coretest::MovieCoreTest {
protected:
    static constexpr uint16_t kFontId = 1;
    static constexpr uint16_t kFieldId = 2;

    // A multiline, wrapping field of 200 by 40 pixels in a 12-pixel font.
    static swf::EditTextTag Field() {
        swf::EditTextTag e;
        e.id = kFieldId;
        e.bounds = {0, 4000, 0, 800};
        e.fontId = kFontId;
        e.fontHeight = 240;
        e.multiline = true;
        e.wordWrap = true;
        return e;
    }
    // The field placed at the depth by frame 1, then the script; the log starts empty. Null
    // when the field is not on the display list afterwards.
    // `extra` tags (bitmaps, exports) come before the field.
    GmvTextField* PlayField(const std::string& script, uint8_t version = 8, swf::EditTextTag e = Field(),
                            uint16_t depth = 1, std::vector<swf::Tag> extra = {}) {
        static const swf::FontTag font = fonttest::DejaVuSubset(3, kFontId, fonttest::LatinCodes());
        ClearLog();
        std::vector<swf::Tag> tags = std::move(extra);
        for (swf::Tag& t : std::vector<swf::Tag>{swf::DefineFont2(font), swf::DefineEditText(e),
                                                 swf::PlaceObject2(PlaceAt(depth, kFieldId, "tf"), 8),
                                                 Script(script, version), swf::ShowFrameTag()})
            tags.push_back(std::move(t));
        if (!Play(MovieOf(std::move(tags), version))) return nullptr;
        GmvCharacter* c = Root() ? Root()->GetDisplayList().GetCharacterAtDepth(depth) : nullptr;
        return c && c->QueryObjectType() == GASObjectType_TextField ? static_cast<GmvTextField*>(c) : nullptr;
    }
    // A view of 550 by 400 pixels, so that pointer positions are stage pixels.
    void UseViewFrame() {
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 550;
        frame.BufferHeight = frame.Height = 400;
        root->SetViewFrame(frame);
    }
    // The first pointer moved to the pixel with the button state, and the tick that delivers
    // it.
    void Mouse(float x, float y, uint32_t buttons = 0) {
        root->FeedMouse(x, y, buttons, 0);
        Tick(1.0f / 12);
    }
};

}  // namespace fieldtest
