/*
 * Serialises an Effect model into a byte stream of tagged chunks. Each chunk is a u32 id and a u32
 * length that counts its own 8-byte header. Write and WriteController build an Out over a Written:
 * Out appends to a ByteWriter and pushes (label, offset) pairs into Written::chunks, and the free
 * functions walk the model depth first. Containers are bracketed by header-only marker chunks: an
 * opening id, the nested chunks, then a closing id. Children follow their parent's closing marker,
 * sorted by name, and name their parent in chunk 17.
 */
#include <algorithm>
#include <cstring>

#include "cfxtool/CfxModel.h"
#include "common/io/ByteWriter.h"

namespace cfx {
namespace {

// Out owns the ByteWriter and holds a reference to the Written whose chunk labels it fills, so
// that Written must outlive it. Take hands the accumulated bytes over at the end.
class Out {
public:
    explicit Out(Written& w) : w_(w) {}
    // The offset is the current end of the stream, so the label names whatever chunk is written
    // next.
    void Label(std::string label) { w_.chunks.emplace_back(std::move(label), b_.Bytes().size()); }
    // A header-only chunk: its length of 8 is exactly its own id and length fields.
    void Marker(uint32_t id) {
        b_.U32(id);
        b_.U32(8);
    }
    // Begin writes a zero length and returns the chunk's start. End patches the length at start+4
    // with everything written since, header included. For U8 that is 8+1 = 9, and for U32 it is
    // 12.
    size_t Begin(uint32_t id) {
        const size_t at = b_.Bytes().size();
        b_.U32(id);
        b_.U32(0);
        return at;
    }
    void End(size_t at) { b_.PatchU32(at + 4, uint32_t(b_.Bytes().size() - at)); }
    void U8(uint32_t id, uint8_t v) {
        const size_t at = Begin(id);
        b_.U8(v);
        End(at);
    }
    void U32(uint32_t id, uint32_t v) {
        const size_t at = Begin(id);
        b_.U32(v);
        End(at);
    }
    void F32s(uint32_t id, std::initializer_list<float> v) {
        const size_t at = Begin(id);
        for (float f : v) b_.F32(f);
        End(at);
    }
    // UTF-16 units followed by a zero unit, so u"ab" gives 8 + 2*2 + 2 = 14 bytes.
    void Str(uint32_t id, const std::u16string& s) {
        const size_t at = Begin(id);
        for (char16_t c : s) b_.U16(c);
        b_.U16(0);
        End(at);
    }
    // The length comes from r.size when it is set, else payload+8, so a raw chunk can declare a
    // length different from the bytes emitted.
    void RawChunk(const Raw& r) {
        Label("raw " + std::to_string(r.id));
        b_.U32(r.id);
        b_.U32(r.size ? *r.size : uint32_t(r.payload.size() + 8));
        b_.Raw(r.payload.data(), r.payload.size());
    }
    ByteWriter& B() { return b_; }
    std::vector<uint8_t> Take() { return b_.Take(); }

private:
    Written& w_;
    ByteWriter b_;
};

// Each key chunk holds the time and then exactly KeyWidth(tag) floats: missing values are written
// as 0 and extra ones are dropped. With width 2 each key chunk is 8+4+8 = 20 bytes, while chunk 99
// reports keys.size().
void WriteTrack(Out& o, const Controller& c) {
    o.Label("track");
    o.Marker(97);
    o.U32(99, uint32_t(c.keys.size()));
    o.U32(101, uint32_t(c.extra));
    const size_t width = KeyWidth(c.tag);
    size_t n = 0;
    for (const Key& k : c.keys) {
        o.Label("key " + std::to_string(n++));
        const size_t at = o.Begin(100);
        o.B().F32(k.t);
        for (size_t i = 0; i < width; ++i) o.B().F32(i < k.v.size() ? k.v[i] : 0.0f);
        o.End(at);
    }
    o.Marker(98);
}

// The controller opens with a marker of its own tag and closes with tag+1 (113 ... 114), after the
// per-tag fields and any raw chunks. Chunk 19 takes c.kind unless it is zero, and then the tag's
// own kind.
void WriteCtrl(Out& o, const Controller& c) {
    o.Label("ctrl " + std::to_string(c.tag));
    o.Marker(c.tag);
    o.Str(16, c.name);
    o.U32(19, uint32_t(c.kind ? c.kind : KindOfTag(c.tag)));
    switch (c.tag) {
    case 113:
    case 1025:
    case 1280:
        o.U8(81, c.loop);
        o.U8(82, c.endRemoves);
        o.F32s(115, {c.interval});
        o.F32s(116, {c.start, c.end});
        {
            const size_t at = o.Begin(117);
            o.B().I32(c.minCount);
            o.B().I32(c.maxCount);
            o.End(at);
        }
        break;
    case 129:
        o.U8(81, c.loop);
        o.F32s(131, {c.radius});
        o.F32s(134, {c.spare});
        o.F32s(132, {c.axis[0], c.axis[1], c.axis[2]});
        o.F32s(133, {c.orbitStart, c.orbitEnd});
        break;
    case 145: o.U8(81, c.loop); break;
    case 337:
        o.U8(81, c.loop);
        o.U8(82, c.endRemoves);
        o.U8(83, c.endStops);
        o.U32(341, c.rows);
        o.U32(342, c.cols);
        o.F32s(343, {c.width});
        o.F32s(344, {c.height});
        o.F32s(345, {c.duration});
        break;
    case 513:
    case 528:
        o.U8(81, c.loop);
        o.U8(83, c.endStops);
        WriteTrack(o, c);
        break;
    case 544:
        o.U8(81, c.loop);
        o.U8(83, c.endStops);
        o.U32(546, c.rows);
        o.U32(547, c.cols);
        o.F32s(548, {c.width});
        o.F32s(549, {c.height});
        o.F32s(550, {c.duration});
        break;
    case 560:
        // Slots and extra slots share one 564..565 block, each slot wrapped in 593/595. The timing
        // entries follow in 562..563, then the key track.
        o.Label("slots");
        o.Marker(564);
        for (uint8_t f : c.slots) {
            o.Marker(593);
            o.U8(594, f);
            o.Marker(595);
        }
        for (uint8_t f : c.extraSlots) {
            o.Marker(593);
            o.U8(594, f);
            o.Marker(595);
        }
        o.Marker(565);
        o.Label("entries");
        o.Marker(562);
        for (const TimingEntry& e : c.entries) {
            o.Marker(576);
            o.Str(578, e.name);
            o.Str(579, e.file);
            o.U32(582, uint32_t(e.slot));
            o.F32s(580, {e.a});
            o.F32s(581, {e.b});
            o.Marker(583);
        }
        o.Marker(563);
        WriteTrack(o, c);
        break;
    default:  // the key-track particle classes
        o.U8(81, c.loop);
        o.U8(82, c.endRemoves);
        o.U8(83, c.endStops);
        WriteTrack(o, c);
        break;
    }
    for (const Raw& r : c.raws) o.RawChunk(r);
    o.Marker(c.tag + 1);
}

// Returns pointers into nodes, ordered by name; stable_sort keeps equal names in their stored
// order. The pointers are good only while nodes is unchanged.
std::vector<const Node*> ByName(const std::vector<Node>& nodes) {
    std::vector<const Node*> out;
    for (const Node& n : nodes) out.push_back(&n);
    std::stable_sort(out.begin(), out.end(), [](const Node* a, const Node* b) { return a->name < b->name; });
    return out;
}

void WriteNode(Out& o, const Node& n, const std::u16string& parent);

void WriteEmitter(Out& o, const Node& n, const std::u16string& parent) {
    static constexpr uint32_t kFlagTags[13] = {51, 52, 53, 0, 77, 84, 79, 78, 85, 86, 88, 87, 89};
    o.Label("emitter " + std::string(n.name.begin(), n.name.end()));
    o.Marker(48);
    o.U32(18, 5);
    o.Str(16, n.name);
    o.Str(17, parent);
    o.F32s(76, {n.basePos[0], n.basePos[1], n.basePos[2]});
    o.U8(50, n.loop);
    // The flags go out in a fixed order that sets the byte layout: followRot (42) sits between
    // flags 6 and 7, and flag 11 comes before flag 10.
    for (size_t i : {0, 1, 2, 4, 5, 6}) o.U8(kFlagTags[i], n.flags[i]);
    o.U8(42, n.followRot);
    for (size_t i : {7, 8, 9, 11, 10, 12}) o.U8(kFlagTags[i], n.flags[i]);
    o.U32(54, n.srcBlend);
    o.U32(55, n.destBlend);
    o.U32(73, n.colorOp);
    o.U32(74, n.alphaOp);
    o.U32(75, uint32_t(n.lifeMode));
    o.Str(56, n.tex0);
    o.Str(57, n.tex1);
    o.F32s(64, {n.speed[0], n.speed[1]});
    o.F32s(65, {n.dir[0], n.dir[1], n.dir[2]});
    o.F32s(66, {n.spread[0], n.spread[1]});
    o.F32s(67, {n.vaccel[0], n.vaccel[1]});
    o.F32s(68, {n.life});
    o.F32s(69, {n.size[0], n.size[1]});
    o.F32s(70, {n.initial[0], n.initial[1], n.initial[2]});
    o.F32s(71, {n.alpha});
    o.Label("box");
    {
        // Box chunk 72 holds a zero u32, min and max (6 floats), another zero, the 8 corners (24
        // floats), two flag bytes and a zero u16: 8+4+24+4+96+2+2 = 140 bytes.
        const size_t at = o.Begin(72);
        ByteWriter& b = o.B();
        b.U32(0);
        for (float f : n.boxMin) b.F32(f);
        for (float f : n.boxMax) b.F32(f);
        b.U32(0);
        // The corners in the scene graph's box order.
        const auto& lo = n.boxMin;
        const auto& hi = n.boxMax;
        const float corners[8][3] = {{lo[0], lo[1], lo[2]}, {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                     {hi[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]},
                                     {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}};
        for (const auto& c : corners)
            for (float f : c) b.F32(f);
        b.U8(n.boxFlags[0]);
        b.U8(n.boxFlags[1]);
        b.U16(0);
        o.End(at);
    }
    // Emitter controllers first, then the particle templates (kinds 7 to 14).
    for (const Controller& c : n.controllers)
        if (KindOfTag(c.tag) < 7 || c.tag == 560) WriteCtrl(o, c);
    // The two passes' conditions are complements, so each controller is written exactly once; tags
    // KindOfTag does not know (kind 0) go in the first pass.
    for (const Controller& c : n.controllers)
        if (KindOfTag(c.tag) >= 7 && c.tag != 560) WriteCtrl(o, c);
    for (const Raw& r : n.raws) o.RawChunk(r);
    o.Marker(49);
    // Children come after the closing marker 49 rather than inside it, and link to this emitter
    // only through the parent name in their chunk 17.
    for (const Node* child : ByName(n.children)) WriteNode(o, *child, n.name);
}

// Emitters go to WriteEmitter. Other nodes open with 592 when root, else 32, but close with 33
// either way, and carry type 4 in chunk 18 where emitters carry 5.
void WriteNode(Out& o, const Node& n, const std::u16string& parent) {
    if (n.type == Node::kEmitter) {
        WriteEmitter(o, n, parent);
        return;
    }
    o.Label("node " + std::string(n.name.begin(), n.name.end()));
    o.Marker(n.root ? 592 : 32);
    o.U32(18, 4);
    o.Str(16, n.name);
    o.Str(17, parent);
    o.U8(34, n.root);
    o.Str(35, n.desc);
    o.U8(41, n.loop);
    o.U8(769, n.reservedByte);
    o.U8(42, n.followRot);
    o.U32(770, n.reservedA);
    o.U32(771, n.reservedB);
    o.U32(515, n.srcBlend);
    o.U32(516, n.destBlend);
    o.U32(517, n.colorOp);
    o.U32(518, n.alphaOp);
    o.U8(579, n.meshAttached);
    for (const MeshRecord& m : n.meshes) {
        o.Label("mesh");
        o.Marker(36);
        o.Str(37, m.bone);
        for (const auto& a : m.anims) o.Str(38, a);
        o.Str(39, m.mesh);
        o.Marker(40);
    }
    for (const Controller& c : n.controllers) WriteCtrl(o, c);
    // The attach block is written only when there is something to attach. Attached nodes are full
    // nodes written recursively inside 577..580, before this node's own closing marker.
    if (!n.attachMeshes.empty() || !n.attachNodes.empty()) {
        o.Label("attach");
        o.Marker(577);
        for (const auto& m : n.attachMeshes) o.Str(578, m);
        for (const Node* a : ByName(n.attachNodes)) WriteNode(o, *a, n.name);
        o.Marker(580);
    }
    for (const Raw& r : n.raws) o.RawChunk(r);
    o.Marker(33);
    for (const Node* child : ByName(n.children)) WriteNode(o, *child, n.name);
}

}  // namespace

// Returns the offset of the nth (zero-based) chunk carrying this label, or size_t(-1) when there
// are fewer. nth counts down on each match, so Find("mesh", 1) gives the second mesh.
size_t Written::Find(const std::string& label, size_t nth) const {
    for (const auto& [l, at] : chunks)
        if (l == label && nth-- == 0) return at;
    return size_t(-1);
}

// Floats per key after the time; any tag not listed here, including unknown ones, takes 4.
size_t KeyWidth(uint32_t tag) {
    switch (tag) {
    case 289:
    case 305: return 1;
    case 273:
    case 513:
    case 544: return 2;
    case 257:
    case 353: return 3;
    default: return 4;
    }
}

// Returns zero for any tag not listed. WriteCtrl uses it for chunk 19, and WriteEmitter uses it to
// split emitter controllers from particle templates.
int32_t KindOfTag(uint32_t tag) {
    switch (tag) {
    case 560: return 2;
    case 113: return 3;
    case 1025: return 4;
    case 1280: return 5;
    case 129: return 6;
    case 145: return 7;
    case 257: return 8;
    case 305: return 9;
    case 321: return 10;
    case 273: return 11;
    case 289: return 12;
    case 337: return 13;
    case 353: return 14;
    case 513: return 15;
    case 528: return 17;
    case 544: return 18;
    default: return 0;
    }
}

// Each tag listed here reaches WriteTrack in WriteCtrl. Tags unknown to this switch return false,
// although WriteCtrl's default branch writes a track for them.
bool HasKeys(uint32_t tag) {
    switch (tag) {
    case 257: case 353: case 273: case 289: case 305: case 321: case 513: case 528: case 560: return true;
    default: return false;
    }
}

// Writes one controller on its own, with no effect header or markers around it, and returns its
// bytes and labels.
Written WriteController(const Controller& controller) {
    Written w;
    Out o(w);
    WriteCtrl(o, controller);
    w.bytes = o.Take();
    return w;
}

Written Write(const Effect& e) {
    Written w;
    Out o(w);
    // Header chunks 1, 5 and 6 are written only when their optional fields are set.
    if (e.magic) o.U32(1, *e.magic);
    if (e.count) o.U32(5, *e.count);
    if (e.headerText) o.Str(6, *e.headerText);
    o.Label("effect");
    o.Marker(514);
    o.Str(513, e.name);
    o.Str(516, e.attachNode);
    o.U32(517, e.attachBone);
    o.U8(520, e.byIndex);
    o.U8(518, e.persistent);
    // The root gets an empty parent name, while each node in after carries its own parent name.
    if (e.root) WriteNode(o, *e.root, u"");
    for (const Node& n : e.after) WriteNode(o, n, n.parent);
    // The scale chunk holds 1.0 whenever there is no root, whatever e.scale says.
    o.F32s(519, {e.root ? e.scale : 1.0f});
    o.Marker(515);
    // Effect-level raw chunks follow the closing marker 515.
    for (const Raw& r : e.raws) o.RawChunk(r);
    w.bytes = o.Take();
    // cutAt truncates only when it lies inside the stream. Labels recorded beyond the cut stay in
    // chunks, with offsets past the end of bytes.
    if (e.cutAt && *e.cutAt < w.bytes.size()) w.bytes.resize(*e.cutAt);
    return w;
}

}  // namespace cfx
