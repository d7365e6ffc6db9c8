// The action interpreter on three assembled scripts (a register loop of arithmetic, compare
// and a conditional backward jump; member get and set on a local object; one function call
// per iteration), and in the same run a minimal switch interpreter of the register loop's
// bytecode over plain doubles (no counts, no strings, no budget). Reports actions per second
// for each and the time ratio of the register loop (interpreter / minimal), which shows what
// the budget check and the value machinery cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ScriptBenchWorld.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASStringTable.h"
#include "swf/ActionAssembler.h"

namespace {

using scriptbench::TheWorld;
using scriptbench::World;

constexpr int kLoopCount = 1000;

std::vector<uint8_t> Assemble(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!swf::AssembleText(text, bytes, error)) std::fprintf(stderr, "assembler: %s\n", error.c_str());
    return bytes;
}

const std::string kCount = std::to_string(kLoopCount);

// Per iteration: 14 actions.
const std::string kRegisterLoop = R"(
    Push 0
    StoreRegister 1
    Pop
    Push 0
    StoreRegister 2
    Pop
loop:
    Push r:2, r:1
    Add2
    Push 3
    Multiply
    Push 7
    Modulo
    StoreRegister 2
    Pop
    Push r:1
    Increment
    StoreRegister 1
    Push )" + kCount + R"(
    Less2
    If loop
)";

// Per iteration: 12 actions.
const std::string kMemberLoop = R"(
    Push 0
    InitObject
    StoreRegister 1
    Pop
    Push 0
    StoreRegister 2
    Pop
loop:
    Push r:1, "x", r:2
    SetMember
    Push r:1, "x"
    GetMember
    Increment
    StoreRegister 2
    Push )" + kCount + R"(
    Less2
    If loop
)";

// Per iteration: 6 actions here and 3 in the body, which suppresses this, arguments and super
// as compilers do for functions that do not read them.
const std::string kCallLoop = R"(
    DefineFunction2 "" 2 0x002A (r:1 "a") {
        Push r:1
        Increment
        Return
    }
    StoreRegister 3
    Pop
    Push 0
    StoreRegister 2
    Pop
loop:
    Push r:2, 1, r:3
    CallFunction
    StoreRegister 2
    Push )" + kCount + R"(
    Less2
    If loop
)";

void RunProject(benchmark::State& state, const std::string& text, int actionsPerIteration) {
    World& w = TheWorld();
    const std::vector<uint8_t> bytes = Assemble(text);
    GASActionData* data = new GASActionData(bytes.data(), uint32_t(bytes.size()));
    GASActionBlock* block = new GASActionBlock(data);
    data->Release();
    GASRunEnvironment* env = w.sprite->QueryEnvironment();
    for (auto _ : state) {
        block->ExecuteAll(env);
        benchmark::DoNotOptimize(env->GetGlobalRegister(2).GetType());
    }
    block->Release();
    state.counters["actions/s"] =
        benchmark::Counter(double(state.iterations()) * kLoopCount * actionsPerIteration, benchmark::Counter::kIsRate);
}

// The same register loop's bytes through a switch over plain doubles.
double RunMinimal(const std::vector<uint8_t>& code) {
    double registers[4] = {};
    double stack[64];
    int top = 0;
    size_t pc = 0;
    while (pc < code.size()) {
        const uint8_t op = code[pc];
        size_t next = pc + 1;
        uint16_t length = 0;
        if (op >= 0x80) {
            length = uint16_t(code[pc + 1] | (code[pc + 2] << 8));
            next = pc + 3 + length;
        }
        const uint8_t* payload = code.data() + pc + 3;
        switch (op) {
        case 0x96:  // Push: registers, integers, doubles
            for (size_t p = 0; p < length;) {
                const uint8_t type = payload[p++];
                if (type == 4) {
                    stack[top++] = registers[payload[p++] & 3];
                } else if (type == 7) {
                    int32_t v;
                    std::memcpy(&v, payload + p, 4);
                    stack[top++] = v;
                    p += 4;
                } else if (type == 6) {
                    uint32_t hi, lo;
                    std::memcpy(&hi, payload + p, 4);
                    std::memcpy(&lo, payload + p + 4, 4);
                    const uint64_t bits = (uint64_t(hi) << 32) | lo;
                    double d;
                    std::memcpy(&d, &bits, 8);
                    stack[top++] = d;
                    p += 8;
                } else {
                    return -1;
                }
            }
            break;
        case 0x87: registers[payload[0] & 3] = stack[top - 1]; break;
        case 0x17: --top; break;
        case 0x47: stack[top - 2] += stack[top - 1]; --top; break;
        case 0x0C: stack[top - 2] *= stack[top - 1]; --top; break;
        case 0x3F: stack[top - 2] = std::fmod(stack[top - 2], stack[top - 1]); --top; break;
        case 0x50: stack[top - 1] += 1; break;
        case 0x48: stack[top - 2] = stack[top - 2] < stack[top - 1] ? 1 : 0; --top; break;
        case 0x9D: {
            int16_t offset;
            std::memcpy(&offset, payload, 2);
            if (stack[--top] != 0) next = size_t(int64_t(next) + offset);
            break;
        }
        case 0x99: {
            int16_t offset;
            std::memcpy(&offset, payload, 2);
            next = size_t(int64_t(next) + offset);
            break;
        }
        default: break;
        }
        pc = next;
    }
    return registers[2];
}

void BM_RegisterLoopProject(benchmark::State& state) { RunProject(state, kRegisterLoop, 14); }

void BM_RegisterLoopBare(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Assemble(kRegisterLoop);
    for (auto _ : state) benchmark::DoNotOptimize(RunMinimal(bytes));
    state.counters["actions/s"] =
        benchmark::Counter(double(state.iterations()) * kLoopCount * 14, benchmark::Counter::kIsRate);
}

void BM_MemberLoop(benchmark::State& state) { RunProject(state, kMemberLoop, 12); }
void BM_CallLoop(benchmark::State& state) { RunProject(state, kCallLoop, 9); }

}  // namespace

BENCHMARK(BM_RegisterLoopProject)->Name("RegisterLoop/project");
BENCHMARK(BM_RegisterLoopBare)->Name("RegisterLoop/bare");
BENCHMARK(BM_MemberLoop)->Name("MemberLoop");
BENCHMARK(BM_CallLoop)->Name("CallLoop");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
