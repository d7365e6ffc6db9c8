#pragma once
// Small front ends of the message formatter: each formats one template with its arguments
// bound in order into the sink (appended to a GGrowString, replacing a GString's text) and
// returns the formatter's result, the length of the text.
#include <cstddef>
#include <cstdint>

class GGrowString;
class GString;

size_t GmvFormatBoolUInt(GGrowString* sink, const char* format, bool flag, uint32_t value);
size_t GmvFormatString(GGrowString* sink, const char* format, const char* text);
size_t GmvFormatUInt(GGrowString* sink, const char* format, uint32_t value);
size_t GmvFormatInt(GGrowString* sink, const char* format, int32_t value);
size_t GmvFormatFloat(GGrowString* sink, const char* format, float value);

size_t GmvFormatBoolUInt(GString* sink, const char* format, bool flag, uint32_t value);
size_t GmvFormatString(GString* sink, const char* format, const char* text);
size_t GmvFormatUInt(GString* sink, const char* format, uint32_t value);
size_t GmvFormatInt(GString* sink, const char* format, int32_t value);
size_t GmvFormatFloat(GString* sink, const char* format, float value);
