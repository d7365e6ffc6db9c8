#pragma once
// The one way requests are built: in the next buffer of the calling thread's request ring,
// with header word 0, category and sub-id, and little-endian fields written only inside
// the request's length; the request is sent through SendToServer before Send returns, so
// the ring's reuse three requests later can never overwrite a request still being built.
// A request longer than 4096 bytes is refused before anything is written.
//
//   return QelRequestBuilder::Send(net, 94, 21, 8 + 2 * n, [&](QelRequestBuilder& r) {
//       r.U16(4, chatType);
//       ...
//   });
#include <cstddef>
#include <cstdint>
#include <string_view>

class QelBaseCltNet;

class QelRequestBuilder {
public:
    static constexpr size_t kMaxBytes = 4096;

    // Builds the request with `fill` and sends it: SendToServer's result, or 0 (with a log
    // line) when the length lies outside 4..4096.
    template <class Fill>
    static int Send(QelBaseCltNet* net, uint8_t category, uint8_t subId, size_t length, Fill&& fill) {
        QelRequestBuilder request;
        if (!request.Begin(category, subId, length)) return 0;
        fill(request);
        return request.Finish(net);
    }

    // Builds a message of `length` bytes in the caller's buffer (which holds at least that
    // many; zeroed first) and sends nothing: the client's in-process messages in the
    // server's layout. False, logged, for a length outside 4..4096.
    template <class Fill>
    static bool BuildLocal(uint8_t* buffer, uint8_t category, uint8_t subId, size_t length, Fill&& fill) {
        QelRequestBuilder request;
        if (!request.Begin(category, subId, length, buffer)) return false;
        fill(request);
        return true;
    }
    void U8(size_t offset, uint8_t v) { Put(offset, &v, 1); }
    void U16(size_t offset, uint16_t v);
    void U32(size_t offset, uint32_t v);
    void I16(size_t offset, int16_t v) { U16(offset, uint16_t(v)); }
    void I32(size_t offset, int32_t v) { U32(offset, uint32_t(v)); }
    void F32(size_t offset, float v);
    void Bytes(size_t offset, const void* bytes, size_t count) { Put(offset, bytes, count); }
    // At most `units` characters of the text as UTF-16, without a terminator; the rest of
    // the field stays zero.
    void Utf16(size_t offset, std::u16string_view text, size_t units);

    size_t Length() const { return length_; }

private:
    QelRequestBuilder() = default;
    // In the caller's buffer, or the ring's next one.
    bool Begin(uint8_t category, uint8_t subId, size_t length, uint8_t* buffer = nullptr);
    int Finish(QelBaseCltNet* net);
    // Writes the bytes that fall inside the request.
    void Put(size_t offset, const void* bytes, size_t count);

    uint8_t* buffer_ = nullptr;
    size_t length_ = 0;
};
