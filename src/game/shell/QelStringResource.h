#pragma once
// The program's own string table (the string resources of the executable). The module
// handle stays empty: strings come from the program itself. The process entry makes the one
// instance; dialog procedures load their texts through it.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/process/Resources.h"

class QelStringResource {
public:
    static constexpr int kMaxUnits = 1024;

    // Registers the program's string table and becomes Instance().
    QelStringResource();
    virtual ~QelStringResource();
    QelStringResource(const QelStringResource&) = delete;
    QelStringResource& operator=(const QelStringResource&) = delete;
    static QelStringResource* Instance();

    // The string of that id (at most 1023 units), or the empty string.
    MoString LoadString(uint32_t id) const;

    // The program's string table.
    static std::span<const plat::ResourceString> Table();

private:
    uintptr_t module_ = 0;
};
