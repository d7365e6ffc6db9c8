#pragma once
// How the tools print names and numbers for outside checks: names as UTF-8 in double quotes
// with the double quote and the backslash escaped, floats as "%.9g". Header-only; a tool
// includes it from the tools folder.
#include <cstdio>
#include <string>

#include "common/string/MoString.h"
#include "platform/text/Unicode.h"

namespace tooltext {

inline std::string Quoted(const MoString& text) {
    std::string s = "\"";
    for (char c : plat::Utf16ToUtf8Lossy(text)) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

inline std::string Float(float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(value));
    return buf;
}

}  // namespace tooltext
