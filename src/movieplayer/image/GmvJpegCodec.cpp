/*
 * Adapts libjpeg to the player's files, heaps and error handling. A reader wraps a decompress
 * struct with either a buffered file source or a memory source; a writer wraps a compress struct
 * with a buffered file destination. Each keeps a jmp_buf in the global heap that the error manager
 * longjmps to. Every method that calls into libjpeg first does setjmp and turns any library error
 * into Fail, after which its calls refuse work. GmvJpegSystem opens readers and writers in its
 * heap, and GmvJpegCodecState turns started readers into GImages through GImage_ReadRgbScanlines.
 */
#include "movieplayer/image/GmvJpegCodec.h"

#include <jerror.h>

#include <cstring>
#include <new>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GMemoryHeap.h"

namespace {

// Bytes per file read and per destination flush.
constexpr size_t kBufferSize = 2048;
// libjpeg's decompressor state once a header has been read.
constexpr int kReadyState = 202;
// What a decoder may hold for the coefficients of a progressive or multi-scan image: a
// 4096 x 4096 picture fits.
constexpr long kMaxDecoderMemory = 64L << 20;

GMemoryHeap* HeapOrGlobal(GMemoryHeap* heap) { return heap ? heap : GMemoryHeap::GetGlobalHeap(); }

// Value-initialises T in global-heap memory, so its pointers and callbacks start null. Returns
// null if either the heap or the block is missing.
template <class T>
T* NewInGlobal() {
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    void* block = global ? global->Alloc(sizeof(T)) : nullptr;
    return block ? new (block) T() : nullptr;
}

// The error_exit handler copies libjpeg's message into the manager, cut to fit and always
// terminated. It then jumps to the setjmp of whichever method is calling libjpeg and never returns
// to the library.
[[noreturn]] void ReturnToRecoveryPoint(j_common_ptr common) {
    auto* manager = reinterpret_cast<GmvJpegErrorManager*>(common->err);
    char text[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
    common->err->format_message(common, text);
    std::strncpy(manager->message, text, sizeof manager->message - 1);
    manager->message[sizeof manager->message - 1] = 0;
    longjmp(*manager->recovery, 1);
}

// Negative levels are warnings. While rows are being read, running out of data or hitting a marker
// inside scan data becomes fatal through the recovery jump; all other messages are dropped.
void EmitMessage(j_common_ptr common, int level) {
    auto* manager = reinterpret_cast<GmvJpegErrorManager*>(common->err);
    const int code = common->err->msg_code;
    if (level < 0 && manager->rowsNeedData && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        ReturnToRecoveryPoint(common);
}

void SetupErrorManager(GmvJpegErrorManager& manager, jmp_buf* recovery) {
    // jpeg_std_error fills every handler, so it comes first and the overrides follow it.
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ReturnToRecoveryPoint;
    manager.pub.emit_message = EmitMessage;
    manager.rowsNeedData = false;
    // Warnings (corrupt data the decoder works around) go nowhere rather than to stderr.
    manager.pub.output_message = [](j_common_ptr) {};
    manager.recovery = recovery;
}

// The end-of-image marker handed to libjpeg when the data runs out, so that a stream cut
// short still decodes what it holds.
const JOCTET kFakeEndOfImage[2] = {0xFF, 0xD9};

// pub must stay the first member: libjpeg hands back a pointer to it, which is cast to the whole
// struct.
struct FileSource {
    jpeg_source_mgr pub;
    GFile* file;
    bool startOfFile;
    JOCTET buffer[kBufferSize];
};

void FileStart(j_decompress_ptr cinfo) { reinterpret_cast<FileSource*>(cinfo->src)->startOfFile = true; }

// Called when the buffer is empty. Getting no bytes on the very first fill returns FALSE (a
// suspension), which ReadHeaderIfNeeded treats as failure; a later empty read supplies the
// two-byte end marker instead.
boolean FileFill(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<FileSource*>(cinfo->src);
    int got = s->file->Read(s->buffer, int(kBufferSize));
    if (got <= 0) {
        if (s->startOfFile) return FALSE;
        std::memcpy(s->buffer, kFakeEndOfImage, 2);
        got = 2;
    }
    // Some embedded images begin with an end-of-image marker before their start marker.
    if (s->startOfFile && got >= 4 && s->buffer[0] == 0xFF && s->buffer[1] == 0xD9 && s->buffer[2] == 0xFF &&
        s->buffer[3] == 0xD8) {
        // FF D9 FF D8 becomes FF D8 FF D9, so the stream opens with the start marker.
        s->buffer[1] = 0xD8;
        s->buffer[3] = 0xD9;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = size_t(got);
    s->startOfFile = false;
    return TRUE;
}

// Skips across buffer refills, and a fill returning FALSE drops the rest of the skip. On the
// memory source each refill gives two bytes of end marker, so skipping past the data lands inside
// those.
void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* s = cinfo->src;
    while (size_t(count) > s->bytes_in_buffer) {
        count -= long(s->bytes_in_buffer);
        s->bytes_in_buffer = 0;
        if (!s->fill_input_buffer(cinfo)) return;
    }
    s->next_input_byte += count;
    s->bytes_in_buffer -= size_t(count);
}

void TerminateNothing(j_decompress_ptr) {}

// Called only once the caller's bytes are used up; from then on libjpeg sees an end marker each
// time.
boolean MemoryFill(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = kFakeEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void MemoryStart(j_decompress_ptr) {}

}  // namespace

// ---------------------------------------------------------------------------------------

GmvJpegReader* GmvJpegReader::CreateOverFile(GFile* file, GMemoryHeap* heap) {
    // The reader goes in the given heap, its source struct in the global heap.
    auto* reader = new (HeapOrGlobal(heap)) GmvJpegReader();
    if (!reader) return nullptr;
    auto* source = NewInGlobal<FileSource>();
    reader->source_ = source ? &source->pub : nullptr;
    // Release runs the destructor, which frees whatever was allocated so far.
    if (!source || !reader->Setup()) {
        reader->Release();
        return nullptr;
    }
    // The file reference is taken only after setup succeeds, so no failure path above has one to
    // drop; the destructor drops it.
    file->AddRef();
    source->file = file;
    // The destructor recognises a file source by init_source == FileStart, which is how the file
    // reference gets released.
    source->pub.init_source = FileStart;
    source->pub.fill_input_buffer = FileFill;
    source->pub.skip_input_data = SkipInput;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TerminateNothing;
    return reader;
}

GmvJpegReader* GmvJpegReader::CreateOverMemory(const uint8_t* data, size_t size, GMemoryHeap* heap) {
    auto* reader = new (HeapOrGlobal(heap)) GmvJpegReader();
    if (!reader) return nullptr;
    reader->source_ = NewInGlobal<jpeg_source_mgr>();
    if (!reader->source_ || !reader->Setup()) {
        reader->Release();
        return nullptr;
    }
    // The bytes are not copied, so data must stay valid for the reader's life. Null data gives an
    // empty source that reads as an immediate end marker.
    reader->source_->next_input_byte = data;
    reader->source_->bytes_in_buffer = data ? size : 0;
    reader->source_->init_source = MemoryStart;
    reader->source_->fill_input_buffer = MemoryFill;
    reader->source_->skip_input_data = SkipInput;
    reader->source_->resync_to_restart = jpeg_resync_to_restart;
    reader->source_->term_source = TerminateNothing;
    return reader;
}

bool GmvJpegReader::Setup() {
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    // The jmp_buf is allocated separately from the reader; if this fails, Setup returns false
    // before anything else is done.
    recovery_ = global ? static_cast<jmp_buf*>(global->Alloc(sizeof(jmp_buf))) : nullptr;
    if (!recovery_) return false;
    SetupErrorManager(errorManager_, recovery_);
    decompress_.err = &errorManager_.pub;
    // A failure inside jpeg_CreateDecompress lands here, and Setup returns false with created_
    // still false.
    if (setjmp(*recovery_)) return false;
    jpeg_CreateDecompress(&decompress_, 62, sizeof decompress_);
    // Progressive and multi-scan images keep the whole image's coefficients while they
    // decode: that store is bounded, and an image needing more fails.
    decompress_.mem->max_memory_to_use = kMaxDecoderMemory;
    created_ = true;
    // jpeg_CreateDecompress clears the struct except err, so err is set before it and src only
    // after.
    decompress_.src = source_;
    return true;
}

GmvJpegReader::~GmvJpegReader() {
    // Finishes while the decompressor still exists and before the jmp_buf it may jump to is freed.
    FinishImage();
    if (source_) {
        if (source_->init_source == FileStart) {
            auto* file = reinterpret_cast<FileSource*>(source_);
            if (file->file) file->file->Release();
        }
        GMemoryHeap::FreeBlock(source_);
    }
    if (created_) jpeg_destroy_decompress(&decompress_);
    GMemoryHeap::FreeBlock(recovery_);
}

// Ends the reader for good: the decompressor is destroyed, error_ makes later reads return false,
// and the destructor skips a second destroy.
bool GmvJpegReader::Fail() {
    errorManager_.rowsNeedData = false;
    jpeg_destroy_decompress(&decompress_);
    created_ = false;
    active_ = false;
    error_ = true;
    return false;
}

// Empties the input buffer so libjpeg's next read calls the fill function.
void GmvJpegReader::ResetInput() {
    if (!source_) return;
    source_->next_input_byte = nullptr;
    source_->bytes_in_buffer = 0;
}

bool GmvJpegReader::ReadHeaderIfNeeded(bool requireImage) {
    // Skips a header that was already read, e.g. by OpenReader's pass, so StartImage can follow
    // it.
    if (decompress_.global_state == kReadyState) return true;
    const int result = jpeg_read_header(&decompress_, requireImage ? TRUE : FALSE);
    // A source with no data at all suspends instead of failing: that is a failure here.
    return result == JPEG_HEADER_OK || (!requireImage && result == JPEG_HEADER_TABLES_ONLY);
}

bool GmvJpegReader::StartImage() {
    if (error_) return false;
    // libjpeg errors during the header or start return here with setjmp's nonzero result.
    if (setjmp(*recovery_)) return Fail();
    if (!ReadHeaderIfNeeded(true)) return Fail();
    // Rows are three bytes a pixel whatever the file holds; a file that cannot give RGB
    // (four-channel data) fails here instead of writing past its rows.
    decompress_.out_color_space = JCS_RGB;
    // Set before jpeg_start_decompress, which for multi-scan images already reads the scans, so
    // truncation there fails too.
    errorManager_.rowsNeedData = true;
    jpeg_start_decompress(&decompress_);
    if (decompress_.output_components != 3) return Fail();
    active_ = true;
    return true;
}

// Reads only the header and marks the reader active, so FinishImage will abort it.
bool GmvJpegReader::ReadHeader() {
    if (error_) return false;
    if (setjmp(*recovery_)) return Fail();
    if (!ReadHeaderIfNeeded(true)) return Fail();
    active_ = true;
    return true;
}

bool GmvJpegReader::FinishImage() {
    if (!active_) return true;
    if (error_) return false;
    if (setjmp(*recovery_)) return Fail();
    // A header read without decompression started is ended by an abort, not a finish.
    errorManager_.rowsNeedData = false;
    if (decompress_.global_state == kReadyState) jpeg_abort_decompress(&decompress_);
    else jpeg_finish_decompress(&decompress_);
    active_ = false;
    return true;
}

// The row must hold output_width * 3 bytes. Returns false when libjpeg delivers no row.
bool GmvJpegReader::ReadScanline(uint8_t* row) {
    if (error_) return false;
    if (setjmp(*recovery_)) return Fail();
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&decompress_, rows, 1) == 1;
}

// Reads the whole image as DCT coefficient arrays for transcoding. The arrays belong to the
// decompressor and last until it is finished or destroyed.
bool GmvJpegReader::ReadCoefficients(jvirt_barray_ptr** out) {
    if (error_) return false;
    if (setjmp(*recovery_)) return Fail();
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&decompress_);
    if (!arrays) return Fail();
    active_ = true;
    if (out) *out = arrays;
    return true;
}

// ---------------------------------------------------------------------------------------

struct GmvJpegDestination {
    // pub must stay the first member; the callbacks cast cinfo->dest back to this struct.
    jpeg_destination_mgr pub;
    GFile* file;
    // Back pointer through which the static callbacks report write failures and free the
    // destination.
    GmvJpegWriter* writer;
    JOCTET buffer[kBufferSize];
};

namespace {

void DestinationStart(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<GmvJpegDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kBufferSize;
}

}  // namespace

GmvJpegWriter* GmvJpegWriter::CreateOverFile(GFile* file, GMemoryHeap* heap) {
    auto* writer = new (HeapOrGlobal(heap)) GmvJpegWriter();
    if (!writer) return nullptr;
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    writer->recovery_ = global ? static_cast<jmp_buf*>(global->Alloc(sizeof(jmp_buf))) : nullptr;
    writer->destination_ = NewInGlobal<GmvJpegDestination>();
    // Release runs the destructor; the value-initialised destination has no file to release yet.
    if (!writer->recovery_ || !writer->destination_) {
        writer->Release();
        return nullptr;
    }
    SetupErrorManager(writer->errorManager_, writer->recovery_);
    writer->compress_.err = &writer->errorManager_.pub;
    // A failure inside jpeg_CreateCompress lands here, and the writer is released.
    if (setjmp(*writer->recovery_)) {
        writer->Release();
        return nullptr;
    }
    jpeg_CreateCompress(&writer->compress_, 62, sizeof writer->compress_);
    writer->created_ = true;
    GmvJpegDestination* d = writer->destination_;
    file->AddRef();
    d->file = file;
    d->writer = writer;
    d->pub.init_destination = DestinationStart;
    // A short write sets writeFailed_ and returns FALSE, which suspends the compressor;
    // WriteScanline and FinishImage check the flag.
    d->pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
        auto* dest = reinterpret_cast<GmvJpegDestination*>(cinfo->dest);
        if (dest->file->Write(dest->buffer, int(kBufferSize)) != int(kBufferSize)) {
            dest->writer->writeFailed_ = true;
            return FALSE;
        }
        dest->pub.next_output_byte = dest->buffer;
        dest->pub.free_in_buffer = kBufferSize;
        return TRUE;
    };
    // Called by jpeg_finish_compress. It flushes the partly filled buffer, then frees the
    // destination and with it the file reference.
    d->pub.term_destination = [](j_compress_ptr cinfo) {
        auto* dest = reinterpret_cast<GmvJpegDestination*>(cinfo->dest);
        const int used = int(kBufferSize - dest->pub.free_in_buffer);
        if (used > 0 && dest->file->Write(dest->buffer, used) != used) dest->writer->writeFailed_ = true;
        dest->writer->FreeDestination();
    };
    writer->compress_.dest = &d->pub;
    return writer;
}

// A destination already freed by term_destination is not freed again.
void GmvJpegWriter::FreeDestination() {
    if (!destination_) return;
    if (destination_->file) destination_->file->Release();
    GMemoryHeap::FreeBlock(destination_);
    destination_ = nullptr;
    compress_.dest = nullptr;
}

// Destroys the compressor and drops the file; afterwards every call that checks error_ returns
// false.
bool GmvJpegWriter::Fail() {
    if (created_) jpeg_destroy_compress(&compress_);
    created_ = false;
    error_ = true;
    FreeDestination();
    return false;
}

// FinishImage first, so a started image is flushed; then the compressor, the destination and last
// the jmp_buf.
GmvJpegWriter::~GmvJpegWriter() {
    FinishImage();
    if (created_) jpeg_destroy_compress(&compress_);
    FreeDestination();
    GMemoryHeap::FreeBlock(recovery_);
}

bool GmvJpegWriter::StartImage(uint32_t width, uint32_t height, int quality) {
    if (error_ || !created_) return false;
    if (setjmp(*recovery_)) return Fail();
    compress_.image_width = width;
    compress_.image_height = height;
    compress_.input_components = 3;
    // jpeg_set_defaults reads in_color_space, so the input description must come before it.
    compress_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress_);
    // TRUE keeps quantisation values baseline-compatible.
    jpeg_set_quality(&compress_, quality, TRUE);
    // TRUE writes all tables into the stream.
    jpeg_start_compress(&compress_, TRUE);
    return true;
}

bool GmvJpegWriter::WriteScanline(const uint8_t* row) {
    if (error_ || !created_ || writeFailed_) return false;
    if (setjmp(*recovery_)) return Fail();
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    return jpeg_write_scanlines(&compress_, rows, 1) == 1 && !writeFailed_;
}

// For transcoding, call CopyCriticalParameters with the reader's struct first, then this with the
// arrays from ReadCoefficients.
bool GmvJpegWriter::WriteCoefficients(jvirt_barray_ptr* arrays) {
    if (error_ || !created_) return false;
    if (setjmp(*recovery_)) return Fail();
    jpeg_write_coefficients(&compress_, arrays);
    return true;
}

bool GmvJpegWriter::CopyCriticalParameters(jpeg_decompress_struct* source) {
    if (error_ || !created_ || !source) return false;
    if (setjmp(*recovery_)) return Fail();
    jpeg_copy_critical_parameters(source, &compress_);
    return true;
}

bool GmvJpegWriter::FinishImage() {
    if (error_ || !created_) return false;
    // Compression started (scanning, raw data or coefficients): 101 to 103.
    if (compress_.global_state < 101 || compress_.global_state > 103) return !writeFailed_;
    if (setjmp(*recovery_)) return Fail();
    // A destination that refused bytes cannot take the rest either.
    if (writeFailed_) return Fail();
    // Ends in term_destination, which flushes and frees the destination.
    jpeg_finish_compress(&compress_);
    return !writeFailed_;
}

// ---------------------------------------------------------------------------------------

GmvJpegSystem* GmvJpegSystem::Create(GMemoryHeap* heap) {
    // The system and every reader and writer it opens live in the same heap.
    return new (HeapOrGlobal(heap)) GmvJpegSystem(HeapOrGlobal(heap));
}

GmvJpegSystem::~GmvJpegSystem() = default;

GmvJpegReader* GmvJpegSystem::OpenStartedReader(GFile* file) {
    if (!file || !file->IsValid()) return nullptr;
    GmvJpegReader* reader = GmvJpegReader::CreateOverFile(file, heap_);
    // A failed start is not reported here; the reader comes back in its error state for the caller
    // to check with HasError.
    if (reader) reader->StartImage();
    return reader;
}

GmvJpegReader* GmvJpegSystem::ReadTablesOrImageHeader(GmvJpegReader* reader) {
    if (!reader) return nullptr;
    // ReadHeaderIfNeeded has no setjmp of its own, so this one catches libjpeg errors from it.
    if (setjmp(*reader->recovery_)) {
        reader->Fail();
        return reader;
    }
    // A full header or a tables-only stream both pass. Anything else leaves the reader failed but
    // still returned.
    if (!reader->ReadHeaderIfNeeded(false)) reader->Fail();
    return reader;
}

GmvJpegReader* GmvJpegSystem::OpenMemoryReader(const uint8_t* data, size_t size) {
    return ReadTablesOrImageHeader(GmvJpegReader::CreateOverMemory(data, size, heap_));
}

GmvJpegReader* GmvJpegSystem::OpenReader(GFile* file) {
    if (!file || !file->IsValid()) return nullptr;
    return ReadTablesOrImageHeader(GmvJpegReader::CreateOverFile(file, heap_));
}

GmvJpegWriter* GmvJpegSystem::OpenWriter(GFile* file) {
    if (!file || !file->IsValid()) return nullptr;
    return GmvJpegWriter::CreateOverFile(file, heap_);
}

GmvJpegWriter* GmvJpegSystem::OpenImageWriter(GFile* file, uint32_t width, uint32_t height, int quality) {
    GmvJpegWriter* writer = OpenWriter(file);
    // A writer whose start fails is released, so callers get either a started writer or null.
    if (writer && !writer->StartImage(width, height, quality)) {
        writer->Release();
        return nullptr;
    }
    return writer;
}

// ---------------------------------------------------------------------------------------

GmvJpegCodecState::GmvJpegCodecState(GmvJpegSystem* system) : GmvStateRefBase(State_JpegCodec), system_(system) {}

GmvJpegCodecState::~GmvJpegCodecState() = default;

GmvJpegReader* GmvJpegCodecState::OpenReader(GFile* file) {
    return system_ ? system_->OpenReader(file) : nullptr;
}

GImage* GmvJpegCodecState::ReadImage(GFile* file, GMemoryHeap* heap) {
    if (!system_) return nullptr;
    GmvJpegReader* reader = system_->OpenStartedReader(file);
    if (!reader) return nullptr;
    GImage* image = reader->HasError() ? nullptr : GImage_ReadRgbScanlines(reader, heap);
    reader->Release();
    return image;
}

GImage* GmvJpegCodecState::ReadImageFromFile(GFile* file, GMemoryHeap* heap) {
    GmvJpegReader* reader = OpenReader(file);
    if (!reader) return nullptr;
    GImage* image = reader->HasError() ? nullptr : ReadImageFromReader(reader, heap);
    reader->Release();
    return image;
}

GImage* GmvJpegCodecState::ReadImageFromReader(GmvJpegReader* reader, GMemoryHeap* heap) {
    if (!reader || reader->HasError()) return nullptr;
    // OpenReader may already have read the header, and StartImage continues from it. FinishImage
    // ends the image but leaves releasing the reader to the caller.
    GImage* image = reader->StartImage() ? GImage_ReadRgbScanlines(reader, heap) : nullptr;
    reader->FinishImage();
    return image;
}

GImage* GmvJpegCodecState::ReadImageRgba(GFile* file, GMemoryHeap* heap) {
    GmvJpegReader* reader = OpenReader(file);
    if (!reader) return nullptr;
    GImage* image = nullptr;
    // Rows arrive as RGB, and each is widened to Rgba32 with alpha 255.
    if (!reader->HasError() && reader->StartImage())
        image = GImage_ReadRgbScanlines(reader, heap, GImageBase::Format_Rgba32);
    reader->FinishImage();
    reader->Release();
    return image;
}
