#pragma once
// The characters scripts address by name: sprites, buttons and text fields. Each is also a
// script object (the object interface), keeps a name reference, the geometry scripts start
// their transforms from, the clip-event handlers the timeline attached, and a flag word.
// The table continues the character's operations from 43 on.
#include <cstdint>

#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvMovieBinding.h"

class GASActionBlock;
class GASGlobalScope;
class GmvCharacterRef;
class GmvClipActionArray;
class GmvClipEventHandlerTable;
class GASStringContext;
class GASStringTable;
class GmvTabbableList;

// Standard member numbers the code names (0 to 21 are those of GetProperty).
enum GmvStandardMember : int {
    GmvMember_DropTarget = 14,
    GmvMember_Menu = 32,
    GmvMember_FocusEnabled = 33,
    GmvMember_TabChildren = 34,
    GmvMember_Transform = 35,
    GmvMember_Scale9Grid = 36,
    GmvMember_HitArea = 37,
    GmvMember_HitTestDisable = 69,
    GmvMember_TopmostLevel = 88,
    GmvMember_NoAdvance = 89,
    GmvMember_Version = 107,
    GmvMember_Count = 108,
};

// Called after the character has drawn itself, with the datum given with it.
using GmvDisplayHook = void (*)(void* datum);

class GmvScriptCharacter : public GmvCharacter, public GASObjectInterface {
public:
    // The 32-bit character flags.
    enum Flags : uint32_t {
        Flag_Visible = 0x1,
        Flag_Transparent = 0x2,          // the colour transform makes it fully transparent
        Flag_NoAdvance = 0x4,
        Flag_NoInvisibleAdvance = 0x8,
        Flag_Enabled = 0x10,
        Flag_TabEnabled = 0x20,
        Flag_TabEnabledDefined = 0x40,
        Flag_FocusRect = 0x80,
        Flag_FocusRectDefined = 0x100,
        Flag_UseHandCursor = 0x200,
        Flag_UseHandCursorDefined = 0x400,
        Flag_HitTestDisable = 0x800,
        Flag_TimelineControl = 0x1000,
        Flag_TrackAsMenu = 0x2000,
        Flag_Unnamed = 0x4000,
        Flag_UsedAsMask = 0x8000,
        Flag_RenderChangeMask = 0x30000,  // bits 16-17
        Flag_InAdvanceList = 0x80000,
        // Stepped on every tick with the fraction of a frame, not only on new frames
        // (players of continuous media).
        Flag_AdvanceEveryTick = 0x100000,
        // A shortened text field the pointer is over, whose full text the host was sent.
        Flag_RolledOver = 0x80000000,
        Flags_Initial = 0x5011,
    };
    static constexpr uint32_t kRenderChangeShift = 16;

    // Takes a reference to the binding.
    GmvScriptCharacter(GmvMovieBinding* binding, GmvScriptCharacter* parent, uint32_t id);
    ~GmvScriptCharacter() override;

    // Slots 1 to 42 as the script character answers them.
    void OnColorTransformSet() override;
    bool QueryVisible() const override;
    int QueryBlendMode() const override;
    bool QueryTimelineControl() const override;
    void AssignTimelineControl(bool timelineControls) override;
    void AssignBlendMode(int mode) override;
    // The name reference (created on demand) belongs to the movie core.
    void AssignName(const GASInternedString& name) override = 0;
    void AssignPlacedName(const GASInternedString& name) override = 0;
    // Leaves the movie root's lists.
    bool PrepareUnload() override = 0;
    // Leaves the root's lists, runs the base unload, gives up the focus and clears the name
    // reference's character; the lists and the focus belong to the movie core.
    void FireUnloadEvent() override = 0;
    bool QueryUsedAsMask() const override;
    void NoteRenderChange(uint32_t mask) override;
    uint32_t QueryRenderChange() const override;

    // The object face answers the character's object type.
    int GetObjectType() const override;
    // Own members, flags, visits and raw writes go to the script object (QueryScriptObject).
    bool FindMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMemberFlags(const GASStringContext& context, const GASInternedString& name, uint8_t flags) override;
    void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) override;
    bool Watch(const GASStringContext& context, const GASInternedString& name, const GASFuncRef& callback,
               const GASScriptValue& userData) override;
    bool Unwatch(const GASStringContext& context, const GASInternedString& name) override;
    bool SetMemberRaw(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                      uint8_t flags) override;

    // Type-guarded casts from the object interface: characters are types 2 to 5, sprites 2;
    // anything else (and null) gives null. Each asks the type once.
    static GmvScriptCharacter* ToCharacter(GASObjectInterface* object);
    static GmvSprite* ToSprite(GASObjectInterface* object);

    // 43
    virtual void AssignVisible(bool visible);
    // 44
    virtual GASGlobalScope* QueryGlobalScope() const;
    // 45
    virtual bool QueryTabbable() const = 0;
    // 46
    virtual bool QueryFocusRect() const;
    // 47
    virtual bool QueryFocusEnabled() const;
    // 48
    virtual bool QueryTextFocusable() const;
    // 49
    virtual void CollectTabbables(GmvTabbableList* list);
    // 50: "onSetFocus" for kind 1, "onKillFocus" otherwise, called with the other
    // character.
    virtual void OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t controllerIndex) = 0;
    // 51
    virtual void OnKeyboardFocusGained();
    // 52
    virtual bool OnKeyboardFocusLost(GmvScriptCharacter* newFocus, uint32_t controllerIndex);
    // 53
    virtual GRect<float>* ComputeFocusBounds(GRect<float>* out);
    // 54: copies the other's geometry record and clip-event handlers.
    virtual void CopyPlacementExtras(GmvScriptCharacter* other) = 0;
    // 55
    virtual void PropagateSoundSetting(bool value);
    // 56
    virtual const GASScriptObject* QueryScriptObjectConst() const;
    // 57
    virtual GASScriptObject* QueryScriptObject();
    // 58
    virtual bool HandleButtonEvent(const GmvEventDesc& event);
    // 59
    virtual GmvCharacter* ResolvePathPart(const GASInternedString& name, bool levelNames);
    // 60
    virtual void AssignDisplayHook(GmvDisplayHook hook, void* datum);
    // 61
    virtual void InvokeDisplayHook();
    // 62
    virtual uint32_t QueryMemberMask() const;
    // 63: standard member by number (SetProperty numbering).
    virtual bool WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) = 0;
    // 64
    virtual bool ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) = 0;
    // 65: -1 leave the advance list, 1 join it, 0 keep.
    virtual int CheckAdvanceNeed(bool inList) const;
    // 66
    virtual void PropagateHiddenAdvance();
    // 67
    virtual void PropagateNoAdvance();
    // 68
    virtual bool ReplaceChildAndLoad(GmvCharacter* oldChild, GmvCharacter* newChild);
    // 69
    virtual bool ReplaceChild(GmvCharacter* oldChild, GmvCharacter* newChild);
    // 70
    virtual int QueryCurrentFrame() const;
    // 71
    virtual bool FindLabeledFrame(const char* label, uint32_t* frame, bool acceptNumbers);
    // 72
    virtual void JumpToFrame(uint32_t frame);
    // 73: 0 playing, 1 stopped.
    virtual void AssignPlayState(int state);
    // 74
    virtual bool RunActionBuffer(GASActionBlock* actions);
    // 75
    virtual bool ExecuteEvent(const GmvEventDesc& event) = 0;
    // 76
    virtual bool InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) = 0;
    // 77
    virtual bool InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) = 0;
    // 78: a GmvCursorType.
    virtual int QueryCursorType() const;

    uint32_t GetFlags() const { return flags_; }
    bool HasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    GmvMovieBinding* GetBinding() const { return binding_.Get(); }
    int16_t GetTabIndex() const { return tabIndex_; }
    void SetTabIndex(int16_t index) { tabIndex_ = index; }
    uint8_t GetRollOverCount() const { return rollOverCount_; }
    void SetRollOverCount(uint8_t count) { rollOverCount_ = count; }
    // The geometry record, or the values derived from the matrix when there is none.
    void GetGeometry(GmvCharGeometry* out) const;
    // Overwrites the record, making it when absent.
    void SetGeometry(const GmvCharGeometry& geometry);
    bool HasGeometry() const { return geometry_ != nullptr; }

    // The name reference, made on demand: a sprite whose unload has fired gets a dead one;
    // any other character a generated instance name. Null without an environment.
    // With `composePath` false the record's path may still be pending: for callers that
    // read only the name.
    GmvCharacterRef* GetCharacterRef(bool composePath = true);
    GmvCharacterRef* PeekCharacterRef() const { return reference_; }
    // The naming rule every AssignName builds on: a non-empty name clears the unnamed flag;
    // the reference gets the name and a path rebuilt from the parent's.
    void AssignNameReference(const GASInternedString& name);
    // A message-formatter pattern with one integer ("_level{0}") into the buffer.
    static const char* FormatWithInteger(char* buffer, size_t size, const char* pattern, int32_t value);
    // The dotted path: the parent's, ".", the name; a level root writes "_level" and its
    // number, any other character without parent nothing.
    void BuildTargetPath(GString* out);

    // The standard member number of a name: the numbered ones ("_x" to "_ymouse") in any
    // letter case, the others exactly; -1 for other names. Names are found by the marks
    // the table interned them with (made on first use when the movie has not made it).
    static int LookupStandardMember(const GASStringContext& context, const GASInternedString& name);
    static const char* GetStandardMemberName(int number);
    // Interns every standard member name with its marks and number.
    static void BuildStandardMemberTable(GASStringTable* strings);
    // The members 0 to 31 every script character shares; false when not handled.
    bool ReadCommonMember(int number, GASScriptValue* out, bool fromGetProperty);
    bool WriteCommonMember(int number, const GASScriptValue& value, bool fromSetProperty);
    // Members past the numbered ones can be watched like any script member: when the
    // character's script object watches `name`, its watch point runs on the value about to
    // be written, with the character as "this"; true with the value it returned in `out`.
    // A write that then falls to the script object goes through `SetMemberAfterWatch`.
    bool RunMemberWatch(int number, const GASInternedString& name, const GASScriptValue& value, GASScriptValue* out);
    // Whether `_global`'s extensions switch is on.
    bool ExtensionsOn() const;
    // Hands a not-advanced bit (0x4 or 0x8) down to a child: the child's bit is set as
    // given, the child passes it on (`propagate`) and its advance-list membership is looked
    // at again. Nothing without a movie root.
    void HandDownAdvanceFlag(GmvScriptCharacter* child, uint32_t flag, bool on,
                             void (GmvScriptCharacter::*propagate)());
    // With the extensions on, "topmostLevel" puts the character in the top-most list (or
    // takes it out) and "noAdvance" stops its advancing and its children's; the member is
    // stored as an ordinary one as well.
    void ApplyExtensionMember(int number, const GASScriptValue& value, GASRunEnvironment* env);
    // The scale9Grid member of clips and buttons: a grid kept as x, y, width and height in
    // twips becomes a Rectangle in pixels (undefined without a grid), and an object's x, y,
    // width and height become a grid.
    static bool Scale9GridToValue(GASRunEnvironment* env, const GRect<float>* grid, GASScriptValue* out);
    static GRect<float> Scale9GridFromObject(GASRunEnvironment* env, GASObjectInterface* rect);
    // Deleting a standard member: only useHandCursor can go.
    bool DeleteStandardMember(int number);
    // Takes the other's geometry record and clip-event handlers.
    void CopyGeometryAndHandlers(GmvScriptCharacter* other);
    // Attaches the parsed handler records of a placement, each wrapped as a script function
    // in the environment of the clip that places the character.
    void AttachClipEventHandlers(const GmvClipActionArray* handlers, GASRunEnvironment* env);
    void AddClipEventHandler(const GmvEventDesc& event, const GASScriptValue& function);
    // The descriptor's id may carry several event bits: the function is added for each.
    void AddClipEventHandlers(const GmvEventDesc& event, const GASScriptValue& function);
    bool HasClipEventHandler(const GmvEventDesc& event) const;
    // Calls every handler of the event with the character as `this`; false when it has none.
    bool RunClipEventHandlers(GASRunEnvironment* env, const GmvEventDesc& event);
    GmvClipEventHandlerTable* GetClipEventHandlers() const { return clipEventHandlers_; }
    // Takes over the old character's name reference: paths to the old one reach this one.
    void TakeOverReference(GmvScriptCharacter* old);
    // Drag follow: moves the dragged character to the mouse.
    void FollowDrag(float mouseX, float mouseY);

    // The movie root's list links.
    GmvScriptCharacter* allNext = nullptr;
    GmvScriptCharacter* allPrev = nullptr;
    GmvScriptCharacter* advanceNext = nullptr;

protected:
    // Replaces a character's own grid copy (made in its heap; null frees it) and sets the
    // scale-9 state from it and the parent.
    void StoreScale9Grid(GRect<float>** slot, const GRect<float>* grid);
    // A boolean member of a class prototype ("tabEnabled", "focusEnabled", ...): -1 when
    // there is no prototype, no environment or no such member, else 0 or 1.
    int ReadPrototypeFlag(GASScriptObject* prototype, const char* name) const;
    // The focus handler every script character runs: "onSetFocus" for kind 1, else
    // "onKillFocus", called with the other character or null.
    void RunFocusHandler(int kind, GmvScriptCharacter* other);
    // With the extensions on, a mouse handler learns which mouse caused the event and, for
    // rolls and drags, how many mice: the arguments into `args` (room for two), their count back.
    static uint32_t MouseEventArguments(const GmvEventDesc& event, GASScriptValue* args);

    GCountedRef<GmvMovieBinding> binding_;
    GmvCharacterRef* reference_ = nullptr;       // made on demand; one holder
    GmvCharGeometry* geometry_ = nullptr;         // made on demand, in the character's heap
    GmvClipEventHandlerTable* clipEventHandlers_ = nullptr;  // made on demand
    uint32_t flags_ = Flags_Initial;
    int16_t tabIndex_ = 0;
    uint8_t blendMode_ = 0;
    uint8_t rollOverCount_ = 0;
    GmvDisplayHook displayHook_ = nullptr;
    void* displayHookDatum_ = nullptr;
};
