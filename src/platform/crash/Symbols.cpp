/*
 * Lists the modules mapped into a process and resolves addresses to source lines with elfutils'
 * libdwfl. ListProcessModules reads a live process's mappings and keeps each file-backed module's
 * path, load range and build ID. SymbolResolver builds a new libdwfl session from that list,
 * loading each file at its recorded base, so another process can resolve the crashed one's
 * addresses. ReadableFunctionName demangles a symbol and strips its outermost parameter list.
 */
#include "platform/crash/Symbols.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

// Left null, so dwfl_standard_find_debuginfo searches its default places.
char* g_debuginfoPath = nullptr;

// A live session finds ELF files through the process's /proc entries; a file session works from
// the files reported to it.
Dwfl* BeginDwfl(bool live) {
    static const Dwfl_Callbacks kLive = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                         &g_debuginfoPath};
    static const Dwfl_Callbacks kFiles = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                          &g_debuginfoPath};
    return dwfl_begin(live ? &kLive : &kFiles);
}

int CollectModule(Dwfl_Module* mod, void**, const char* name, Dwarf_Addr, void* arg) {
    auto* out = static_cast<std::vector<ModuleInfo>*>(arg);
    Dwarf_Addr start = 0;
    Dwarf_Addr end = 0;
    dwfl_module_info(mod, nullptr, &start, &end, nullptr, nullptr, nullptr, nullptr);
    // Only modules named by an absolute path are kept, because SymbolResolver must open them again
    // by that path.
    if (!name || name[0] != '/') return DWARF_CB_OK;  // [vdso] and the like
    ModuleInfo m;
    m.path = name;
    m.base = start;
    m.size = end - start;
    GElf_Addr bias = 0;
    dwfl_module_getelf(mod, &bias);
    const unsigned char* bits = nullptr;
    GElf_Addr vaddr = 0;
    const int n = dwfl_module_build_id(mod, &bits, &vaddr);
    if (n > 0 && bits) m.buildId.assign(bits, bits + n);
    out->push_back(std::move(m));
    return DWARF_CB_OK;
}

}  // namespace

std::vector<ModuleInfo> ListProcessModules(uint32_t pid) {
    std::vector<ModuleInfo> modules;
    Dwfl* dwfl = BeginDwfl(true);
    if (!dwfl) return modules;
    dwfl_report_begin(dwfl);
    const int rc = dwfl_linux_proc_report(dwfl, pid_t(pid));
    dwfl_report_end(dwfl, nullptr, nullptr);
    // Modules are collected only when the process's mappings were reported without error.
    if (rc == 0) dwfl_getmodules(dwfl, CollectModule, &modules, 0);
    dwfl_end(dwfl);
    return modules;
}

struct SymbolResolver::Impl {
    Dwfl* dwfl = nullptr;
};

SymbolResolver::SymbolResolver(const std::vector<ModuleInfo>& modules) : impl_(new Impl) {
    impl_->dwfl = BeginDwfl(false);
    if (!impl_->dwfl) return;
    dwfl_report_begin(impl_->dwfl);
    for (const ModuleInfo& m : modules) {
        const char* slash = std::strrchr(m.path.c_str(), '/');
        // The short name is the file name, while the full path is opened at the recorded base, so
        // addresses taken in the crashed process resolve unchanged.
        const char* name = slash ? slash + 1 : m.path.c_str();
        // Files that are gone or are no ELF files are left out.
        dwfl_report_elf(impl_->dwfl, name, m.path.c_str(), -1, m.base, false);
    }
    dwfl_report_end(impl_->dwfl, nullptr, nullptr);
}

SymbolResolver::~SymbolResolver() {
    if (impl_->dwfl) dwfl_end(impl_->dwfl);
}

std::optional<SourceLine> SymbolResolver::Line(uint64_t address) {
    if (!impl_->dwfl) return std::nullopt;
    Dwfl_Module* mod = dwfl_addrmodule(impl_->dwfl, address);
    if (!mod) return std::nullopt;
    Dwfl_Line* line = dwfl_module_getsrc(mod, address);
    if (!line) return std::nullopt;
    Dwarf_Addr lineAddr = 0;
    int lineNo = 0;
    const char* file = dwfl_lineinfo(line, &lineAddr, &lineNo, nullptr, nullptr, nullptr);
    if (!file) return std::nullopt;
    SourceLine out;
    out.file = file;
    out.line = lineNo;
    // Distance from the start of the line's code: address 0x401a3c in a line starting at 0x401a30
    // gives 12.
    out.displacement = address >= lineAddr ? address - lineAddr : 0;
    return out;
}

// "_ZNK3foo3barEi" demangles to "foo::bar(int) const" and returns "foo::bar". A symbol that does
// not demangle, a C name say, comes back unchanged.
std::string ReadableFunctionName(const std::string& symbol) {
    if (symbol.empty()) return symbol;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled) {
        std::free(demangled);
        return symbol;
    }
    std::string name(demangled);
    std::free(demangled);
    // Drop the parameter list of the outermost function and what follows it (const,
    // reference qualifiers): the report adds its own "()".
    const size_t close = name.rfind(')');
    if (close == std::string::npos) return name;
    int depth = 0;
    // Scans back from the last ')' counting nesting, so parentheses inside the parameters, as in
    // function pointer types, stay balanced and the matching '(' is found.
    for (size_t i = close + 1; i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return name.substr(0, i);
    }
    return name;
}

}  // namespace plat
