#pragma once
// A little state kept per account between sessions: the server last connected to, the
// character last played, the quick-slot page that was shown, and named 32-bit values the
// file carries along. It lives in "SaveData\\" + account name + ".mud" under the client's
// base folder, a chunked file whose first two chunks identify it and its version. The lobby
// names and loads the file at login; the game writes it whenever the player leaves the world.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/string/MoString.h"

struct UserDataValue {
    MoString name;
    uint32_t value = 0;
};

class QelUserData {
public:
    static constexpr uint32_t kUniqueNumberTag = 0x735a9934;
    static constexpr uint32_t kVersionTag = 0xcba34a67;
    static constexpr uint32_t kLastServerTag = 0xbedc8460;
    static constexpr uint32_t kLastCharacterTag = 0xbadc3749;
    static constexpr uint32_t kQuickSlotPageTag = 0x832409be;
    static constexpr uint32_t kValueTag = 0x983751ca;
    static constexpr uint32_t kUniqueNumber = 0x19770607;
    static constexpr uint32_t kVersion = 0x19790901;
    // Names read from the file keep at most this many units.
    static constexpr size_t kNameUnits = 127;

    QelUserData();
    virtual ~QelUserData();
    QelUserData(const QelUserData&) = delete;
    QelUserData& operator=(const QelUserData&) = delete;

    static QelUserData* Instance();

    // The file of an account: base folder + "SaveData\\" + account + ".mud". Empty when the
    // account name cannot be one file name (a separator, "..", a device name, characters a
    // file name cannot hold): such a name is shown and sent as typed, but keeps no file.
    static MoString UserDataPath(const MoString& baseFolder, std::u16string_view accountName);
    // Sets filePath for an account and creates "SaveData\\" when it is missing. False (and
    // an empty path, so loads and saves fail) for a name that cannot name a file.
    bool SetAccount(const MoString& baseFolder, std::u16string_view accountName);

    // True when the file was opened and read to its end or to a damaged chunk; false when
    // it could not be opened or its unique number or version is wrong. The named values are
    // replaced by the file's.
    bool LoadUserData();
    // True when the file was written; a failure leaves the previous file intact.
    bool SaveUserData();
    void ClearValues() { values.clear(); }

    int32_t lastServer = -1;
    MoString lastCharacter;
    uint16_t quickSlotPage = 0;
    std::vector<UserDataValue> values;
    MoString filePath;
};
