/*
 * Gives the fault handler plain system calls and state taken in advance. The UTC offset is
 * captured beforehand and added to the raw clock. A file is written with open, write and close.
 * The resident size is parsed from /proc/self/statm by hand.
 */
#include "platform/crash/SignalSafe.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace plat {
namespace {

// Seconds east of UTC, 0 until prepared; not updated when the offset later changes unless
// PrepareSignalSafeLocalTime runs again.
std::atomic<int64_t> g_utcOffsetSeconds{0};

}  // namespace

void PrepareSignalSafeLocalTime() {
    const time_t now = ::time(nullptr);
    struct tm local{};
    if (::localtime_r(&now, &local)) g_utcOffsetSeconds.store(local.tm_gmtoff);
}

void GetLocalTimeSignalSafe(SystemTime* out) {
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // With an offset of 3600 and tv_sec 1000, this gives 4600 s, which becomes 4600000 ms plus the
    // nanoseconds in whole milliseconds.
    const int64_t secs = int64_t(ts.tv_sec) + g_utcOffsetSeconds.load();
    *out = BreakDownMilliseconds(secs * 1000 + ts.tv_nsec / 1000000);
}

bool WriteFileSignalSafe(const char* path, const void* data, size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // An interrupted write is retried, and a write of zero bytes counts as a failure so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

uint64_t ResidentBytesSignalSafe() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    // "size resident shared ...", in pages.
    size_t i = 0;
    while (i < size_t(n) && buf[i] != ' ') ++i;
    // Skips the first field (total size) and its space. With "5000 1200 ..." and 4096-byte pages,
    // the result is 1200 * 4096 = 4915200.
    ++i;
    uint64_t pages = 0;
    while (i < size_t(n) && buf[i] >= '0' && buf[i] <= '9') pages = pages * 10 + uint64_t(buf[i++] - '0');
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages * uint64_t(page > 0 ? page : 4096);
}

}  // namespace plat
