#pragma once
// Console variables: named, typed settings shared in design with the servers. The client
// registers two; the zone server may change any of them by name while the client runs
// (ConsoleVarTable::Set), and client code reads a value where it needs it. Nothing loads,
// saves or lists them.
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "common/string/MoString.h"

// Option flags; the client only keeps them.
constexpr uint32_t eCVO_NOTIFY_TO_CLIENTS = 1;
constexpr uint32_t eCVO_DONT_SAVE_CLIENT = 4;
constexpr uint32_t eCVO_ONLY_SERVER = 16;

// One variable. The type code says how the 8-byte value is read: 0 text (in textValue),
// 1-2 8-bit, 3-4 16-bit, 5-6 32-bit, 7-8 64-bit integers in the first bytes, 9 a 32-bit and
// 10 a 64-bit float.
class ConsoleVar {
public:
    // A 32-bit integer variable (type 5).
    ConsoleVar(MoString name, int32_t value, MoString description, uint32_t flags);

    // Sets the value from text by the type code, reading integers as the C library's
    // wide-text conversion does (leading blanks, a sign, digits up to the first other
    // character; "2.5" reads as 2). Text in which no number can be read is refused for a
    // numeric type: the value stays, the refusal is logged, and the answer is false. Text
    // for a text variable is cut to 255 characters.
    bool SetFromText(std::u16string_view text);

    int8_t Int8() const { return Get<int8_t>(); }
    int16_t Int16() const { return Get<int16_t>(); }
    int32_t Int32() const { return Get<int32_t>(); }
    int64_t Int64() const { return Get<int64_t>(); }
    float Float() const { return Get<float>(); }
    double Double() const { return Get<double>(); }
    void SetInt32(int32_t v) { Put(v); }

    uint32_t type = 5;
    MoString name;
    MoString description;
    uint32_t flags = 0;
    uint8_t value[8] = {};
    MoString textValue;

private:
    template <class T>
    T Get() const {
        T v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    template <class T>
    void Put(T v) {
        std::memcpy(value, &v, sizeof v);
    }
};

// The process-wide table of variables by name (exact, case-sensitive). It does not own the
// variables.
class ConsoleVarTable {
public:
    // The table with the two registered variables.
    static ConsoleVarTable& Instance();

    void Register(ConsoleVar& var) { vars_[var.name] = &var; }
    ConsoleVar* Find(std::u16string_view name) const;
    // False when no variable has that name (nothing changes) or the value was refused.
    bool Set(std::u16string_view name, std::u16string_view value);

private:
    std::map<MoString, ConsoleVar*, std::less<>> vars_;
};

// "pv_LastRecvPacket_WaitTime": milliseconds without a received packet before the local
// player's receive time-out notice (10000).
ConsoleVar& LastRecvPacketWaitTimeVar();
// "pv_QEM_LOGIN_CHECK_LONGTIME": minutes a login-server connection may last (5); only the
// server reads it.
ConsoleVar& LoginCheckLongTimeVar();
