// Fields from damaged DefineEditText tags placed, drawn and typed into, and fields driven by
// long random runs of keys, characters, wheel turns and mouse presses: nothing may crash,
// read out of bounds or leave the caret and selection outside the text.
#include <memory>
#include <string>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/FontTestSupport.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextField.h"
#include "swf/Fonts.h"

namespace textfieldfuzztest {

using namespace coretest;

// Each test plays a movie that defines a font, a 40-character multiline field using it and its
// text settings, places the field at depth 1 and shows two frames.
class TextFieldFuzzTest : public MovieCoreTest {
protected:
    static swf::EditTextTag Field() {
        swf::EditTextTag e;
        e.id = 2;
        e.bounds = {-40, 3960, -40, 1160};
        e.fontId = 1;
        e.multiline = e.wordWrap = true;
        e.maxLength = 40;
        e.variableName = "v";
        e.initialText = "some text";
        e.layout = swf::EditTextLayout{3, 40, 40, -200, 20};
        return e;
    }
    static std::vector<swf::Tag> Tags(const swf::Tag& field) {
        swf::FontTag font = fonttest::DejaVuSubset(3, 1, fonttest::LatinCodes());
        return {swf::DefineFont2(font), field, swf::CSMTextSettings(2, 1, 1, 0.5f, 0.5f),
                swf::PlaceObject2(PlaceAt(1, 2, "field"), 8), swf::ShowFrameTag(), swf::ShowFrameTag()};
    }
    // Returns null when there is no root or when depth 1 holds something other than a text field,
    // which a damaged tag can cause.
    GmvTextField* Placed() const {
        GmvCharacter* c = Root() ? Root()->GetDisplayList().GetCharacterAtDepth(1) : nullptr;
        return c && c->QueryObjectType() == GASObjectType_TextField ? static_cast<GmvTextField*>(c) : nullptr;
    }
    // Linear congruential step; the top 24 bits are returned.
    static uint32_t Next(uint32_t* seed) {
        *seed = *seed * 1103515245u + 12345u;
        return *seed >> 8;
    }
    static void ExpectInside(GmvTextField* f) {
        const size_t length = f->GetView()->GetLength();
        // A negative cursor position is clamped to 0 before it is compared with the text length.
        EXPECT_LE(size_t(std::max(0, f->GetCursorPosition())), length);
        EXPECT_LE(f->GetSelectionEnd(), length);
        EXPECT_LE(f->GetSelectionBegin(), f->GetSelectionEnd());
    }
};

TEST_F(TextFieldFuzzTest, DamagedTagsPlaceFieldsThatStillTakeInput) {
    const swf::Tag full = swf::DefineEditText(Field());
    uint32_t seed = 11;
    for (int round = 0; round < 60; ++round) {
        swf::Tag t = full;
        if (round % 3 == 0) {
            // Every third round truncates the body to a length of at least 2; the other rounds
            // flip three bits at index 2 or later.
            t.body.resize(2 + Next(&seed) % (t.body.size() - 2));
        } else {
            for (int k = 0; k < 3; ++k) {
                const size_t at = 2 + Next(&seed) % (t.body.size() - 2);
                t.body[at] ^= uint8_t(1u << (Next(&seed) & 7));
            }
        }
        // The previous movie and binding are dropped before each play, so every round starts from
        // nothing.
        if (root) root->Release();
        root = nullptr;
        binding.Clear();
        // A damaged movie may fail to play or place no field; such rounds are skipped rather than
        // failed.
        if (!TryPlay(MovieOf(Tags(t)))) continue;
        GmvTextField* f = Placed();
        if (!f) continue;
        f->OnFocusChange(1, nullptr, 0);
        for (char c : std::string("typed")) f->HandleCharInput(uint8_t(c), 0);
        root->ExecuteActionQueue();
        f->HandleMouseWheel(-3);
        Frames(1);
        ExpectInside(f);
    }
}

TEST_F(TextFieldFuzzTest, RandomKeyCharacterWheelAndMouseRunsKeepTheFieldConsistent) {
    ASSERT_TRUE(Play(MovieOf(Tags(swf::DefineEditText(Field())))));
    GmvTextField* f = Placed();
    ASSERT_TRUE(f);
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 800;
    frame.BufferHeight = frame.Height = 600;
    root->SetViewFrame(frame);
    f->OnFocusChange(1, nullptr, 0);
    static const uint16_t kKeys[] = {8, 9, 13, 16, 17, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46, 65, 67, 86, 88};
    uint32_t seed = 3;
    for (int step = 0; step < 1500; ++step) {
        const uint32_t r = Next(&seed);
        // The cases give one third key presses or releases (bit 8 chooses which), then characters
        // 1 to 127, wheel turns -3 to 3, mouse presses, and either selections with ends from -8 to
        // 55 or a frame tick.
        switch (r % 6) {
        case 0:
        case 1: {
            GmvEventDesc event(r & 0x100 ? GmvEvent_KeyUp : GmvEvent_KeyDown);
            event.keyCode = kKeys[(r >> 9) % (sizeof(kKeys) / sizeof(kKeys[0]))];
            int handled = 0;
            f->HandleKeyEvent(event, &handled);
            break;
        }
        case 2:
            f->HandleCharInput(1 + (r >> 9) % 0x7F, 0);
            break;
        case 3:
            f->HandleMouseWheel(int((r >> 9) % 7) - 3);
            break;
        case 4:
            root->FeedMouse(float((r >> 9) % 260), float((r >> 17) % 80), (r >> 7) & 1, 0);
            break;
        default:
            if (r & 0x200) f->SetSelection(int32_t((r >> 10) % 64) - 8, int32_t((r >> 16) % 64) - 8);
            else Tick(0.04f);
            break;
        }
        // The action queue runs every seventh step so that queued script events are handled
        // mid-run.
        if (step % 7 == 0) root->ExecuteActionQueue();
        ExpectInside(f);
        // Stops at the first failure instead of repeating it for the remaining steps.
        if (HasFailure()) break;
    }
    root->ExecuteActionQueue();
    // Random input must never push the text past the 40-character limit, and the bound variable v
    // must stay within it too.
    EXPECT_LE(f->GetView()->GetLength(), 40u);
    Run("trace(v.length <= 40);");
    EXPECT_EQ(TraceText(), "true");
}

}  // namespace textfieldfuzztest
