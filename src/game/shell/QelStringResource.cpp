/*
 * Keeps the one live string resource in a file-level pointer, registers the program's string table
 * when it is built, and reads a string by id into a fixed buffer of kMaxUnits.
 */
#include "game/shell/QelStringResource.h"

#include "common/crash/ErrorReportDialog.h"

namespace {

QelStringResource* g_resource = nullptr;

// What the executable's string table holds; only the English texts are given.
const plat::ResourceString kStrings[] = {
    {kErrorReportStringId, kErrorReportText},
};

}  // namespace

QelStringResource::QelStringResource() {
    plat::RegisterStringTable(kStrings);
    g_resource = this;
}

QelStringResource::~QelStringResource() {
    if (g_resource == this) g_resource = nullptr;
}

QelStringResource* QelStringResource::Instance() { return g_resource; }

std::span<const plat::ResourceString> QelStringResource::Table() { return kStrings; }

MoString QelStringResource::LoadString(uint32_t id) const {
    char16_t buffer[kMaxUnits];
    // The answered unit count sets the string's length, so the text is never scanned for a
    // terminator.
    const int units = plat::LoadStringW(module_, id, buffer, kMaxUnits);
    return MoString(buffer, size_t(units));
}
