/*
 * Counts milliseconds from the first call, using wrapping unsigned tick subtraction.
 */
#include "platform/crt/Clock.h"

#include "platform/time/Clock.h"

namespace plat {

int32_t CrtClock() {
    static const uint32_t start = GetTickCount();
    return int32_t(GetTickCount() - start);
}

}  // namespace plat
