#pragma once
// Compiles a small subset of ActionScript 2 to the action records of one block: literals,
// object and array literals, variables and paths, member access, calls, method calls, new,
// function expressions, the arithmetic, comparison, equality, bitwise and logical operators,
// ?:, typeof, instanceof, assignment, compound assignment, ++ and --; var, if/else, while,
// do/while, for, for-in, break, continue, return and function declarations (defined before the
// rest of their script or body runs). trace, fscommand, stop, play, gotoAndStop, gotoAndPlay,
// nextFrame, prevFrame and getTimer called by their bare names become their actions.
//
// One constant pool serves the block; strings are UTF-8 (refused outside ASCII before SWF 6);
// functions use DefineFunction. Anything outside the subset is refused with
// "FILE:LINE:COLUMN: message" and no output.
#include <cstdint>
#include <string>
#include <vector>

#include "swf/ActionAssembler.h"

namespace swf {

struct CompileOptions {
    uint8_t swfVersion = 8;
    std::string fileName = "script.as";
};

// The block's instructions, ending with End.
bool CompileToInstructions(const std::string& source, const CompileOptions& options,
                           std::vector<Instruction>& out, std::string& error);
// The block's bytes.
bool CompileScript(const std::string& source, const CompileOptions& options, std::vector<uint8_t>& out,
                   std::string& error);

}  // namespace swf
