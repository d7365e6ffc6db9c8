// The lobby's character creation: the player-class records with their appearance tables,
// the choices of the create screen, the eight class models of the class screen, the
// creation model with its camera, the create request, and the create screen's commands.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemRows.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelRequestBuilder.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyScene.h"
#include "game/shell/QelGameLobby.h"
#include "platform/text/Format.h"

namespace {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

// Table id of the player-class rows. FindClassData scans this table, and ClassDataOf accepts a row
// only from it.
constexpr uint16_t kPlayerClassTable = 0x0501;
// Table in which a default look's item keys are found.
constexpr uint16_t kItemTable = 0x0600;
// Start-position table, keyed by the chosen alliance plus one in BuildCreateRequest.
constexpr uint16_t kStartPositionTable = 4096;
// Marker in decorated face mesh names. It is followed by a two-digit tattoo number and ".mmf",
// which is how ApplyFaceAndTattoo builds the name.
constexpr char kDecorated[] = "_de_";
// Skin colour of a class model when the default-look rows set none.
constexpr uint32_t kDefaultSkin = 0xFFFFCCA6;
// When index2 equals this value, ApplyCustomize leaves the width index untouched.
constexpr int32_t kNoVariant = 9999;
// Zoom change per unit of ZoomCreateModel's delta: a delta of 120 moves the zoom by 0.6.
constexpr float kZoomStep = 0.005f;
// Zoom change per AnimateZoom call.
constexpr float kZoomAnimationStep = 0.01f;
// Radians of turn per pixel of mouse movement: 100 pixels turn the model by 0.45.
constexpr float kTurnPerPixel = 0.0045f;
// Radians of turn per press of a view button.
constexpr float kTurnButton = 0.15f;
// Bone index whose position the create camera moves toward.
constexpr uint8_t kHeadBone = 7;
// Header values of the create request, used both to build it and to send it.
constexpr uint8_t kZoneUser = 51;
constexpr uint8_t kSubCreate = 41;

// Where the creation model stands and faces.
constexpr Vector3 kCreationAt{858.3f, 62.9f, 598.2f};
// Direction handed to Face for the creation model.
constexpr float kCreationDirection = 160.0f;

// The eight class models: index i and i + 4 show the same class in its two variants.
struct ClassModelRow {
    // Class key and gender passed to FindClassData. name is a message key, and sex is only the
    // starting gender, which a default-look row may replace.
    uint16_t classKey;
    const char16_t* name;
    bool sex;
};
// Index i takes row i % 4; models 0..3 use default-look variant 1 and models 4..7 use variant 2.
constexpr ClassModelRow kClassModelRows[] = {{1, u"IDS_JOB_WARRIOR", false},
                                             {2, u"IDS_JOB_WIZARD", true},
                                             {3, u"IDS_JOB_RANGER", false},
                                             {4, u"IDS_JOB_PRIEST", true}};
// The equipment parts a default look may dress.
constexpr uint8_t kDefaultParts[] = {0, 1, 2, 4, 5, 7, 8, 9, 11, 20, 21, 22, 23, 24, 25};

QelGame* Game() { return QelGame::Instance(); }

using lobbyscene::World;

// Null when there is no world or scene manager; callers then create no scene node.
QelNode* SceneRoot() {
    QelWorld* world = World();
    QelSceneMgr* scene = world ? world->GetSceneMgr() : nullptr;
    return scene ? scene->GetRoot() : nullptr;
}

using lobbyscene::Face;

// The index reduced into a list of `count`: a negative remainder takes the last entry.
int32_t Wrap(int32_t index, size_t count) {
    // Requires a non-zero count, and every caller checks for an empty list first. With count 5,
    // index 7 gives 2 and index -1 gives 4; any negative remainder, -3 included, gives 4.
    const int32_t n = int32_t(count);
    const int32_t r = index % n;
    return r < 0 ? n - 1 : r;
}

// A player-class row's class key: the key of the class row it names, else its own field.
uint16_t ClassKeyOf(const SfBDRow& row) {
    // A record with a linked class row takes that row's key; a plain row or an empty link falls
    // back to the stored class key field.
    if (const auto* record = dynamic_cast<const SfBDRecord*>(&row))
        if (const SfBDSingleLink* link = record->SingleMember(SfCharRow::kClassLink); link && link->GetData())
            return link->GetData()->Key();
    return row.U16(SfCharRow::kClassKey);
}

// Collects, in link order, each row's fixed-width name together with its table id and key; a null
// resource or a missing link member gives an empty list.
std::vector<QelGameLobby::ClassEntry> Entries(const SfBDRecord* resource, uint32_t link, uint32_t nameAt,
                                              uint32_t nameBytes) {
    std::vector<QelGameLobby::ClassEntry> out;
    const SfBDLink* list = resource ? resource->Member(link) : nullptr;
    if (!list) return out;
    SfBDLinkPos pos = list->Begin();
    while (const SfBDRow* row = list->GetNext(&pos))
        out.push_back({std::string(row->TextField(nameAt, nameBytes)), row->TableId(), row->Key()});
    return out;
}

// Reads a player-class row into ClassData. hasTables is set only when the row links a resource
// record; without one, the face, hair and part lists stay empty.
QelGameLobby::ClassData MakeClassData(const SfBDRow& row) {
    QelGameLobby::ClassData data;
    data.classKey = ClassKeyOf(row);
    data.sex = row.U8(SfCharRow::kGender) != 0;
    data.proto = row.ProtoId();
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    const SfBDSingleLink* link = record ? record->SingleMember(SfCharRow::kResourceLink) : nullptr;
    const auto* resource = link ? dynamic_cast<const SfBDRecord*>(link->GetData()) : nullptr;
    if (!resource) return data;
    data.hasTables = true;
    data.faces = Entries(resource, SfCharResRow::kFaceLink, SfFaceRow::kMeshName, SfFaceRow::kMeshNameBytes);
    data.hairs = Entries(resource, SfCharResRow::kHairLink, SfHairRow::kMeshName, SfHairRow::kMeshNameBytes);
    // Part list i comes from link member kPartLink + i, so its order must match kPartKinds, which
    // PartList uses to find a kind.
    for (size_t i = 0; i < data.parts.size(); ++i)
        data.parts[i] = Entries(resource, uint32_t(SfCharResRow::kPartLink + i), SfLookPartRow::kMeshName,
                                SfLookPartRow::kMeshNameBytes);
    return data;
}

// The player-class record of a listed character or a class model: its class id, else its
// proto, when that names a player-class row.
std::optional<QelGameLobby::ClassData> ClassDataOf(const QelLobbyCharacter& character) {
    // The class id is tried before the proto. A row found in another table does not count, and the
    // next candidate is tried.
    for (uint32_t proto : {character.classId, character.proto})
        if (const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto); row && row->TableId() == kPlayerClassTable)
            return MakeClassData(*row);
    return std::nullopt;
}

bool IsDecorated(const std::string& name) { return name.find(kDecorated) != std::string::npos; }

// Cuts at the first dot: "f1.mmf" gives "f1", and a name without a dot stays whole.
std::string BaseName(const std::string& name) { return name.substr(0, name.find('.')); }

// A decimal field read as the C runtime reads it: leading digits, 0 when none.
int64_t WideDecimal(const MoString& text) {
    std::string narrow;
    // Characters outside ASCII become '?', where strtoll stops; strtoll also clamps values beyond
    // the 64-bit range.
    for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
    return std::strtoll(narrow.c_str(), nullptr, 10);
}

}  // namespace

// Gives the list whose position in kPartKinds matches kind, or nullptr for a kind not listed.
const std::vector<QelGameLobby::ClassEntry>* QelGameLobby::ClassData::PartList(int32_t kind) const {
    for (size_t i = 0; i < std::size(kPartKinds); ++i)
        if (kPartKinds[i] == kind) return &parts[i];
    return nullptr;
}

// ---- The player-class records ----------------------------------------------------------------

std::optional<QelGameLobby::ClassData> QelGameLobby::FindClassData(uint16_t classKey, bool sex) {
    // Returns the first row, in table order, whose class key and gender both match; a missing
    // table or no match gives an empty optional. Each call reads the tables again and returns a
    // fresh copy.
    const SfBDHandle* table = SfBaseCtrl::TablePointer(kPlayerClassTable);
    if (!table) return std::nullopt;
    const SfBDRow* found = nullptr;
    table->ForEach([&](uint16_t, const SfBDRow* row) {
        if (!found && row && ClassKeyOf(*row) == classKey && (row->U8(SfCharRow::kGender) != 0) == sex) found = row;
    });
    if (!found) return std::nullopt;
    return MakeClassData(*found);
}

uint32_t QelGameLobby::GetClassProto(uint16_t classKey, bool sex) {
    const std::optional<ClassData> data = FindClassData(classKey, sex);
    // 0 stands for a class and gender with no row.
    return data ? data->proto : 0;
}

int32_t QelGameLobby::CountFaceVariants(uint16_t classKey, bool sex, int32_t which) {
    const std::optional<ClassData> data = FindClassData(classKey, sex);
    if (!data) return 0;
    // which = 0 counts plain faces, 1 counts decorated faces and 2 counts hairs; any other value
    // gives 0.
    switch (which) {
    case 0: return int32_t(std::count_if(data->faces.begin(), data->faces.end(),
                                         [](const ClassEntry& e) { return !IsDecorated(e.name); }));
    case 1: return int32_t(std::count_if(data->faces.begin(), data->faces.end(),
                                         [](const ClassEntry& e) { return IsDecorated(e.name); }));
    case 2: return int32_t(data->hairs.size());
    default: return 0;
    }
}

// ---- The choices -----------------------------------------------------------------------------

void QelGameLobby::ApplyFaceAndTattoo() {
    const std::optional<ClassData> data = FindClassData(choices_.classKey, choices_.sex);
    if (!data || !data->hasTables) return;
    std::vector<const ClassEntry*> plain;
    for (const ClassEntry& entry : data->faces)
        if (!IsDecorated(entry.name)) plain.push_back(&entry);
    // A face table without a plain face offers nothing to choose.
    if (plain.empty()) return;
    // The face index counts plain faces only and is wrapped into their number before use.
    choices_.face = Wrap(choices_.face, plain.size());
    const std::string base = BaseName(plain[size_t(choices_.face)]->name);
    // n counts every face whose name contains the plain face's base, the plain face included. For
    // "f1.mmf", "f1_de_00.mmf" and "f1_de_01.mmf", n is 3 and the tattoo wraps within 2.
    const int32_t n = int32_t(std::count_if(data->faces.begin(), data->faces.end(), [&](const ClassEntry& e) {
        return e.name.find(base) != std::string::npos;
    }));
    // A face without decorations has tattoo 0 only: the count of decorations is n - 1.
    choices_.tattoo = n > 1 ? Wrap(choices_.tattoo, size_t(n - 1)) : 0;
    if (createMovie_) {
        createMovie_->InvokeArgs("SetFace", "%d", choices_.face);
        createMovie_->InvokeArgs("SetTattoo", "%d", choices_.tattoo);
    }
    // Only the last two digits are used: tattoo 7 looks for "f1_de_07.mmf". faceId changes only
    // when that exact name exists; otherwise it keeps its earlier value.
    const int32_t tattoo = choices_.tattoo % 100;
    std::string wanted = base + kDecorated;
    wanted += char('0' + tattoo / 10);
    wanted += char('0' + tattoo % 10);
    wanted += ".mmf";
    for (const ClassEntry& entry : data->faces)
        if (entry.name == wanted) choices_.faceId = entry.key;
}

void QelGameLobby::ApplyHair() {
    const std::optional<ClassData> data = FindClassData(choices_.classKey, choices_.sex);
    if (!data || data->hairs.empty()) return;
    // The hair index is wrapped first; its entry's key then becomes hairId, which the create
    // request sends.
    choices_.hair = Wrap(choices_.hair, data->hairs.size());
    if (createMovie_) createMovie_->InvokeArgs("SetHair", "%d", choices_.hair);
    choices_.hairId = data->hairs[size_t(choices_.hair)].key;
}

// Wraps index in place and returns the chosen entry's proto, writing the entry's key when key is
// given. With no class row or an empty list, it returns 0 and leaves index untouched.
uint32_t QelGameLobby::PickPartVariant(bool sex, int32_t kind, int32_t& index, uint16_t* key, uint16_t classKey) {
    const std::optional<ClassData> data = FindClassData(classKey, sex);
    const std::vector<ClassEntry>* list = data ? data->PartList(kind) : nullptr;
    if (!list || list->empty()) return 0;
    index = Wrap(index, list->size());
    const ClassEntry& entry = (*list)[size_t(index)];
    if (key) *key = entry.key;
    return entry.Proto();
}

void QelGameLobby::ApplyBoots() {
    // Part kinds 7, 5, 9 and 4 fill part7, part5, part9 and part4: the four body-part protos of
    // the create request and the creation model.
    choices_.part7 = PickPartVariant(choices_.sex, 7, choices_.boots, nullptr, choices_.classKey);
    if (createMovie_) createMovie_->InvokeArgs("SetBoot", "%d", choices_.boots);
}

void QelGameLobby::ApplyGloves() {
    choices_.part5 = PickPartVariant(choices_.sex, 5, choices_.gloves, nullptr, choices_.classKey);
    if (createMovie_) createMovie_->InvokeArgs("SetGlove", "%d", choices_.gloves);
}

void QelGameLobby::ApplyTrousers() {
    choices_.part9 = PickPartVariant(choices_.sex, 9, choices_.trousers, nullptr, choices_.classKey);
    if (createMovie_) createMovie_->InvokeArgs("SetTrouser", "%d", choices_.trousers);
}

void QelGameLobby::ApplyFourthPart() {
    choices_.part4 = PickPartVariant(choices_.sex, 4, choices_.fourth, nullptr, choices_.classKey);
}

void QelGameLobby::ApplyCustomize(QelMyCharacter* model, int32_t index1, int32_t index2, uint32_t colourA,
                                  uint32_t colourB) {
    if (!customize_ || !model) return;
    // An out-of-range index1 or index2 sets index1 to 0; index2 is then clamped to 0..10 on its
    // own unless it equals kNoVariant.
    if (index1 < 0 || index1 > 10 || index2 < 0 || index2 > 10) index1 = 0;
    // The shared customize_ is bound to this model's node before any value is set, so the settings
    // land on this model.
    customize_->SetNode(model->GetCharNode());
    customize_->SetHeightIndex(index1);
    if (index2 != kNoVariant) customize_->SetWidthIndex(std::clamp(index2, 0, 10));
    customize_->SetFirstColor(colourA);
    customize_->SetSecondColor(colourB);
    customize_->ApplyCustomize();
}

void QelGameLobby::LoadAppearance(const QelLobbyCharacter& character) {
    const std::optional<ClassData> data = ClassDataOf(character);
    if (!data) return;
    int32_t tattoo = 0;
    int32_t face = 0;
    std::string faceBase;
    for (const ClassEntry& entry : data->faces) {
        // Only the character's own face entry is examined, and the first match ends the loop.
        if (entry.key != character.faceId) continue;
        const size_t at = entry.name.find("de_");
        // The bound check makes sure both digits after "de_" exist: "f2_de_05.mmf" gives tattoo 5
        // and face base "f2". Non-digits leave the tattoo at 0.
        if (at != std::string::npos && at + 5 <= entry.name.size()) {
            const char tens = entry.name[at + 3], units = entry.name[at + 4];
            if (std::isdigit(uint8_t(tens)) && std::isdigit(uint8_t(units))) tattoo = (tens - '0') * 10 + (units - '0');
            faceBase = entry.name.substr(0, entry.name.find(kDecorated));
        } else {
            faceBase = BaseName(entry.name);
        }
        break;
    }
    // The create screen starts at the character's own plain face.
    int32_t plainIndex = 0;
    for (const ClassEntry& entry : data->faces) {
        if (IsDecorated(entry.name)) continue;
        // The face index counts plain faces only, as ApplyFaceAndTattoo does; an unknown base
        // leaves it at 0.
        if (!faceBase.empty() && BaseName(entry.name) == faceBase) {
            face = plainIndex;
            break;
        }
        ++plainIndex;
    }
    int32_t hair = 0;
    while (size_t(hair) < data->hairs.size() && data->hairs[size_t(hair)].key != character.hairId) ++hair;

    choices_.face = face;
    choices_.tattoo = tattoo;
    choices_.hair = hair;
    // The part steppers restart at 0, while the part protos below keep the character's own values.
    choices_.trousers = choices_.gloves = choices_.boots = choices_.fourth = 0;
    choices_.classKey = data->classKey;
    choices_.sex = data->sex;
    choices_.faceId = character.faceId;
    choices_.hairId = character.hairId;
    choices_.part4 = character.bodyParts[0];
    choices_.part9 = character.bodyParts[1];
    choices_.part5 = character.bodyParts[2];
    choices_.part7 = character.bodyParts[3];
    auto part = [&](int32_t slot) {
        auto it = character.parts.find(slot);
        return it == character.parts.end() ? 0u : it->second;
    };
    // further's order is what ShowCreationModel reads back: slots 4, 9, 5, 7, 8 and 1, then the
    // left-hand weapon, then slots 2 and 0, then slot 11, which is set to 0 here.
    choices_.further = {part(4), part(9), part(5), part(7), part(8), part(1), character.leftHandWeaponProto,
                        part(2), part(0), 0};
    choices_.stature = character.customize1;
    choices_.form = character.customize2;
    choices_.colourA = character.colourA;
    choices_.colourB = character.colourB;
}

// ---- The class models ------------------------------------------------------------------------

void QelGameLobby::DeleteClassModels() {
    // Only a model with a scene node is made visible, cleared of emphasis and released; clearing
    // the map then destroys every model.
    for (auto& [index, entry] : classModels_) {
        if (entry.model && entry.model->GetCharNode()) {
            entry.model->SetVisibleState(true, 0);
            entry.model->m_bNamePadEmphasis = 0;
            entry.model->ReleaseCharacter();
        }
    }
    classModels_.clear();
}

void QelGameLobby::CreateClassModels() {
    QelGame* game = Game();
    const bool defaults = HasCharCreateDefaults();
    // The default-look table is read only when HasCharCreateDefaults allows it; without it, every
    // model keeps the fixed values set below.
    const SfBDHandle* defaultTable = defaults ? SfBaseCtrl::TablePointer(SfDefaultLookRow::kTable) : nullptr;
    for (int32_t i = 0; i < kClassModels; ++i) {
        // A model already at this index is released and removed before its replacement is built.
        if (auto old = classModels_.find(uint8_t(i)); old != classModels_.end()) {
            if (old->second.model && old->second.model->GetCharNode()) {
                old->second.model->SetVisibleState(true, 0);
                old->second.model->m_bNamePadEmphasis = 0;
                old->second.model->ReleaseCharacter();
            }
            classModels_.erase(old);
        }
        const ClassModelRow& kind = kClassModelRows[i % 4];
        const uint16_t variant = i < 4 ? 1 : 2;
        // choices_ serves as working space here: face, tattoo and hair restart at 0 for each
        // model, and the default-look rows may set them.
        choices_.face = choices_.tattoo = choices_.hair = 0;
        bool sex = kind.sex;
        std::map<uint8_t, uint32_t> parts;
        uint32_t hairColour = 0, skinColour = kDefaultSkin;
        int32_t stature = 5, form = 5;
        if (defaultTable) {
            // Every row for this class and variant applies in table order, so a later row
            // overrides an earlier one with the same kind and sub.
            defaultTable->ForEach([&](uint16_t, const SfBDRow* row) {
                if (!row || row->U16(SfDefaultLookRow::kClassKey) != kind.classKey ||
                    row->U16(SfDefaultLookRow::kVariant) != variant)
                    return;
                sex = row->U8(SfDefaultLookRow::kSex) != 0;
                const uint8_t sub = row->U8(SfDefaultLookRow::kSub);
                const uint32_t value = row->U32(SfDefaultLookRow::kValue);
                switch (row->U8(SfDefaultLookRow::kKind)) {
                case 0:
                    // A part value is kept only for a part number listed in kDefaultParts.
                    if (std::find(std::begin(kDefaultParts), std::end(kDefaultParts), sub) != std::end(kDefaultParts))
                        parts[sub] = value;
                    break;
                case 1:
                    if (sub == 0) hairColour = value;
                    if (sub == 1) skinColour = value;
                    break;
                case 2:
                    // Stature and form take the low 16 bits of the value and are clamped to 0..10
                    // when the look is filled.
                    if (sub == 0) stature = int32_t(value & 0xFFFF);
                    if (sub == 1) form = int32_t(value & 0xFFFF);
                    break;
                case 3:
                    if (sub == 0) choices_.face = int32_t(value);
                    if (sub == 1) choices_.hair = int32_t(value);
                    if (sub == 2) choices_.tattoo = int32_t(value);
                    break;
                default:
                    break;
                }
            });
        }
        const std::optional<ClassData> data = FindClassData(kind.classKey, sex);
        // A class with no row for this gender, or with no faces, gets no model at this index.
        if (!data || data->faces.empty()) continue;
        choices_.classKey = kind.classKey;
        choices_.sex = sex;
        // These calls wrap the indices and set faceId and hairId, which the look below copies.
        ApplyFaceAndTattoo();
        ApplyHair();

        QelLobbyCharacter look;
        auto first = [&](int32_t partKind) {
            const std::vector<ClassEntry>* list = data->PartList(partKind);
            return list && !list->empty() ? list->front().Proto() : 0u;
        };
        // The body parts take the first entry of each part list.
        look.bodyParts = {first(4), first(9), first(5), first(7)};
        // A default part stays only on an item that may be worn there; the left hand's
        // weapon needs only the item.
        for (uint8_t part : kDefaultParts) {
            // count is checked first, so a missing part is not inserted into the map by
            // operator[].
            const uint32_t value = parts.count(part) ? parts[part] : 0;
            const SfBDRow* item = value ? SfBaseCtrl::FindRow(uint16_t(value), kItemTable) : nullptr;
            // The item's part mask must have this part's bit set: part 20 needs bit 1 << 20.
            // Otherwise the slot is dressed with 0.
            const bool wearable = item && (item->U32(sfitem::kPartMask) & (1u << part)) != 0;
            look.parts[part] = wearable ? item->ProtoId() : 0;
            if (part == 1) look.leftHandWeaponProto = item ? item->ProtoId() : 0;
        }
        look.proto = data->proto;
        look.startPosition = 1;
        look.classId = kClassProtoBase + kind.classKey;
        look.id = kClassModelIdBase + uint32_t(i);
        look.level = 100;
        look.faceId = choices_.faceId;
        look.hairId = choices_.hairId;
        // Without a game, the message key itself becomes the name.
        look.name = game ? game->GetGameMessage(kind.name) : MoString(kind.name);
        look.slot = uint8_t(i);
        look.customize1 = std::clamp(stature, 0, 10);
        look.customize2 = std::clamp(form, 0, 10);
        look.colourA = hairColour;
        look.colourB = skinColour;

        ClassModel entry;
        entry.look = look;
        entry.model = std::make_unique<QelMyCharacter>(kLobbyCharacterKind);
        // The look is dressed onto the model before the scene node is created and InitCharacter
        // runs.
        look.Dress(*entry.model);
        // Without a scene root, the model is still stored, with no node.
        if (QelNode* root = SceneRoot()) {
            QelNode* node = root->CreateChildNode(FormatString(u"CreateChar%d", i), {0.0f, 0.0f, 0.0f},
                                                  {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
            entry.model->InitCharacter(dynamic_cast<QelSceneNode*>(node));
            if (QelSceneNode* own = entry.model->GetCharNode()) {
                own->SetPosition({0.0f, 0.0f, 0.0f});
                own->SetRotation({0.0f, 0.0f, 0.0f, 1.0f});
            }
        }
        classModels_[uint8_t(i)] = std::move(entry);
    }
}

// ---- The creation model ----------------------------------------------------------------------

void QelGameLobby::DeleteCreationModel() {
    // The shadow caster is cleared before release, and customize_ is detached from the node before
    // the model is destroyed.
    if (!creationModel_) return;
    if (creationModel_->GetCharNode()) {
        ClearShadowCaster();
        creationModel_->ReleaseCharacter();
    }
    if (customize_) customize_->SetNode(nullptr);
    creationModel_.reset();
}

void QelGameLobby::ShowCreationModel() {
    // The camera is placed and any previous creation model is deleted before a new one is built
    // from choices_.
    PlaceCamera();
    DeleteCreationModel();
    QelLobbyCharacter look;
    look.proto = GetClassProto(choices_.classKey, choices_.sex);
    look.startPosition = 1;
    // Unlike the class models, the creation model's classId is the plain class key.
    look.classId = choices_.classKey;
    look.id = 0;
    look.level = 100;
    look.faceId = choices_.faceId;
    look.hairId = choices_.hairId;
    const auto& f = choices_.further;
    // The inverse of LoadAppearance's further order: index 6 is the left-hand weapon and index 9
    // goes to slot 11.
    look.parts = {{4, f[0]}, {9, f[1]}, {5, f[2]}, {7, f[3]}, {8, f[4]}, {1, f[5]}, {2, f[7]}, {0, f[8]}, {11, f[9]}};
    look.leftHandWeaponProto = f[6];
    look.slot = 0;
    look.bodyParts = {choices_.part4, choices_.part9, choices_.part5, choices_.part7};
    look.customize1 = std::clamp(choices_.stature, 0, 10);
    look.customize2 = std::clamp(choices_.form, 0, 10);
    look.colourA = choices_.colourA;
    look.colourB = choices_.colourB;

    creationModel_ = std::make_unique<QelMyCharacter>(kLobbyCharacterKind);
    look.Dress(*creationModel_);
    if (QelNode* root = SceneRoot()) {
        QelNode* node = root->CreateChildNode(u"CreateChar", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                              {1.0f, 1.0f, 1.0f});
        creationModel_->InitCharacter(dynamic_cast<QelSceneNode*>(node));
    }
    if (QelSceneNode* node = creationModel_->GetCharNode()) node->SetPosition(kCreationAt);
    Face(*creationModel_, kCreationDirection);
    CopyToPreview(look);
    // The current weapon kind comes from the item in the weapon slot, when that item has a row.
    if (const SfBDRow* weapon = itemrows::ItemRow(creationModel_->m_dwPartProto[QelPlayerPart::kSlotWeapon]))
        creationModel_->m_wCurrentWeapon = weapon->U8(sfitem::kWeaponKind);
    creationModel_->LoadCharacterData(false);
    creationModel_->m_bNamePadEmphasis = 0;
    SetStageNodeSettings(*creationModel_);
    PlaySelectEffect(*creationModel_);
    // The world's blob shadow follows this model's node.
    if (QelWorld* world = World(); world && creationModel_->GetCharNode()) {
        world->m_bBlobShadow = 1;
        world->m_pBlobShadowNode = creationModel_->GetCharNode();
    }
    if (createMovie_) createMovie_->InvokeArgs("SetSex", "%b", choices_.sex);
    // A delta of 0 places the camera for the current zoom without changing it, and only on the
    // create step.
    ZoomCreateModel(0);
}

void QelGameLobby::PlaceCreateCamera() {
    if (!camera_) return;
    Vector3 target{0.0f, 0.0f, 0.0f};
    // The camera moves toward the head bone; without a customize or a node, the target stays at
    // the origin.
    if (creationModel_ && creationModel_->m_pCustomize && creationModel_->GetCharNode())
        target = creationModel_->m_pCustomize->GetBonePos(kHeadBone);
    const Vector3& b = cameraBase_;
    const float z = zoom_;
    // The stature bends the camera as the model shows it: within 0..10.
    const float s = float(std::clamp(choices_.stature, 0, 10));
    // At zoom 0 the camera sits at cameraBase_. At zoom 1 it moves 1/17 of the way toward the
    // head, and stature 5 adds 6 × 0.014 − 0.7 / 15, about 0.037, to the height.
    const Vector3 at{b.x + z * (target.x - b.x) / 17.0f,
                     b.y + (s + 1.0f) * z * 0.014f + z * (target.y - b.y) / 17.0f - z / (s + 10.0f) * 0.7f,
                     b.z + z * (target.z - b.z) / 17.0f};
    camera_->SetPosition(at);
}

void QelGameLobby::ZoomCreateModel(int32_t delta) {
    if (step_ != kStepCreate) return;
    // A non-zero delta stops a running zoom animation.
    if (delta != 0) zoomAnimating_ = false;
    // The zoom stays within 0..kZoomMax.
    zoom_ = std::clamp(zoom_ + float(delta) * kZoomStep, 0.0f, kZoomMax);
    PlaceCreateCamera();
}

void QelGameLobby::AnimateZoom() {
    if (!zoomAnimating_) return;
    zoom_ += zoomIn_ ? kZoomAnimationStep : -kZoomAnimationStep;
    // Reaching either end clamps the zoom and stops the animation.
    if (zoom_ >= kZoomMax || zoom_ <= 0.0f) {
        zoom_ = std::clamp(zoom_, 0.0f, kZoomMax);
        zoomAnimating_ = false;
    }
    PlaceCreateCamera();
}

void QelGameLobby::TurnCreationModelBy(float radians) {
    if (!creationModel_ || !creationModel_->GetCharNode()) return;
    QelSceneNode* node = creationModel_->GetCharNode();
    const Vector3 up{0.0f, 1.0f, 0.0f};
    Quaternion turn{};
    // The turn is about the world up axis and is applied on top of the node's current rotation;
    // creationOrientation_ keeps the result.
    plat::d3dx::QuaternionRotationAxis(&turn, &up, radians);
    const Quaternion current = node->GetRotation();
    Quaternion result{};
    plat::d3dx::QuaternionMultiply(&result, &turn, &current);
    creationOrientation_ = result;
    creationModel_->SetOrientation(result);
}

void QelGameLobby::TurnCreateModel(int32_t x) {
    // Mouse movement turns the model only while turning_ is set.
    if (!turning_) return;
    // Over a control of the movie, the position is recorded without turning, so the next move does
    // not jump by the distance covered meanwhile.
    if (createMovie_ && createMovie_->Invoke("MyHitTest") == "true") {
        lastMouseX_ = x;
        return;
    }
    // Moving right by 100 pixels turns the model by −0.45 radians.
    TurnCreationModelBy(-float(x - lastMouseX_) * kTurnPerPixel);
    lastMouseX_ = x;
}

// ---- The create screen -----------------------------------------------------------------------

void QelGameLobby::InitCreateChar() {
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
    choices_.createSent = false;
    zoom_ = 0.0f;
    // The alliance movie is released as the create screen takes over.
    ReleaseMovie(allianceMovie_);
    SetBackground(true, true);
    if (QelGame* game = Game()) game->m_nMovieInput = 1;
    if (!createMovie_) {
        // If the movie fails to load, the rest of the setup is skipped.
        createMovie_ = LoadScreen("CharacterCreate", 1, true, u"[QelGameLobby::InitCreateChar] flash file not found.\n");
        if (!createMovie_) return;
        createMovie_->SetFocus();
    }
    UpdateScreenSize();
    if (QelGame* game = Game()) game->OnSize();
    // customize_ is created once and kept until CloseCreateChar resets it.
    if (!customize_) customize_ = std::make_unique<QelCustomize>();
    if (QelNode* root = SceneRoot())
        if (QelNode* dummy = root->FindChildNode(u"DummyObj"))
            if (QelNode* front = dummy->FindDirectChild(u"make_ch_f")) creationOrientation_ = front->GetRotation();
    ShowPreview();
    const QelCustomize* own = creationModel_ ? creationModel_->m_pCustomize.get() : nullptr;
    // The creation model's own customize supplies the values to apply; each is 0 when the model
    // has none.
    ApplyCustomize(creationModel_.get(), own ? own->GetHeightIndex() : 0, own ? own->GetWidthIndex() : 0,
                   own ? own->GetFirstColor() : 0, own ? own->GetSecondColor() : 0);
    if (!createMovie_) return;
    // The movie receives the colours as signed 32-bit numbers.
    createMovie_->InvokeArgs("SetInitColor", "%ls,%d", u"mc_hair", int32_t(own ? own->GetFirstColor() : 0));
    createMovie_->InvokeArgs("SetInitColor", "%ls,%d", u"mc_face", int32_t(own ? own->GetSecondColor() : 0));
    // The movie is told the plain face, decoration and hair counts for the current class and
    // gender.
    createMovie_->InvokeArgs("SetTotalFaceCnt", "%d", CountFaceVariants(choices_.classKey, choices_.sex, 0));
    createMovie_->InvokeArgs("SetTotalDecalCnt", "%d", CountFaceVariants(choices_.classKey, choices_.sex, 1));
    createMovie_->InvokeArgs("SetTotalHairCnt", "%d", CountFaceVariants(choices_.classKey, choices_.sex, 2));
    createMovie_->InvokeArgs("SetFace", "%d", choices_.face);
    createMovie_->InvokeArgs("SetTattoo", "%d", choices_.tattoo);
    createMovie_->InvokeArgs("SetHair", "%d", choices_.hair);
    createMovie_->InvokeArgs("SetStature", "%d", choices_.stature);
    createMovie_->InvokeArgs("SetForm", "%d", choices_.form);
    if (creationModel_) SetStageNodeSettings(*creationModel_);
    createMovie_->InvokeArgs("CharNameMaxSize", "%d", kCharNameMaxSize);
}

void QelGameLobby::CloseCreateChar() {
    ReleaseMovie(createMovie_);
    SetBackground(false, false);
    if (camera_) camera_->SetPosition(cameraBase_);
    // All choices return to their defaults except the class key, which restarts at 1.
    choices_ = Choices{};
    choices_.classKey = 1;
    perStepMarker_ = 0;
    // The creation model is released here, but the object is kept; DeleteCreationModel is what
    // destroys it.
    if (creationModel_ && creationModel_->GetCharNode()) creationModel_->ReleaseCharacter();
    ClearShadowCaster();
    CloseSelectAlliance();
    customize_.reset();
}

void QelGameLobby::ApplyAllChoices() {
    // Face and tattoo come before hair and parts, and ShowPreview runs last, so it sees the
    // wrapped indices and new ids.
    ApplyFaceAndTattoo();
    ApplyHair();
    ApplyFourthPart();
    ApplyTrousers();
    ApplyGloves();
    ApplyBoots();
    ShowPreview();
}

// ---- The create request ----------------------------------------------------------------------

std::array<uint8_t, QelGameLobby::kCreateRequestBytes> QelGameLobby::BuildCreateRequest() const {
    // The payload is written from offset 4 up to the slot byte at 128; RequestCreateCharacter
    // sends only the bytes from offset 4 on.
    std::array<uint8_t, kCreateRequestBytes> bytes{};
    const QelCustomize* own = creationModel_ ? creationModel_->m_pCustomize.get() : nullptr;
    // The start-position row is keyed by chosenAlliance_ + 1; when there is no row, proto 0 is
    // sent.
    const SfBDRow* start = SfBaseCtrl::FindRow(uint16_t(chosenAlliance_ + 1), kStartPositionTable);
    QelRequestBuilder::BuildLocal(bytes.data(), kZoneUser, kSubCreate, bytes.size(), [&](QelRequestBuilder& r) {
        r.U32(4, GetClassProto(choices_.classKey, choices_.sex));
        r.U32(8, start ? start->ProtoId() : 0);
        r.Utf16(12, choices_.name, kCreateNameUnits);
        r.U16(92, choices_.faceId);
        r.U16(94, choices_.hairId);
        // Without a customize on the creation model, both colours and both body indices are sent
        // as 5.
        r.U32(96, own ? own->GetFirstColor() : 5);
        r.U32(100, own ? own->GetSecondColor() : 5);
        r.U32(104, own ? uint32_t(own->GetHeightIndex()) : 5);
        r.U32(108, own ? uint32_t(own->GetWidthIndex()) : 5);
        r.U32(112, choices_.part4);
        r.U32(116, choices_.part5);
        r.U32(120, choices_.part7);
        r.U32(124, choices_.part9);
        // The slot is truncated to its low 8 bits.
        r.U8(128, uint8_t(selectedSlot_));
    });
    return bytes;
}

void QelGameLobby::RequestCreateCharacter() {
    // While a request is outstanding, no other is sent until createSent is cleared, as
    // ShowServerError and a failed send do.
    if (choices_.createSent) return;
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (choices_.name.empty()) {
        if (createMovie_) createMovie_->SetFocus();
        if (windows) windows->ShowMsgDlg(Message(u"IDS_LOBBY_INPUT_CHARNAME"), 0);
        return;
    }
    // Every choice is applied again, so the ids and protos match the wrapped indices before they
    // are packed.
    ApplyHair();
    ApplyFaceAndTattoo();
    ApplyFourthPart();
    ApplyTrousers();
    ApplyGloves();
    ApplyBoots();
    const std::array<uint8_t, kCreateRequestBytes> bytes = BuildCreateRequest();
    // The slot is recorded before the name check, so it changes even when the name is refused.
    lastCreateSlot_ = selectedSlot_;
    QelGame* game = Game();
    // A missing game also counts as a refused name; createSent stays false, so the player can try
    // again.
    if (!game || !game->GetGbdStartup().IsNameAllowed(choices_.name)) {
        if (windows) windows->ShowMsgDlg(Message(u"IDS_LOBBY_WRONG_NAME_KOREA"), 0);
        return;
    }
    choices_.createSent = true;
    const int sent = game->GetCltNet() ? QelRequestBuilder::Send(game->GetCltNet(), kZoneUser, kSubCreate, bytes.size(),
                                                                 [&](QelRequestBuilder& r) {
                                                                     // The bytes from offset 4 on are copied into the
                                                                     // outgoing request. A result of 0 or below counts as
                                                                     // a failure, and a missing network object counts as
                                                                     // 0.
                                                                     r.Bytes(4, bytes.data() + 4, bytes.size() - 4);
                                                                 })
                                       : 0;
    if (sent <= 0) {
        // No answer comes for a request that never left: the player may create again.
        QelLogPrintf(u"[QelGameLobby::RequestCreateCharacter] the create request was not sent");
        choices_.createSent = false;
    }
}

// ---- The create screen's commands ------------------------------------------------------------

bool QelGameLobby::SetCreateColour(uint32_t value, bool skin) {
    // colourB is the skin colour and colourA the hair colour; an unchanged value returns false and
    // touches no model.
    uint32_t& stored = skin ? choices_.colourB : choices_.colourA;
    if (value == stored) return false;
    stored = value;
    if (creationModel_ && creationModel_->m_pCustomize) {
        QelCustomize& own = *creationModel_->m_pCustomize;
        if (skin)
            own.SetSecondColor(value);
        else
            own.SetFirstColor(value);
        own.ApplyCustomize();
    }
    return true;
}

bool QelGameLobby::SetCreateBody(int32_t value, bool stature) {
    // Out-of-range values become 0; without customize_, nothing changes and false is returned.
    if (value < 0 || value > 10) value = 0;
    if (!customize_) return false;
    if (creationModel_ && creationModel_->m_pCustomize) {
        QelCustomize& own = *creationModel_->m_pCustomize;
        if (stature)
            own.SetHeightIndex(value);
        else
            own.SetWidthIndex(value);
        own.ApplyCustomize();
    }
    // A stature change also starts the zoom animating outward.
    if (stature) {
        zoomAnimating_ = true;
        zoomIn_ = false;
        choices_.stature = value;
    } else {
        choices_.form = value;
    }
    return true;
}

std::optional<bool> QelGameLobby::OnCreateCommand(const MoString& name, const char* arguments) {
    static constexpr char16_t kPrefix[] = u"msg_Lobby_CreateCharacter_";
    // The arguments are converted as ANSI text and split on '@'; field0 is the first field, or
    // empty when there is none.
    const MoString list = AnsiToWide(arguments);
    const MoStringVector fields = list.empty() ? MoStringVector{} : SplitString(list, u"@", 0);
    const MoString field0 = fields.empty() ? MoString() : fields[0];
    QelGame* game = Game();

    // These two commands are handled before the prefix test.
    if (name == u"msg_Lobby_SelectClassOk") {
        if (choices_.classKey == 0) return false;
        SetStep(kStepCreate);
        return true;
    }
    if (name == u"msg_Lobby_SelectedClass") {
        const int32_t index = int32_t(std::strtol(arguments, nullptr, 10));
        // Choosing the class already shown returns false and skips the preview.
        if (index == shownClass_) return false;
        shownClass_ = index;
        ShowPreview();
        return true;
    }
    // An empty optional tells OnActionScriptCallback to go on with its own commands.
    if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
    // std::size counts the terminating null, hence the minus one.
    const MoString command = name.substr(std::size(kPrefix) - 1);

    // A stepper: "Right" adds one, "Left" takes one, a number sets; false when unchanged.
    auto step = [&](int32_t& index) {
        if (fields.empty()) return false;
        // At INT32_MAX, "Right" gives INT32_MAX + 1, which the clamp takes back, so the stepper
        // reports no change.
        int64_t value = index;
        if (field0 == u"Right")
            value = int64_t(index) + 1;
        else if (field0 == u"Left")
            value = int64_t(index) - 1;
        else
            value = WideDecimal(field0);
        // An index without a list to wrap it stays a 32-bit number.
        value = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
        if (value == index) return false;
        index = int32_t(value);
        return true;
    };

    if (command == u"OkButton") {
        // The whole argument text is the name, read as UTF-8 and not split at '@'.
        choices_.name = Utf8ToWide(arguments);
        if (choices_.name.empty()) {
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(Message(u"IDS_LOBBY_INPUT_CHARNAME"), 0);
            return false;
        }
        QelLogPrintf(u"SendCreateCharacter %s\n", choices_.name);
        if (createMovie_) createMovie_->SetFocus();
        RequestCreateCharacter();
    } else if (command == u"Sex") {
        if (fields.empty()) return true;
        // Any first field other than "0" selects sex true; only an actual change re-applies every
        // choice.
        const bool sex = field0 != u"0";
        if (sex != choices_.sex) {
            choices_.sex = sex;
            ApplyAllChoices();
        }
    } else if (command == u"Change_Camera") {
        zoomAnimating_ = true;
        // An argument of 0, or text with no leading digits, zooms in; anything else zooms out.
        zoomIn_ = std::strtol(arguments, nullptr, 10) == 0;
    } else if (command == u"Face_Cnt" || command == u"Tattoo_Cnt") {
        // The stepper does not wrap; ApplyFaceAndTattoo wraps face and tattoo against the class's
        // tables.
        if (!step(command == u"Face_Cnt" ? choices_.face : choices_.tattoo)) return true;
        ApplyFaceAndTattoo();
        ShowPreview();
    } else if (command == u"Hair_Cnt") {
        if (!step(choices_.hair)) return true;
        ApplyHair();
        ShowPreview();
    } else if (command == u"Change_Glove") {
        if (!step(choices_.gloves)) return true;
        ApplyGloves();
        ShowPreview();
    } else if (command == u"Change_Boot") {
        if (!step(choices_.boots)) return true;
        ApplyBoots();
        ShowPreview();
    } else if (command == u"Skin_Color" || command == u"HairColor") {
        if (fields.empty()) return true;
        // The colour setter's result is passed back: false when the colour did not change.
        return SetCreateColour(uint32_t(WideDecimal(field0)), command == u"Skin_Color");
    } else if (command == u"Stature" || command == u"Form") {
        if (fields.empty()) return true;
        return SetCreateBody(int32_t(WideDecimal(field0)), command == u"Stature");
    } else if (command == u"ViewLeftButton" || command == u"ViewRightButton") {
        // The left button turns the model by +0.15 radians and the right button by −0.15.
        TurnCreationModelBy(command == u"ViewLeftButton" ? kTurnButton : -kTurnButton);
    } else if (command == u"ViewZoom") {
        if (fields.empty()) return true;
        // The zoom moves by one frame's time step; ZoomCreateModel(0) then clamps it and places
        // the camera on the create step.
        const float frame = game ? game->GetFrameTimeStep() : 0.0f;
        if (field0 == u"ZoomIn") zoom_ += frame;
        if (field0 == u"ZoomOut") zoom_ -= frame;
        ZoomCreateModel(0);
    } else if (command == u"Random") {
        // Seven numbers or nothing: a shorter list changes no choice.
        if (fields.size() < 7) return true;
        // The fields arrive as face, hair, skin colour, hair colour, stature, tattoo and form;
        // ApplyAllChoices wraps face, tattoo and hair.
        choices_.face = int32_t(WideDecimal(fields[0]));
        choices_.hair = int32_t(WideDecimal(fields[1]));
        choices_.colourB = uint32_t(WideDecimal(fields[2]));
        choices_.colourA = uint32_t(WideDecimal(fields[3]));
        choices_.stature = int32_t(WideDecimal(fields[4]));
        choices_.tattoo = int32_t(WideDecimal(fields[5]));
        choices_.form = int32_t(WideDecimal(fields[6]));
        ApplyAllChoices();
    } else if (command == u"Showcursor") {
        if (fields.empty()) return true;
        // Any first field other than "0" shows the cursor.
        if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->ShowCursor(field0 != u"0");
    } else {
        // A prefixed command not listed here is left to OnActionScriptCallback.
        return std::nullopt;
    }
    return true;
}
