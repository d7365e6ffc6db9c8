/*
 * Checks how GASScriptValue converts, prints, combines and compares values. Many of these rules
 * depend on the SWF version of the current movie. A case that needs a version calls MakeMovie
 * first, and every operation goes through Env() of whichever movie is current. Cases are mostly
 * tables walked in a loop, with the failing input streamed into the assertion message. A NaN
 * expectation is always checked with std::isnan, because NaN never compares equal.
 */
#include "movieplayer/script/GASScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "movieplayer/script/GmvNumber.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::ScriptTest;

// Str wraps C text as a script string value through the fixture's S helper.
class ScriptValueTest : public ScriptTest {
protected:
    GASScriptValue Str(const char* text) { return GASScriptValue(S(text)); }
};

// Undefined converts to 0 in SWF 6 and to NaN in SWF 7, and is false in both. The unset value
// converts like undefined in SWF 6.
TEST_F(ScriptValueTest, VersionRulesOfConversions) {
    const struct {
        uint8_t version;
        GASScriptValue value;
        double number;  // NaN stands for NaN
        bool truth;
    } cases[] = {
        {6, GASScriptValue(), 0, false},
        {7, GASScriptValue(), NAN, false},
        {6, GASScriptValue::MakeUnset(), 0, false},
    };
    for (const auto& c : cases) {
        MakeMovie(c.version);
        const double n = c.value.ToNumber(Env());
        // A NaN expectation is checked with isnan, because EXPECT_EQ would never match NaN against
        // NaN.
        if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(n)) << int(c.version);
        else EXPECT_EQ(n, c.number) << int(c.version);
        EXPECT_EQ(c.value.ToBool(Env()), c.truth);
    }
    // Null follows the same per-version number rule as undefined: 0 in SWF 6 and NaN in SWF 7.
    for (uint8_t version : {6, 7}) {
        MakeMovie(version);
        GASScriptValue null;
        null.SetNull();
        if (version == 6) EXPECT_EQ(null.ToNumber(Env()), 0);
        else EXPECT_TRUE(std::isnan(null.ToNumber(Env())));
        // "0" and "abc" are false before SWF 7 and true from it; the empty text never is.
        EXPECT_EQ(Str("0").ToBool(Env()), version >= 7);
        EXPECT_EQ(Str("abc").ToBool(Env()), version >= 7);
        // Numeric text such as "12" is true in both versions.
        EXPECT_TRUE(Str("12").ToBool(Env()));
        EXPECT_FALSE(Str("").ToBool(Env()));
    }
}

// The 0x prefix reads hex. A leading zero reads octal only when every digit is octal, so "017" is
// 15 but "019" stays decimal 19. Hex that does not fit wraps to a signed 32-bit value:
// "0xFFFFFFFF" gives -1, and "0x100000000" also gives -1. Trailing junk, a bare "0x" and empty
// text all give NaN.
TEST_F(ScriptValueTest, TextToNumber) {
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"0x1A", 26},   {"017", 15},       {"-017", -15},       {"019", 19}, {"1e3", 1000},
        {"12abc", NAN}, {"0xFFFFFFFF", -1}, {"0x100000000", -1}, {"", NAN},  {"-12.5", -12.5},
        {"+7", 7},      {"0x", NAN},       {"abc", NAN},
    };
    for (const auto& c : cases) {
        const double n = Str(c.text).ToNumber(Env());
        if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(n)) << c.text;
        else EXPECT_EQ(n, c.number) << c.text;
    }
}

// Movies print numbers with 14 significant digits and three-digit exponents.
TEST_F(ScriptValueTest, NumberTexts) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, "0.33333333333333"}, {1e20, "1e+020"}, {123456789012345.0, "1.2345678901234e+014"},
        {1e-7, "1e-007"}, {2147483647.0, "2147483647"}, {-0.5, "-0.5"}, {NAN, "NaN"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GASScriptValue(c.x).ToString(Env()).ToCStr(), c.text) << c.text;
    EXPECT_STREQ(GASScriptValue(int32_t(-42)).ToString(Env()).ToCStr(), "-42");
    EXPECT_STREQ(GASScriptValue(true).ToString(Env()).ToCStr(), "true");
    EXPECT_STREQ(GASScriptValue().ToString(Env()).ToCStr(), "undefined");
    // The second ToString argument limits the printed digits: with 3, 3.14159 prints as "3.14".
    EXPECT_STREQ(GASScriptValue(3.14159).ToString(Env(), 3).ToCStr(), "3.14");
}

// Division by zero gives signed infinity, and 0/0 gives NaN. The sign of a zero divisor is
// ignored, so 1 / -0 is +infinity.
TEST_F(ScriptValueTest, ArithmeticAndShifts) {
    const struct {
        double x, y, quotient;
    } divisions[] = {{1, 0, INFINITY}, {-1, 0, -INFINITY}, {0, 0, NAN}, {1, -0.0, INFINITY}, {6, 3, 2}};
    for (const auto& d : divisions) {
        GASScriptValue v(d.x);
        v.Div(Env(), GASScriptValue(d.y));
        if (std::isnan(d.quotient)) EXPECT_TRUE(std::isnan(v.GetNumberRaw()));
        else EXPECT_EQ(v.GetNumberRaw(), d.quotient) << d.x << "/" << d.y;
    }
    GASScriptValue u(int32_t(-1));
    // An unsigned shift of -1 by 0 keeps the Integer type and the raw value -1; it does not turn
    // into a large positive number.
    u.ShiftRightUnsigned(Env(), GASScriptValue(int32_t(0)));
    EXPECT_EQ(u.GetType(), GASScriptValue::Integer);
    EXPECT_EQ(u.GetIntRaw(), -1);
    GASScriptValue l(int32_t(1));
    // The shift count is taken modulo 32, so shifting 1 left by 33 is a shift by 1 and gives 2.
    l.ShiftLeft(Env(), GASScriptValue(int32_t(33)));
    EXPECT_EQ(l.GetIntRaw(), 2);
    // ToInt32 wraps modulo 2^32: 4294967297 becomes 1, and 3000000000 - 4294967296 gives
    // -1294967296.
    EXPECT_EQ(GASScriptValue(4294967297.0).ToInt32(Env()), 1);
    EXPECT_EQ(GASScriptValue(-4294967297.0).ToInt32(Env()), -1);
    EXPECT_EQ(GASScriptValue(3000000000.0).ToInt32(Env()), -1294967296);
}

// Movies written for the original compare NaN with NaN as equal and rely on it.
TEST_F(ScriptValueTest, AbstractEquality) {
    // Undefined equals null, a string equals its numeric value, and true equals 1. Integer 0 does
    // not equal undefined. Two strings are equal only when their texts match.
    GASScriptValue null;
    null.SetNull();
    const struct {
        GASScriptValue a, b;
        bool equal;
    } cases[] = {
        {GASScriptValue(NAN), GASScriptValue(NAN), true},
        {GASScriptValue(NAN), GASScriptValue(1.0), false},
        {GASScriptValue(), null, true},
        {Str("1"), GASScriptValue(1.0), true},
        {Str("1"), GASScriptValue(int32_t(1)), true},
        {GASScriptValue(true), GASScriptValue(1.0), true},
        {Str("abc"), Str("abc"), true},
        {Str("abc"), Str("abd"), false},
        {GASScriptValue(int32_t(0)), GASScriptValue(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a.AbstractEquals(Env(), c.b), c.equal) << c.a.ToString(Env()).ToCStr();
}

TEST_F(ScriptValueTest, RelationalComparison) {
    // The third argument -1 is passed the same way in every call here. The result is a Boolean, or
    // undefined when either side converts to NaN.
    EXPECT_TRUE(GASScriptValue(1.0).Compare(Env(), GASScriptValue(2.0), -1).GetBoolRaw());
    EXPECT_FALSE(GASScriptValue(2.0).Compare(Env(), GASScriptValue(2.0), -1).GetBoolRaw());
    EXPECT_TRUE(GASScriptValue(NAN).Compare(Env(), GASScriptValue(2.0), -1).IsUndefined());
    // Two strings are compared as text, so "apple" comes before "banana".
    EXPECT_TRUE(Str("apple").Compare(Env(), Str("banana"), -1).GetBoolRaw());
    EXPECT_TRUE(GASScriptValue().Compare(Env(), GASScriptValue(2.0), -1).IsUndefined());  // SWF 7
    MakeMovie(6);
    const GASScriptValue r = GASScriptValue().Compare(Env(), GASScriptValue(2.0), -1);
    EXPECT_EQ(r.GetType(), GASScriptValue::Boolean);
    EXPECT_TRUE(r.GetBoolRaw());  // undefined is 0 before SWF 7
}

// Adding a number to a string joins the texts. Undefined plus "x" gives "x" in SWF 6, where
// undefined turns into empty text, and "undefinedx" in SWF 7. Number 1.5 plus integer 2 gives the
// number 3.5.
TEST_F(ScriptValueTest, AddJoinsTextsWithTheVersionsUndefined) {
    GASScriptValue a = Str("a");
    a.Add(Env(), GASScriptValue(1.0));
    EXPECT_STREQ(a.ToString(Env()).ToCStr(), "a1");
    for (uint8_t version : {6, 7}) {
        MakeMovie(version);
        GASScriptValue u;
        u.Add(Env(), Str("x"));
        EXPECT_STREQ(u.ToString(Env()).ToCStr(), version == 6 ? "x" : "undefinedx");
    }
    GASScriptValue n(1.5);
    n.Add(Env(), GASScriptValue(int32_t(2)));
    EXPECT_EQ(n.GetNumberRaw(), 3.5);
}

// Storing a function object with SetObject still yields a FunctionRef value, and a function prints
// as "[type Function]".
TEST_F(ScriptValueTest, FunctionObjectsAreCopiedAsFunctionReferences) {
    GASScriptValue f = Env()->MakeNativeFunction([](const GASCallContext&) {});
    ASSERT_EQ(f.GetType(), GASScriptValue::FunctionRef);
    GASScriptValue asObject;
    asObject.SetObject(f.GetFuncRefRaw().function);
    EXPECT_EQ(asObject.GetType(), GASScriptValue::FunctionRef);
    EXPECT_STREQ(f.ToString(Env()).ToCStr(), "[type Function]");
}

// A toString that converts its own object again stops at the call-depth limit.
TEST_F(ScriptValueTest, RecursiveToStringEndsWithTheFallback) {
    // The native toString converts its own this again, so conversion recurses until the call-depth
    // limit stops it. The outer ToString then returns "[type Object]", and the call depth is back
    // to where it started.
    GASScriptObject* object = new GASScriptObject(&movie->collector);
    GASScriptValue self(object);
    object->SetMemberRaw(Context(), S("toString"), Env()->MakeNativeFunction([](const GASCallContext& call) {
        GASScriptValue me;
        me.SetObjectInterface(call.thisObject);
        call.result->SetString(me.ToString(call.env));
    }), 0);
    const uint16_t depth = Env()->GetCallDepth();
    EXPECT_STREQ(self.ToString(Env()).ToCStr(), "[type Object]");
    EXPECT_EQ(Env()->GetCallDepth(), depth);
    object->Release();
}

// With no valueOf, an object converts to 0 and prints "[object Object]". Once valueOf returns 7,
// ToNumber, Add (7 + 1 = 8) and abstract equality with 7 all use that result.
TEST_F(ScriptValueTest, ValueOfDrivesNumbersAndPrimitives) {
    GASScriptObject* object = new GASScriptObject(&movie->collector);
    GASScriptValue v(object);
    EXPECT_EQ(v.ToNumber(Env()), 0);  // no valueOf, no text
    EXPECT_STREQ(v.ToString(Env()).ToCStr(), "[object Object]");
    object->SetMemberRaw(Context(), S("valueOf"), Env()->MakeNativeFunction([](const GASCallContext& call) {
        call.result->SetNumber(7);
    }), 0);
    EXPECT_EQ(v.ToNumber(Env()), 7);
    GASScriptValue sum(object);
    sum.Add(Env(), GASScriptValue(1.0));
    EXPECT_EQ(sum.GetNumberRaw(), 8);
    EXPECT_TRUE(v.AbstractEquals(Env(), GASScriptValue(7.0)));
    object->Release();
}

}  // namespace
