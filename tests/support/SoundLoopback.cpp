// Linked into every test program: the sound library renders into memory on request, so no
// test, and no engine start inside a test, opens the machine's sound device.
#include "platform/sound/SoundLibrary.h"

#include <cstdlib>

namespace {
const bool kLoopback = [] {
    // OpenAL Soft probes every output backend on its first call, even for a loopback device;
    // the sound server's client library then starts threads of its own that race inside it.
    // Tests need no backend, so only the null one is offered (a developer's setting wins).
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    plat::soundtest::UseLoopbackOutput(true);
    return true;
}();
}  // namespace
