/*
 * Checks one file name against the rules of both systems. IsValidFileName walks the UTF-16 units
 * once, refusing reserved characters, control characters and unpaired surrogates. It then hands
 * the name to IsDeviceName, which upper-cases the part before the first dot and compares it with
 * the device names.
 */
#include "platform/fs/FileName.h"

#include <array>

#include "platform/text/CaseMapping.h"

namespace plat {
namespace {

bool IsDeviceName(std::u16string_view name) {
    // "CON.txt" names the device too: only the part before the first dot counts.
    const std::u16string_view stem = name.substr(0, name.find(u'.'));
    const std::u16string upper = ToUpperAscii(stem);
    static constexpr std::array<std::u16string_view, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (std::u16string_view device : kPlain)
        if (upper == device) return true;
    if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")))
        return upper[3] >= u'1' && upper[3] <= u'9';
    return false;
}

}  // namespace

bool IsValidFileName(std::u16string_view name) {
    if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
    if (name.back() == u'.' || name.back() == u' ') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20) return false;
        switch (c) {
            case u'<': case u'>': case u':': case u'"': case u'/': case u'\\':
            case u'|': case u'?': case u'*':
                return false;
            default: break;
        }
        // A high surrogate must be followed by a low one and the pair is consumed together, so a
        // low surrogate met here has no partner.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return !IsDeviceName(name);
}

}  // namespace plat
