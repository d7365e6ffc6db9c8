#pragma once
// What a crash report needs after the fault, in the report process: the modules of the
// crashed process, source files and lines for addresses in them, and readable function
// names. Debug information is read from the module files (libdw).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct ModuleInfo {
    std::string path;  // the file, as the process mapped it
    uint64_t base = 0;  // the lowest address of its mappings
    uint64_t size = 0;  // up to the end of its highest mapping
    std::vector<uint8_t> buildId;
};

// The modules (executable and shared objects) mapped into a running process, by address;
// empty when the process cannot be read. Runs while that process is stopped or waiting.
std::vector<ModuleInfo> ListProcessModules(uint32_t pid);

struct SourceLine {
    std::string file;
    int32_t line = 0;
    uint64_t displacement = 0;  // bytes from the first address of the line
};

// Looks addresses up in a set of modules loaded where the list says. Files that are gone
// or carry no debug information simply give no answer.
class SymbolResolver {
public:
    explicit SymbolResolver(const std::vector<ModuleInfo>& modules);
    ~SymbolResolver();
    SymbolResolver(const SymbolResolver&) = delete;
    SymbolResolver& operator=(const SymbolResolver&) = delete;

    std::optional<SourceLine> Line(uint64_t address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A linker symbol as a reader would write the function: demangled, without its parameter
// list and qualifiers ("Probe::Fault" for "_ZN5Probe5FaultEv"). Other names pass unchanged.
std::string ReadableFunctionName(const std::string& symbol);

}  // namespace plat
