#pragma once
// Loads an image file as a one-image movie: decodes the file, has the binding's image maker
// make its holder, and gives the movie definition the image as its only frame; the binding
// is then bound (0x302), or failed (4) when no image came of the file.
#include <cstdint>

#include "movieplayer/load/GmvLoadJob.h"

class GFile;
class GmvBitmapResource;
class GmvMovieBinding;
class GmvMovieDefinition;

class GmvImageJob : public GmvLoadJob {
public:
    // `format` is the file's GmvFileFormat code. The job holds the definition, the binding
    // and the file until it ends.
    GmvImageJob(GmvLoadStateSet* states, GmvMovieDefinition* definition, GmvMovieBinding* binding, GFile* file,
                uint32_t format);
    ~GmvImageJob() override;

    void Execute() override;
    // The image resource once the job has run; null when none was made.
    GmvBitmapResource* GetResult() const { return result_; }

private:
    GmvMovieDefinition* definition_;
    GmvMovieBinding* binding_;
    GFile* file_;
    uint32_t format_;
    GmvBitmapResource* result_ = nullptr;
};
