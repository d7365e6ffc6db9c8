// The Stage object: the view's size, scale mode and alignment with their write rules,
// onResize, and the extension rectangles.
#include "movieplayer/script/GASStage.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

class StageTest : public InterpreterTest {
protected:
    scripttest::TestRootServices& Services() { return movie->requests.services; }
};

// Each case clears the log, writes one member and traces it back, so TraceText holds only that
// read. scaleMode ignores letter case, and 'fit' reads back as showAll. align keeps the letters L,
// T, R and B, always in that order, and drops any other letter: 'rt' reads back as TR, 'bz' as B
// and 'x' as an empty string.
TEST_F(StageTest, ScaleModeAndAlignWriteRules) {
    const struct {
        const char* member;
        const char* written;
        const char* readBack;
    } cases[] = {
        {"scaleMode", "NOSCALE", "noScale"}, {"scaleMode", "fit", "showAll"},
        {"scaleMode", "ExactFit", "exactFit"}, {"scaleMode", "noborder", "noBorder"},
        {"align", "tl", "LT"}, {"align", "br", "RB"}, {"align", "x", ""}, {"align", "t", "T"},
        {"align", "LB", "LB"}, {"align", "rt", "TR"}, {"align", "bz", "B"}, {"align", "", ""},
    };
    for (const auto& c : cases) {
        ClearLog();
        RunScript(std::string("Stage.") + c.member + " = '" + c.written + "'; trace(Stage." + c.member + ");");
        EXPECT_EQ(TraceText(), c.readBack) << c.member << " = " << c.written;
    }
    // The loop ends with align set to '', so 'tl' is written again here to pin the number the
    // movie itself stores for it.
    RunScript("Stage.align = 'tl';");
    EXPECT_EQ(movie->stageAlign, 5);
    RunScript("Stage.scaleMode = 'NOSCALE';");
    EXPECT_EQ(movie->fitMode, 0);
}

// The view frame is given as left, top, right and bottom in units of a twentieth of a traced
// pixel. 12010 wide traces as 600, so the half pixel is dropped, and 6000 high traces as 300.
// Writing Stage.width changes nothing, the next frame is read on the next script, and calling
// Stage() as a function gives null.
TEST_F(StageTest, SizeFollowsTheViewAndIgnoresWrites) {
    Services().visibleFrame = {0, 0, 12010, 6000};
    RunScript("trace(Stage.width + 'x' + Stage.height); Stage.width = 100; trace(Stage.width); trace(Stage.showMenu);");
    Services().visibleFrame = {0, 0, 2000, 1000};
    RunScript("trace(Stage.width + 'x' + Stage.height); trace(Stage());");
    EXPECT_EQ(TraceText(), "600x300|600|true|100x50|null");
}

// Only the change into noScale fires onResize, and it passes no arguments. Setting noScale a
// second time, or leaving it for exactFit, fires nothing. Once gfxExtensions is set,
// NotifyResizeOf passes one argument.
TEST_F(StageTest, OnResizeOnceWhenNoScaleIsSelected) {
    RunScript(R"(
        var l = { onResize: function() { trace('resize ' + arguments.length); } };
        Stage.addListener(l);
        Stage.scaleMode = 'showAll';
        Stage.scaleMode = 'noScale';
        Stage.scaleMode = 'noScale';
        Stage.scaleMode = 'exactFit';
    )");
    EXPECT_EQ(TraceText(), "resize 0");
    ClearLog();
    RunScript("_global.gfxExtensions = true;");
    GASStage::NotifyResizeOf(movie);
    EXPECT_EQ(TraceText(), "resize 1");
}

// No script has touched Stage yet, so the global is still the built-in class and NotifyResizeOf
// reaches no listener.
TEST_F(StageTest, TheResizeHookWaitsForAScriptToMakeTheStage) {
    GASStage::NotifyResizeOf(movie);
    EXPECT_EQ(Global("Stage").GetType(), GASScriptValue::BuiltinClass);
    EXPECT_EQ(TraceText(), "");
}

// visibleRect is undefined until gfxExtensions is set. The frame {-200, 100, 2000, 1100} traces as
// -10 5 110 50, and safeRect gives the same until the services set one. A safeRect the services
// set is taken in pixels: {5, 6, 105, 56} traces as 5 6 100 50.
TEST_F(StageTest, ExtensionRectangles) {
    Services().visibleFrame = {-200, 100, 2000, 1100};
    RunScript(R"(
        trace(typeof Stage.visibleRect);
        _global.gfxExtensions = true;
        function show(r) { trace(r.x + ' ' + r.y + ' ' + r.width + ' ' + r.height); }
        show(Stage.visibleRect);
        show(Stage.safeRect);
        show(Stage.originalRect);
    )");
    Services().safeRect = {5, 6, 105, 56};
    RunScript("show(Stage.safeRect);");
    EXPECT_EQ(TraceText(), "undefined|-10 5 110 50|-10 5 110 50|0 0 550 400|5 6 100 50");
}

}  // namespace
