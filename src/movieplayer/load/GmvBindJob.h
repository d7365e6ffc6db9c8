#pragma once
// Binds a movie frame by frame as its frames are loaded: loads the imported movies and takes
// their symbols, has each binding-time resource made by its creator into the binding table,
// and counts the frames and bytes bound, marking the binding when its first and its last
// frame are bound. Runs inside the load run (one step per loaded frame) or as a job of its
// own that waits for frames.
#include <cstdint>

#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvFrameBinder.h"
#include "movieplayer/load/GmvLoadJob.h"

class GmvBindingData;
class GmvImagePacker;
class GmvImportRecord;
class GmvMovieBinding;
class GmvMovieDefinition;
struct GmvFrameBindRecord;
struct GmvImportChain;

class GmvBindJob : public GmvLoadJob {
public:
    // The result of a bind step: go on, or the binding's final state.
    enum StepResult : uint32_t { Step_Continue = 1, Step_Bound = 2, Step_Cancelled = 3, Step_Failed = 4 };
    // Movies importing movies that import movies: at most this many load inside each other.
    static constexpr uint32_t kMaxImportNesting = 32;

    // `chain` is the importer's chain (null for a movie the application loads); it must
    // outlive the job's execution, as the importer's own bind step does.
    GmvBindJob(GmvLoadStateSet* states, GmvMovieBinding* binding, GmvImportChain* chain);
    ~GmvBindJob() override;

    void Execute() override;
    // `cancel`: the binding is asked to cancel; otherwise it ends cancelled now.
    void OnDropped(bool cancel) override;
    uint32_t BindStep();

    // The binder through which a load run drives this job (a reference for the caller).
    GmvFrameBinder* MakeFrameBinder();
    // The image made under the binding index is not handed to the image packer.
    bool ExcludeFromPacking(uint32_t bindIndex) { return excludedFromPacking_.PushBack(bindIndex); }

private:
    class RunBinder;
    uint32_t EndBinding();
    // False when the import could not be loaded (the binding failed).
    bool BindImport(GmvImportRecord* record);
    void BindImportedSymbols(GmvImportRecord* record, GmvMovieBinding* imported, bool selfImport);
    // Each symbol becomes a placeholder font named after it, for the font library to fill.
    void BindFromFontLibrary(GmvImportRecord* record, GmvMovieBinding* self);
    // Hands the fonts the frame brought to the glyph texture preparation (state 17).
    void PrepareFonts(const GmvFrameBindRecord* frame);
    void MarkFrameBound(const GmvFrameBindRecord* frame);
    // The packer ends once, when binding completes or fails.
    void FinishPacking();
    void AbortPacking();
    // A movie's fonts with the same name and style as the imported movie's fonts with glyphs
    // take those fonts: all of them when the imported movie is a glyph movie, else only
    // those without glyphs of their own.
    void TakeImportedFonts(GmvMovieBinding* imported, bool glyphMovie);

    GmvBindingData* data_;
    GmvMovieDefinition* definition_;
    GmvImportChain* chain_;
    GmvFrameBindRecord* lastBound_ = nullptr;
    bool gfx_ = false;
    // Ids of the textures that glyph preparation and the image packer make.
    uint32_t textureIds_ = 0x90000;
    // The image packer (state 32) while binding goes on, and the binding indexes whose
    // images it is not given.
    GmvImagePacker* packer_ = nullptr;
    GmvArrayStorage<uint32_t> excludedFromPacking_;
};
