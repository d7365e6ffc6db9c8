/*
 * Checks that this process's module list contains the executable and that its range covers a known
 * function. Checks that SymbolResolver maps that function's address back to this file and line,
 * and that ReadableFunctionName demangles names without their parameter lists. Text it cannot
 * demangle comes back unchanged.
 */
#include "platform/crash/Symbols.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/SystemInfo.h"

namespace {

__attribute__((noinline)) int LookedUpFunction(int x) { return x * 3 + 1; }

TEST(Symbols, ListsTheModulesOfAProcessAndFindsSourceLines) {
    const std::vector<plat::ModuleInfo> modules = plat::ListProcessModules(uint32_t(::getpid()));
    const std::string exe = plat::GetModuleFileNameUtf8();
    const uint64_t fn = uint64_t(reinterpret_cast<uintptr_t>(&LookedUpFunction));
    const plat::ModuleInfo* self = nullptr;
    for (const plat::ModuleInfo& m : modules)
        if (m.path == exe) self = &m;
    ASSERT_NE(self, nullptr);
    EXPECT_GE(fn, self->base);
    EXPECT_LT(fn, self->base + self->size);
    // The executable's entry must carry a build id.
    EXPECT_FALSE(self->buildId.empty());

    plat::SymbolResolver symbols(modules);
    const std::optional<plat::SourceLine> line = symbols.Line(fn);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->file.ends_with("SymbolsTest.cpp")) << line->file;
    // The expected line is where LookedUpFunction is defined in this file, so adding lines above
    // that definition changes it.
    EXPECT_EQ(line->line, 10);
    // Address 8 lies in no listed module, so no line is found.
    EXPECT_FALSE(symbols.Line(8).has_value());
}

TEST(Symbols, AFileThatIsGoneGivesNoAnswer) {
    // A module whose file cannot be opened gives no answer; it does not fail.
    plat::SymbolResolver symbols({plat::ModuleInfo{"/nonexistent/libgone.so", 0x100000, 0x1000, {}}});
    EXPECT_FALSE(symbols.Line(0x100010).has_value());
}

struct NameCase {
    const char* symbol;
    const char* readable;
};
// The last two rows show that an empty name and text that is not a valid mangled name are returned
// as given.
const NameCase kNames[] = {
    {"_Z19CrashProbeNullWritev", "CrashProbeNullWrite"},
    {"_ZNK3Foo3BarEi", "Foo::Bar"},
    {"_ZN12_GLOBAL__N_17RecurseEi", "(anonymous namespace)::Recurse"},
    {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()"},
    {"main", "main"},
    {"", ""},
    {"_Znot a symbol", "_Znot a symbol"},
};

TEST(Symbols, FunctionNamesAreDemangledWithoutTheirParameters) {
    for (const NameCase& c : kNames) EXPECT_EQ(plat::ReadableFunctionName(c.symbol), c.readable) << c.symbol;
}

}  // namespace
