#pragma once
// JPEG decoding and encoding over libjpeg: readers and writers over GFile or memory, made by
// a counted JPEG system, and state 29 that turns JPEG files into images. Every libjpeg error
// ends the current call with false and marks the reader or writer failed, never the process.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>

#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GFile;
class GMemoryHeap;

// libjpeg's standard error manager whose exit returns to the owner's recovery point.
struct GmvJpegErrorManager {
    jpeg_error_mgr pub;
    char message[200];
    jmp_buf* recovery;
    // While an image decodes, scan data that ends before its last row (the decoder would
    // go on with rows of its own making) fails the image.
    bool rowsNeedData;
};

class GmvJpegReader : public GRefCountImpl, public GImageScanlineReader {
public:
    ~GmvJpegReader() override;
    virtual void ResetInput();
    bool StartImage() override;
    virtual bool ReadHeader();
    virtual bool FinishImage();
    uint32_t GetHeight() override { return decompress_.output_height; }
    uint32_t GetWidth() override { return decompress_.output_width; }
    // One row of three bytes per pixel.
    bool ReadScanline(uint8_t* row) override;
    virtual bool ReadCoefficients(jvirt_barray_ptr** out);
    virtual jpeg_decompress_struct* GetDecompressObject() { return &decompress_; }
    bool HasError() override { return error_; }
    void ReleaseReader() override { Release(); }

    // Null when the memory cannot be had.
    static GmvJpegReader* CreateOverFile(GFile* file, GMemoryHeap* heap);
    static GmvJpegReader* CreateOverMemory(const uint8_t* data, size_t size, GMemoryHeap* heap);
    // The last libjpeg message (empty when none).
    const char* GetErrorText() const { return errorManager_.message; }

private:
    GmvJpegReader() = default;
    bool Setup();
    bool ReadHeaderIfNeeded(bool requireImage);
    bool Fail();
    friend class GmvJpegSystem;

    jpeg_decompress_struct decompress_{};
    GmvJpegErrorManager errorManager_{};
    jmp_buf* recovery_ = nullptr;
    jpeg_source_mgr* source_ = nullptr;
    bool active_ = false;
    bool error_ = false;
    bool created_ = false;
};

class GmvJpegWriter : public GRefCountImpl {
public:
    // Finishes a started compression and destroys the object.
    ~GmvJpegWriter() override;
    virtual bool WriteScanline(const uint8_t* row);
    virtual bool WriteCoefficients(jvirt_barray_ptr* arrays);
    virtual bool CopyCriticalParameters(jpeg_decompress_struct* source);
    virtual jpeg_compress_struct* GetCompressObject() { return &compress_; }
    bool HasError() const { return error_; }
    // Sets the image parameters and starts compression; false on any libjpeg error.
    bool StartImage(uint32_t width, uint32_t height, int quality);
    // Finishes compression and flushes the destination; false when libjpeg failed or the
    // file took fewer bytes than written to it.
    bool FinishImage();

    static GmvJpegWriter* CreateOverFile(GFile* file, GMemoryHeap* heap);

private:
    GmvJpegWriter() = default;
    bool Fail();
    void FreeDestination();
    friend struct GmvJpegDestination;

    jpeg_compress_struct compress_{};
    GmvJpegErrorManager errorManager_{};
    jmp_buf* recovery_ = nullptr;
    struct GmvJpegDestination* destination_ = nullptr;
    bool error_ = false;
    bool created_ = false;
    bool writeFailed_ = false;
};

class GmvJpegSystem : public GRefCountImpl {
public:
    // Readers and writers are made in `heap` (the global heap when null).
    static GmvJpegSystem* Create(GMemoryHeap* heap = nullptr);
    ~GmvJpegSystem() override;
    // Header read (an image required) and decompression started.
    virtual GmvJpegReader* OpenStartedReader(GFile* file);
    // Header read, a stream of tables only allowed.
    virtual GmvJpegReader* OpenMemoryReader(const uint8_t* data, size_t size);
    virtual GmvJpegReader* OpenReader(GFile* file);
    virtual GmvJpegWriter* OpenWriter(GFile* file);
    // Three RGB components, the library defaults, the quality with baseline forced, started.
    virtual GmvJpegWriter* OpenImageWriter(GFile* file, uint32_t width, uint32_t height, int quality);

private:
    explicit GmvJpegSystem(GMemoryHeap* heap) : heap_(heap) {}
    // Reads the header of a new reader, a stream of tables only allowed; a failure leaves
    // the reader marked failed.
    static GmvJpegReader* ReadTablesOrImageHeader(GmvJpegReader* reader);
    GMemoryHeap* heap_;
};

class GmvJpegCodecState : public GmvStateRefBase, public GImageScanlineSource {
public:
    // Holds its own reference to `system` (null allowed: every operation then fails).
    explicit GmvJpegCodecState(GmvJpegSystem* system);
    ~GmvJpegCodecState() override;
    virtual GmvJpegReader* OpenReader(GFile* file);
    virtual GImage* ReadImage(GFile* file, GMemoryHeap* heap);
    virtual GImage* ReadImageFromFile(GFile* file, GMemoryHeap* heap);
    virtual GImage* ReadImageFromReader(GmvJpegReader* reader, GMemoryHeap* heap);
    virtual GImage* ReadImageRgba(GFile* file, GMemoryHeap* heap);
    GImageScanlineReader* OpenScanlineReader(GFile* file) override { return OpenReader(file); }
    GmvJpegSystem* GetSystem() const { return system_.Get(); }

private:
    GCountedRef<GmvJpegSystem> system_;
};
