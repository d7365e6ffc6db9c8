// TextField, TextFormat and StyleSheet from a script that swfc compiles, played by the
// headless runner as a user would.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "swf/SwfcDriver.h"
#include "swfrun/SwfRun.h"

namespace swfruntextclassestest {

TEST(SwfRunTextClasses, AFieldFormattedAndStyledByScript) {
    testsupport::TempFolder dir{"swfrun-text-classes"};
    const std::string script = (dir.Path() / "text.as").string();
    std::ofstream(script) << R"(stop();
var tf = msg_field;
tf.text = "Hello world";
trace(tf.text + "|" + tf.length);
tf.replaceText(6, 11, "there");
trace(tf.text);
tf.setTextFormat(0, 5, new TextFormat("Verdana", 14, 0xFF0000, true));
var g = tf.getTextFormat(0, 5);
trace(g.bold + " " + g.size + " " + g.color + " " + tf.getTextFormat(6).bold);
var ss = new TextField.StyleSheet();
trace(ss.parseCSS(".note{color:#00ff00;font-weight:bold} a:hover{text-decoration:underline}"));
var s = ss.getStyle(".note");
trace(s.color + " " + s.fontWeight + " " + ss.getStyleNames().length);
tf.styleSheet = ss;
tf.html = true;
tf.htmlText = "<p><span class='note'>styled</span> text</p>";
trace(tf.getTextFormat(0).color + " " + tf.getTextFormat(8).color);
var t = ss.transform(s);
trace(t.bold + " " + t.color);
)";
    const std::string movie = (dir.Path() / "text.swf").string();
    std::string messages;
    ASSERT_EQ(swf::RunSwfc({"--field", "msg=300x60", "-o", movie, script}, messages), swf::SwfcWritten) << messages;
    std::string out, err;
    const swfrun::Streams streams{[&](std::string_view t) { out += t; }, [&](std::string_view t) { err += t; }};
    EXPECT_EQ(swfrun::RunCommandLine({"--frames", "2", movie}, streams), swfrun::kExitOk) << err;
    // Worked out from the classes: 11 characters; "world" replaced; the first five characters
    // bold, 14 points and red, the rest not bold; the class style's colour upper-cased back;
    // the styled span green, the text after it the field's black.
    EXPECT_EQ(out,
              "Hello world|11\n"
              "Hello there\n"
              "true 14 16711680 false\n"
              "true\n"
              "#00FF00 bold 2\n"
              "65280 0\n"
              "true 65280\n");
}

}  // namespace swfruntextclassestest
