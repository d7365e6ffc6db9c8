#pragma once
// vegtool: writes generated tree files, dumps what the library loads from a tree file, and
// runs scene scripts through the forest and grass culling. Everything prints on standard
// output, so tests can run the same code in-process.
#include <string>
#include <vector>

namespace Dendra {
class CForest;
class SForestCullResults;
}  // namespace Dendra

namespace vegtool {

// After a cull, what the render interface does with billboard slots: each new cell without a
// slot takes the last free one, and each released cell gives its slot back.
void HandOutBillboardSlots(Dendra::CForest& forest, const Dendra::SForestCullResults& results);

enum { EXIT_OK = 0, EXIT_FAILED = 2, EXIT_BAD_ARGUMENTS = 3 };

int RunSrtMake(const std::vector<std::string>& args);
int RunSrtDump(const std::vector<std::string>& args);
int RunScene(const std::vector<std::string>& args);
// One precompiled shader as the render interface reads it: its version, token count, the
// constants of its table and the sampler registers.
int RunShaderDump(const std::vector<std::string>& args);
// The program: the first argument names the subcommand.
int ToolMain(const std::vector<std::string>& args);

}  // namespace vegtool
