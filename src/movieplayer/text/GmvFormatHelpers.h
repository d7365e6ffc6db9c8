#pragma once
// Small front ends of the message formatter: each formats one template with its arguments
// bound in order into the sink (appended to a GGrowString, replacing a GString's text) and
// returns the formatter's result, the length of the text.
#include <cstddef>
#include <cstdint>

class GGrowString;
class GString;

// Sink: GGrowString or GString.
template <class Sink>
size_t GmvFormatBoolUInt(Sink* sink, const char* format, bool flag, uint32_t value);
template <class Sink>
size_t GmvFormatString(Sink* sink, const char* format, const char* text);
template <class Sink>
size_t GmvFormatUInt(Sink* sink, const char* format, uint32_t value);
template <class Sink>
size_t GmvFormatInt(Sink* sink, const char* format, int32_t value);
template <class Sink>
size_t GmvFormatFloat(Sink* sink, const char* format, float value);
