#include "platform/crash/SafeMemory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace plat {

size_t ReadOwnMemory(uint64_t address, void* out, size_t count) {
    size_t done = 0;
    // The kernel copies with fault checks of its own: an unmapped or protected page makes
    // the call stop at its boundary instead of raising a signal.
    while (done < count) {
        iovec local{static_cast<char*>(out) + done, count - done};
        iovec remote{reinterpret_cast<void*>(address + done), count - done};
        const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

}  // namespace plat
