/*
 * Turns an effect file's bytes into linked records in memory the host provides, copying everything
 * kept so the bytes are not needed afterwards. Relocator parses the bytes twice: a measuring run
 * with no memory that only totals the space needed, then a building run that places the records.
 * The file is a forward chain of sections. Emitter sections become EmitterDef records with asset
 * lists, note block, forces, key set, control points and path; key-set sections keep only key
 * ticks; reference sections keep 64 bytes of floats. Afterwards each definition's first child is
 * linked by name, and frkEffectAssets lets the host attach a handle to every frame.
 */
#include "engine/particles/FrkEffectFile.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/io/ByteReader.h"
#include "engine/particles/EmitterDef.h"

namespace {

constexpr uint32_t kSectionHeader = 268;
constexpr uint32_t kAssetRefSize = 288;
constexpr uint32_t kForceSize = 32;
constexpr uint32_t kKeySize = 520;
constexpr uint32_t kKeySetSize = 64;
constexpr uint32_t kPathSize = 32;
constexpr uint32_t kNoteHeader = 44;
// Only byte 4g of each group's switch is tested, so the last group needs just its first byte.
constexpr uint32_t kSwitchBytes = 4 * (kFrkParamGroups - 1) + 1;

// Channels of each parameter group in evaluation order; the force groups count per force.
constexpr int kGroupChannels[kFrkParamGroups] = {1, 1, 3, 1, 2, 2, 1, 1, 3, 3, 4, 3, 2};
// A set bit leaves its group out of the tangent table.
constexpr uint32_t kGroupLinearBit[kFrkParamGroups] = {0x100,   0x200,   0x400,   0x800,   0x1000,
                                                       0x2000,  0x4000,  0x8000,  0x20000, 0x10000,
                                                       0x40000, 0x80000, 0x100000};

// Counts and rates beyond what a pool and a step can use: the runtime sizes its loops by
// them (a pre-warm runs rounds for its time, each spawning up to the rate), so a file that
// asks for 1e13 of them would stall the frame that starts it. Returns how many were cut.
int ClampToUse(EmitterDef& d) {
    // NaN becomes 0 and values above the limit become the limit; negative values are left as they
    // are.
    int clamped = 0;
    auto clamp = [&clamped](float& v, float most) {
        if (std::isnan(v)) {
            v = 0;
            ++clamped;
        } else if (v > most) {
            v = most;
            ++clamped;
        }
    };
    clamp(d.emissionRate, kFrkMaxFileRate);
    clamp(d.maxParticles, float(kFrkMaxFileParticles));
    clamp(d.prewarmTime, kFrkMaxPrewarmSeconds);
    if (d.burstCount > kFrkMaxFileParticles) {
        d.burstCount = kFrkMaxFileParticles;
        ++clamped;
    }
    return clamped;
}

// Reads the file once to measure (no memory) and once to build. Every decision comes from the
// file's bytes, so both runs take the same path and the measure is exact.
class Relocator {
public:
    // A null or non-positive size gives a size of 0, so the first Fits check in Run fails.
    Relocator(const void* bytes, int64_t size, uint8_t* memory, uint64_t capacity)
        : r_(bytes, bytes && size > 0 ? size_t(size) : 0), size_(bytes && size > 0 ? uint64_t(size) : 0),
          mem_(memory), cap_(capacity) {}

    bool Run(FrkEffectFile** out);
    uint64_t Used() const { return used_; }

private:
    // Each record starts at a used count rounded up to 8, and frkEffectRelocate aligns the memory
    // base to 8, so record addresses are 8-aligned. The measuring run (mem_ null) only advances
    // used_ and returns null, which is why callers test each pointer before writing. Requests over
    // 2^40 bytes fail before the multiplication can overflow. In the building run every element is
    // value-initialised.
    template <class T>
    T* Alloc(uint64_t n) {
        used_ = (used_ + 7) & ~uint64_t(7);
        const uint64_t off = used_;
        if (n > (uint64_t(1) << 40) / sizeof(T)) return Fail<T>();
        used_ += n * sizeof(T);
        if (!mem_) return nullptr;
        if (used_ > cap_) return Fail<T>();
        T* p = reinterpret_cast<T*>(mem_ + off);
        for (uint64_t i = 0; i < n; ++i) new (p + i) T{};
        return p;
    }
    template <class T>
    T* Fail() {
        ok_ = false;
        return nullptr;
    }
    // Marks the run as failed and returns false, for use in return statements.
    bool Bad() { return ok_ = false; }

    // True when n bytes at the absolute offset lie inside the file.
    bool Fits(uint64_t off, uint64_t n) const { return off <= size_ && n <= size_ - off; }
    // The sign is checked before widening, so a negative count fails instead of becoming huge.
    bool FitsArray(uint64_t off, int32_t count, uint32_t elem) const {
        return count >= 0 && Fits(off, uint64_t(count) * elem);
    }
    template <class T>
    T At(uint64_t off) {
        return r_.At<T>(size_t(off));
    }
    // Does nothing when dst is null (the measuring run) or when the range lies outside the file.
    void Copy(void* dst, uint64_t off, uint64_t n) {
        if (dst && Fits(off, n)) std::memcpy(dst, r_.Data() + off, size_t(n));
    }
    // Copies at most `field` bytes, up to the first NUL, and always terminates, so dst needs field
    // + 1 bytes.
    void Text(char* dst, uint64_t off, size_t field) {
        if (!dst) return;
        size_t n = 0;
        while (n < field && r_.Data()[off + n] != 0) ++n;
        std::memcpy(dst, r_.Data() + off, n);
        dst[n] = 0;
    }

    bool Def(uint64_t base, uint64_t at, bool inKey, EmitterDef* out);
    bool Assets(uint64_t base, uint64_t at, int32_t countAt, int32_t slotAt, int32_t* count, AssetRef** arr);
    bool NoteBlock(uint64_t off, int32_t length, uint8_t** out);
    bool Keys(uint64_t at, bool timelineOnly, KeySet** out);
    bool Key(uint64_t at, const KeySet& set, const uint8_t* switches, bool timelineOnly, EmitterKey** out);
    bool Path(uint64_t defBase, uint64_t at, EmitterPath** out);
    void LinkChildren(FrkEffectFile* file);

    ByteReader r_;
    uint64_t size_;
    uint8_t* mem_;
    uint64_t cap_;
    uint64_t used_ = 0;
    bool ok_ = true;
    int32_t clamped_ = 0;
};

// The count sits at at+countAt, and the array's offset (relative to base) at at+slotAt. Each entry
// is 288 bytes: a kind, a 260-byte path, 16 bytes of rect and one further word. A count of 0
// leaves the array null without reading the offset.
bool Relocator::Assets(uint64_t base, uint64_t at, int32_t countAt, int32_t slotAt, int32_t* count,
                       AssetRef** arr) {
    const int32_t n = At<int32_t>(at + countAt);
    *count = n;
    *arr = nullptr;
    if (n < 0) return Bad();
    if (n == 0) return true;
    const uint64_t off = base + At<uint32_t>(at + slotAt);
    if (!FitsArray(off, n, kAssetRefSize)) return Bad();
    AssetRef* refs = Alloc<AssetRef>(uint64_t(n));
    if (refs)
        for (int32_t i = 0; i < n; ++i) {
            const uint64_t e = off + uint64_t(i) * kAssetRefSize;
            refs[i].kind = At<int32_t>(e);
            Text(refs[i].path, e + 4, 260);
            Copy(refs[i].rect, e + 264, 16);
            refs[i].unused = At<uint32_t>(e + 284);
        }
    *arr = refs;
    return true;
}

// Example: a length of 100 with payloads of 12 and 0 steps 0 -> 56 -> 100 and passes. A leftover
// shorter than the 44-byte header, or a payload running past the end, fails.
bool Relocator::NoteBlock(uint64_t off, int32_t length, uint8_t** out) {
    *out = nullptr;
    if (length < 0) return Bad();
    if (length == 0) return true;
    if (!Fits(off, uint64_t(length))) return Bad();
    // The walk must land exactly on the block's end, record by record.
    uint64_t pos = 0;
    while (pos < uint64_t(length)) {
        if (uint64_t(length) - pos < kNoteHeader) return Bad();
        const uint32_t payload = At<uint32_t>(off + pos + 36);
        if (payload > uint64_t(length) - pos - kNoteHeader) return Bad();
        pos += kNoteHeader + payload;
    }
    uint8_t* block = Alloc<uint8_t>(uint64_t(length));
    Copy(block, off, uint64_t(length));
    *out = block;
    return true;
}

// The record is 32 bytes: sample count, a length, the offsets of the sample and delta arrays
// relative to the definition, and a 3-float offset at 16. Each sample and each delta is 3 floats.
bool Relocator::Path(uint64_t defBase, uint64_t at, EmitterPath** out) {
    *out = nullptr;
    if (!Fits(at, kPathSize)) return Bad();
    const int32_t n = At<int32_t>(at);
    if (n < 0) return Bad();
    EmitterPath* p = Alloc<EmitterPath>(1);
    float* samples = nullptr;
    float* deltas = nullptr;
    if (n > 0) {
        const uint64_t s = defBase + At<uint32_t>(at + 8);
        const uint64_t d = defBase + At<uint32_t>(at + 12);
        if (!FitsArray(s, n, 12) || !FitsArray(d, n, 12)) return Bad();
        samples = Alloc<float>(uint64_t(n) * 3);
        deltas = Alloc<float>(uint64_t(n) * 3);
        Copy(samples, s, uint64_t(n) * 12);
        Copy(deltas, d, uint64_t(n) * 12);
    }
    if (p) {
        p->sampleCount = n;
        p->length = At<float>(at + 4);
        p->samples = samples;
        p->deltas = deltas;
        Copy(p->offset, at + 16, 12);
    }
    *out = p;
    return true;
}

// One definition at `at`; its offsets count from `base` (the definition itself, or the start
// of the key that holds it). A key's definition resolves only its frames, note block, forces
// and second asset list; its own key set is never followed.
bool Relocator::Def(uint64_t base, uint64_t at, bool inKey, EmitterDef* out) {
    // The fixed fields are read first. Every pointer field is then resolved through an offset word
    // counted from base.
    if (!Fits(at, kFrkFileDefSize)) return Bad();
    EmitterDef d{};
    auto f = [&](uint32_t off) { return At<float>(at + off); };
    auto fs = [&](float* dst, uint32_t off, int n) {
        for (int i = 0; i < n; ++i) dst[i] = f(off + 4 * uint32_t(i));
    };
    auto i32 = [&](uint32_t off) { return At<int32_t>(at + off); };
    auto u32 = [&](uint32_t off) { return At<uint32_t>(at + off); };
    Copy(d.header, at, 16);
    for (int c = 0; c < 4; ++c) fs(d.colour[c], 16 + 16 * uint32_t(c), 4);
    d.colourTime1 = f(80);
    d.colourTime2 = f(84);
    d.lifeMin = f(88);
    d.lifeMax = f(92);
    d.speedMin = f(96);
    d.speedMax = f(100);
    d.flags = u32(104);
    d.startSize2 = f(108);
    d.middleSize2 = f(112);
    d.endSize2 = f(116);
    d.sizeMiddleTime = f(120);
    d.spin1 = f(124);
    d.spin2 = f(128);
    d.velocityGain = f(132);
    fs(d.dimension, 136, 4);
    fs(d.rotationOffset, 152, 3);
    d.unused164 = f(164);
    fs(d.colourMultiplier, 168, 4);
    d.startSize1 = f(184);
    d.middleSize1 = f(188);
    d.endSize1 = f(192);
    d.prewarmTime = f(196);
    d.param21 = f(200);
    d.emissionRate = f(204);
    d.gravityFactor = f(208);
    fs(d.shapeExtent, 212, 3);
    d.spread = f(224);
    d.maxParticles = f(228);
    d.shapeWord = u32(232);
    fs(d.bounds, 236, 6);
    d.burstCount = i32(260);
    d.frameRate = f(264);
    d.blendMode = i32(268);
    d.timeScale = f(272);
    d.forceCount = i32(276);
    d.noteBlockLength = i32(284);
    d.keyed = i32(312);
    fs(d.attachOffset, 320, 3);
    d.unused332 = u32(332);
    Text(d.attachName, at + 336, 32);
    d.pathFlags = u32(368);
    d.controlPointCount = i32(372);
    d.thirdCount = i32(384);
    d.childCount = i32(404);
    d.pathSpread1 = f(392);
    d.pathSpread2 = f(396);
    d.pathSpeed = f(400);
    d.delayMin = f(412);
    d.delayMax = f(416);
    d.value420 = i32(420);
    fs(d.placement, 424, 16);
    d.burstIntervalMin = f(488);
    d.burstIntervalMax = f(492);
    d.extra1 = f(496);
    d.extra2 = f(500);
    d.sizeSpinBits = At<uint8_t>(at + 504);
    Copy(d.unused505, at + 505, 3);

    // The note block, both frame lists and the forces are resolved for every definition, whether
    // or not it is inside a key.
    if (!NoteBlock(base + At<uint32_t>(at + 288), d.noteBlockLength, &d.noteBlock)) return false;
    if (!Assets(base, at, 292, 300, &d.frameCount, &d.frames)) return false;
    // Playback starts at the first frame.
    d.currentFrame = d.frames;
    if (!Assets(base, at, 304, 308, &d.secondCount, &d.second)) return false;
    if (d.forceCount < 0) return Bad();
    if (d.forceCount > 0) {
        const uint64_t off = base + At<uint32_t>(at + 280);
        if (!FitsArray(off, d.forceCount, kForceSize)) return Bad();
        // The forces are copied as 32 bytes each.
        d.forces = Alloc<ForceField>(uint64_t(d.forceCount));
        Copy(d.forces, off, uint64_t(d.forceCount) * kForceSize);
    }
    // Only a top-level definition follows its key set. Keys calls Def with inKey true, so nesting
    // stops after one level. Inside a key, the third, child and control-point counts are only
    // checked for sign, and their arrays stay null.
    if (!inKey) {
        if (d.keyed != 0 && !Keys(base + At<uint32_t>(at + 316), false, &d.keySet)) return false;
        if (!Assets(base, at, 384, 388, &d.thirdCount, &d.third)) return false;
        if (!Assets(base, at, 404, 408, &d.childCount, &d.children)) return false;
        if (d.controlPointCount < 0) return Bad();
        if (d.controlPointCount > 0) {
            const uint64_t off = base + At<uint32_t>(at + 376);
            if (!FitsArray(off, d.controlPointCount, 12)) return Bad();
            d.controlPoints = Alloc<float>(uint64_t(d.controlPointCount) * 3);
            Copy(d.controlPoints, off, uint64_t(d.controlPointCount) * 12);
        }
        if (d.pathFlags != 0 && !Path(base, base + At<uint32_t>(at + 380), &d.path)) return false;
    } else if (d.thirdCount < 0 || d.childCount < 0 || d.controlPointCount < 0) {
        return Bad();
    }
    // Clamping applies to the local copy, so both runs count the same cuts.
    clamped_ += ClampToUse(d);
    // out is null in the measuring run, where nothing was allocated.
    if (out) *out = d;
    // ok_ reports any allocation along the way that overran the capacity.
    return ok_;
}

// Floats a key's tangent table must hold: two per channel of every Bezier group, with the
// force groups counted over the key's own forces (the working definition keeps at most 8).
uint64_t TangentFloats(uint32_t flags, const uint8_t* switches, int32_t forces) {
    // Example: with the Bezier flag set, group 2 (3 channels) switched on and not linear adds 3
    // channels. Group 11 (3 channels) with 2 forces adds 6 more. The table then holds 2 x 9 = 18
    // floats.
    if (!(flags & kFrkKeyBezier) || !switches) return 0;
    // The force count used for the tangent table is held to 0..8.
    if (forces > 8) forces = 8;
    if (forces < 0) forces = 0;
    uint64_t channels = 0;
    for (int g = 0; g < kFrkParamGroups; ++g) {
        if ((flags & kGroupLinearBit[g]) || !(switches[4 * g] & 1)) continue;
        channels += uint64_t(kGroupChannels[g]) * (g >= 11 ? uint64_t(forces) : 1);
    }
    return 2 * channels;
}

bool Relocator::Key(uint64_t at, const KeySet& set, const uint8_t* switches, bool timelineOnly,
                    EmitterKey** out) {
    *out = nullptr;
    // The key record is allocated before its contents in both runs.
    EmitterKey* k = Alloc<EmitterKey>(1);
    if (timelineOnly) {
        // An effect's own key set plays only its timeline: the keys' ticks.
        if (!Fits(at, 4)) return Bad();
        if (k) k->tick = At<uint32_t>(at);
        *out = k;
        return true;
    }
    // A full key is 520 bytes: a tick, then a definition whose offsets count from the key, then a
    // word at 512 and the tangent table's offset at 516.
    if (!Fits(at, kKeySize)) return Bad();
    EmitterDef def{};
    if (!Def(at, at + 4, true, &def)) return false;
    const uint64_t need = TangentFloats(set.flags, switches, def.forceCount);
    float* tangents = nullptr;
    if (need > 0) {
        const uint64_t off = at + At<uint32_t>(at + 516);
        // need > size_/4 rules out a table larger than the file before need * 4 is formed.
        if (need > size_ / 4 || !Fits(off, need * 4)) return Bad();
        tangents = Alloc<float>(need);
        Copy(tangents, off, need * 4);
    }
    if (k) {
        k->tick = At<uint32_t>(at);
        k->def = def;
        k->unused = At<uint32_t>(at + 512);
        k->tangents = tangents;
        k->tangentCount = int32_t(need);
    }
    *out = k;
    return true;
}

bool Relocator::Keys(uint64_t at, bool timelineOnly, KeySet** out) {
    *out = nullptr;
    // The header is 64 bytes, and every offset in it counts from the set's start: the key table at
    // 44, the switch bytes at 52, the note table at 60.
    if (!Fits(at, kKeySetSize)) return Bad();
    KeySet s{};
    Copy(s.unused, at, 32);
    s.flags = At<uint32_t>(at + 32);
    s.ticksPerSecond = At<float>(at + 36);
    s.keyCount = At<int32_t>(at + 40);
    s.unused48 = At<uint32_t>(at + 48);
    s.noteCount = At<int32_t>(at + 56);
    if (s.keyCount < 0 || s.noteCount < 0) return Bad();
    KeySet* set = Alloc<KeySet>(1);

    // The switch bytes are read before the keys: they decide how long the tangent tables are.
    uint8_t switchCopy[4 * kFrkParamGroups] = {};
    const uint8_t* switches = nullptr;
    // Without the Bezier flag, no switch bytes are read and every tangent table stays empty.
    if (s.flags & kFrkKeyBezier) {
        const uint64_t off = at + At<uint32_t>(at + 52);
        if (!Fits(off, kSwitchBytes)) return Bad();
        Copy(switchCopy, off, kSwitchBytes);
        switches = switchCopy;
        // The stored copy has room for 4 bytes per group; bytes past kSwitchBytes stay zero.
        s.switches = Alloc<uint8_t>(sizeof switchCopy);
        if (s.switches) std::memcpy(s.switches, switchCopy, sizeof switchCopy);
    }
    if (s.keyCount > 0) {
        const uint64_t table = at + At<uint32_t>(at + 44);
        if (!FitsArray(table, s.keyCount, 4)) return Bad();
        // The key table holds 4-byte offsets, each relative to the set's start.
        s.keys = Alloc<EmitterKey*>(uint64_t(s.keyCount));
        for (int32_t i = 0; i < s.keyCount; ++i) {
            EmitterKey* k = nullptr;
            if (!Key(at + At<uint32_t>(table + 4 * uint64_t(i)), s, switches, timelineOnly, &k)) return false;
            if (s.keys) s.keys[i] = k;
        }
    }
    if (s.noteCount > 0) {
        const uint64_t table = at + At<uint32_t>(at + 60);
        if (!FitsArray(table, s.noteCount, 4)) return Bad();
        s.notes = Alloc<KeyNote*>(uint64_t(s.noteCount));
        for (int32_t i = 0; i < s.noteCount; ++i) {
            // Each note is a tick, a word and NUL-terminated text.
            const uint64_t n = at + At<uint32_t>(table + 4 * uint64_t(i));
            if (!Fits(n, 8)) return Bad();
            // The text ends at its NUL or at the file's end.
            uint64_t len = 0;
            while (n + 8 + len < size_ && r_.Data()[n + 8 + len] != 0) ++len;
            // The text length is fixed before allocating, so both runs allocate the same amount.
            KeyNote* note = Alloc<KeyNote>(1);
            char* text = Alloc<char>(len + 1);
            if (note && text) {
                note->tick = At<uint32_t>(n);
                note->word = At<uint32_t>(n + 4);
                std::memcpy(text, r_.Data() + n + 8, size_t(len));
                text[len] = 0;
                note->text = text;
            }
            if (s.notes) s.notes[i] = note;
        }
    }
    // The finished set is copied out last; in the measuring run set is null.
    if (set) *set = s;
    *out = set;
    return ok_;
}

// Only the first child entry is linked, by the file-name part of its path. A definition that is
// found is marked child-only; a missing one leaves the handle null.
void Relocator::LinkChildren(FrkEffectFile* file) {
    for (EffectSection* s = file->first; s; s = s->next) {
        if (frkSectionKind(s) != kFrkSectionEmitter || !s->data) continue;
        auto* def = static_cast<EmitterDef*>(s->data);
        if (def->childCount <= 0 || !def->children) continue;
        EmitterDef* child = frkFindEmitterDef(file, frkPathFileName(def->children[0].path));
        if (child) child->flags |= kFrkDefChildOnly;
        def->children[0].handle = child;
    }
}

bool Relocator::Run(FrkEffectFile** out) {
    // The file header is 16 bytes: the first 12 are copied, and the word at 12 is the first
    // section's offset.
    if (!Fits(0, 16)) return Bad();
    FrkEffectFile* file = Alloc<FrkEffectFile>(1);
    if (file) Copy(file->header, 0, 12);
    uint64_t at = At<uint32_t>(12);
    EffectSection* last = nullptr;
    int32_t count = 0, emitters = 0, references = 0;
    // Offsets to the next section are unsigned and counted from the section, so the chain only
    // runs forward; an offset of 0 would revisit the section for ever.
    for (;;) {
        // A section header holds a name field, the next-section offset at 256, the data offset at
        // 260 and a kind word at 264. The kind word's low byte is the kind, and bit 0x100 marks
        // the last section.
        if (!Fits(at, kSectionHeader)) return Bad();
        const uint32_t nextOff = At<uint32_t>(at + 256);
        const uint32_t dataOff = At<uint32_t>(at + 260);
        const uint32_t kindWord = At<uint32_t>(at + 264);
        const int32_t kind = int32_t(kindWord & 0xFF);
        // The data length is taken as the distance from the data to the next section.
        const int32_t dataLength = int32_t(nextOff - dataOff);
        EffectSection* s = Alloc<EffectSection>(1);
        void* data = nullptr;
        const uint64_t dataAt = at + dataOff;
        if (kind == kFrkSectionEmitter) {
            // Emitter sections and reference sections are each limited to kFrkMaxEffectEntries.
            if (++emitters > kFrkMaxEffectEntries) return Bad();
            EmitterDef* def = Alloc<EmitterDef>(1);
            if (!Def(dataAt, dataAt, false, def)) return false;
            data = def;
        } else if (kind == kFrkSectionKeySet && dataLength != 0) {
            // A key-set section with no data keeps a null pointer; otherwise its keys are read for
            // their ticks only.
            KeySet* set = nullptr;
            if (!Keys(dataAt, true, &set)) return false;
            data = set;
        } else if (kind == kFrkSectionReference) {
            if (++references > kFrkMaxEffectEntries) return Bad();
            if (!Fits(dataAt, 64)) return Bad();
            // A reference keeps 64 bytes as 16 floats. Sections of any other kind keep null data.
            float* m = Alloc<float>(16);
            Copy(m, dataAt, 64);
            data = m;
        }
        if (s) {
            Text(s->name, at, kFrkNameField);
            s->data = data;
            s->kindWord = kindWord;
            s->dataLength = dataLength;
            if (last)
                last->next = s;
            else if (file)
                file->first = s;
        }
        last = s;
        ++count;
        // The last-section bit ends the chain even when the next offset is zero.
        if (kindWord & 0x100) break;
        if (nextOff == 0) return Bad();
        at += nextOff;
    }
    // An allocation that overran the capacity, or a reader that no longer reports Ok, fails the
    // whole run.
    if (!ok_ || !r_.Ok()) return Bad();
    if (file) {
        file->sectionCount = count;
        file->clampedValues = clamped_;
        // Links are made only after every section exists, since a child may come later in the
        // chain.
        LinkChildren(file);
    }
    if (out) *out = file;
    return true;
}

}  // namespace

// A failed measuring run gives -1. The 8 extra bytes cover the up to 7 bytes frkEffectRelocate may
// skip.
int64_t frkEffectRelocatedSize(const void* bytes, int64_t size) {
    Relocator measure(bytes, size, nullptr, 0);
    if (!measure.Run(nullptr)) return -1;
    return int64_t(measure.Used()) + 8;  // room to align the records in the host's memory
}

int frkEffectRelocate(FrkEffectFile** out, const void* bytes, int64_t size, void* memory, int64_t memorySize) {
    if (!out) return -1;
    *out = nullptr;
    if (!memory || memorySize <= 0) return -1;
    auto* raw = static_cast<uint8_t*>(memory);
    // Example: memory at an address that is 5 mod 8 skips 3 bytes.
    const uint64_t pad = (8 - reinterpret_cast<uintptr_t>(raw) % 8) % 8;
    if (uint64_t(memorySize) < pad) return -1;
    // Memory of the measured size is enough, because the building run makes the same allocations
    // as the measuring run.
    Relocator build(bytes, size, raw + pad, uint64_t(memorySize) - pad);
    FrkEffectFile* file = nullptr;
    if (!build.Run(&file) || !file) return -1;
    *out = file;
    return 0;
}

// Covers every emitter definition and each of its key definitions, storing the callback's result
// as each frame's handle. Always returns 0.
int frkEffectAssets(FrkEffectFile* file, FrkAssetFn callback, void* user) {
    if (!file || !callback) return 0;
    auto frames = [&](EmitterDef& d) {
        if (!frkDefHasFrames(&d)) return;
        for (int32_t i = 0; i < d.frameCount; ++i) d.frames[i].handle = callback(&d.frames[i], user);
    };
    for (EffectSection* s = file->first; s; s = s->next) {
        if (frkSectionKind(s) != kFrkSectionEmitter || !s->data) continue;
        auto* def = static_cast<EmitterDef*>(s->data);
        frames(*def);
        if (KeySet* ks = frkEmitterDefKeySet(def))
            for (int32_t k = 0; k < ks->keyCount; ++k)
                if (ks->keys && ks->keys[k]) frames(ks->keys[k]->def);
    }
    return 0;
}

EffectSection* frkEffectFirstSection(const FrkEffectFile* file) { return file ? file->first : nullptr; }
// The section flagged as last ends the walk.
EffectSection* frkSectionNext(const EffectSection* s) { return s && !frkSectionIsLast(s) ? s->next : nullptr; }

// At the end, the section is left unchanged and -1 is returned.
int frkSectionAdvance(EffectSection** section) {
    if (!section || !*section) return -1;
    EffectSection* next = frkSectionNext(*section);
    if (!next) return -1;
    *section = next;
    return 0;
}

void* frkSectionData(const EffectSection* s) { return s ? s->data : nullptr; }
int32_t frkSectionKind(const EffectSection* s) { return s ? int32_t(s->kindWord & 0xFF) : -1; }
bool frkSectionIsLast(const EffectSection* s) { return s && (s->kindWord & 0x100); }
int32_t frkSectionDataLength(const EffectSection* s) { return s ? s->dataLength : 0; }

// The first emitter section whose name matches exactly is returned.
EmitterDef* frkFindEmitterDef(const FrkEffectFile* file, const char* name) {
    if (!file || !name) return nullptr;
    for (EffectSection* s = file->first; s; s = frkSectionNext(s))
        if (frkSectionKind(s) == kFrkSectionEmitter && std::strcmp(s->name, name) == 0)
            return static_cast<EmitterDef*>(s->data);
    return nullptr;
}
