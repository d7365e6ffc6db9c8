#pragma once
// A button placed on a timeline: a script character that shows, for its mouse state, the
// characters of its definition's records for that state, keeps the hit-test records for
// mouse tests, and runs the definition's condition actions and the script's onPress-style
// methods when the mouse or a key changes its state. Its two own operations continue the
// table at 79 and 80.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvScriptCharacter.h"

class GmvButtonCharacterDef;
struct GmvButtonRecord;

class GmvButtonInstance : public GmvScriptCharacter {
public:
    // The button's mouse states.
    enum MouseState : uint32_t {
        MouseState_Up = 0,
        MouseState_Down = 1,
        MouseState_Over = 2,
    };
    // The two members beyond the common ones, by number.
    static constexpr int kMemberScale9Grid = 36;
    static constexpr int kMemberHitTestDisable = 69;
    static constexpr uint32_t kMemberMask = 0xEFFFAFCF;
    // The list of the action queue that runs condition actions and button methods.
    static constexpr int kActionList = 4;

    // The definition stays alive through the movie definition that holds it.
    GmvButtonInstance(GmvButtonCharacterDef* definition, GmvMovieBinding* binding, GmvScriptCharacter* parent,
                      uint32_t id);
    ~GmvButtonInstance() override;

    int QueryObjectType() const override { return GASObjectType_Button; }

    // Character operations.
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    GRect<float>* ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    bool HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) override;
    GmvCharacter* FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) override;
    const GRect<float>* QueryScale9Grid() const override { return scale9Grid_; }
    void RefreshScale9Flag() override;
    GmvCharDefinition* QueryDefinition() const override;
    void Render(GmvDisplayContext* context) override;
    void ResetToStart() override;
    void FireUnloadEvent() override;
    bool PrepareUnload() override;
    bool HandleKeyEvent(const GmvEventDesc& event, int* handledMask) override;
    bool DispatchMouseEvent(const GmvEventDesc& event) override;
    void NoteRenderChange(uint32_t mask) override;
    void AssignName(const GASInternedString& name) override;
    void AssignPlacedName(const GASInternedString& name) override;

    // Script character operations.
    void AssignVisible(bool visible) override;
    bool QueryTabbable() const override;
    void OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t controllerIndex) override;
    void OnKeyboardFocusGained() override;
    bool OnKeyboardFocusLost(GmvScriptCharacter* newFocus, uint32_t controllerIndex) override;
    GRect<float>* ComputeFocusBounds(GRect<float>* out) override;
    void CopyPlacementExtras(GmvScriptCharacter* other) override;
    const GASScriptObject* QueryScriptObjectConst() const override { return scriptObject_; }
    GASScriptObject* QueryScriptObject() override;
    bool HandleButtonEvent(const GmvEventDesc& event) override;
    uint32_t QueryMemberMask() const override { return kMemberMask; }
    bool WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) override;
    bool ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) override;
    void PropagateHiddenAdvance() override;
    void PropagateNoAdvance() override;
    bool ExecuteEvent(const GmvEventDesc& event) override;
    bool InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) override;
    bool InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) override;
    int QueryCursorType() const override;

    // 79: the bounds of record i's character under the matrix (empty without one).
    virtual GRect<float>* ComputeRecordBounds(GRect<float>* out, const GMatrix2D& matrix, size_t i);
    // 80: the bounds of what a state shows: 0 up, 1 over, 2 down, 3 hit test.
    virtual GRect<float>* ComputeStateBounds(GRect<float>* out, const GMatrix2D& matrix, uint32_t state);

    // The object face: standard members, then the script object (or the prototype).
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t flags) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool DeleteMember(const GASStringContext& context, const GASInternedString& name) override;
    bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) override;
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    void SetPrototype(const GASStringContext& context, GASScriptObject* prototype) override;
    // Through the prototype chain: a placed button is a Button.
    bool IsInstanceOf(const GASStringContext& context, const GASScriptObject* prototype, bool withInterfaces) override;

    // x, y, width, height in twips (copied); null removes the grid.
    void SetScale9Grid(const GRect<float>* grid);
    // Makes and removes the record characters so that they match the mouse state.
    void UpdateRecordCharacters();

    uint32_t GetMouseState() const { return mouseState_; }
    GmvButtonCharacterDef* GetButtonDefinition() const { return definition_; }
    // The character of record i, or null.
    GmvCharacter* GetRecordCharacter(size_t i) const { return i < records_.size() ? records_[i] : nullptr; }

private:
    // The record state bit of the current mouse state.
    uint8_t CurrentStateBit() const;
    void RemoveRecordCharacter(size_t i);
    // Copies an advance flag into the record characters that are script characters.
    void PropagateAdvanceFlag(uint32_t flag, void (GmvScriptCharacter::*propagate)());
    bool FindEventMethod(const GmvEventDesc& event, GASScriptValue* out);
    void QueueEvent(const GmvEventDesc& event);
    bool IsFocusedWithRect() const;
    uint32_t FocusOption(int shift) const;
    // The first exact hit of a hit-test record's character, or false.
    bool HitTestRecords(const GPoint<float>& point, uint32_t flags);

    GmvButtonCharacterDef* definition_;  // not counted
    GRect<float>* scale9Grid_ = nullptr;  // own copy
    std::vector<GmvCharacter*> records_;  // counted, one slot per definition record
    uint32_t mouseState_ = MouseState_Up;
    // The prototype is the object face's own link (Button's prototype once placed).
    GASScriptObject* scriptObject_ = nullptr;  // counted; made on first use
};
