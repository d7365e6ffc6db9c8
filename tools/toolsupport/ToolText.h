#pragma once
// How the tools print names and numbers for outside checks: names as UTF-8 in double quotes
// with the double quote and the backslash escaped, floats as "%.9g", protos as "0x" and eight
// lower-case hexadecimal digits, objects by their C++ class name. Header-only; a tool
// includes it from the tools folder.
#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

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

inline std::string Hex32(uint32_t value) {
    static const char* digits = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[value >> shift & 15];
    return text;
}

inline std::string ClassName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace tooltext
