#pragma once
// Caller errors the kernel survives (freeing memory that no heap owns, for example) are
// reported here instead of being acted on. The default handler writes the text to the
// debugger output; tests install their own to see the reports.
using GKernelReportHandler = void (*)(const char* text);

// Installs a handler (null restores the default) and returns the previous one.
GKernelReportHandler GSetKernelReportHandler(GKernelReportHandler handler);
void GKernelReport(const char* text);
