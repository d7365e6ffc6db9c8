#pragma once
// The functions of `_global` (number parsing, escaping, property flags, the native gate),
// `trace`, and the calls the game makes into a movie's scripts.
#include <cstdint>
#include <string>
#include <vector>

#include "movieplayer/script/GASGlobalScope.h"

// In the order `_global` receives them.
extern const GASNativeMethod kGASGlobalFunctions[];

// Writes the value's text (its own toString when it has one) as one line of message kind
// 34 to the movie's log.
void GASTrace(GASRunEnvironment* env, const GASScriptValue& value);
// Longest trace text in bytes before it is cut.
constexpr size_t kGASTraceLimit = 1999;

// The "escape" coding: ASCII letters and digits stay, every other byte becomes %XX.
void GASEscapeBytes(const char* bytes, size_t length, std::string* out);
void GASUnescapeBytes(const char* bytes, size_t length, std::string* out);

// A value the game passes into a script call, or receives back.
struct GASHostValue {
    enum Type : uint8_t { Undefined, Null, Bool, Number, Int, UInt, Text, WideText };
    Type type = Undefined;
    bool b = false;
    double d = 0;
    int32_t i = 0;
    uint32_t u = 0;
    std::string text;
    std::u16string wide;

    static GASHostValue Of(bool v) { GASHostValue h; h.type = Bool; h.b = v; return h; }
    static GASHostValue Of(double v) { GASHostValue h; h.type = Number; h.d = v; return h; }
    static GASHostValue Of(int32_t v) { GASHostValue h; h.type = Int; h.i = v; return h; }
    static GASHostValue Of(uint32_t v) { GASHostValue h; h.type = UInt; h.u = v; return h; }
    static GASHostValue Of(const char* v) { GASHostValue h; h.type = Text; h.text = v ? v : ""; return h; }
    static GASHostValue Of(const char16_t* v) { GASHostValue h; h.type = WideText; h.wide = v ? v : u""; return h; }
    static GASHostValue MakeNull() { GASHostValue h; h.type = Null; return h; }
};
