/*
 * Keeps the current cursor handle, the show counter and a registry of created cursors, all under
 * one mutex, and forwards shape and visibility changes to the window backend after releasing it.
 * System cursors use their id as the handle. Created ones get handles counting up from
 * kFirstCreated and are kept as shared read-only parses that FindCreatedCursor hands out. On
 * destruction they move to a list that DestroyedCursors reports. ReadAnimatedCursor walks a RIFF
 * ACON container with bounds-checked little-endian reads. It turns each frame, PNG or 32-bit
 * bitmap, into 0xAARRGGBB pixels.
 */
#include "platform/window/Cursor.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/process/LastError.h"
#include "platform/render/ImageCodec.h"
#include "platform/window/Backend.h"

namespace plat {
namespace {

std::mutex g_mutex;
HCURSOR g_cursor = IDC_ARROW;
// The pointer shows while this is zero or above: from 0, one ShowCursor(false) hides it and a
// matching ShowCursor(true) shows it again.
int g_counter = 0;
// Created cursors: handles above every system cursor id.
constexpr HCURSOR kFirstCreated = 0x10000;
// Only increases, so a destroyed handle is never given out again.
HCURSOR g_nextCreated = kFirstCreated;
std::map<HCURSOR, std::shared_ptr<const AnimatedCursor>> g_created;
std::vector<HCURSOR> g_destroyed;
constexpr uint32_t kErrorInvalidData = 13;

bool Known(uint32_t id) {
    switch (id) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS:
    case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
        return true;
    default:
        return false;
    }
}

}  // namespace

// A system cursor's handle is its id; a nonzero instance or an unknown id gives 0.
HCURSOR LoadCursorW(uintptr_t instance, uint32_t id) { return instance == 0 && Known(id) ? HCURSOR(id) : 0; }

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous;
    {
        std::lock_guard lock(g_mutex);
        previous = g_cursor;
        g_cursor = cursor;
    }
    // The backend is called after the lock is released; a created cursor's handle reaches it as
    // that same number.
    if (detail::WindowBackend* b = detail::Backend()) b->SetCursorShape(uint32_t(cursor));
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard lock(g_mutex);
    return g_cursor;
}

bool DestroyCursor(HCURSOR cursor) {
    std::lock_guard lock(g_mutex);
    if (g_created.erase(cursor)) {
        g_destroyed.push_back(cursor);
        return true;
    }
    // System cursors are never freed, so destroying one just reports success; any other handle
    // reports false.
    return Known(uint32_t(cursor));
}

std::shared_ptr<const AnimatedCursor> FindCreatedCursor(HCURSOR cursor) {
    std::lock_guard lock(g_mutex);
    auto it = g_created.find(cursor);
    return it == g_created.end() ? nullptr : it->second;
}

std::vector<HCURSOR> DestroyedCursors() {
    std::lock_guard lock(g_mutex);
    return g_destroyed;
}

namespace {

// Little-endian reads that never leave the bytes they were given.
struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
    // Written as count <= n - at so at + count cannot wrap; e.g. n 10, at 8, count 4 fails. U16
    // and U32 do no checking, so each read below sits behind a Has check.
    bool Has(size_t at, size_t count) const { return at <= n && count <= n - at; }
    uint16_t U16(size_t at) const { return uint16_t(p[at] | (p[at + 1] << 8)); }
    uint32_t U32(size_t at) const { return uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) | (uint32_t(p[at + 3]) << 24); }
    Span Sub(size_t at, size_t count) const { return Span{p + at, count}; }
};
// Packs four characters little-endian, so a tag equals the U32 read of those bytes in the data.
constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) | (uint32_t(uint8_t(t[2])) << 16) |
           (uint32_t(uint8_t(t[3])) << 24);
}

// One frame: an icon or cursor file of one image, PNG or a 32-bit bitmap.
bool ReadFrame(Span s, AnimatedCursorFrame* f, std::string* error) {
    // Needs the 6-byte directory header and its first 16-byte entry; only that first entry is
    // read, whatever count says.
    if (!s.Has(0, 6 + 16)) return *error = "frame shorter than its directory", false;
    const uint16_t type = s.U16(2), count = s.U16(4);
    if (s.U16(0) != 0 || (type != 1 && type != 2) || count == 0) return *error = "frame is not an icon or cursor", false;
    const uint32_t bytes = s.U32(6 + 8), offset = s.U32(6 + 12);
    if (!s.Has(offset, bytes) || bytes == 0) return *error = "frame image outside its chunk", false;
    // Only cursor files (type 2) carry a hotspot, in the entry's fields at 4 and 6; icons use the
    // top-left corner.
    f->hotX = type == 2 ? int32_t(s.U16(6 + 4)) : 0;
    f->hotY = type == 2 ? int32_t(s.U16(6 + 6)) : 0;
    Span image = s.Sub(offset, bytes);
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (image.n >= 8 && std::memcmp(image.p, kPng, 8) == 0) {
        d3dx::DecodedImage decoded;
        if (d3d::Failed(d3dx::DecodeImage(image.p, image.n, &decoded)) || !decoded.rgba)
            return *error = "frame PNG cannot be decoded", false;
        f->width = decoded.image.width;
        f->height = decoded.image.height;
        f->argb.resize(size_t(f->width) * f->height);
        for (size_t i = 0; i < f->argb.size(); ++i) {
            const uint8_t* px = decoded.image.pixels.data() + i * 4;
            // Decoded bytes come as R, G, B, A and are packed into 0xAARRGGBB.
            f->argb[i] = (uint32_t(px[3]) << 24) | (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2];
        }
        return true;
    }
    // A bitmap: its header, then the colour rows from the bottom (twice the height counts
    // the mask, which 32-bit frames do not need).
    if (!image.Has(0, 40) || image.U32(0) < 40) return *error = "frame bitmap header cut", false;
    const int32_t w = int32_t(image.U32(4)), h2 = int32_t(image.U32(8));
    const uint16_t bits = image.U16(14);
    if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || bits != 32) return *error = "frame bitmap not 32-bit", false;
    // The stored height includes the mask, so 64 means 32 rows of colour; a height of 1 is kept as
    // one row.
    const uint32_t h = uint32_t(h2 / 2 ? h2 / 2 : h2);
    // Colour rows follow the header directly; w and h are at most 256, so the size check below
    // cannot overflow.
    const size_t start = image.U32(0);
    if (!image.Has(start, size_t(w) * h * 4)) return *error = "frame bitmap rows cut", false;
    f->width = uint32_t(w);
    f->height = h;
    f->argb.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < uint32_t(w); ++x)
            f->argb[size_t(h - 1 - y) * size_t(w) + x] = image.U32(start + (size_t(y) * size_t(w) + x) * 4);
    return true;
}

}  // namespace

bool ReadAnimatedCursor(const uint8_t* data, size_t size, AnimatedCursor* out, std::string* error) {
    std::string local;
    // A null error sends messages to a local string.
    if (!error) error = &local;
    *out = AnimatedCursor{};
    Span all{data, data ? size : 0};
    if (!all.Has(0, 12) || all.U32(0) != Tag("RIFF") || all.U32(8) != Tag("ACON"))
        return *error = "not a RIFF ACON", false;
    const uint32_t riffSize = all.U32(4);
    // The RIFF size counts from the ACON form type at byte 8, so the chunks are the riffSize - 4
    // bytes from byte 12.
    if (riffSize < 4 || !all.Has(8, riffSize)) return *error = "RIFF size beyond the data", false;
    Span body = all.Sub(12, riffSize - 4);
    uint32_t frames = 0, steps = 0, defaultRate = 0;
    bool header = false, sequenced = false;
    std::vector<uint32_t> rates, sequence;
    // Chunks: [tag][size of the body], bodies padded to an even length.
    for (size_t at = 0; at < body.n;) {
        if (!body.Has(at, 8)) return *error = "chunk header cut", false;
        const uint32_t tag = body.U32(at), length = body.U32(at + 4);
        if (!body.Has(at + 8, length)) return *error = "chunk beyond its parent", false;
        Span chunk = body.Sub(at + 8, length);
        if (tag == Tag("anih")) {
            // The anih body holds its own size at 0, frame and step counts at 4 and 8, the default
            // rate at 28 and flags at 32.
            if (length < 36 || chunk.U32(0) < 36) return *error = "anih too short", false;
            frames = chunk.U32(4);
            steps = chunk.U32(8);
            defaultRate = chunk.U32(28);
            sequenced = (chunk.U32(32) & 2) != 0;
            if (frames == 0 || frames > 1024 || steps == 0 || steps > 4096) return *error = "anih counts out of range", false;
            header = true;
        } else if (tag == Tag("rate") || tag == Tag("seq ")) {
            // Both give one 32-bit value per step and must follow anih; a later chunk of either
            // kind replaces an earlier one.
            if (!header || length < size_t(steps) * 4) return *error = "rate or seq shorter than its steps", false;
            auto& list = tag == Tag("rate") ? rates : sequence;
            list.clear();
            for (uint32_t i = 0; i < steps; ++i) list.push_back(chunk.U32(size_t(i) * 4));
        } else if (tag == Tag("LIST")) {
            if (length >= 4 && chunk.U32(0) == Tag("fram")) {
                for (size_t f = 4; f < chunk.n;) {
                    if (!chunk.Has(f, 8)) return *error = "icon header cut", false;
                    const uint32_t ftag = chunk.U32(f), flen = chunk.U32(f + 4);
                    if (!chunk.Has(f + 8, flen)) return *error = "icon beyond its list", false;
                    if (ftag == Tag("icon")) {
                        AnimatedCursorFrame frame;
                        if (!ReadFrame(chunk.Sub(f + 8, flen), &frame, error)) return false;
                        out->frames.push_back(std::move(frame));
                    }
                    // Icon chunks are padded the same way; other chunk kinds inside the list are
                    // skipped.
                    f += 8 + size_t(flen) + (flen & 1);
                }
            }
        }
        // Bodies are padded to even length: a 5-byte chunk moves at on by 14; a pad byte past the
        // end just ends the loop.
        at += 8 + size_t(length) + (length & 1);
    }
    if (!header) return *error = "no anih", false;
    if (out->frames.size() != frames) return *error = "frame count differs from anih", false;
    if (sequence.empty())
        for (uint32_t i = 0; i < steps; ++i) sequence.push_back(i < frames ? i : frames - 1);
    for (uint32_t index : sequence)
        if (index >= frames) return *error = "sequence names a missing frame", false;
    // Without rate, every step uses the anih default.
    if (rates.empty()) rates.assign(steps, defaultRate);
    (void)sequenced;
    out->rates = std::move(rates);
    out->sequence = std::move(sequence);
    return true;
}

HCURSOR CreateIconFromResource(const uint8_t* data, uint32_t size, bool icon, uint32_t version) {
    auto cursor = std::make_shared<AnimatedCursor>();
    // Only cursor resources of kCursorResourceVersion are accepted, and parsing happens before the
    // lock is taken.
    if (icon || version != kCursorResourceVersion || !ReadAnimatedCursor(data, size, cursor.get(), nullptr)) {
        SetLastError(kErrorInvalidData);
        return 0;
    }
    std::lock_guard lock(g_mutex);
    const HCURSOR handle = g_nextCreated++;
    g_created.emplace(handle, std::move(cursor));
    return handle;
}

int ShowCursor(bool show) {
    int counter;
    {
        std::lock_guard lock(g_mutex);
        g_counter += show ? 1 : -1;
        counter = g_counter;
    }
    if (detail::WindowBackend* b = detail::Backend()) b->ShowPointer(counter >= 0);
    return counter;
}

}  // namespace plat
