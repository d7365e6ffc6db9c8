#pragma once
// A movie clip: a script character with a timeline, a display list and its own run
// environment. Its operations continue the script character's table from 79 on. Clips
// placed from a DefineSprite definition and the root clip of every level are sprites.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvDepthList.h"
#include "movieplayer/core/GmvScriptCharacter.h"

class GASRunEnvironment;
class GASScriptObject;
class GmvClipActionArray;
class GmvFontResource;
class GmvMovieRoot;
class GmvSpriteChildQuery;
class GmvShapeMeshProvider;
class GmvLoadProgress;
class GmvSpriteSoundState;
class GmvTimelineDef;
struct GmvPlaceInfo;

// The binding imported at an index of `from`'s imports when its movie has committed the
// init actions of at least one frame; null otherwise (also for an index past the list).
GCountedRef<GmvMovieBinding> Gmv_ImportedWithInitActions(GmvMovieBinding* from, uint32_t importIndex);

class GmvSprite : public GmvScriptCharacter {
public:
    // The sprite flags.
    enum SpriteFlags : uint8_t {
        Sprite_Built = 0x01,
        Sprite_Looped = 0x02,
        Sprite_LevelFirstFrameDone = 0x08,
        Sprite_LoadedRoot = 0x10,
        Sprite_LockRoot = 0x20,
        Sprite_FromSpriteDef = 0x40,
        Sprite_MayDispatchLoad = 0x80,
    };
    // AddDisplayObject flags.
    enum AddFlags : uint32_t {
        Add_Replace = 0x1,
        Add_Timeline = 0x4,
    };
    static constexpr uint32_t kAnyCharacter = 0x40000;
    static constexpr int32_t kTimelineDepthEnd = 16384;  // first internal depth of the script zone
    static constexpr uint32_t kMaxInternalDepth = 0x7EFFFFFD;
    // Scripts speak of depths from -16384 up; the list keeps them above the timeline zone.
    static constexpr int32_t ScriptDepthToInternal(int32_t depth) { return depth + kTimelineDepthEnd; }

    // The shell the scripted test core builds its clips on: no timeline, no environment.
    using GmvScriptCharacter::GmvScriptCharacter;
    // A clip of a timeline definition (counted) in a movie root; `loadedRoot` for the root
    // clip of a loaded movie.
    GmvSprite(GmvTimelineDef* definition, GmvMovieBinding* binding, GmvMovieRoot* root, GmvScriptCharacter* parent,
              uint32_t id, bool loadedRoot = false);
    ~GmvSprite() override;

    int QueryObjectType() const override { return GASObjectType_Sprite; }

    // Character operations as a clip answers them.
    void AssignName(const GASInternedString& name) override;
    void AssignPlacedName(const GASInternedString& name) override;
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    GRect<float>* ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    bool HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) override;
    GmvCharacter* FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) override;
    const GRect<float>* QueryScale9Grid() const override;
    void RefreshScale9Flag() override;
    MovieImpl* QueryMovieRoot() const override;
    GmvCharDefinition* QueryDefinition() const override;
    GmvMovieBinding* QueryBindingMovie() const override;
    GmvSprite* QueryLevelRoot(int level) const override;
    GmvSprite* QueryScriptRoot(bool ignoreLockRoot) const override;
    GASRunEnvironment* QueryEnvironment() const override;
    void Render(GmvDisplayContext* context) override;
    void ResetToStart() override;
    void StepFrame(bool nextFrame, float framePosition) override;
    bool HandleEvent(const GmvEventDesc& event) override;
    // Mouse clip events reach the children from the top down, then the clip; key events the
    // children from the bottom up, then the clip (GmvSpriteInput.cpp).
    bool DispatchMouseEvent(const GmvEventDesc& event) override;
    bool DispatchKeyEvent(const GmvEventDesc& event, int* handledMask) override;
    bool HandleKeyEvent(const GmvEventDesc& event, int* handledMask) override;
    // The hand over a clip acting as a button, unless its useHandCursor says no.
    int QueryCursorType() const override;
    void FireLoadEvent() override;
    void FireUnloadEvent() override;
    bool PrepareUnload() override;
    void DetachChild(GmvCharacter* child) override;
    void NoteRenderChange(uint32_t mask) override;
    bool QueryTabbable() const override;
    // An invisible clip stops advancing while the movie says invisible clips do not; the
    // children learn of it.
    void AssignVisible(bool visible) override;
    // The clip's own sounds and every child clip's take the setting (pause).
    void PropagateSoundSetting(bool value) override;
    // Every script child takes this clip's not-advanced bits (or keeps its own when set),
    // passes them on and has its advance-list membership looked at again.
    void PropagateHiddenAdvance() override;
    void PropagateNoAdvance() override;
    // Visible script children in display order, each followed by its own (GmvFocus.cpp).
    bool QueryFocusEnabled() const override;
    void CollectTabbables(GmvTabbableList* list) override;
    void OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t controllerIndex) override;
    void OnKeyboardFocusGained() override;
    bool OnKeyboardFocusLost(GmvScriptCharacter* newFocus, uint32_t controllerIndex) override;
    void CopyPlacementExtras(GmvScriptCharacter* other) override;
    const GASScriptObject* QueryScriptObjectConst() const override;
    GASScriptObject* QueryScriptObject() override;
    GmvCharacter* ResolvePathPart(const GASInternedString& name, bool levelNames) override;
    // An enabled clip that is no level root takes the event; otherwise its parent is asked.
    bool HandleButtonEvent(const GmvEventDesc& event) override;
    uint32_t QueryMemberMask() const override { return 0xFFFFFFFFu; }
    bool WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) override;
    bool ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) override;
    int CheckAdvanceNeed(bool inList) const override;
    bool ReplaceChildAndLoad(GmvCharacter* oldChild, GmvCharacter* newChild) override;
    bool ReplaceChild(GmvCharacter* oldChild, GmvCharacter* newChild) override;
    int QueryCurrentFrame() const override { return int(currentFrame_); }
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool acceptNumbers) override;
    void JumpToFrame(uint32_t frame) override;
    void AssignPlayState(int state) override;
    bool RunActionBuffer(GASActionBlock* actions) override;
    bool ExecuteEvent(const GmvEventDesc& event) override;
    bool InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) override;
    bool InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) override;

    // The object face: standard members first, then named children, then the user object.
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t flags) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    // An enumeration lists the named children before the members.
    void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) override;
    bool DeleteMember(const GASStringContext& context, const GASInternedString& name) override;
    bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) override;
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    void SetPrototype(const GASStringContext& context, GASScriptObject* prototype) override;
    bool IsInstanceOf(const GASStringContext& context, const GASScriptObject* prototype, bool withInterfaces) override;

    // 79: takes a value and does nothing with it.
    virtual void IgnoreValue(int value);
    // 80: whether the timeline has looped.
    virtual bool HasLooped() const;
    // 81: runs a frame's actions without going there (the Call action).
    virtual void CallFrame(uint32_t frame);
    // 82
    virtual GmvCharacter* FindInChildren(GmvSpriteChildQuery* query);
    // 83: "onSockXML" to the clip's own handlers.
    virtual void DispatchSockXML();
    // 84: does nothing.
    virtual void NoOperation();
    // 85: "onLoadProgress" to the clip's own handlers.
    virtual void DispatchLoadProgress();
    // 86
    virtual void OnStageStateChange(int state);

    // The level a level root plays; -1 for other clips. Naming a level root "_level<n>".
    int32_t GetLevel() const { return level_; }
    // Level 9999 (the input method's candidate-list movie) draws the text it names
    // "$IMECandidateListFont" with `font`, the font of the field being composed into.
    void RegisterCandidateListFont(GmvFontResource* font);
    void SetLevel(int32_t level);

    // The timeline.
    int GetPlayState() const { return playState_; }
    uint32_t GetFrameCount() const;
    uint32_t GetLoadedFrameCount() const;
    // Runs a frame's init actions (once per clip and frame) and its control tags.
    void ExecuteFrameTags(uint32_t frame);
    bool GotoLabeledFrame(const char* label, int offset);
    // The level root's first frame, once.
    void FireLevelLoadEvent();
    // Queues an action block for the clip at a priority (list) of the root's action queue.
    void QueueActions(GASActionBlock* block, int priority);
    bool HasEventHandler(const GmvEventDesc& event);

    // The display list.
    // The root that plays this clip, or null.
    GmvMovieRoot* GetPlayingRoot() const { return root_; }
    // The sounds started for this clip; null until one is (owned).
    GmvSpriteSoundState* soundState = nullptr;
    // The load-progress record the clip joined (a level's or a loaded movie's root clip, or a
    // clip of another movie than its parent's); null for the others.
    GmvLoadProgress* GetLoadProgress() const { return loadProgress_; }
    // What the drawing methods draw into, below the children; made by the first of them.
    GmvShapeMeshProvider* GetDrawingShape();
    GmvShapeMeshProvider* PeekDrawingShape() const { return drawingShape_; }
    GmvDepthList& GetDisplayList() { return displayList_; }
    GmvCharacter* AddDisplayObject(const GmvPlaceInfo& place, const GASInternedString& name,
                                   const GmvClipActionArray* handlers, GASObjectInterface* initObject,
                                   int32_t createFrame, uint32_t flags, GmvCharDefinition* resource = nullptr,
                                   GmvScriptCharacter* source = nullptr);
    void MoveDisplayObject(const GmvPlaceInfo& place);
    void ReplaceDisplayObject(const GmvPlaceInfo& place, const GASInternedString& name);
    void RemoveDisplayObject(int32_t depth, uint32_t characterId);
    // Removes every child still marked for removal.
    void RemoveMarkedChildren();
    // The named child, or null.
    GmvCharacter* FindChildByName(const GASInternedString& name) const;
    GmvSprite* GetHitAreaOwner() const { return hitAreaOwner_; }
    // Masks this clip by another (or by nothing). A mask is drawn only as a mask, and one
    // clip at a time.
    void SetMask(GmvSprite* mask);
    GmvSprite* GetMask() const { return HasFlag(Flag_UsedAsMask) ? nullptr : mask_; }
    GmvSprite* GetMaskOwner() const { return HasFlag(Flag_UsedAsMask) ? maskOwner_ : nullptr; }
    GmvSprite* GetHitArea() const;
    void SetHitArea(GmvSprite* clip);
    uint8_t GetSpriteFlags() const { return spriteFlags_; }
    // focusEnabled and tabChildren as scripts set them: 0 unset, 1 true, 2 false.
    uint8_t GetFocusEnabledState() const { return focusEnabledState_; }
    uint8_t GetTabChildrenState() const { return tabChildrenState_; }
    // The clip's own scale-9 grid (x, y, width, height in twips), copied; null removes it.
    void SetScale9Grid(const GRect<float>* grid);
    // Whether the clip acts as a button (enabled, with press, release or roll handlers).
    bool ActsAsButton();

    // Runs the init actions of every frame of an imported movie in this clip, following the
    // imports that movie makes in turn.
    void RunImportedInitActions(GmvMovieBinding* imported);
    // Makes the class function's `prototype` member the clip's prototype.
    void AdoptClassPrototype(GASRunEnvironment* env, GASScriptObject* classFunction);

private:
    // A button's record clips are constructed as the clip that holds the button constructs
    // its own children.
    friend class GmvButtonInstance;
    // Queues the construction of a new child clip: the class registered for its export
    // name (prototype, onConstruct, init object, constructor), or onConstruct alone.
    void QueueConstruction(GmvSprite* clip, GmvCharDefinition* resource, GmvMovieBinding* binding,
                           GASObjectInterface* initObject, bool timeline);
    bool FindEventMethod(const GmvEventDesc& event, GASScriptValue* out);
    // The children's bounds under the matrix, by their full or their rectangle bounds.
    void ChildBounds(GRect<float>* out, const GMatrix2D& matrix, bool rectOnly);
    // Unload-aware removal of the child at an index: it goes at once, or waits at -depth-1
    // for its onUnload handler.
    void RemoveChildAt(size_t index);
    void MarkTimelineChildren(uint32_t afterFrame);
    void QueueEvent(const GmvEventDesc& event, int priority);
    // Builds the snapshot of the frames first..end-1 in a mode of GmvTimelineSnapshot, moves
    // to frame end and applies it.
    void SnapshotFrames(uint32_t first, uint32_t end, int mode);
    void RunImportedInitActionsAt(GmvMovieBinding* imported, int nesting);
    bool ButtonLabelJump(uint32_t eventId);
    // Hands a not-advanced bit to every script child: set when this clip's is set or the
    // child's own reason (given whether invisible clips stop) holds.
    void HandDownToChildren(uint32_t flag, bool (*own)(const GmvScriptCharacter*, bool),
                            void (GmvScriptCharacter::*pass)());
    // The prototype the clip's members fall back on: its own, else MovieClip's.
    GASScriptObject* ClassPrototype() const;
    GmvMovieRoot* root_ = nullptr;
    GmvTimelineDef* definition_ = nullptr;  // counted
    GRect<float>* scale9Grid_ = nullptr;
    GmvDepthList displayList_;
    int playState_ = 0;
    uint32_t currentFrame_ = 0;
    std::vector<uint8_t> initActionsDone_;
    GmvLoadProgress* loadProgress_ = nullptr;  // counted
    GASRunEnvironment* environment_ = nullptr;  // owned
    GASScriptObject* userObject_ = nullptr;     // counted; made on first use
    GASScriptObject* prototype_ = nullptr;      // counted
    GmvCharacterRef* hitArea_ = nullptr;        // counted
    GmvSprite* hitAreaOwner_ = nullptr;
    GmvSprite* mask_ = nullptr;       // counted; the clip that masks this one
    GmvSprite* maskOwner_ = nullptr;  // the clip this one masks, while it is a mask
    GmvShapeMeshProvider* drawingShape_ = nullptr;  // counted
    int32_t level_ = -1;
    uint8_t spriteFlags_ = 0;
    // focusEnabled and tabChildren as written by script: 0 not set, 1 true, 2 false.
    uint8_t focusEnabledState_ = 0;
    uint8_t tabChildrenState_ = 0;
};
