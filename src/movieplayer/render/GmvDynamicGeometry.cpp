/*
 * Streams the movie player's vertex and index arrays into one dynamic vertex buffer and one
 * dynamic index buffer. Create makes the buffers and Release drops them, with `lost_` blocking all
 * streaming until Create runs again. SetVertices and SetIndices only record the caller's arrays.
 * Prepare then checks the draw's bounds, picks the draw method and its chunk size, and may upload
 * whole arrays. Draw issues the chosen method. Both go through AllocVertices and AllocIndices,
 * which append with no-overwrite locks and restart from byte 0 with a discard lock when the space
 * runs out.
 */
#include "movieplayer/render/GmvDynamicGeometry.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/render/GRendererD3DxTables.h"

using namespace plat::d3d;

// Buffers that already exist are kept. A failed creation is retried at half the size: the vertex
// buffer tries 786432, 393216 and 196608 bytes, since 98304 is below the minimum. The index buffer
// tries 196608 and 98304 bytes.
bool GmvDynamicGeometry::Create(Device* device) {
    device_ = device;
    if (!device) return false;
    constexpr uint32_t usage = USAGE_WRITEONLY | USAGE_DYNAMIC;
    if (!vertexBuffer_) {
        vertexBufferSize_ = kVertexBufferBytes;
        while (Failed(device->CreateVertexBuffer(vertexBufferSize_, usage, 0, POOL_DEFAULT, &vertexBuffer_, nullptr))) {
            vertexBuffer_ = nullptr;
            vertexBufferSize_ /= 2;
            if (vertexBufferSize_ < kMinVertexBufferBytes) {
                vertexBufferSize_ = 0;
                return false;
            }
        }
    }
    if (!indexBuffer_) {
        indexBufferSize_ = kIndexBufferBytes;
        while (Failed(device->CreateIndexBuffer(indexBufferSize_, usage, FMT_INDEX16, POOL_DEFAULT, &indexBuffer_,
                                                nullptr))) {
            indexBuffer_ = nullptr;
            indexBufferSize_ /= 2;
            if (indexBufferSize_ < kMinIndexBufferBytes) {
                // When the index buffer fails, the vertex buffer is dropped too, so a false answer
                // leaves neither buffer held.
                SafeRelease(vertexBuffer_);
                vertexBufferSize_ = indexBufferSize_ = 0;
                return false;
            }
        }
    }
    // Success resets the write cursors, the upload flags and the method, so the first allocation
    // in the new buffers starts at byte 0.
    indexCursor_ = vertexCursor_ = 0;
    verticesUploaded_ = indicesUploaded_ = false;
    vertexLockOffset_ = indexLockOffset_ = 0;
    method_ = Method_None;
    chunk_ = 0;
    lost_ = false;
    return true;
}

void GmvDynamicGeometry::Release(bool lost) {
    SafeRelease(vertexBuffer_);
    SafeRelease(indexBuffer_);
    vertexBufferSize_ = indexBufferSize_ = 0;
    method_ = Method_None;
    chunk_ = 0;
    // While `lost_` is set, AllocVertices, AllocIndices, Prepare and CopyLineVertices all refuse,
    // until Create clears the flag.
    lost_ = lost;
}

void GmvDynamicGeometry::SetVertices(const void* data, int count, int format) {
    vertexData_ = static_cast<const uint8_t*>(data);
    vertexCount_ = std::max(0, count);
    vertexFormat_ = format;
    vertexStride_ = grender::VertexStrideOf(format);
    verticesUploaded_ = false;
}

void GmvDynamicGeometry::SetIndices(const void* data, int count, int format) {
    indexData_ = static_cast<const uint8_t*>(data);
    indexCount_ = std::max(0, count);
    // Only the codes 0, 1 and 2 are recognised; any other code keeps the previous index format.
    if (format == 0) indexFormat_ = Format(0);
    else if (format == 1) indexFormat_ = FMT_INDEX16;
    else if (format == 2) indexFormat_ = FMT_INDEX32;
    indicesUploaded_ = false;
}

void* GmvDynamicGeometry::AllocVertices(int count, int stride) {
    if (lost_ || !vertexBuffer_ || count <= 0 || stride <= 0) return nullptr;
    const uint64_t bytes = uint64_t(count) * uint64_t(stride);
    if (bytes > vertexBufferSize_) return nullptr;
    // Any allocation may overwrite a vertex array that Prepare uploaded earlier, so the uploaded
    // copy is marked stale.
    verticesUploaded_ = false;
    void* data = nullptr;
    // Appending requires one spare stride beyond the block. Example: size 786432, cursor 786000,
    // 480 bytes and stride 32 give 786512, which is not below the size, so the lock is a discard
    // at offset 0 and the cursor becomes 480.
    if (vertexCursor_ + bytes + uint64_t(stride) < vertexBufferSize_) {
        if (Failed(vertexBuffer_->Lock(vertexCursor_, uint32_t(bytes), &data, LOCK_NOOVERWRITE))) return nullptr;
        vertexLockOffset_ = vertexCursor_;
        vertexCursor_ += uint32_t(bytes);
    } else {
        if (Failed(vertexBuffer_->Lock(0, uint32_t(bytes), &data, LOCK_DISCARD))) return nullptr;
        vertexLockOffset_ = 0;
        vertexCursor_ = uint32_t(bytes);
    }
    lockStride_ = stride;
    return data;
}

void GmvDynamicGeometry::UnlockVertices() {
    if (vertexBuffer_) vertexBuffer_->Unlock();
}

void* GmvDynamicGeometry::AllocIndices(int indexSize, int count) {
    if (lost_ || !indexBuffer_ || count <= 0 || indexSize <= 0) return nullptr;
    const uint64_t bytes = uint64_t(count) * uint64_t(indexSize);
    if (bytes > indexBufferSize_) return nullptr;
    indicesUploaded_ = false;
    void* data = nullptr;
    // A strict comparison, so a block that would exactly fill the rest of the buffer restarts at 0
    // with a discard lock instead.
    if (indexBufferSize_ - indexCursor_ > bytes) {
        if (Failed(indexBuffer_->Lock(indexCursor_, uint32_t(bytes), &data, LOCK_NOOVERWRITE))) return nullptr;
        indexLockOffset_ = indexCursor_;
        indexCursor_ += uint32_t(bytes);
    } else {
        if (Failed(indexBuffer_->Lock(0, uint32_t(bytes), &data, LOCK_DISCARD))) return nullptr;
        indexLockOffset_ = 0;
        indexCursor_ = uint32_t(bytes);
    }
    return data;
}

void GmvDynamicGeometry::UnlockIndices() {
    if (indexBuffer_) indexBuffer_->Unlock();
}

bool GmvDynamicGeometry::Prepare(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangles) {
    method_ = Method_None;
    if (lost_ || !vertexData_ || !indexData_ || vertexStride_ <= 0 || triangles <= 0 || startIndex < 0) return false;
    // The draw may only read indices the array has.
    if (uint64_t(startIndex) + 3 * uint64_t(triangles) > uint64_t(indexCount_)) return false;
    drawBase_ = baseVertex;
    drawMin_ = minVertex;
    drawVertexCount_ = vertexCount;
    drawStart_ = startIndex;
    drawTriangles_ = triangles;
    // Triangles per expanded chunk, at three vertices each. Example: a 786432-byte buffer and a
    // 32-byte stride give 8192 triangles.
    const int expandChunk = int(vertexBufferSize_ / (3 * uint32_t(vertexStride_)));
    // Arrays of under 32 vertices, and every 32-bit index array, are expanded; the index buffer is
    // only ever filled with 16-bit indices.
    if (vertexCount_ < kExpandBelowVertices || indexFormat_ == FMT_INDEX32) {
        method_ = Method_Expanded;
        chunk_ = expandChunk;
        return chunk_ > 0;
    }
    if (!verticesUploaded_) {
        if (uint64_t(vertexCount_) * uint64_t(vertexStride_) > vertexBufferSize_) {
            method_ = Method_Expanded;
            chunk_ = expandChunk;
            return chunk_ > 0;
        }
        void* to = AllocVertices(vertexCount_, vertexStride_);
        if (!to) return false;
        std::memcpy(to, vertexData_, size_t(vertexCount_) * size_t(vertexStride_));
        UnlockVertices();
        // The stream starts at the upload's lock offset, so vertex indices count from the start of
        // the copied array.
        device_->SetStreamSource(0, vertexBuffer_, vertexLockOffset_, uint32_t(vertexStride_));
        verticesUploaded_ = true;
    }
    if (!indicesUploaded_) {
        if (uint64_t(indexCount_) * 2 > indexBufferSize_) {
            method_ = Method_IndexChunks;
            // Each triangle takes 6 bytes of 16-bit indices, so a 196608-byte buffer gives chunks
            // of 32768 triangles. The vertices stay uploaded for these chunks.
            chunk_ = int(indexBufferSize_ / (3 * 2));
            return chunk_ > 0;
        }
        void* to = AllocIndices(2, indexCount_);
        if (!to) return false;
        std::memcpy(to, indexData_, size_t(indexCount_) * 2);
        UnlockIndices();
        indicesUploaded_ = true;
    }
    method_ = Method_Indexed;
    return true;
}

uint32_t GmvDynamicGeometry::IndexAt(int i) const {
    if (indexFormat_ == FMT_INDEX32) {
        uint32_t v;
        // Reading through memcpy tolerates index arrays that are not aligned. Prepare's bounds
        // check keeps `i` within `indexCount_`.
        std::memcpy(&v, indexData_ + size_t(i) * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, indexData_ + size_t(i) * 2, 2);
    return v;
}

void GmvDynamicGeometry::CopyVertex(uint8_t* to, int64_t vertex) const {
    if (vertex < 0 || vertex >= vertexCount_) {
        std::memset(to, 0, size_t(vertexStride_));
        return;
    }
    std::memcpy(to, vertexData_ + size_t(vertex) * size_t(vertexStride_), size_t(vertexStride_));
}

bool GmvDynamicGeometry::Draw() {
    switch (method_) {
        case Method_Indexed:
            // The upload's byte offset is converted to 16-bit index units. Example: indices locked
            // at byte 1000 with a start of 30 begin drawing at index 530.
            device_->DrawIndexedPrimitive(PT_TRIANGLELIST, drawBase_, uint32_t(drawMin_), uint32_t(drawVertexCount_),
                                          indexLockOffset_ / 2 + uint32_t(drawStart_), uint32_t(drawTriangles_));
            return true;
        case Method_IndexChunks: {
            bool drew = false;
            for (int done = 0; done < drawTriangles_;) {
                const int n = std::min(chunk_, drawTriangles_ - done);
                void* to = AllocIndices(2, 3 * n);
                // A failed lock ends the loop. The answer is still true if at least one chunk was
                // drawn.
                if (!to) break;
                std::memcpy(to, indexData_ + (size_t(drawStart_) + size_t(done) * 3) * 2, size_t(n) * 6);
                UnlockIndices();
                // Each chunk's indices sit at the start of their own lock, so the start index is
                // the lock offset alone.
                device_->DrawIndexedPrimitive(PT_TRIANGLELIST, drawBase_, uint32_t(drawMin_),
                                              uint32_t(drawVertexCount_), indexLockOffset_ / 2, uint32_t(n));
                done += n;
                drew = true;
            }
            return drew;
        }
        case Method_Expanded: {
            bool drew = false;
            for (int done = 0; done < drawTriangles_;) {
                const int n = std::min(chunk_, drawTriangles_ - done);
                auto* to = static_cast<uint8_t*>(AllocVertices(3 * n, vertexStride_));
                if (!to) break;
                for (int i = 0; i < 3 * n; ++i)
                    CopyVertex(to + size_t(i) * size_t(vertexStride_),
                               int64_t(drawBase_) + IndexAt(drawStart_ + done * 3 + i));
                UnlockVertices();
                device_->SetStreamSource(0, vertexBuffer_, vertexLockOffset_, uint32_t(vertexStride_));
                device_->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(n));
                done += n;
                drew = true;
            }
            return drew;
        }
        default: return false;
    }
}

bool GmvDynamicGeometry::CopyLineVertices(int count, int baseIndex) {
    // The 64-bit sum keeps a base index near INT_MAX from wrapping past the bounds check.
    if (lost_ || !vertexData_ || count <= 0 || baseIndex < 0 || int64_t(baseIndex) + count > vertexCount_) return false;
    void* to = AllocVertices(count, vertexStride_);
    if (!to) return false;
    std::memcpy(to, vertexData_ + size_t(baseIndex) * size_t(vertexStride_), size_t(count) * size_t(vertexStride_));
    UnlockVertices();
    device_->SetStreamSource(0, vertexBuffer_, vertexLockOffset_, uint32_t(vertexStride_));
    return true;
}
