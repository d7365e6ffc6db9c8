// Valid action blocks with flipped and cut bytes, run under a small action budget: no crash,
// no leak, no read outside the action data (the sanitizers watch: each block's data is an
// allocation of exactly its size), no hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "swf/ActionAssembler.h"
#include "swf/ScriptCompiler.h"

namespace {

using scripttest::InterpreterTest;

// Each script is compiled for SWF 6 and for SWF 8 in Seeds(). Between them they use arrays,
// for-in, recursion, prototypes, apply/call and frame control, so the damaged copies start from
// many different kinds of action.
const char* const kScripts[] = {
    R"(var a = [1, 2, 3]; var o = {x: 1, y: 'two'}; for (var k in o) { trace(k + o[k]); }
       function f(n) { if (n < 3) { return f(n + 1) + n; } return n; } trace(f(0));
       a.push(o); trace(a.join('-')); trace(typeof a + (a instanceof Array)); var s = 'abc' + 1.5;
       while (a.length > 0) { a.pop(); } trace(s); trace(parseInt('0x1F') + escape('a b'));)",
    R"(function Point(x, y) { this.x = x; this.y = y; } Point.prototype.sum = function () { return this.x + this.y; };
       var p = new Point(1, 2); trace(p.sum()); var g = function () { return arguments.length; };
       trace(g.apply(null, [1, 2]) + g.call(p, 1)); var i = 0; do { i++; } while (i < 10); trace(i);
       gotoAndStop(2); nextFrame(); trace(getTimer() >= 0);)",
};

// Assembled directly rather than compiled. This seed brings Try/catch/finally, With,
// DefineFunction2 registers, GetURL2, SetTarget, StartDrag and WaitForFrame2 into the pool, and
// the mutations then damage them.
const char* const kAssembly[] = {
    R"(
        ConstantPool "a" "b" "e"
        Try "e" {
            Push "a"
            GetVariable
            With {
                Push "b", 3
                SetVariable
            }
            Push "thrown"
            Throw
        } catch {
            Push "e"
            GetVariable
            Trace
        } finally {
            Push "f"
            Trace
        }
        DefineFunction2 "g" 4 0x001F (r:1 "x", r:2 "y") {
            Push r:1, r:2
            Add2
            Return
        }
        Push 2, 1, 2, "g"
        CallFunction
        Trace
        Push "url", "_level1"
        GetURL2 0x42
        Push "mc"
        SetTarget2
        SetTarget ""
        Push 0, 1, 2, 3, 4, 5, 6
        StartDrag
        Push 1
        WaitForFrame2 2
        Play
        Stop
    )",
};

// Gives 2 scripts × 2 versions + 1 assembly = 5 seeds. A failed compile or assembly is only an
// EXPECT failure, so its bytes are still pushed; the mutation loop guards against empty bytes.
std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int version : {6, 8}) {
        for (const char* source : kScripts) {
            std::vector<uint8_t> bytes;
            std::string error;
            swf::CompileOptions options;
            options.swfVersion = uint8_t(version);
            EXPECT_TRUE(swf::CompileScript(source, options, bytes, error)) << error;
            seeds.push_back(bytes);
        }
    }
    for (const char* text : kAssembly) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(swf::AssembleText(text, bytes, error)) << error;
        seeds.push_back(bytes);
    }
    return seeds;
}

class ActionFuzz : public InterpreterTest {};

TEST_F(ActionFuzz, FlippedAndCutBlocksEndCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = Seeds();
    // The seeds themselves run and trace.
    for (const auto& seed : seeds) {
        // Each seed first runs undamaged and must trace something, which shows it is a working
        // block. The log is cleared so the next seed's traces start from nothing.
        RunBytes(seed);
        EXPECT_FALSE(Traces().empty());
        movie->recordingLog->messages.clear();
    }
    // A fixed seed makes every run pick the same blocks and damage, so a failure can be
    // reproduced.
    std::mt19937 rng(4212026);
    for (int round = 0; round < 6000; ++round) {
        // A fresh movie is made every 500 rounds. It is version 6 at rounds 0, 1000 … 5000 and
        // version 8 at 500, 1500 … 5500. The child "mc" gives the assembled seed's SetTarget2 a
        // clip to find. The 4000-action budget ends damaged blocks that loop, so none can hang.
        if (round % 500 == 0) {
            MakeScriptMovie(round % 1000 == 0 ? 6 : 8);
            movie->Root()->AddChild("mc");
            movie->scope->budget.actionsLimit = 4000;
        }
        std::vector<uint8_t> bytes = seeds[rng() % seeds.size()];
        // Makes 1 to 6 changes at random positions. Each change either writes a random byte, flips
        // one bit, or adds one, and adding one wraps 255 to 0.
        const int flips = 1 + int(rng() % 6);
        for (int i = 0; i < flips && !bytes.empty(); ++i) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            case 0: bytes[at] = uint8_t(rng()); break;
            case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
            default: bytes[at] = uint8_t(bytes[at] + 1); break;
            }
        }
        // One round in three also cuts the block to a length in [0, size-1]. At least one byte
        // goes, and possibly all of them.
        if (rng() % 3 == 0 && !bytes.empty()) bytes.resize(rng() % bytes.size());
        RunBytes(bytes);
        GASRunEnvironment* env = Env();
        // However the block ended, the interpreter must have unwound completely: no calls, frames,
        // local registers or try entries left, and no exception pending.
        EXPECT_EQ(env->GetCallDepth(), 0u);
        EXPECT_EQ(env->GetFrameCount(), 0u);
        EXPECT_EQ(env->GetLocalRegisterCount(), 0u);
        EXPECT_TRUE(env->TryStack().empty());
        EXPECT_FALSE(env->HasPendingException());
        // Values a damaged block leaves behind are the only trace it may leave.
        env->Drop(env->Stack().Size());
        movie->recordingLog->messages.clear();
    }
}

}  // namespace
