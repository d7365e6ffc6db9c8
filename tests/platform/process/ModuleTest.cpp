/*
 * Checks loading libraries by file name. A copy of the system maths library placed in the current
 * folder is found under a name of different case, and its cos export is resolved. Absent,
 * malformed or empty names and null handles fail with the expected last-error codes.
 */
#include "platform/process/Module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"

namespace {

// A shared library of the system copied under a name of the game's kind: the maths library.
std::filesystem::path MathLibrary() {
    Dl_info info{};
    double (*cosine)(double) = std::cos;
    // dladdr names the file that holds cos; when it cannot, an empty path is returned, which the
    // caller's assertion then catches.
    if (!dladdr(reinterpret_cast<void*>(cosine), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(Module, ALibraryInTheCurrentFolderIsFoundWhateverTheCase) {
    const std::filesystem::path math = MathLibrary();
    ASSERT_FALSE(math.empty());
    fstest::TempDir dir;
    std::filesystem::copy_file(math, dir.Native("MathLib.dll"));
    fstest::CurrentDirGuard inside(dir.Root());

    // The copy is named MathLib.dll, so asking for mathlib.DLL checks that the lookup ignores
    // case.
    plat::HMODULE module = plat::LoadLibraryW(u"mathlib.DLL");
    ASSERT_NE(module, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(plat::GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(plat::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorProcNotFound);
    EXPECT_TRUE(plat::FreeLibrary(module));
}

TEST(Module, MissingOrBrokenLibrariesAreNotLoaded) {
    fstest::TempDir dir;
    // The file exists but is not a shared object, so it must fail exactly like an absent one, with
    // kErrorModNotFound.
    dir.MakeFile("Broken.dll", "MZ not a shared object");
    fstest::CurrentDirGuard inside(dir.Root());
    for (const char16_t* name : {u"Absent.dll", u"Broken.dll", u""}) {
        EXPECT_EQ(plat::LoadLibraryW(name), nullptr);
        EXPECT_EQ(plat::GetLastError(), plat::kErrorModNotFound);
    }
    EXPECT_EQ(plat::GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_FALSE(plat::FreeLibrary(nullptr));
}

}  // namespace
