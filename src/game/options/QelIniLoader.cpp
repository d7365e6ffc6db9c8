/*
 * Reads one key through the platform's profile-string call, with the missing-value text as its
 * default, and logs an error when that read returns no characters.
 */
#include "game/options/QelIniLoader.h"

#include "common/log/QelLog.h"
#include "platform/fs/IniFile.h"

MoString QelIniLoader::GetIniString(std::u16string_view key, std::u16string_view section) const {
    char16_t buffer[kValueUnits];
    const uint32_t n = plat::GetPrivateProfileStringW(section, key, kMissingValue, buffer, kValueUnits, path_);
    if (n == 0) {
        if (QelLogHolder* holder = MainLogHolder()) holder->WriteError(u"QelIniLoader::GetIniString", 210, u"INI read error");
    }
    return MoString(buffer, n);
}
