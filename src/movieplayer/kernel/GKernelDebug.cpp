/*
 * Sends each report to the installed handler, held atomically so that installing and reporting may
 * run on different threads; without a handler, the text and a newline go to the debugger output.
 */
#include "movieplayer/kernel/GKernelDebug.h"

#include <atomic>

#include "platform/process/Process.h"

namespace {
std::atomic<GKernelReportHandler> g_handler{nullptr};
}

GKernelReportHandler GSetKernelReportHandler(GKernelReportHandler handler) {
    return g_handler.exchange(handler);
}

void GKernelReport(const char* text) {
    if (GKernelReportHandler h = g_handler.load()) {
        h(text);
        return;
    }
    plat::OutputDebugStringA(text);
    plat::OutputDebugStringA("\n");
}
