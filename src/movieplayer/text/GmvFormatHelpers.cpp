/*
 * Binds one or two values into a message template and renders the result into a sink, all through
 * Format. Format parses the template, runs the callback that binds the arguments in order, and
 * returns what Finalize gives.
 */
#include "movieplayer/text/GmvFormatHelpers.h"

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"

namespace {

template <class Sink, class Bind>
size_t Format(Sink* sink, const char* format, Bind bind) {
    GmvMessageFormatter f(sink);
    f.Parse(format);
    // Binding runs after parsing, so the arguments are matched against the parsed template.
    bind(f);
    return f.Finalize();
}

}  // namespace

template <class Sink>
size_t GmvFormatBoolUInt(Sink* sink, const char* format, bool flag, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) {
        f.BindBool(flag);
        f.BindUInt(value);
    });
}
template <class Sink>
size_t GmvFormatString(Sink* sink, const char* format, const char* text) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindString(text); });
}
template <class Sink>
size_t GmvFormatUInt(Sink* sink, const char* format, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindUInt(value); });
}
template <class Sink>
size_t GmvFormatInt(Sink* sink, const char* format, int32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindInt(value); });
}
template <class Sink>
size_t GmvFormatFloat(Sink* sink, const char* format, float value) {
    // Floats are widened to double before binding.
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindDouble(double(value)); });
}

// Only GGrowString and GString are instantiated. The templates are defined only in this file, so
// any other sink type fails to link.
#define GMV_FORMAT_HELPERS_FOR(Sink)                                                  \
    template size_t GmvFormatBoolUInt<Sink>(Sink*, const char*, bool, uint32_t);     \
    template size_t GmvFormatString<Sink>(Sink*, const char*, const char*);          \
    template size_t GmvFormatUInt<Sink>(Sink*, const char*, uint32_t);               \
    template size_t GmvFormatInt<Sink>(Sink*, const char*, int32_t);                 \
    template size_t GmvFormatFloat<Sink>(Sink*, const char*, float);
GMV_FORMAT_HELPERS_FOR(GGrowString)
GMV_FORMAT_HELPERS_FOR(GString)
