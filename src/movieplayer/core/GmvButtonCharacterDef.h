#pragma once
// A button as its DefineButton or DefineButton2 tag describes it: the characters it shows at
// which depth in which of its four states, the action code run on mouse and key transitions,
// whether it tracks as a menu, and an optional scale-9 grid. Placing it makes a
// GmvButtonInstance.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvFilterList.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvColorTransform.h"

class GASActionData;
class GmvButtonInstance;
class GmvLoadRun;
class GmvTagTable;
struct GmvTagDesc;

struct GmvButtonRecord {
    // State bits as kept in memory: the reverse of the file's order.
    enum State : uint8_t {
        State_HitTest = 0x1,
        State_Down = 0x2,
        State_Over = 0x4,
        State_Up = 0x8,
    };
    static constexpr uint32_t kNoCharacter = 0x40000;

    GCountedRef<GmvFilterList> filters;  // null without filters
    GMatrix2D matrix;
    GmvColorTransform colorTransform;
    uint32_t characterId = kNoCharacter;
    uint16_t depth = 0;
    int32_t blendMode = 0;  // 0 none, else 1..14
    uint8_t states = 0;
};

struct GmvButtonAction {
    // Transition bits; bits 9 to 15 hold a key-press code.
    enum Condition : uint32_t {
        Cond_IdleToOverUp = 0x01,
        Cond_OverUpToIdle = 0x02,
        Cond_OverUpToOverDown = 0x04,
        Cond_OverDownToOverUp = 0x08,
        Cond_OverDownToOutDown = 0x10,
        Cond_OutDownToOverDown = 0x20,
        Cond_OutDownToIdle = 0x40,
        Cond_IdleToOverDown = 0x80,
        Cond_OverDownToIdle = 0x100,
        Cond_KeyMask = 0xFE00,
    };
    static constexpr int kKeyShift = 9;

    GmvButtonAction() = default;
    GmvButtonAction(const GmvButtonAction& other);
    GmvButtonAction& operator=(const GmvButtonAction& other);
    ~GmvButtonAction();

    uint32_t conditions = 0;
    std::vector<GASActionData*> actions;  // counted
};

// What the audio side makes of a DefineButtonSound tag and attaches to the button it names:
// it plays the button's sounds as the button changes state.
class GmvButtonSoundDef : public GRefCountImpl {
public:
    ~GmvButtonSoundDef() override;
    // 0 roll out, 1 roll over, 2 press, 3 release; kNoSound for a change without one.
    static constexpr uint32_t kNoSound = 255;
    virtual void Play(uint32_t soundIndex, GmvButtonInstance* button) = 0;
};

class GmvButtonCharacterDef : public GmvCharDefinition {
public:
    GmvButtonCharacterDef() = default;
    ~GmvButtonCharacterDef() override;

    uint32_t GetResourceTypeCode() const override { return Type_Button; }
    // The body of tag 7 or 34 after the character id. A damaged body keeps what was read
    // before the damage; the reason is logged.
    void Read(GmvLoadRun* run, uint32_t tagType);
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;

    bool IsTrackAsMenu() const { return trackAsMenu_; }
    const std::vector<GmvButtonRecord>& GetRecords() const { return records_; }
    const std::vector<GmvButtonAction>& GetActions() const { return actions_; }
    // x, y, width and height in twips; null without a grid.
    const GRect<float>* GetScale9Grid() const { return hasGrid_ ? &scale9Grid_ : nullptr; }
    void SetScale9Grid(const GRect<float>& grid) {
        scale9Grid_ = grid;
        hasGrid_ = true;
    }

    GmvButtonSoundDef* GetSoundDef() const { return soundDef_.Get(); }
    void SetSoundDef(GmvButtonSoundDef* sounds) { soundDef_ = GCountedRef<GmvButtonSoundDef>(sounds); }
    // A DefineButtonSound body after the button id, read without an audio library: the four
    // sound entries are passed over (within the tag) and a warning says so.
    static void SkipSounds(GmvLoadRun* run);
    // After every record of the same or a smaller depth: equal depths keep file order.
    void InsertRecord(const GmvButtonRecord& record);

private:
    // False when the record list ended (terminator, end of the tag or a record cut short).
    bool ReadRecord(GmvLoadRun* run, uint32_t tagType, int32_t tagEnd);
    void ReadConditionActions(GmvLoadRun* run, int32_t first, int32_t tagEnd);

    GCountedRef<GmvButtonSoundDef> soundDef_;
    bool trackAsMenu_ = false;
    std::vector<GmvButtonRecord> records_;
    std::vector<GmvButtonAction> actions_;
    GRect<float> scale9Grid_;
    bool hasGrid_ = false;
};

// Tags 7 and 34: the definition read and registered under its id (not inside a sprite).
void Gmv_ButtonLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_InstallButtonLoaders(GmvTagTable* table);
