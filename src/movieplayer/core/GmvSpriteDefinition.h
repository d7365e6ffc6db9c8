#pragma once
// The shared description of a movie clip, read from a DefineSprite tag: its frames' control
// tags, its labels (and whether it has the button-like ones), its scale-9 grid and its
// streaming-sound hook. Clips are made from it and ask it for frames and labels.
#include <cstdint>

#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvHashStorage.h"

class GmvLoadRun;
class GmvLogSink;
class GmvMovieLoadData;

class GmvSpriteDefinition : public GmvTimelineDef {
public:
    enum : uint8_t { Label_Up = 1, Label_Down = 2, Label_Over = 4 };

    // `movieData` owns the sprite (not counted).
    explicit GmvSpriteDefinition(GmvMovieLoadData* movieData);
    // Destroys every frame's tags in place.
    ~GmvSpriteDefinition() override;

    // One empty frame: the definition of the empty clip every movie has.
    void InitEmpty();
    // Reads a DefineSprite body from the load run's stream, positioned after the sprite's
    // id, through the run's tag loaders; false when the tags cannot be kept.
    bool Read(GmvLoadRun* run, uint32_t spriteId);

    uint32_t GetResourceTypeCode() const override { return Type_Sprite; }
    uint32_t GetVersion() const override;
    uint32_t GetFrameCount() const override { return frameCount_; }
    GmvExecuteTagList GetFrameTags(uint32_t frame) override;
    // Sprites have no init actions of their own.
    bool GetInitActionTags(uint32_t frame, GmvExecuteTagList* out) override;
    bool GetLabeledFrame(const char* label, uint32_t* frame, bool numeric) override;
    GRefCountImpl* GetStreamSound() override { return streamSound_; }
    void SetStreamSound(GRefCountImpl* sound) override;
    uint32_t GetLoadedFrameCount() const override { return framesLoaded_; }
    // A clip of the sprite in the parent's movie root.
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;

    // The tags of the frame being loaded.
    bool SetFrameTags(const GmvExecuteTagList& tags);
    // A label names the frame being loaded; a label given twice names the later frame
    // (with a message when a log is given). "_up", "_down" and "_over" mark the sprite as
    // button-like.
    void AddFrameName(const GString& label, GmvLogSink* log);
    uint8_t GetButtonLabelFlags() const { return buttonLabels_; }

    // The scale-9 grid in twips (x, y, width, height), or null.
    const GRect<float>* GetScale9Grid() const { return scale9Grid_; }
    void SetScale9Grid(const GRect<float>& grid);

    // What the movie that holds the sprite says of its file.
    GmvMovieLoadData* GetMovieData() const { return movieData_; }
    float GetFrameRate() const;
    uint32_t GetFileFlags() const;
    uint32_t GetFileBytes() const;
    const char* GetFileUrl() const;

private:
    struct LabelEntry {
        GString label;
        uint32_t frame;
    };
    struct LabelHash {
        uint32_t operator()(const LabelEntry& e) const { return (*this)(e.label); }
        uint32_t operator()(const GString& s) const { return GString::HashBytes(s.ToCStr(), s.GetSize(), 5381); }
    };
    struct LabelMatch {
        bool operator()(const LabelEntry& e, const GString& s) const { return e.label == s; }
    };
    // Commits the pending tags into the next entry, growing the frames when they are full.
    bool CommitFrame(GmvLoadRun* run, uint32_t spriteId, uint32_t declared);

    GmvMovieLoadData* movieData_;
    GmvHashStorage<LabelEntry, LabelHash, LabelMatch> labels_;
    uint32_t frameCount_ = 0;
    uint32_t framesLoaded_ = 0;
    GmvArrayStorage<GmvExecuteTagList> frames_;
    GRect<float>* scale9Grid_ = nullptr;
    GRefCountImpl* streamSound_ = nullptr;
    uint8_t buttonLabels_ = 0;
};
