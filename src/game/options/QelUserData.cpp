#include "game/options/QelUserData.h"

#include <algorithm>
#include <string>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/io/ByteWriter.h"
#include "common/log/QelLog.h"
#include "platform/fs/FileName.h"
#include "platform/fs/FileSystem.h"

namespace {

QelUserData* g_instance = nullptr;

// Up to four bytes of a chunk, the missing ones counting as zero.
uint32_t ReadUpTo32(ByteReader& body) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    body.Bytes(bytes, std::min<size_t>(4, body.Remaining()));
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A u16 length and that many units (as many as the chunk holds), cut to kNameUnits and at
// the first zero unit.
MoString ReadName(ByteReader& body, uint16_t length) {
    const size_t units = std::min<size_t>(length, body.Remaining() / 2);
    MoString name;
    bool ended = false;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(body.U16());
        if (c == 0) ended = true;
        if (!ended && name.size() < QelUserData::kNameUnits) name += c;
    }
    return name;
}

void WriteName(ByteWriter& w, const MoString& name) {
    const size_t n = std::min<size_t>(name.size(), 0xFFFF);
    w.U16(uint16_t(n));
    for (size_t i = 0; i < n; ++i) w.U16(uint16_t(name[i]));
}

}  // namespace

QelUserData::QelUserData() { g_instance = this; }

QelUserData::~QelUserData() {
    if (g_instance == this) g_instance = nullptr;
}

QelUserData* QelUserData::Instance() { return g_instance; }

MoString QelUserData::UserDataPath(const MoString& baseFolder, std::u16string_view accountName) {
    const MoString fileName = MoString(accountName) + u".mud";
    if (!plat::IsValidFileName(accountName) || !plat::IsValidFileName(fileName)) return MoString();
    return baseFolder + u"SaveData\\" + fileName;
}

bool QelUserData::SetAccount(const MoString& baseFolder, std::u16string_view accountName) {
    filePath = UserDataPath(baseFolder, accountName);
    if (filePath.empty()) {
        QelLogPrintf(u"[QelUserData::SetAccount] the account name cannot name a file; its user data is not kept");
        return false;
    }
    const MoString folder = baseFolder + u"SaveData";
    if (!plat::GetFileStat(folder)) plat::CreateDirectory(folder);
    return true;
}

bool QelUserData::LoadUserData() {
    if (filePath.empty()) return false;
    MoMappedFile file;
    if (!file.OpenCopy(filePath, u"rb")) {
        if (plat::GetFileSize(filePath) != 0) return false;
        ClearValues();  // an empty file: nothing else to read
        return true;
    }
    ClearValues();
    ChunkReader walk(file.GetData(), file.GetSize());
    Chunk chunk;
    while (walk.Next(chunk)) {
        ByteReader& body = chunk.body;
        switch (chunk.tag) {
            case kUniqueNumberTag:
                if (ReadUpTo32(body) != kUniqueNumber) {
                    QelLogPrintf(u"[QelUserData::LoadUserData]different file unique number");
                    return false;
                }
                break;
            case kVersionTag:
                if (ReadUpTo32(body) != kVersion) {
                    QelLogPrintf(u"[QelUserData::LoadUserData]different file version");
                    return false;
                }
                break;
            case kLastServerTag:
                if (body.Has(4)) lastServer = body.I32();
                break;
            case kLastCharacterTag:
                if (body.Has(2)) {
                    const uint16_t length = body.U16();
                    if (length > 0) lastCharacter = ReadName(body, length);
                }
                break;
            case kQuickSlotPageTag:
                if (body.Has(2)) quickSlotPage = body.U16();
                break;
            case kValueTag: {
                UserDataValue entry;
                const uint16_t length = body.Has(2) ? body.U16() : 0;
                entry.name = ReadName(body, length);
                if (body.Has(4)) entry.value = body.U32();
                values.push_back(std::move(entry));
                break;
            }
            default: break;
        }
    }
    if (walk.Failed())
        QelLogPrintf(u"[QelUserData::LoadUserData] %s: %s; the rest is not read", filePath, walk.Error());
    return true;
}

bool QelUserData::SaveUserData() {
    if (filePath.empty()) return false;
    ByteWriter bytes;
    ChunkWriter chunks(bytes);
    chunks.U32Chunk(kUniqueNumberTag, kUniqueNumber);
    chunks.U32Chunk(kVersionTag, kVersion);
    chunks.Begin(kLastServerTag);
    bytes.I32(lastServer);
    chunks.End();
    chunks.Begin(kLastCharacterTag);
    WriteName(bytes, lastCharacter);
    chunks.End();
    chunks.Begin(kQuickSlotPageTag);
    bytes.U16(quickSlotPage);
    chunks.End();
    for (const UserDataValue& v : values) {
        chunks.Begin(kValueTag);
        WriteName(bytes, v.name);
        bytes.U32(v.value);
        chunks.End();
    }
    const std::vector<uint8_t>& image = bytes.Bytes();
    if (plat::WriteFileReplacing(filePath, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                 false))
        return true;
    QelLogPrintf(u"[QelUserData::SaveUserData] cannot write %s", filePath);
    return false;
}
