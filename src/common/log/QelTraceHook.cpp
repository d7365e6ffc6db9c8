/*
 * Holds the replaceable trace hook, which starts at QelTraceIgnore.
 */
#include "common/log/QelTraceHook.h"

int QelTraceIgnore(const char*, ...) { return 0; }

QelTraceHookFn QelTraceHook = QelTraceIgnore;
