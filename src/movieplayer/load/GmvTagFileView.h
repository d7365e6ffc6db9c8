#pragma once
// The movie file as an image decoder may read it: reads stop at a limit (the end of the
// open tag's body), so that a decoder that asks for more than its data never reads the tags
// that follow. A decoder that keeps its reader across tags (the shared JPEG tables) keeps
// the view, and the loader moves the limit to each tag it hands over.
#include "movieplayer/kernel/GFile.h"

class GmvTagFileView : public GForwardingFile {
public:
    // Over `file` (a reference is taken), with nothing readable until a limit is set.
    explicit GmvTagFileView(GFile* file) : GForwardingFile(file) {}

    // Reads end at this position of the file.
    void SetLimit(int64_t end) { limit_ = end; }
    int64_t GetLimit() const { return limit_; }

    bool CanWrite() override { return false; }
    int Write(const uint8_t*, int) override { return -1; }
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    // The movie file stays open: only the view ends.
    bool Close() override { return true; }

private:
    // Bytes from the file's position to the limit (0 past it or without a file).
    int Left();

    int64_t limit_ = 0;
};
