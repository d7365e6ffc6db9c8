#pragma once
// Shared set-up for the vegetation tests: every test starts and ends with the library's
// process-wide state as a fresh process has it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/tree/CCore.h"

namespace vegtest {

inline void ResetGlobals() {
    Dendra::CCore::ReleaseGlobals();
    Dendra::CCoordSys::SetCoordSys(0);
    Dendra::CCore::SetTextureConvention(false);
    Dendra::CCore::ReleaseGlobals();
}

class VegetationTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    static std::vector<std::string> Errors() { return Dendra::CCore::GetErrors(); }
};

// Loads an image into a model through a tracked block of exactly the image's size.
inline bool LoadImage(Dendra::CCore& tree, const std::vector<uint8_t>& bytes, const char* name = "test.srt") {
    uint8_t* block = Dendra::TrackedNewBytes(bytes.size());
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return tree.LoadTreeFromImage(block, uint32_t(bytes.size()), name);
}

}  // namespace vegtest
