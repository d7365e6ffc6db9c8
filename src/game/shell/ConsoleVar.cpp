/*
 * Console variables hold a typed value that is set from text, and a single table finds them by
 * name. Each variable is a function-local static. The table's Instance touches both accessors
 * first, so the variables are built before the table and outlive it, and then registers them once.
 * Set looks the name up and hands the text to SetFromText. SetFromText keeps type 0 as text and
 * parses types 1 to 10 by their width, refusing text that does not begin with a number.
 */
#include "game/shell/ConsoleVar.h"

#include "common/log/QelLog.h"
#include "common/string/StringConvertBuffer.h"
#include "platform/text/WideString.h"

namespace {

// These are the same blanks the C library skips in the C locale: space, and tab through carriage
// return.
bool IsCrtBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Whether the C library's integer conversion finds at least one digit.
bool HasNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCrtBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    // E.g. "  -5" passes, while "-" alone or "abc" fails; characters after the first digit are not
    // looked at.
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

}  // namespace

ConsoleVar::ConsoleVar(MoString name_, int32_t value_, MoString description_, uint32_t flags_)
    : name(std::move(name_)), description(std::move(description_)), flags(flags_) {
    Put(value_);
}

bool ConsoleVar::SetFromText(std::u16string_view text) {
    const MoString terminated(text);
    if (type == 0) {
        StringConvertBuffer buffer;
        buffer.set(terminated.c_str());
        textValue = buffer.GetWide();
        return true;
    }
    // Types above 10 are refused, and the value is left unchanged.
    if (type > 10) return false;
    // A server that sends a word instead of a number would otherwise set 0, which turns a
    // time-out into a permanent one.
    if (!HasNumber(text)) {
        QelLogPrintf(u"[ConsoleVar::SetFromText] %s: \"%s\" is not a number, the value stays", name, terminated);
        return false;
    }
    switch (type) {
        case 1:
        // Values are narrowed by casts, so "300" stored in an 8-bit type becomes 44.
        case 2: Put(int8_t(plat::u16toi(terminated.c_str()))); break;
        case 3:
        case 4: Put(int16_t(plat::u16toi(terminated.c_str()))); break;
        case 5:
        case 6: Put(int32_t(plat::u16toi(terminated.c_str()))); break;
        case 7:
        case 8: Put(int64_t(plat::u16toi64(terminated.c_str()))); break;
        // Float and double are parsed as integers, so "1.5" stores 1.
        case 9: Put(float(plat::u16toi(terminated.c_str()))); break;
        case 10: Put(double(plat::u16toi(terminated.c_str()))); break;
    }
    return true;
}

ConsoleVar& LastRecvPacketWaitTimeVar() {
    static ConsoleVar var(u"pv_LastRecvPacket_WaitTime", 10000,
                          u"\"(MSEC)wait time for client move_rock\" eCVO_NOTIFY_TO_CLIENTS|eCVO_DONT_SAVE_CLIENT",
                          eCVO_NOTIFY_TO_CLIENTS | eCVO_DONT_SAVE_CLIENT);
    return var;
}

ConsoleVar& LoginCheckLongTimeVar() {
    static ConsoleVar var(
        u"pv_QEM_LOGIN_CHECK_LONGTIME", 5,
        u"\"(MIN)server disconnect TIME when user connect long time in login server\" eCVO_ONLY_SERVER|eCVO_DONT_SAVE_CLIENT",
        eCVO_ONLY_SERVER | eCVO_DONT_SAVE_CLIENT);
    return var;
}

ConsoleVarTable& ConsoleVarTable::Instance() {
    // The variables exist before the table, so the table goes first at exit.
    ConsoleVar& waitTime = LastRecvPacketWaitTimeVar();
    ConsoleVar& loginTime = LoginCheckLongTimeVar();
    // The lambda runs once, on the first call, so the variables are registered a single time.
    static ConsoleVarTable table = [&] {
        ConsoleVarTable t;
        t.Register(waitTime);
        t.Register(loginTime);
        return t;
    }();
    return table;
}

ConsoleVar* ConsoleVarTable::Find(std::u16string_view name) const {
    const auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : it->second;
}

bool ConsoleVarTable::Set(std::u16string_view name, std::u16string_view value) {
    ConsoleVar* var = Find(name);
    // Returns false both for an unknown name and for text that SetFromText refused.
    return var && var->SetFromText(value);
}
