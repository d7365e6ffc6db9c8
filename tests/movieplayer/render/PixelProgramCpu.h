#pragma once
// The renderer's pixel programs run on the CPU, from their text: what one pixel of a draw
// must come out as, for the tests that read the same draw back from the OpenGL device.
// Covers what the programs use: def, tex (1.1), texld and phase (1.4), mov, add, sub, mul,
// mad, lrp, the _sat modifier, co-issue "+", replicate and full swizzles and write masks.
// The register range clamp of the 1.x versions is left out: the tests keep every value
// inside the range the device reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rendertest {

using Vec4 = std::array<float, 4>;

// What the program sees at one pixel: the colour stage s samples there, the two vertex
// colours and the float constants the renderer set (the program's def lines override them).
struct PixelInputs {
    std::array<Vec4, 4> samples{};
    Vec4 v0{}, v1{};
    std::array<Vec4, 8> c{};
};

namespace detail {

inline std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

inline int ComponentIndex(char c) {
    switch (c) {
        case 'r': case 'x': return 0;
        case 'g': case 'y': return 1;
        case 'b': case 'z': return 2;
        case 'a': case 'w': return 3;
        default: return -1;
    }
}

struct Machine {
    std::map<std::string, Vec4> regs;
    bool failed = false;

    Vec4& Reg(const std::string& name) { return regs[name]; }

    Vec4 Source(const std::string& operand) {
        const size_t dot = operand.find('.');
        const Vec4 value = Reg(operand.substr(0, dot));
        if (dot == std::string::npos) return value;
        const std::string swizzle = operand.substr(dot + 1);
        Vec4 out{};
        for (int i = 0; i < 4; ++i) {
            // A shorter swizzle repeats its last component.
            const int from = ComponentIndex(swizzle[std::min<size_t>(size_t(i), swizzle.size() - 1)]);
            if (from < 0) {
                ADD_FAILURE() << "swizzle " << operand;
                failed = true;
                return value;
            }
            out[size_t(i)] = value[size_t(from)];
        }
        return out;
    }

    struct Write {
        std::string reg;
        std::array<bool, 4> mask{};
        Vec4 value{};
    };

    Write Destination(const std::string& operand, const Vec4& value) {
        Write w;
        const size_t dot = operand.find('.');
        w.reg = operand.substr(0, dot);
        w.value = value;
        if (dot == std::string::npos) {
            w.mask = {true, true, true, true};
        } else {
            for (char c : operand.substr(dot + 1)) {
                const int i = ComponentIndex(c);
                if (i < 0) {
                    ADD_FAILURE() << "write mask " << operand;
                    failed = true;
                } else {
                    w.mask[size_t(i)] = true;
                }
            }
        }
        return w;
    }

    void Apply(const Write& w) {
        Vec4& r = Reg(w.reg);
        for (size_t i = 0; i < 4; ++i)
            if (w.mask[i]) r[i] = w.value[i];
    }

    // One instruction's result (not yet written).
    bool Execute(const std::string& line, const PixelInputs& in, std::vector<Write>* writes) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        std::string rest;
        std::getline(words, rest);
        std::vector<std::string> args;
        std::stringstream list(rest);
        for (std::string a; std::getline(list, a, ',');) args.push_back(Trim(a));
        bool saturate = false;
        if (op.size() > 4 && op.compare(op.size() - 4, 4, "_sat") == 0) {
            saturate = true;
            op.resize(op.size() - 4);
        }
        auto need = [&](size_t n) {
            if (args.size() == n) return true;
            ADD_FAILURE() << "operands of " << line;
            return false;
        };
        Vec4 result{};
        if (op == "def") {
            if (!need(5)) return false;
            Vec4 v{};
            for (size_t i = 0; i < 4; ++i) v[i] = std::strtof(args[i + 1].c_str(), nullptr);
            Reg(args[0]) = v;
            return true;
        } else if (op == "tex") {
            if (!need(1)) return false;
            Reg(args[0]) = in.samples[size_t(std::atoi(args[0].c_str() + 1)) & 3];
            return true;
        } else if (op == "texld") {
            // texld rN, tM samples stage N.
            if (!need(2)) return false;
            Reg(args[0]) = in.samples[size_t(std::atoi(args[0].c_str() + 1)) & 3];
            return true;
        } else if (op == "mov") {
            if (!need(2)) return false;
            result = Source(args[1]);
        } else if (op == "add" || op == "sub" || op == "mul") {
            if (!need(3)) return false;
            const Vec4 a = Source(args[1]), b = Source(args[2]);
            for (size_t i = 0; i < 4; ++i) result[i] = op == "add" ? a[i] + b[i] : op == "sub" ? a[i] - b[i] : a[i] * b[i];
        } else if (op == "mad" || op == "lrp") {
            if (!need(4)) return false;
            const Vec4 a = Source(args[1]), b = Source(args[2]), c = Source(args[3]);
            for (size_t i = 0; i < 4; ++i) result[i] = op == "mad" ? a[i] * b[i] + c[i] : a[i] * b[i] + (1 - a[i]) * c[i];
        } else {
            ADD_FAILURE() << "instruction " << line;
            return false;
        }
        if (saturate)
            for (float& v : result) v = std::clamp(v, 0.0f, 1.0f);
        writes->push_back(Destination(args[0], result));
        return true;
    }
};

}  // namespace detail

// r0 at the end of `program` (clamped to 0..1 as the colour output is) for these inputs.
inline Vec4 EvaluatePixelProgram(const std::string& program, const PixelInputs& in) {
    detail::Machine m;
    for (size_t i = 0; i < 8; ++i) m.Reg("c" + std::to_string(i)) = in.c[i];
    m.Reg("v0") = in.v0;
    m.Reg("v1") = in.v1;
    std::vector<std::string> lines;
    std::istringstream text(program);
    for (std::string line; std::getline(text, line);)
        if (!(line = detail::Trim(line)).empty()) lines.push_back(line);
    if (lines.empty() || (lines[0] != "ps_1_1" && lines[0] != "ps_1_4")) {
        ADD_FAILURE() << "not a pixel shader 1.1 or 1.4 program";
        return {};
    }
    std::vector<detail::Machine::Write> writes;
    for (size_t i = 1; i < lines.size() && !m.failed; ++i) {
        const std::string& line = lines[i];
        if (line == "phase") continue;
        // A co-issued instruction reads what its partner read: both write afterwards.
        if (!m.Execute(line[0] == '+' ? line.substr(1) : line, in, &writes)) return {};
        if (i + 1 < lines.size() && lines[i + 1][0] == '+') continue;
        for (const auto& w : writes) m.Apply(w);
        writes.clear();
    }
    Vec4 r0 = m.Reg("r0");
    for (float& v : r0) v = std::clamp(v, 0.0f, 1.0f);
    return r0;
}

}  // namespace rendertest
