// Buttons placed in playing movies: states and records following the mouse, condition
// actions and methods, the hit-test state, disabled buttons, several mice, menus, keys,
// focus and the button members.
#include <memory>
#include <string>
#include <vector>

#include "movieplayer/core/DrawTestSupport.h"
#include "movieplayer/core/GmvButtonCharacterDef.h"
#include "movieplayer/core/GmvButtonInstance.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace coretest;

// Character id of the button in every movie; the records refer to squares 1 to 4, which PlayButton
// defines.
constexpr uint16_t kButton = 10;

// Fixture that builds one-frame movies around a single button and steps them one input event at a
// time.
class ButtonTest : public DrawingMovieTest {
protected:
    // A filled square of `size` twips at the origin.
    static swf::Tag Square(uint16_t id, int32_t size, swf::Rgba color) {
        swf::Shape s;
        s.fills = {swf::FillStyle::Solid(color)};
        s.records = shapetest::Square(0, 0, size, 1);
        return shapetest::ShapeTag(id, 3, s, {0, size, 0, size});
    }
    // `states` is a bit mask; StandardButton uses 0x01 up, 0x02 over, 0x04 down and 0x08 hit test.
    static swf::ButtonRecord Record(uint16_t character, uint16_t depth, uint8_t states) {
        swf::ButtonRecord r;
        r.characterId = character;
        r.depth = depth;
        r.states = states;
        return r;
    }
    // The low bits of `conditions` are mouse transitions, while a key code sits from bit 9 up, as
    // the 18 << 9 and 'a' << 9 entries in StandardButton show.
    swf::ButtonCondAction Cond(uint16_t conditions, const std::string& script) {
        swf::ButtonCondAction c;
        c.conditions = conditions;
        c.actions = Compile(script);
        return c;
    }
    // Squares 1 (up), 2 (over), 3 (down) of 40 pixels and 4 (hit test) of 20 pixels, and
    // condition actions tracing every transition.
    swf::ButtonTag StandardButton() {
        swf::ButtonTag b;
        b.id = kButton;
        b.records = {Record(1, 1, 0x01), Record(2, 2, 0x02), Record(3, 3, 0x04), Record(4, 4, 0x08)};
        b.conditions = {Cond(0x01, "trace('c over');"),  Cond(0x02, "trace('c out');"),
                        Cond(0x04, "trace('c press');"), Cond(0x08, "trace('c release');"),
                        Cond(0x10, "trace('c dragout');"), Cond(0x20, "trace('c dragover');"),
                        Cond(uint16_t(18 << 9), "trace('c tab');"), Cond(uint16_t('a' << 9), "trace('c a');")};
        return b;
    }
    // A 100-pixel stage showing the button as "b" at (20, 20).
    void PlayButton(const swf::ButtonTag& b, uint8_t version = 8, std::vector<swf::Tag> extra = {}) {
        std::vector<swf::Tag> tags = {Square(1, 800, {255, 0, 0, 255}), Square(2, 800, {0, 255, 0, 255}),
                                      Square(3, 800, {0, 0, 255, 255}), Square(4, 400, {9, 9, 9, 255}),
                                      swf::DefineButton(b)};
        for (swf::Tag& t : extra) tags.push_back(std::move(t));
        swf::PlaceTag place = PlaceAt(1, kButton, "b");
        // The squares are 800 twips (40 pixels) and the hit square 400 twips (20 pixels); at a
        // translate of 400 twips the hit area covers pixels 20 to 40 and the up square pixels 20
        // to 60, so (25, 25) hits while (50, 50) only lies over the up square.
        place.matrix = swf::Matrix::Translate(400, 400);
        tags.push_back(swf::PlaceObject2(place, version));
        // stop() keeps the single frame from replaying while the tests step.
        tags.push_back(Script("stop();", version));
        tags.push_back(swf::ShowFrameTag());
        swf::Movie m = MovieOf(std::move(tags), version);
        // 2000 twips gives the 100-pixel stage.
        m.stage = swf::Rect{0, 2000, 0, 2000};
        ASSERT_TRUE(Play(m));
        ASSERT_TRUE(Button());
    }
    GmvButtonInstance* Button() const {
        // Returns null when "b" is gone or is not a button, which lets the removal test check for
        // its absence.
        GmvCharacter* c = Root() ? Root()->FindChildByName(root->GetStrings()->Intern("b")) : nullptr;
        return c && c->QueryObjectType() == GASObjectType_Button ? static_cast<GmvButtonInstance*>(c) : nullptr;
    }
    // One event, a zero-time tick, and the queued work run.
    std::string Step(const GmvInputEvent& e) {
        // The log is cleared first, so the result holds only this event's traces; the zero-time
        // tick and the queue flush let both the condition actions and the methods run before the
        // text is read.
        ClearLog();
        root->DeliverEvent(e);
        Tick(0);
        root->ExecuteActionQueue();
        return TraceText();
    }
    void TraceMethods() {
        // Methods trace "m name" and condition actions trace "c name", so each step shows which
        // path fired. onDragOver is not among the names given to tell.
        Run("function tell(n) { b[n] = function() { trace('m ' + n); }; }"
            "tell('onRollOver'); tell('onRollOut'); tell('onPress'); tell('onRelease'); tell('onDragOut');");
    }
    // Which records have a character now.
    std::string Made() const {
        // One character per record, e.g. "1001" at rest when only the up and hit-test records
        // exist.
        std::string made;
        for (size_t i = 0; i < Button()->GetButtonDefinition()->GetRecords().size(); ++i)
            made += Button()->GetRecordCharacter(i) ? "1" : "0";
        return made;
    }

};

TEST_F(ButtonTest, StatesRecordsConditionsAndMethodsFollowTheMouse) {
    PlayButton(StandardButton());
    TraceMethods();
    EXPECT_EQ(Made(), "1001") << "up and hit-test records at first";
    struct {
        const char* name;
        GmvInputEvent event;
        const char* traces;
        uint32_t state;
        const char* made;
    } steps[] = {
        {"outside", PointerInput(GmvInputEvent::MouseMove, 10, 10), "", GmvButtonInstance::MouseState_Up, "1001"},
        {"onto the hit square", PointerInput(GmvInputEvent::MouseMove, 25, 25), "c over|m onRollOver",
         GmvButtonInstance::MouseState_Over, "0101"},
        {"press", PointerInput(GmvInputEvent::MouseDown, 25, 25), "c press|m onPress",
         GmvButtonInstance::MouseState_Down, "0011"},
        {"release", PointerInput(GmvInputEvent::MouseUp, 25, 25), "c release|m onRelease",
         GmvButtonInstance::MouseState_Over, "0101"},
        {"over the up square outside the hit square", PointerInput(GmvInputEvent::MouseMove, 50, 50),
         "c out|m onRollOut", GmvButtonInstance::MouseState_Up, "1001"},
        {"back and press", PointerInput(GmvInputEvent::MouseDown, 25, 25), "c over|m onRollOver|c press|m onPress",
         GmvButtonInstance::MouseState_Down, "0011"},
        {"drag out", PointerInput(GmvInputEvent::MouseMove, 80, 80), "c dragout|m onDragOut",
         GmvButtonInstance::MouseState_Over, "0101"},
        {"drag back", PointerInput(GmvInputEvent::MouseMove, 25, 25), "c dragover",
         GmvButtonInstance::MouseState_Down, "0011"},
    };
    // The steps depend on the state the previous one left, e.g. "drag out" needs the press from
    // "back and press". A MouseDown arriving in Up rolls over first and then presses, and "drag
    // back" traces no method because no onDragOver was set.
    for (const auto& s : steps) {
        EXPECT_EQ(Step(s.event), s.traces) << s.name;
        EXPECT_EQ(Button()->GetMouseState(), s.state) << s.name;
        EXPECT_EQ(Made(), s.made) << s.name;
    }
}

TEST_F(ButtonTest, ARecordOnlyInTheHitTestStateIsMadeButNeverDrawn) {
    struct {
        const char* name;
        std::vector<swf::ButtonRecord> records;
        bool drawn;
    } cases[] = {
        {"hit test only", {Record(4, 1, 0x08)}, false},
        {"hit test and up", {Record(4, 1, 0x08), Record(1, 2, 0x01)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swf::ButtonTag b;
        b.id = kButton;
        b.records = c.records;
        // Each case plays a fresh movie, so the drawing is created again against the new root.
        PlayButton(b);
        EXPECT_TRUE(Button()->GetRecordCharacter(0)) << "the hit-test record's character is made";
        drawing = std::make_unique<RecordedDrawing>(root);
        // The button is the only thing placed, so any triangle drawn in the frame comes from its
        // up record.
        root->DrawFrame();
        EXPECT_EQ(drawing->DrawnTriangles() > 0, c.drawn);
        // The 20-pixel hit square decides, not the 40-pixel up square.
        EXPECT_EQ(root->GetTopMostEntity(30 * 20, 30 * 20, false), Button());
        // (50, 50) lies outside the 20-pixel hit square, even in the case where the 40-pixel up
        // square covers it.
        EXPECT_EQ(root->GetTopMostEntity(50 * 20, 50 * 20, false), nullptr);
        // Root and drawing are released before the next case plays a new movie.
        root->Release();
        root = nullptr;
        drawing.reset();
    }
}

TEST_F(ButtonTest, ADisabledButtonIgnoresEveryEvent) {
    PlayButton(StandardButton());
    TraceMethods();
    // The flag is set from script, and the traces show that neither the condition actions nor the
    // methods run for a move or a press.
    Run("b.enabled = false;");
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 25, 25)), "");
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseDown, 25, 25)), "");
    EXPECT_EQ(Button()->GetMouseState(), GmvButtonInstance::MouseState_Up);
    EXPECT_EQ(Made(), "1001");
}

TEST_F(ButtonTest, ASecondMouseChangesNothingButStillReachesTheMethod) {
    PlayButton(StandardButton());
    // The fourth argument of PointerInput is the mouse index; only mouse 0 changes the button's
    // state.
    root->SetPointerCount(2);
    Run("_global.gfxExtensions = true;"
        "b.onRollOver = function(mouse, count) { trace('m over ' + mouse + ' ' + count); };");
    // With gfxExtensions, onRollOver receives the mouse index and a count, so the traces show "0
    // 0" for the first mouse and "1 1" when the second arrives.
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 25, 25, 0)), "c over|m over 0 0");
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseDown, 25, 25, 0)), "c press");
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 26, 26, 1)), "m over 1 1")
        << "no condition actions for the second mouse";
    EXPECT_EQ(Button()->GetMouseState(), GmvButtonInstance::MouseState_Down);
}

TEST_F(ButtonTest, TrackAsMenuShowsUpWhenDraggedOut) {
    for (bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "menu" : "push button");
        swf::ButtonTag b = StandardButton();
        b.trackAsMenu = menu;
        PlayButton(b);
        // The flag is taken from the tag's trackAsMenu field.
        EXPECT_EQ(Button()->HasFlag(GmvScriptCharacter::Flag_TrackAsMenu), menu);
        Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
        Step(PointerInput(GmvInputEvent::MouseDown, 25, 25));
        // Both kinds run the dragout condition; they differ only in the state they end in.
        EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 80, 80)), "c dragout");
        EXPECT_EQ(Button()->GetMouseState(),
                  menu ? GmvButtonInstance::MouseState_Up : GmvButtonInstance::MouseState_Over);
    }
}

TEST_F(ButtonTest, KeyPressConditionsTranslateTheKeyCode) {
    PlayButton(StandardButton());
    struct {
        const char* name;
        GmvInputEvent event;
        const char* traces;
    } cases[] = {
        // Tab also moves the focus onto the button, the only tab entry, which rolls it over.
        {"Tab is 18", KeyInput(GmvInputEvent::KeyDown, 9), "c tab|c over"},
        {"a letter by its character", [] {
             // The character byte is set alongside the key code so that the 'a' << 9 condition can
             // match by character.
             GmvInputEvent e = KeyInput(GmvInputEvent::KeyDown, 65, 'a');
             e.characterByte = 'a';
             return e;
         }(), "c a"},
        {"a key up presses nothing", KeyInput(GmvInputEvent::KeyUp, 9), ""},
        {"another key", KeyInput(GmvInputEvent::KeyDown, 113), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Step(c.event), c.traces) << c.name;
}

TEST_F(ButtonTest, EnterOnTheFocusedButtonPressesAndReleasesInOneTick) {
    PlayButton(StandardButton());
    TraceMethods();
    Run("Selection.setFocus(b);");
    ASSERT_EQ(root->GetFocusedCharacter(), Button());
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    Run("var frames = 0; onEnterFrame = function() { ++frames; };");
    ClearLog();
    // The roll-over actions queued by the focus are flushed here, so they do not show up in the
    // Step below.
    root->ExecuteActionQueue();
    // The press's actions run before the release is sent, within the one tick.
    EXPECT_EQ(Step(KeyInput(GmvInputEvent::KeyDown, 13)), "c press|m onPress|c release|m onRelease");
    EXPECT_EQ(Button()->GetMouseState(), GmvButtonInstance::MouseState_Over);
    // onEnterFrame counts frames; the zero-time tick in Step enters none, so the count stays 0.
    Run("trace(frames);");
    EXPECT_EQ(Traces().back(), "0") << "no frame was entered from the key";
}

TEST_F(ButtonTest, KeyboardFocusRollsTheButtonOver) {
    PlayButton(StandardButton());
    TraceMethods();
    ClearLog();
    Run("Selection.setFocus(b);");
    root->ExecuteActionQueue();
    // Focus moves the button as the mouse would, running both the over condition and onRollOver.
    EXPECT_EQ(TraceText(), "c over|m onRollOver");
    ClearLog();
    Run("Selection.setFocus(null);");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "c out|m onRollOut");
    // The option needs gfxExtensions; it is set before focusing again so the third setFocus runs
    // with it on.
    Run("_global.gfxExtensions = true; Selection.disableFocusRolloverEvent = true;");
    ClearLog();
    Run("Selection.setFocus(b);");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "") << "the option turns the roll events off";
}

TEST_F(ButtonTest, Scale9GridMemberBySwfVersion) {
    struct {
        const char* name;
        uint8_t version;
        bool grid;
        const char* script;
        const char* traces;
    } cases[] = {
        {"SWF 8 without a grid", 8, false, "trace(b.scale9Grid);", "undefined"},
        {"SWF 8 with a grid", 8, true, "var g = b.scale9Grid; trace(g.x + ',' + g.y + ',' + g.width + ',' + g.height);",
         "10,20,30,10"},
        {"SWF 8 removing the grid", 8, true, "b.scale9Grid = 5; trace(b.scale9Grid);", "undefined"},
        {"SWF 8 setting a rectangle", 8, false,
         "b.scale9Grid = new flash.geom.Rectangle(1, 2, 3, 4); trace(b.scale9Grid.width);", "3"},
        {"SWF 7 leaves the name to the object", 7, true, "b.scale9Grid = 5; trace(b.scale9Grid);", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<swf::Tag> extra;
        // The grid {200, 800, 400, 600} twips traces as 10,20,30,10: x = 200/20, y = 400/20, width
        // = (800-200)/20, height = (600-400)/20.
        if (c.grid) extra.push_back(swf::DefineScalingGrid(kButton, {200, 800, 400, 600}));
        PlayButton(StandardButton(), c.version, std::move(extra));
        EXPECT_EQ(Button()->QueryScale9Grid() != nullptr, c.grid);
        ClearLog();
        GASActionBlock* block = nullptr;
        {
            // The script is compiled with the case's SWF version and run as an action block on the
            // root.
            const std::vector<uint8_t> bytes = Compile(c.script, c.version);
            GASActionData* data = new GASActionData(bytes.data(), uint32_t(bytes.size()));
            block = new GASActionBlock(data);
            // The block is used after this local reference is released, so it keeps the data alive
            // on its own.
            data->Release();
        }
        Root()->RunActionBuffer(block);
        block->Release();
        EXPECT_EQ(TraceText(), c.traces);
    }
}

TEST_F(ButtonTest, MembersOfAButton) {
    PlayButton(StandardButton());
    ClearLog();
    Run("trace(b._x); trace(b._currentframe); trace(b.useHandCursor); trace(b.getDepth()); trace(b._name);"
        "trace(typeof(Button)); trace(b instanceof Button);");
    // _x is 20 because the button sits at 400 twips, depth 1 reads as -16383 (1 - 16384), and
    // _currentframe is undefined for a button.
    EXPECT_EQ(TraceText(), "20|undefined|true|-16383|b|function|true");
    EXPECT_EQ(Button()->QueryCursorType(), GmvCursor_Hand);
    // The cursor follows useHandCursor as soon as it is written from script.
    Run("b.useHandCursor = false;");
    EXPECT_EQ(Button()->QueryCursorType(), GmvCursor_Arrow);
    Run("b.enabled = true; b.useHandCursor = true; b.enabled = false;");
    EXPECT_EQ(Button()->QueryCursorType(), GmvCursor_Arrow) << "a disabled button keeps the arrow";
}

TEST_F(ButtonTest, WatchPointsSeeWritesOfTheButtonsOwnMembers) {
    PlayButton(StandardButton());
    ClearLog();
    // The enabled callback returns false, so the write of true is stored as false. The _alpha
    // callback never traces, and after unwatch a write of true sticks.
    Run("b.watch('enabled', function(name, was, now) { trace(name + ' ' + this._name + ' ' + now); return false; });"
        "b.watch('_alpha', function(name, was, now) { trace('not for numbered members'); return now; });"
        "b.enabled = true; trace(b.enabled); b._alpha = 50; trace(b._alpha);"
        "b.unwatch('enabled'); b.enabled = true; trace(b.enabled);");
    EXPECT_EQ(TraceText(), "enabled b true|false|50|true") << "the callback runs on the button and its answer is kept";
    ASSERT_NE(Button()->QueryScriptObject(), nullptr);
    EXPECT_EQ(Button()->QueryScriptObject()->GetObjectType(), GASObjectType_ButtonObject);
}

// An audio side: DefineButtonSound attaches a sound definition that records what it is told
// to play; without `attach` the tag is read as a player without an audio library reads it.
class ButtonSounds : public GmvSoundSupport {
public:
    struct Sounds : GmvButtonSoundDef {
        // The indices go into a vector owned by the enclosing ButtonSounds, so the test reads them
        // there.
        explicit Sounds(std::vector<uint32_t>* played) : played(played) {}
        void Play(uint32_t index, GmvButtonInstance*) override { played->push_back(index); }
        std::vector<uint32_t>* played;
    };
    void LoadSoundTag(GmvLoadRun* run, const GmvTagDesc& tag) override {
        // Only tag type 17 is handled; every other tag is left to the loader.
        if (tag.TagType != 17) return;
        GmvResourceHandle handle;
        const uint16_t id = run->ReadU16();
        if (!attach) {
            GmvButtonCharacterDef::SkipSounds(run);
            // 0 means the skip stopped exactly at the tag's end, below 0 means short of it, above
            // 0 means past it.
            endOffset = run->GetStream()->GetPosition() - run->GetStream()->GetTagEndPosition();
            return;
        }
        // Gives up when the id resolves to no handle, to an index handle or, below, to a resource
        // that is not a button.
        if (!run->GetLoadData()->GetResourceHandle(&handle, id) || handle.IsIndex()) return;
        GmvResource* resource = handle.GetResource();
        if (!resource || resource->GetResourceTypeCode() != GmvCharDefinition::Type_Button) return;
        GCountedRef<Sounds> sounds = GCountedRef<Sounds>::Adopt(new Sounds(&played));
        static_cast<GmvButtonCharacterDef*>(resource)->SetSoundDef(sounds.Get());
    }
    bool attach = true;
    // Starts at 1, which fails both the == 0 and the <= 0 checks, so a test notices if the skip
    // path never ran.
    int endOffset = 1;
    std::vector<uint32_t> played;
};

TEST_F(ButtonTest, ButtonSoundsPlayOnStateChanges) {
    GCountedRef<ButtonSounds> sounds = GCountedRef<ButtonSounds>::Adopt(new ButtonSounds);
    // The support is assigned to the loader before PlayButton so the tag is read through it, and
    // it is removed once the test is done.
    loader->AssignState(State_MovieRoot34, sounds.Get());
    PlayButton(StandardButton(), 8, {swf::RawTag(17, {kButton, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
    Step(PointerInput(GmvInputEvent::MouseDown, 25, 25));
    Step(PointerInput(GmvInputEvent::MouseMove, 90, 90));
    Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
    Step(PointerInput(GmvInputEvent::MouseUp, 25, 25));
    Step(PointerInput(GmvInputEvent::MouseMove, 90, 90));
    // The expected list holds six entries for six steps; the drag steps record kNoSound rather
    // than nothing.
    const uint32_t none = GmvButtonSoundDef::kNoSound;
    EXPECT_EQ(sounds->played, (std::vector<uint32_t>{1, 2, none, none, 3, 0}))
        << "over, press, drag out and back without a sound, release, out";
    loader->AssignState(State_MovieRoot34, nullptr);
}

TEST_F(ButtonTest, ButtonSoundsWithoutAnAudioLibraryAreSkippedWithinTheTag) {
    // Entry 1 with every info field and a two-point envelope, 2 empty, 3 with loops only,
    // 4 empty; then the same bodies cut short.
    const std::vector<uint8_t> full = {kButton, 0,
                                       7, 0, 0x0F, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8,
                                       0, 0,
                                       9, 0, 0x04, 5, 0,
                                       0, 0};
    struct {
        const char* name;
        size_t cut;
    } cases[] = {
        {"the whole body", 0},
        {"cut inside the envelope", 20},
        {"cut after an id", full.size() - 9},
        {"only the button id", full.size() - 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GCountedRef<ButtonSounds> sounds = GCountedRef<ButtonSounds>::Adopt(new ButtonSounds);
        sounds->attach = false;
        loader->AssignState(State_MovieRoot34, sounds.Get());
        ClearLog();
        // `cut` counts the bytes removed from the end of the full body; 0 keeps all of it.
        std::vector<uint8_t> body(full.begin(), full.end() - std::ptrdiff_t(c.cut));
        PlayButton(StandardButton(), 8, {swf::RawTag(17, body)});
        if (c.cut == 0) EXPECT_EQ(sounds->endOffset, 0) << "every entry read";
        else EXPECT_LE(sounds->endOffset, 0) << "nothing read past the tag";
        // The message is checked in every case, including the ones cut short.
        EXPECT_NE(log->All().find("Audio library is not set. Skipping sound definitions."), std::string::npos);
        loader->AssignState(State_MovieRoot34, nullptr);
    }
}

TEST_F(ButtonTest, TheHandCursorIsSentWhenTheButtonComesUnderThePointer) {
    PlayButton(StandardButton());
    auto* cursors = new CursorRecorder;
    root->AssignState(State_MovieRoot7, cursors);
    Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
    // Two events are expected: one on moving onto the button and one on leaving it.
    Step(PointerInput(GmvInputEvent::MouseMove, 90, 90));
    EXPECT_EQ(cursors->events, "12:1:0|12:0:0");
    cursors->Release();
}

TEST_F(ButtonTest, AScriptCursorFunctionAnswersCursorChanges) {
    PlayButton(StandardButton());
    auto* cursors = new CursorRecorder;
    root->AssignState(State_MovieRoot7, cursors);
    Run("_global.gfxExtensions = true;"
        "Mouse.setCursorType = function(type, mouse) { trace('cursor ' + type + ' ' + mouse); };");
    // The script function traces before the condition action, and the host recorder stays empty.
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 25, 25)), "cursor 1 0|c over");
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 90, 90)), "cursor 0 0|c out");
    EXPECT_EQ(cursors->events, "") << "the host hears nothing while the script answers";
    cursors->Release();
}

TEST_F(ButtonTest, KeyboardPressWithoutTheRectangleNeedsTheOption) {
    PlayButton(StandardButton());
    Run("Selection.setFocus(b); b._focusrect = false;");
    root->ExecuteActionQueue();
    // With the focus rectangle off, the key does nothing until the gfxExtensions option below is
    // set; afterwards press and release both fire, with no methods because TraceMethods was not
    // called.
    EXPECT_EQ(Step(KeyInput(GmvInputEvent::KeyDown, 32)), "");
    Run("_global.gfxExtensions = true; Selection.alwaysEnableKeyboardPress = true;");
    EXPECT_EQ(Step(KeyInput(GmvInputEvent::KeyDown, 32)), "c press|c release");
}

TEST_F(ButtonTest, AnExportedClipOfARecordGetsItsClass) {
    swf::ButtonTag b;
    b.id = kButton;
    b.records = {Record(20, 1, 0x01), Record(4, 2, 0x08)};
    // Sprite 20 is exported as "Face" and registered to the Face class; the button uses it as its
    // up record.
    PlayButton(b, 8,
               {swf::DefineSprite(20, {swf::ShowFrameTag()}), swf::ExportAssets({{20, "Face"}}),
                Script("function Face() { trace('face made ' + this.kind); }"
                       "Face.prototype.kind = 'face';"
                       "Object.registerClass('Face', Face);")});
    ClearLog();
    // Over and back to up: the up record's clip is made again, with its class.
    Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
    // Rolling over removes the up record's clip, and leaving makes it again. The trace shows the
    // constructor ran with the prototype's kind already on the new clip.
    EXPECT_EQ(Step(PointerInput(GmvInputEvent::MouseMove, 90, 90)), "face made face");
}

// As a clip's, the focus record of a button that goes is emptied without a word: no
// onKillFocus, no roll-out, no Selection broadcast.
TEST_F(ButtonTest, RemovingTheFocusedButtonRemovesTheFocus) {
    PlayButton(StandardButton());
    TraceMethods();
    Run("Selection.setFocus(b);"
        "b.onKillFocus = function(next) { trace('kill ' + next); };"
        "Selection.addListener({onSetFocus: function(from, to) { trace('moved ' + from + ' ' + to); }});");
    root->ExecuteActionQueue();
    ASSERT_EQ(root->GetFocusedCharacter(), Button());
    ClearLog();
    // Removes the instance at depth 1 with id kButton; the unload queue and action queue are then
    // run so any handler would have traced before the check.
    Root()->RemoveDisplayObject(1, kButton);
    root->ProcessUnloadQueue();
    root->ExecuteActionQueue();
    EXPECT_FALSE(Button());
    EXPECT_EQ(root->GetFocusedCharacter(), nullptr);
    EXPECT_EQ(TraceText(), "");
    ClearLog();
    Run("trace(Selection.getFocus());");
    EXPECT_EQ(TraceText(), "null");
}

TEST_F(ButtonTest, RewindShowsEachPointersArrowAgain) {
    PlayButton(StandardButton());
    root->SetPointerCount(2);
    Run("Selection.setFocus(b); _global.gfxExtensions = true; Selection.disableFocusKeys = true;");
    auto* cursors = new CursorRecorder;
    root->AssignState(State_MovieRoot7, cursors);
    Step(PointerInput(GmvInputEvent::MouseMove, 25, 25));
    // Events from the move are cleared, so only what Rewind sends is compared.
    cursors->events.clear();
    root->Rewind();
    EXPECT_EQ(cursors->events, "10:0:0|12:0:0|10:0:1|12:0:1");
    EXPECT_EQ(root->GetFocusedCharacter(), nullptr);
    EXPECT_EQ(root->flags & 0xFFC00000u, 0u) << "the Selection options are cleared";
    cursors->Release();
}

}  // namespace
