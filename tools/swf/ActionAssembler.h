#pragma once
// Action records from a list of instructions, and from the assembler's text form. Jumps, If,
// WaitForFrame skip counts and the body sizes of DefineFunction, DefineFunction2, With and Try
// come from labels and braces; an offset or size beyond its 16-bit field is an error, never a
// wrapped value. Strings pushed while a ConstantPool holds them are pushed as pool indexes
// (type 8 below index 256, type 9 from 256 on).
//
// Text form, one instruction a line (";" starts a comment):
//   Push "text", str:"not pooled", 42, 1.5, 1.5f, true, null, undefined, r:1, c8:3, c16:300
//   ConstantPool "a" "b"        GetURL "url" "target"     GotoFrame 3
//   Jump label                  If label                  WaitForFrame 2 label
//   DefineFunction "name" ("a", "b") {  ...  }
//   DefineFunction2 "name" 4 0x0003 (r:1 "a", "b") {  ...  }
//   With {  ...  }              Try "e" { ... } catch { ... } finally { ... }
//   label:                      Raw 0x01    Raw 0xC0 "0A0B" len=9    Bytes "960200"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swf {

struct PushValue {
    enum Type : uint8_t {
        String = 0, Float = 1, Null = 2, Undefined = 3, Register = 4, Boolean = 5, Double = 6,
        Integer = 7, Constant8 = 8, Constant16 = 9
    };
    Type type = Undefined;
    std::string text;     // String
    bool pooled = true;   // String: may become a pool index
    float f = 0;          // Float
    double d = 0;         // Double
    int32_t i = 0;        // Integer
    uint32_t index = 0;   // Register, Boolean, Constant8, Constant16

    static PushValue Str(std::string s, bool pooled = true) {
        PushValue v;
        v.type = String;
        v.text = std::move(s);
        v.pooled = pooled;
        return v;
    }
    static PushValue Int(int32_t n) {
        PushValue v;
        v.type = Integer;
        v.i = n;
        return v;
    }
    static PushValue Num(double n) {
        PushValue v;
        v.type = Double;
        v.d = n;
        return v;
    }
    static PushValue Bool(bool b) {
        PushValue v;
        v.type = Boolean;
        v.index = b ? 1 : 0;
        return v;
    }
    static PushValue Reg(uint8_t r) {
        PushValue v;
        v.type = Register;
        v.index = r;
        return v;
    }
    static PushValue Of(Type t) {
        PushValue v;
        v.type = t;
        return v;
    }
};

struct Instruction {
    enum class Kind {
        Action,    // `code` with the operands its layout needs
        Label,     // `name` marks the next offset
        Close,     // ends the innermost open body
        Section,   // `name` "catch" or "finally": the next section of the innermost Try
        Raw,       // `code` and `bytes` as payload (a long code gets a length, `length` replaces it)
        Bytes,     // `bytes` exactly
    };
    Kind kind = Kind::Action;
    uint8_t code = 0;
    std::string name;                 // label; function name; GetURL url; SetTarget/GoToLabel text
    std::string target;               // GetURL target; jump label; wait label
    std::optional<int32_t> offset;    // numeric jump offset or skip count instead of a label
    std::vector<PushValue> values;    // Push
    std::vector<std::string> strings; // ConstantPool entries; parameter names
    std::vector<uint8_t> registers;   // DefineFunction2 parameter registers
    uint32_t number = 0;              // frame, register, flags, register count
    uint32_t number2 = 0;             // DefineFunction2 flags; GotoFrame2 bias; WaitForFrame skip
    bool hasNumber2 = false;          // GotoFrame2 bias present
    std::optional<uint8_t> catchRegister;  // Try
    std::vector<uint8_t> bytes;
    std::optional<uint16_t> length;
    int line = 0, column = 0;         // where the instruction came from
};

// Encodes the instructions. On failure `error` holds the message and `errorAt` the index of the
// instruction at fault (or the count when the fault is at the end).
bool Assemble(const std::vector<Instruction>& program, std::vector<uint8_t>& out, std::string& error,
              size_t* errorAt = nullptr);

// Parses the text form; errors read "LINE:COLUMN: message".
bool ParseAssembly(const std::string& text, std::vector<Instruction>& program, std::string& error);

// Text form to bytes; errors read "LINE:COLUMN: message".
bool AssembleText(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// Action names and codes (the long actions and every short action the player runs).
const char* ActionName(uint8_t code);
std::optional<uint8_t> ActionCode(const std::string& name);

}  // namespace swf
