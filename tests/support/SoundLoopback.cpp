// Linked into every test program: the sound library renders into memory on request, so no
// test, and no engine start inside a test, opens the machine's sound device.
#include "platform/sound/SoundLibrary.h"

namespace {
const bool kLoopback = [] {
    plat::soundtest::UseLoopbackOutput(true);
    return true;
}();
}  // namespace
