#include "game/options/QelUserData.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/io/ByteWriter.h"
#include "common/log/QelLog.h"
#include "platform/fs/FileName.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Format.h"

namespace {

QelUserData* g_instance = nullptr;

// A name of `length` units as the loader reads it: all 2 x length bytes from the content
// (as many as the file holds, the missing ones counting as zero) into a zeroed buffer of 128
// units, the text ending at its first zero unit; longer names keep their first kNameUnits.
MoString ReadName(ByteReader& content, uint16_t length) {
    std::vector<uint8_t> bytes(size_t(length) * 2);
    content.BytesUpTo(bytes.data(), bytes.size());
    MoString name;
    for (size_t i = 0; i < length && name.size() < QelUserData::kNameUnits; ++i) {
        const char16_t c = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == 0) break;
        name += c;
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
    // Known chunks are read by their content from where their header ends, the missing bytes
    // of a file cut short counting as zero. A chunk's size only counts down the bytes the
    // load expects (so it ends when that count reaches zero) and skips the chunks it does
    // not know.
    ChunkReader walk(file.GetData(), file.GetSize());
    ByteReader& content = walk.Content();
    int64_t remaining = int64_t(file.GetSize());
    MoChunkHeader h;
    while (remaining > 0 && walk.NextHeader(h)) {
        if (h.size < kChunkHeaderSize) {
            // It would never count the load down.
            walk.Fail(plat::FormatA("chunk 0x%08x at offset %zu has size %u", h.tag,
                                    content.Offset() - kChunkHeaderSize, h.size));
            break;
        }
        switch (h.tag) {
            case kUniqueNumberTag: {
                uint32_t number = 0;
                content.UpTo(number);
                if (number != kUniqueNumber) {
                    QelLogPrintf(u"[QelUserData::LoadUserData]different file unique number");
                    return false;
                }
                break;
            }
            case kVersionTag: {
                uint32_t version = 0;
                content.UpTo(version);
                if (version != kVersion) {
                    QelLogPrintf(u"[QelUserData::LoadUserData]different file version");
                    return false;
                }
                break;
            }
            case kLastServerTag:
                content.UpTo(lastServer);
                break;
            case kLastCharacterTag: {
                uint16_t length = 0;
                content.UpTo(length);
                if (length > 0) lastCharacter = ReadName(content, length);
                break;
            }
            case kQuickSlotPageTag:
                content.UpTo(quickSlotPage);
                break;
            case kValueTag: {
                UserDataValue entry;
                uint16_t length = 0;
                content.UpTo(length);
                entry.name = ReadName(content, length);
                content.UpTo(entry.value);
                values.push_back(std::move(entry));
                break;
            }
            default:
                walk.SkipBody(h);
                break;
        }
        remaining -= h.size;
    }
    if (walk.Failed())
        QelLogPrintf(u"[QelUserData::LoadUserData] %s: %hs; the rest is not read", filePath, walk.Error());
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
