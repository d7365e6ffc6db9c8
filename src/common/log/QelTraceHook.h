#pragma once
// The engine's debug trace: a replaceable printf-style hook. The installed function ignores
// its arguments; a developer build or a test points the hook elsewhere.
using QelTraceHookFn = int (*)(const char* format, ...);
extern QelTraceHookFn QelTraceHook;
// The default: does nothing and returns 0.
int QelTraceIgnore(const char* format, ...);
