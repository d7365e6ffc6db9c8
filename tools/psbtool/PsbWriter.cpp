/*
 * Turns the model of an effect into the bytes of an effect file. DefFields maps each named scalar
 * of EmitterDef to its offset in the file's fixed-size definition record. Writer::Run lays out the
 * header and then each section. For emitter and key-set sections it writes the record, then
 * appends each variable-length list and goes back to patch that list's count and a pointer word
 * counted from the record's start. An optional Slots map records the byte offset of each patched
 * word under a dotted name. Lists are always appended after the record they belong to, so every
 * pointer is a forward offset.
 */
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/io/ByteWriter.h"
#include "engine/particles/FrkEffectFile.h"
#include "psbtool/PsbModel.h"

namespace psb {

// Builds one Field from the name, the offset in the file record, the offset in EmitterDef, the
// kind and the element count.
#define PSB_F(name, off, member, type, n) {name, off, offsetof(EmitterDef, member), FieldType::type, n}

// Built once on first use. Bytes that the table leaves out, such as 276 to 319, stay zero in the
// image and are patched later as list slots.
const std::vector<Field>& DefFields() {
    static const std::vector<Field> fields = {
        PSB_F("header", 0, header, Bytes, 16),
        PSB_F("colour0", 16, colour[0], F32, 4),
        PSB_F("colour1", 32, colour[1], F32, 4),
        PSB_F("colour2", 48, colour[2], F32, 4),
        PSB_F("colour3", 64, colour[3], F32, 4),
        PSB_F("colourTime1", 80, colourTime1, F32, 1),
        PSB_F("colourTime2", 84, colourTime2, F32, 1),
        PSB_F("lifeMin", 88, lifeMin, F32, 1),
        PSB_F("lifeMax", 92, lifeMax, F32, 1),
        PSB_F("speedMin", 96, speedMin, F32, 1),
        PSB_F("speedMax", 100, speedMax, F32, 1),
        PSB_F("flags", 104, flags, U32Hex, 1),
        PSB_F("startSize2", 108, startSize2, F32, 1),
        PSB_F("middleSize2", 112, middleSize2, F32, 1),
        PSB_F("endSize2", 116, endSize2, F32, 1),
        PSB_F("sizeMiddleTime", 120, sizeMiddleTime, F32, 1),
        PSB_F("spin1", 124, spin1, F32, 1),
        PSB_F("spin2", 128, spin2, F32, 1),
        PSB_F("velocityGain", 132, velocityGain, F32, 1),
        PSB_F("dimension", 136, dimension, F32, 4),
        PSB_F("rotationOffset", 152, rotationOffset, F32, 3),
        PSB_F("unused164", 164, unused164, F32, 1),
        PSB_F("colourMultiplier", 168, colourMultiplier, F32, 4),
        PSB_F("startSize1", 184, startSize1, F32, 1),
        PSB_F("middleSize1", 188, middleSize1, F32, 1),
        PSB_F("endSize1", 192, endSize1, F32, 1),
        PSB_F("prewarmTime", 196, prewarmTime, F32, 1),
        PSB_F("param21", 200, param21, F32, 1),
        PSB_F("emissionRate", 204, emissionRate, F32, 1),
        PSB_F("gravityFactor", 208, gravityFactor, F32, 1),
        PSB_F("shapeExtent", 212, shapeExtent, F32, 3),
        PSB_F("spread", 224, spread, F32, 1),
        PSB_F("maxParticles", 228, maxParticles, F32, 1),
        PSB_F("shapeWord", 232, shapeWord, U32Hex, 1),
        PSB_F("bounds", 236, bounds, F32, 6),
        PSB_F("burstCount", 260, burstCount, I32, 1),
        PSB_F("frameRate", 264, frameRate, F32, 1),
        PSB_F("blendMode", 268, blendMode, I32, 1),
        PSB_F("timeScale", 272, timeScale, F32, 1),
        PSB_F("attachOffset", 320, attachOffset, F32, 3),
        PSB_F("unused332", 332, unused332, U32Hex, 1),
        PSB_F("attachName", 336, attachName, Text32, 1),
        PSB_F("pathFlags", 368, pathFlags, U32Hex, 1),
        PSB_F("pathSpread1", 392, pathSpread1, F32, 1),
        PSB_F("pathSpread2", 396, pathSpread2, F32, 1),
        PSB_F("pathSpeed", 400, pathSpeed, F32, 1),
        PSB_F("delayMin", 412, delayMin, F32, 1),
        PSB_F("delayMax", 416, delayMax, F32, 1),
        PSB_F("value420", 420, value420, I32, 1),
        PSB_F("placement", 424, placement, F32, 16),
        PSB_F("burstIntervalMin", 488, burstIntervalMin, F32, 1),
        PSB_F("burstIntervalMax", 492, burstIntervalMax, F32, 1),
        PSB_F("extra1", 496, extra1, F32, 1),
        PSB_F("extra2", 500, extra2, F32, 1),
        PSB_F("sizeSpinBits", 504, sizeSpinBits, U8, 1),
        PSB_F("unused505", 505, unused505, Bytes, 3),
    };
    return fields;
}

#undef PSB_F

// Searches by name in table order and answers nullptr for an unknown name.
const Field* FindField(const std::string& name) {
    for (const Field& f : DefFields())
        if (name == f.name) return &f;
    return nullptr;
}

// Starts from zero and sets white opaque colours and multiplier, unit dimension, a life of 1, a
// time scale of 1 and a pool of 100.
EmitterDef DefaultDef() {
    EmitterDef d{};
    for (auto& c : d.colour)
        for (float& v : c) v = 1;
    for (float& v : d.colourMultiplier) v = 1;
    for (int i = 0; i < 3; ++i) d.dimension[i] = 1;
    d.colourTime1 = 0.3f;
    d.colourTime2 = 0.6f;
    d.sizeMiddleTime = 0.5f;
    d.lifeMin = d.lifeMax = 1;
    d.timeScale = 1;
    d.maxParticles = 100;
    // Sets indices 0, 5, 10 and 15, the diagonal of a 4x4 identity.
    for (int i = 0; i < 16; i += 5) d.placement[i] = 1;
    return d;
}

namespace {

// Appends the file through one ByteWriter. Count and pointer words are written as zero first and
// patched once the data they describe has been placed.
class Writer {
public:
    explicit Writer(Slots* slots) : slots_(slots) {}
    std::vector<uint8_t> Run(const Effect& e);

private:
    size_t Here() const { return w_.Size(); }
    // Records where a named word lies, but only when a Slots map was given.
    void Slot(const std::string& name, size_t at) {
        if (slots_) (*slots_)[name] = at;
    }
    void Patch(size_t at, uint32_t v) { w_.PatchU32(at, v); }
    // Points the slot at `slotAt` at the current end of the file, counted from `base`.
    void PointHere(const std::string& name, size_t slotAt, size_t base) {
        Slot(name, slotAt);
        // If the end is at byte 1000 and base is 300, the slot gets 700.
        Patch(slotAt, uint32_t(Here() - base));
    }
    void Scalars(const EmitterDef& d);
    void Assets(const std::string& name, const std::vector<Asset>& list, size_t defAt, size_t base,
                uint32_t countAt, uint32_t slotAt);
    void Lists(const std::string& name, const DefLists& l, size_t defAt, size_t base);
    void Def(const std::string& name, const Emitter& e, size_t defAt);
    void Keys(const std::string& name, const KeySet& k, bool emitterKeys);

    ByteWriter w_;
    Slots* slots_;
};

// Copies each table field from the struct into a zeroed image of kFrkFileDefSize bytes, then
// appends that image. The width is 4 bytes per element for the 32-bit kinds, 1 per element for
// byte kinds, and 32 for the text field.
void Writer::Scalars(const EmitterDef& d) {
    std::vector<uint8_t> img(kFrkFileDefSize, 0);
    const auto* rec = reinterpret_cast<const uint8_t*>(&d);
    for (const Field& f : DefFields()) {
        size_t n = 0;
        switch (f.type) {
        case FieldType::F32:
        case FieldType::I32:
        case FieldType::U32Hex: n = 4 * size_t(f.count); break;
        case FieldType::U8:
        case FieldType::Bytes: n = size_t(f.count); break;
        case FieldType::Text32: n = 32; break;
        }
        std::memcpy(img.data() + f.fileOffset, rec + f.memberOffset, n);
    }
    w_.Raw(img.data(), img.size());
}

// Always patches the count at defAt+countAt, but sets the pointer only for a non-empty list, so an
// empty list leaves its pointer zero.
void Writer::Assets(const std::string& name, const std::vector<Asset>& list, size_t defAt, size_t base,
                    uint32_t countAt, uint32_t slotAt) {
    Slot(name + "Count", defAt + countAt);
    Patch(defAt + countAt, uint32_t(list.size()));
    if (list.empty()) return;
    PointHere(name, defAt + slotAt, base);
    // Each record holds the kind, the path padded to 260 bytes, the rect floats, then two zero
    // words.
    for (const Asset& a : list) {
        w_.I32(a.kind);
        w_.FixedString(a.path, 260);
        for (float v : a.rect) w_.F32(v);
        w_.U32(0);
        w_.U32(0);
    }
}

// Fills the record's list slots: the force count at 276 and its pointer at 280, the note block
// length at 284 and its pointer at 288, then two asset lists.
void Writer::Lists(const std::string& name, const DefLists& l, size_t defAt, size_t base) {
    Slot(name + ".forceCount", defAt + 276);
    Patch(defAt + 276, uint32_t(l.forces.size()));
    if (!l.forces.empty()) {
        PointHere(name + ".forces", defAt + 280, base);
        // Forces are copied byte for byte, so the in-memory layout of ForceField is what the file
        // holds.
        for (const ForceField& f : l.forces) w_.Raw(&f, sizeof f);
    }
    size_t noteBytes = 0;
    // Each note record takes a 44-byte head plus its payload, so a 10-byte payload adds 54 bytes.
    for (const std::string& p : l.noteRecords) noteBytes += 44 + p.size();
    Slot(name + ".noteBlockLength", defAt + 284);
    Patch(defAt + 284, uint32_t(noteBytes));
    if (noteBytes) {
        PointHere(name + ".noteBlock", defAt + 288, base);
        for (const std::string& p : l.noteRecords) {
            // Writes 36 zero bytes, the payload length and 4 zero bytes, then the payload with no
            // terminator.
            w_.Zeros(36);
            w_.U32(uint32_t(p.size()));
            w_.Zeros(4);
            w_.Raw(p.data(), p.size());
        }
    }
    Assets(name + ".frame", l.frames, defAt, base, 292, 300);
    Assets(name + ".second", l.second, defAt, base, 304, 308);
}

// Appends the emitter's lists after its record. Every pointer written here counts from defAt, the
// start of the record.
void Writer::Def(const std::string& name, const Emitter& e, size_t defAt) {
    Lists(name, e.lists, defAt, defAt);
    Assets(name + ".third", e.third, defAt, defAt, 384, 388);
    Assets(name + ".child", e.children, defAt, defAt, 404, 408);
    Slot(name + ".controlPointCount", defAt + 372);
    Patch(defAt + 372, uint32_t(e.controlPoints.size()));
    if (!e.controlPoints.empty()) {
        PointHere(name + ".controlPoints", defAt + 376, defAt);
        for (const Vec3& p : e.controlPoints)
            for (float v : p) w_.F32(v);
    }
    // A path is written only when pathFlags is non-zero, whatever the path holds.
    if (e.def.pathFlags != 0) {
        const Path& p = e.path;
        std::vector<Vec3> deltas = p.deltas;
        // When no deltas are given they are derived from the samples: the first delta is zero,
        // then each sample minus the one before. Samples (0,0,0),(3,4,0) give deltas
        // (0,0,0),(3,4,0).
        if (deltas.empty() && !p.samples.empty()) {
            deltas.push_back({0, 0, 0});
            for (size_t i = 1; i < p.samples.size(); ++i)
                deltas.push_back({p.samples[i][0] - p.samples[i - 1][0], p.samples[i][1] - p.samples[i - 1][1],
                                  p.samples[i][2] - p.samples[i - 1][2]});
        }
        float length = p.length;
        // A negative length asks for the sum of the delta lengths, skipping the first delta; the
        // example above gives 5.
        if (length < 0) {
            length = 0;
            for (size_t i = 1; i < deltas.size(); ++i)
                length += std::sqrt(deltas[i][0] * deltas[i][0] + deltas[i][1] * deltas[i][1] +
                                    deltas[i][2] * deltas[i][2]);
        }
        // Path record layout: sample count at 0, length at 4, samples pointer at 8, deltas pointer
        // at 12, then the offset floats.
        const size_t rec = Here();
        PointHere(name + ".path", defAt + 380, defAt);
        Slot(name + ".path.sampleCount", rec);
        w_.I32(int32_t(p.samples.size()));
        w_.F32(length);
        w_.U32(0);
        w_.U32(0);
        for (float v : p.offset) w_.F32(v);
        if (!p.samples.empty()) {
            PointHere(name + ".path.samples", rec + 8, defAt);
            for (const Vec3& s : p.samples)
                for (float v : s) w_.F32(v);
            PointHere(name + ".path.deltas", rec + 12, defAt);
            // Writes one delta per sample. Deltas missing from the given list are written as zero,
            // and any beyond the sample count are dropped.
            for (size_t i = 0; i < p.samples.size(); ++i)
                for (float v : i < deltas.size() ? deltas[i] : Vec3{0, 0, 0}) w_.F32(v);
        }
    }
    // Word 312 becomes 1 and word 316 points at the emitter's key set.
    if (e.keyed) {
        Patch(defAt + 312, 1);
        PointHere(name + ".keys", defAt + 316, defAt);
        Keys(name, e.keys, true);
    }
}

// Key set layout counted from at: 32 zero bytes, flags at 32, ticks per second at 36, key count at
// 40, key table pointer at 44, a zero word at 48, switches pointer at 52, note count at 56 and
// note table pointer at 60. Every pointer counts from at.
void Writer::Keys(const std::string& name, const KeySet& k, bool emitterKeys) {
    const size_t at = Here();
    w_.Zeros(32);
    w_.U32(k.flags);
    w_.F32(k.ticksPerSecond);
    Slot(name + ".keys.count", Here());
    w_.I32(int32_t(k.keys.size()));
    w_.U32(0);  // key table
    w_.U32(0);
    w_.U32(0);  // switch bytes
    Slot(name + ".keys.noteCount", Here());
    w_.I32(int32_t(k.notes.size()));
    w_.U32(0);  // note table
    // The switches pointer is set even when there are no switches. Each switch byte takes 4 bytes.
    PointHere(name + ".keys.switches", at + 52, at);
    for (uint8_t s : k.switches) {
        w_.U8(s);
        w_.Zeros(3);
    }
    size_t tableAt = 0;
    // Table space is reserved here, and each entry is patched when its key is written below, after
    // the notes.
    if (!k.keys.empty()) {
        PointHere(name + ".keys.table", at + 44, at);
        tableAt = Here();
        w_.Zeros(4 * k.keys.size());
    }
    if (!k.notes.empty()) {
        PointHere(name + ".keys.notes", at + 60, at);
        const size_t table = Here();
        w_.Zeros(4 * k.notes.size());
        for (size_t i = 0; i < k.notes.size(); ++i) {
            const std::string n = name + ".note[" + std::to_string(i) + "]";
            Slot(n, Here());
            // Each note table entry holds that note's offset from the start of the set.
            Patch(table + 4 * i, uint32_t(Here() - at));
            w_.U32(k.notes[i].tick);
            w_.U32(k.notes[i].word);
            // A note is its tick, its word, its text, then a terminating zero byte.
            w_.Raw(k.notes[i].text.data(), k.notes[i].text.size());
            w_.U8(0);
        }
    }
    for (size_t i = 0; i < k.keys.size(); ++i) {
        const Key& key = k.keys[i];
        const std::string kn = name + ".key[" + std::to_string(i) + "]";
        const size_t keyAt = Here();
        Slot(kn, keyAt);
        Patch(tableAt + 4 * i, uint32_t(keyAt - at));
        w_.U32(key.tick);
        // Key sets outside an emitter get zeroed records; only emitter keys carry their own def
        // and lists.
        Scalars(emitterKeys ? key.def : EmitterDef{});
        w_.U32(0);
        w_.U32(0);  // tangent table
        if (emitterKeys) {
            // The key's record starts at keyAt+4, after its tick, but its pointers count from
            // keyAt.
            Lists(kn, key.lists, keyAt + 4, keyAt);
            if (!key.tangents.empty()) {
                // Tangents are written only for emitter keys that have some; otherwise the table
                // word stays zero.
                PointHere(kn + ".tangents", keyAt + 516, keyAt);
                for (float t : key.tangents) w_.F32(t);
            }
        }
    }
}

// The header is 12 bytes copied from the model, then 16, the offset of the first section, which
// starts right after.
std::vector<uint8_t> Writer::Run(const Effect& e) {
    w_.Raw(e.header, 12);
    Slot("header.first", Here());
    w_.U32(16);
    for (size_t i = 0; i < e.sections.size(); ++i) {
        const Section& s = e.sections[i];
        const std::string sn = "section[" + std::to_string(i) + "]";
        // Section head: the name padded to 256 bytes, next at 256, data at 260, kind at 264, and
        // the body from 268.
        const size_t at = Here();
        Slot(sn, at);
        w_.FixedString(s.name, 256);
        Slot(sn + ".next", Here());
        w_.U32(0);
        Slot(sn + ".data", Here());
        // 268 is 256 plus three 4-byte words, the offset of the body from the section start.
        w_.U32(268);
        Slot(sn + ".kind", Here());
        // The 0x100 bit is set on the last section only.
        w_.U32(uint32_t(s.kind) | (i + 1 == e.sections.size() ? 0x100u : 0u));
        if (s.kind == kFrkSectionEmitter) {
            const size_t defAt = Here();
            Scalars(s.emitter.def);
            Slot(s.name, defAt);
            Def(s.name, s.emitter, defAt);
        } else if (s.kind == kFrkSectionKeySet) {
            Keys(s.name, s.keySet, false);
        } else if (s.kind == kFrkSectionReference) {
            // A reference section's body is only its matrix floats.
            for (float v : s.matrix) w_.F32(v);
        }
        // The next word gets the section's full length, so a 300-byte section puts the following
        // section at +300.
        Patch(at + 256, uint32_t(Here() - at));
    }
    return w_.Take();
}

}  // namespace

// Builds the file bytes; slots may be null when no offsets are wanted.
std::vector<uint8_t> Write(const Effect& effect, Slots* slots) { return Writer(slots).Run(effect); }

}  // namespace psb
