#pragma once
// The arguments of a movie call given as texts on a tool's command line, read by the call's
// pattern ("%d,%ls,%b") into the typed values the movie root calls with: %b "true" or "1"
// for true, %d a decimal integer, %f and %hf a number, %s the text, %ls the text decoded
// from UTF-8. Texts past the pattern's conversions are left out. Header-only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASGlobalCalls.h"

namespace toolargs {

inline std::vector<GASHostValue> InvokeValues(const std::string& format, const std::vector<std::string>& args) {
    std::vector<GASHostValue> values;
    const std::string kinds = HostFormatConversions(format.c_str());
    for (size_t i = 0; i < kinds.size() && i < args.size(); ++i) {
        const std::string& a = args[i];
        switch (kinds[i]) {
        case 'b': values.push_back(GASHostValue::Of(a == "true" || a == "1")); break;
        case 'd': values.push_back(GASHostValue::Of(int32_t(std::strtol(a.c_str(), nullptr, 10)))); break;
        case 'f': values.push_back(GASHostValue::Of(std::strtod(a.c_str(), nullptr))); break;
        case 's': values.push_back(GASHostValue::Of(a.c_str())); break;
        default: {
            std::u16string wide(a.size() + 1, u'\0');
            wide.resize(GUtf8::DecodeBytes(wide.data(), a.data(), a.size()));
            values.push_back(GASHostValue::Of(wide.c_str()));
            break;
        }
        }
    }
    return values;
}

}  // namespace toolargs
