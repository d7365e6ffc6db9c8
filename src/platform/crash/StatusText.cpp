#include "platform/crash/StatusText.h"

namespace plat {
namespace {

struct StatusText {
    uint32_t code;
    const char* text;
};

// The codes a fault or the program's own checks can end with here.
constexpr StatusText kTexts[] = {
    {0xC0000417, "An invalid parameter was passed to a C runtime function."},
    {0xC0000409, "The system detected an overrun of a stack-based buffer in this application."},
    {0xC0000374, "A heap has been corrupted."},
    {0xC0000017, "Not enough virtual memory or paging file quota is available to complete the specified operation."},
    {0xC000013A, "{Application Exit by CTRL+C} The application terminated as a result of a CTRL+C."},
};

}  // namespace

std::string StatusMessageText(uint32_t code) {
    for (const StatusText& t : kTexts)
        if (t.code == code) return t.text;
    return {};
}

}  // namespace plat
