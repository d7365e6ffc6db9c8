#pragma once
// Reads the header of a SWF or GFX file and leaves its stream at the first tag: signature,
// version, length, frame rectangle, rate and count, and for GFX files the exporter record.
// Compressed files are read through the zlib state's inflating file, whose positions start
// at 0 after the eight plain bytes.
#include "movieplayer/load/GmvMovieHeader.h"
#include "movieplayer/load/GmvStream.h"

class GmvZlibState;

class GmvHeaderReader : public GmvStream {
public:
    explicit GmvHeaderReader(GMemoryHeap* heap);

    // False, with one message in the log (when there is one), when the file is not a movie
    // this player reads; the reader must then not be used further.
    bool ReadHeader(GFile* file, GmvLogSink* log, GmvZlibState* zlib, GmvParseOptions* options, bool trace);

    const GmvMovieHeader& GetHeader() const { return header_; }
    GmvMovieHeader& GetHeader() { return header_; }
    // The file position of the header; the stream position where the tags end.
    int32_t GetStartPosition() const { return startPosition_; }
    int32_t GetEndPosition() const { return endPosition_; }

private:
    GmvMovieHeader header_;
    int32_t startPosition_ = 0;
    int32_t endPosition_ = 0;
};
