/*
 * Loads a skeleton file into three tables: bones keyed by id, named boxes in file order, and id
 * pairs keyed by their first value. Load fetches the bytes through the skeleton manager and passes
 * them to LoadBytes. Its top-level chunk loop hands each list chunk to its reader, and each reader
 * walks its own sub-chunks with the same clamped chunk reader. Unload empties the tables and
 * clears the loaded flag, and Load refuses to run again until that has happened.
 */
#include "engine/anim/QelBipData.h"

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "engine/resource/QelBipDataMgr.h"

QelBipData::~QelBipData() { Unload(); }

bool QelBipData::Load(const MoString& name) {
    // A second Load on a loaded resource answers false and leaves the held tables as they are, so
    // Unload must come first.
    if (IsLoaded()) return false;
    QelBipDataMgr* manager = QelBipDataMgr::GetInstance();
    MoMappedFile file;
    if (!manager || !manager->LoadFileData(file, name)) return false;
    const bool result = LoadBytes(name, file.GetData(), file.GetSize());
    // Everything the readers keep is copied into fields and strings, so the mapped file can close
    // once LoadBytes returns.
    file.Close();
    return result;
}

bool QelBipData::LoadBytes(const MoString& name, const uint8_t* data, size_t size) {
    ChunkReader top(data, size);
    Chunk chunk;
    while (top.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagBoneList:
            ReadBones(chunk.body);
            break;
        case kTagPairList:
            ReadPairs(chunk.body);
            break;
        case kTagBoxList:
            ReadBoxes(chunk.body);
            break;
        default:
            // The two values of kTagValueA and kTagValueB are read and ignored.
            break;
        }
    }
    // The loaded flag is set even when the loop failed, so a partly read file stays marked loaded
    // and later Loads are refused until Unload.
    SetLoaded(true);
    // Chunks read before the failure stay in the tables, but the name is set only when the whole
    // loop succeeded.
    if (top.Failed()) return false;
    SetName(name);
    return true;
}

void QelBipData::ReadBones(ByteReader body) {
    ChunkReader list(body);
    Chunk chunk;
    while (list.NextClamped(chunk))
        if (chunk.tag == kTagBone) ReadBone(chunk.body);
}

void QelBipData::ReadBone(ByteReader body) {
    auto bone = std::make_unique<QelExportedNode>();
    uint8_t kind = 0;
    // The kind byte leads the bone body and is consumed whenever it is present; any value but 1 or
    // 2 leaves kind at 0.
    if (body.Whole(kind) && (kind == 1 || kind == 2)) bone->kind = kind;
    ChunkReader walk(body);
    Chunk chunk;
    while (walk.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagBoneId:
            chunk.body.Whole(bone->id);
            break;
        case kTagBoneName:
            qelmodel::ReadString(chunk.body, bone->name);
            break;
        case kTagParentId:
            chunk.body.Whole(bone->parentId);
            break;
        case kTagParentName:
            qelmodel::ReadString(chunk.body, bone->parentName);
            break;
        case kTagRestTransform:
            // Position, rotation and scale are read in that order; if one is cut short, the later
            // ones are not read and keep their defaults, so scale stays zero.
            if (qelmodel::ReadVector(chunk.body, bone->position) && qelmodel::ReadQuaternion(chunk.body, bone->rotation))
                qelmodel::ReadVector(chunk.body, bone->scale);
            break;
        case kTagRestMatrix:
            qelmodel::ReadMatrix43(chunk.body, bone->matrix);
            break;
        case kTagExtraId:
            chunk.body.Whole(bone->extraId);
            break;
        default:
            // Among the skipped: the bone's bounds and box, which nothing uses.
            break;
        }
    }
    // A second bone of one id keeps the first, as the file's other tables do.
    const uint16_t id = bone->id;
    m_Bones.emplace(id, std::move(bone));
}

void QelBipData::ReadPairs(ByteReader body) {
    ChunkReader list(body);
    Chunk chunk;
    while (list.NextClamped(chunk)) {
        if (chunk.tag != kTagPair) continue;
        uint16_t first = 0, second = 0;
        // A pair cut short is dropped, and a repeated first value keeps its first partner because
        // emplace does not overwrite.
        if (chunk.body.Whole(first) && chunk.body.Whole(second)) m_IdPairs.emplace(first, second);
    }
}

void QelBipData::ReadBoxes(ByteReader body) {
    ChunkReader list(body);
    Chunk chunk;
    while (list.NextClamped(chunk)) {
        if (chunk.tag != kTagNamedBox) continue;
        auto box = std::make_unique<QelNamedBox>();
        // The box's own result is ignored, so a box whose sub-chunks stopped partway is still
        // listed with whatever was read.
        box->Read(chunk.body, kTagNamedBox);
        m_NamedBoxes.push_back(std::move(box));
    }
}

void QelBipData::Unload() {
    // Clearing the bone map frees every QelExportedNode, so pointers returned by GetBone are
    // dangling after this.
    m_Bones.clear();
    m_NamedBoxes.clear();
    m_IdPairs.clear();
    SetLoaded(false);
}

const QelExportedNode* QelBipData::GetBone(uint16_t id) const {
    const auto it = m_Bones.find(id);
    return it == m_Bones.end() ? nullptr : it->second.get();
}
