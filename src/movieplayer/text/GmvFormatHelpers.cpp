#include "movieplayer/text/GmvFormatHelpers.h"

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"

namespace {

template <class Sink, class Bind>
size_t Format(Sink* sink, const char* format, Bind bind) {
    GmvMessageFormatter f(sink);
    f.Parse(format);
    bind(f);
    return f.Finalize();
}

}  // namespace

size_t GmvFormatBoolUInt(GGrowString* sink, const char* format, bool flag, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) {
        f.BindBool(flag);
        f.BindUInt(value);
    });
}
size_t GmvFormatString(GGrowString* sink, const char* format, const char* text) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindString(text); });
}
size_t GmvFormatUInt(GGrowString* sink, const char* format, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindUInt(value); });
}
size_t GmvFormatInt(GGrowString* sink, const char* format, int32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindInt(value); });
}
size_t GmvFormatFloat(GGrowString* sink, const char* format, float value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindDouble(double(value)); });
}

size_t GmvFormatBoolUInt(GString* sink, const char* format, bool flag, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) {
        f.BindBool(flag);
        f.BindUInt(value);
    });
}
size_t GmvFormatString(GString* sink, const char* format, const char* text) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindString(text); });
}
size_t GmvFormatUInt(GString* sink, const char* format, uint32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindUInt(value); });
}
size_t GmvFormatInt(GString* sink, const char* format, int32_t value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindInt(value); });
}
size_t GmvFormatFloat(GString* sink, const char* format, float value) {
    return Format(sink, format, [&](GmvMessageFormatter& f) { f.BindDouble(double(value)); });
}
