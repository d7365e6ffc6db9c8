// The String class: character positions over multi-byte text, the range rules of
// substring, substr and slice, split with and without limits, searches, the computed
// length and the methods that need the extensions switch.
#include "movieplayer/script/GASStringObject.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

class StringClassTest : public InterpreterTest {};

// Six characters of one to four bytes: a, e acute, euro, G clef, b, c.
const std::string kText = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" "bc";

// Every position counts characters, not bytes. substring swaps reversed bounds and clamps negative
// ones to 0. substr counts a negative start from the end and clamps a start before the text to 0,
// and a zero or negative length gives an empty string. slice counts both negative bounds from the
// end, and an end at or before the start gives an empty string. charCodeAt gives the whole code
// point of a four-byte character, and NaN past the end or with no argument.
TEST_F(StringClassTest, RangeRulesCountCharacters) {
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
    const struct {
        std::string call;
        std::string text;
    } cases[] = {
        {"substring(4, 1)", e + euro + clef},
        {"substring(7, 1)", ""},
        {"substring(-5, -2)", kText},
        {"substring(1)", e + euro + clef + "bc"},
        {"substring(2, 4)", euro + clef},
        {"substring()", kText},
        {"substr(1, 2)", e + euro},
        {"substr(-2)", "bc"},
        {"substr(2, 0)", ""},
        {"substr(3, -1)", ""},
        {"substr(4, 10)", "bc"},
        {"substr(-10, 2)", "a" + e},
        {"slice(-3)", clef + "bc"},
        {"slice(3, 1)", ""},
        {"slice(1, -1)", e + euro + clef + "b"},
        {"slice()", kText},
        {"slice(2, 2)", ""},
        {"charAt(3)", clef},
        {"charAt(-1)", ""},
        {"charAt(6)", ""},
        {"charCodeAt(1)", "233"},
        {"charCodeAt(3)", "119070"},
        {"charCodeAt()", "NaN"},
        {"charCodeAt(6)", "NaN"},
        {"length", "6"},
        {"indexOf('" + euro + clef + "')", "2"},
        {"indexOf('', 99)", "0"},
        {"indexOf('bcd')", "-1"},
        {"indexOf('b', 5)", "-1"},
        {"indexOf()", "-1"},
        {"lastIndexOf('')", "6"},
        {"concat(1, 'x', null)", kText + "1xnull"},
    };
    for (const auto& c : cases) {
        ClearLog();
        // kText is pasted raw between the script's quotes, so the script's string holds the same
        // six multi-byte characters.
        RunScript("var s = '" + kText + "'; trace(s." + c.call + ");");
        EXPECT_EQ(TraceText(), c.text) << c.call;
    }
}

// The escapes build a four-character string, a euro a euro. With 2 as the start, lastIndexOf looks
// only at positions up to 2, so it finds the euro at 1, not the one at 3.
TEST_F(StringClassTest, SearchesFromTheEnd) {
    RunScript(R"(
        var s = 'a\u20ACa\u20AC';
        trace(s.lastIndexOf('\u20AC'));
        trace(s.lastIndexOf('\u20AC', 2));
        trace(s.lastIndexOf('a\u20AC'));
        trace(s.lastIndexOf('\u20ACx'));
        trace(s.indexOf('a', 1));
    )");
    EXPECT_EQ(TraceText(), "3|1|2|-1|2");
}

// A limit of 0 or below gives an empty array. With an empty separator, 'a,b,,' splits into all
// five characters even though the limit is 1. With no separator the whole text is the one part. A
// separator at the end leaves an empty last part, and the empty string splits into one empty part.
// Splitting on '' cuts multi-byte text into whole characters.
TEST_F(StringClassTest, SplitWithAndWithoutLimits) {
    const struct {
        const char* call;
        const char* joined;
    } cases[] = {
        {"'a,b,,'.split(',')", "4:a/b//"},
        {"'a,b,,'.split(',', 2)", "2:a/b"},
        {"'a,b,,'.split(',', 0)", "0:"},
        {"'a,b,,'.split(',', -3)", "0:"},
        {"'a,b,,'.split('', 1)", "5:a/,/b/,/,"},
        {"'a,b,,'.split()", "1:a,b,,"},
        {"'a::b::'.split('::')", "3:a/b/"},
        {"'abc'.split('x')", "1:abc"},
        {"''.split(',')", "1:"},
        {"'\xC3\xA9\xE2\x82\xAC'.split('')", "2:\xC3\xA9/\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        ClearLog();
        RunScript(std::string("var p = ") + c.call + "; trace(p.length + ':' + p.join('/'));");
        EXPECT_EQ(TraceText(), c.joined) << c.call;
    }
}

// A String wrapper is an object, and its length can be written: after setting it to 10 it reads
// back 10. String() with no argument is empty. fromCharCode writes 233 as two bytes, and with no
// arguments it gives a string of length 0.
TEST_F(StringClassTest, WrapperConstructorAndLength) {
    RunScript(R"(
        var w = new String('ab');
        trace(typeof w);
        trace(w.length);
        w.length = 10;
        trace(w.length);
        trace(String(5) + String() + '|');
        trace(String.fromCharCode(72, 105, 233));
        trace(String.fromCharCode().length);
        trace('abc'.toUpperCase() + 'DeF'.toLowerCase());
        trace(w.toString() + w.valueOf());
        trace(new String().length);
    )");
    EXPECT_EQ(TraceText(), "object|2|10|5||Hi\xC3\xA9|0|ABCdef|abab|0");
}

// localeCompare is undefined until gfxExtensions is set. After that it ignores letter case by
// default, so 'a' against 'A' gives 0. With true as the second argument case counts, giving 1.
// With no argument the result is undefined.
TEST_F(StringClassTest, LocaleCompareNeedsTheExtensionsSwitch) {
    RunScript(R"(
        trace('a'.localeCompare('B'));
        _global.gfxExtensions = true;
        trace('a'.localeCompare('B'));
        trace('a'.localeCompare('A'));
        trace('a'.localeCompare('A', true));
        trace('a'.localeCompare());
    )");
    EXPECT_EQ(TraceText(), "undefined|-1|0|1|undefined");
}

// A String method called with a number or a plain object as this returns undefined. Each of the
// two calls logs the message of kind 32, so the count is 2.
TEST_F(StringClassTest, MethodsOnOtherThisObjectsAreRefused) {
    RunScript("trace(String.prototype.charAt.call(5, 0)); var o = {f: String.prototype.split}; trace(o.f(','));");
    EXPECT_EQ(TraceText(), "undefined|undefined");
    EXPECT_EQ(CountKind(32), 2u);
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of String class."));
}

}  // namespace
