/*
 * Implements the mesh key controllers, the texture-animation controller and the node-timing
 * controller. A key controller evaluates its track on each Update and copies N floats into the
 * target bound by ConnectValue. The UV and texture-animation controllers write 1.0 into both bound
 * floats when disconnected or destroyed. The timing controller fires owner actions from its keys
 * in Process, marking each key so it fires once. Save writes its slot table and entry list, and
 * Load rebuilds them through AddEntry.
 */
#include "engine/fx/QelFxMeshController.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxSceneNode.h"

// Answers kNothing while unbound. When not playing it reports the state without evaluating: kDone
// once finished, else kRunning.
template <size_t N>
uint32_t QelFxMeshKeyController<N>::Update(float elapsed) {
    using C = QelFxIController;
    if (!this->m_bConnected || !m_pOutput) return C::kNothing;
    if (this->m_nState != C::kPlaying) return this->m_nState == C::kFinished ? C::kDone : C::kRunning;
    float value[N];
    const int r = QelFxKeyController<N>::Evaluate(nullptr, this, elapsed, value);
    // The evaluation result picks the case: none writes nothing, ended stops the controller, and
    // anything else copies all N values to the output.
    if (r == QelFxKeyController<N>::kEvalNone) return C::kNothing;
    if (r == QelFxKeyController<N>::kEvalEnded) {
        // The output keeps the last interpolated value, not the last key's.
        this->Stop();
        // kTexStopOwner goes up only when the end-stops flag is set; otherwise the caller sees the
        // controller as still running.
        return this->m_bEndStopsOwner ? C::kTexStopOwner : C::kRunning;
    }
    for (size_t i = 0; i < N; ++i) m_pOutput[i] = value[i];
    return C::kRunning;
}

template <size_t N>
void QelFxMeshKeyController<N>::Save(QelFxChunkOut& out) {
    // The record opens with the subclass's tag and closes with a marker at that tag plus one,
    // which is the tag Load reads up to.
    this->SaveHead(out, OpenTag());
    out.U8(QelFxIController::kTagLoop, this->m_bLoop);
    out.U8(QelFxIController::kTagEndStops, this->m_bEndStopsOwner);
    this->SaveTrack(out);
    out.Marker(OpenTag() + 1);
}

template <size_t N>
bool QelFxMeshKeyController<N>::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, OpenTag() + 1, [&](const MoChunkHeader& h) { return this->LoadKeyChunk(in, h); });
}

template class QelFxMeshKeyController<2>;
template class QelFxMeshKeyController<4>;

QelFxMeshUVController::QelFxMeshUVController() {
    m_nKind = kKindMeshUV;
    m_strTypeName = u"QelFxMeshUVController";
}
QelFxMeshUVController::~QelFxMeshUVController() {
    // Leaves both bound floats at 1.0, as Disconnect does, so the mesh does not keep the last
    // animated values.
    if (m_pOutput) m_pOutput[0] = m_pOutput[1] = 1.0f;
}
void QelFxMeshUVController::Disconnect() {
    m_bConnected = false;
    if (m_pOutput) m_pOutput[0] = m_pOutput[1] = 1.0f;
    m_pOutput = nullptr;
}
QelFxMeshUVController* QelFxMeshUVController::ConnectValue(float* target) {
    // A null target is logged and answers null, leaving any earlier binding and the connected flag
    // as they were.
    if (!target) {
        QelLogWriteError(u"QelLib::QelFxMeshUVController::ConnectValue", 683,
                         u"[QelFxMeshUVController::ConnectValue] data link invaild");
        return nullptr;
    }
    m_pOutput = target;
    m_bConnected = true;
    return this;
}

QelFxMeshColorController::QelFxMeshColorController() {
    m_nKind = kKindMeshColor;
    m_strTypeName = u"QelFxMeshColorController";
}
QelFxMeshColorController* QelFxMeshColorController::ConnectValue(float* target) {
    if (!target) {
        QelLogWriteError(u"QelLib::QelFxMeshColorController::ConnectValue", 883,
                         u"[QelFxMeshColorController::ConnectValue] data");
        return nullptr;
    }
    m_pOutput = target;
    m_bConnected = true;
    return this;
}

QelFxMeshTexAniController::QelFxMeshTexAniController() {
    m_nKind = kKindMeshTexAni;
    m_strTypeName = u"QelFxMeshTexAniController";
}
QelFxMeshTexAniController::~QelFxMeshTexAniController() {
    if (m_pOutput) m_pOutput[0] = m_pOutput[1] = 1.0f;
}
void QelFxMeshTexAniController::Disconnect() {
    m_bConnected = false;
    if (m_pOutput) m_pOutput[0] = m_pOutput[1] = 1.0f;
    m_pOutput = nullptr;
}
QelFxMeshTexAniController* QelFxMeshTexAniController::ConnectValue(float* target) {
    if (!target) {
        QelLogWriteError(u"QelLib::QelFxMeshTexAniController::ConnectValue", 1098,
                         u"[QelFxMeshTexAniController::ConnectValue] data Unlink ");
        return nullptr;
    }
    m_pOutput = target;
    m_bConnected = true;
    return this;
}

void QelFxMeshTexAniController::PostLoad() {
    // Zero rows or columns count as 1, and the product is taken in 64 bits so the count can be
    // clamped to UINT32_MAX. Example: 4 columns by 2 rows over the default 90 give 8 frames of
    // 11.25 each; a zero duration ends up as a frame time of 1.
    const uint64_t frames = uint64_t(m_nColumns ? m_nColumns : 1) * (m_nRows ? m_nRows : 1);
    m_nFrameCount = uint32_t(frames > UINT32_MAX ? UINT32_MAX : frames);
    m_fFrameTime = m_fDuration / float(frames);
    if (m_fFrameTime == 0.0f) m_fFrameTime = 1.0f;
}

uint32_t QelFxMeshTexAniController::Update(float elapsed) {
    if (!m_bConnected || !m_pOutput) return kNothing;
    if (m_nState != kPlaying) return m_nState == kFinished ? kDone : kRunning;
    // QelFxAtlasStep advances m_fAniTime and m_nFrame and writes the output. A false answer stops
    // the controller, which rewinds time and frame.
    const QelFxAtlas atlas{m_nRows, m_nColumns, m_nFrameCount, m_fFrameTime, m_fWidth, m_fHeight};
    if (!QelFxAtlasStep(atlas, m_bLoop, elapsed, &m_fAniTime, &m_nFrame, m_pOutput)) {
        Stop();
        return m_bEndStopsOwner ? kTexStopOwner : kRunning;
    }
    return kRunning;
}

void QelFxMeshTexAniController::Save(QelFxChunkOut& out) {
    // No key track is saved: the atlas grid, written from kTagRows on, takes its place.
    SaveHead(out, kTagOpen);
    out.U8(kTagLoop, m_bLoop);
    out.U8(kTagEndStops, m_bEndStopsOwner);
    QelFxSaveAtlasGrid(out, kTagRows, {m_nRows, m_nColumns, m_fWidth, m_fHeight, m_fDuration});
    out.Marker(kTagClose);
}

bool QelFxMeshTexAniController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, kTagClose, [&](const MoChunkHeader& h) {
        if (LoadCommon(in, h)) return 1;
        return QelFxLoadAtlasGrid(in, h.tag, kTagRows, {m_nRows, m_nColumns, m_fWidth, m_fHeight, m_fDuration}) ? 1 : 0;
    });
}

QelFxNodeTimingController::QelFxNodeTimingController() {
    m_nKind = kKindNodeTiming;
    m_strTypeName = u"QelFxNodeTimingController";
}

// A float from a file as an integer action or slot, without an out-of-range conversion.
static int32_t TruncToInt(float v) {
    // NaN fails both comparisons, so it joins out-of-range values as INT32_MIN, which matches no
    // action. Example: 3.7 gives 3.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return int32_t(v);
}

// Stopped answers kDone and paused answers kRunning, neither advancing. Otherwise the timer grows
// by elapsed, and each unmarked key whose time lies strictly below it fires and is marked.
// Example: keys at 0 and 5 stepped by 3 fire at the totals 3 and 6.
uint32_t QelFxNodeTimingController::Process(float elapsed) {
    if (m_nState == kStopped) return kDone;
    if (m_nState == kPaused) return kRunning;
    Track& keys = *m_pKeys;
    if (keys.empty()) return kDone;
    m_fTimingTime += elapsed;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!m_pOwner) break;
        Key& k = keys[i];
        if (!(k.time < m_fTimingTime) || k.mark == 1) continue;
        switch (TruncToInt(k.value[0])) {
        case kActionStart: m_pOwner->Play(); break;
        case kActionStop: m_pOwner->PlayStateStop(); break;
        case kActionLookup: {
            const int32_t id = TruncToInt(k.value[1]);
            // The first entry with that slot is looked up; a slot with no entry does nothing.
            for (const Entry& e : m_Entries)
                if (e.slot == id) {
                    m_pOwner->FindEntity(e.name);
                    break;
                }
            break;
        }
        default: break;
        }
        // An action may have reset the keys (a stop resets the group); the index stays valid.
        if (i < keys.size()) {
            m_fLastFired = keys[i].time;
            keys[i].mark = 1;
        }
    }
    // Only the final key's mark decides, so an earlier unfired key does not keep the controller
    // running.
    return !keys.empty() && keys.back().mark == 1 ? kDone : kRunning;
}

void QelFxNodeTimingController::Reset() {
    // An empty track is left untouched. Otherwise the state becomes kStopped, so Process answers
    // kDone until the state changes, and every mark is cleared.
    if (m_pKeys->empty()) return;
    m_nState = kStopped;
    m_fTimingTime = 0.0f;
    m_fLastFired = 0.0f;
    for (Key& k : *m_pKeys) k.mark = 0;
}

void QelFxNodeTimingController::RemoveEntry(int32_t slot) {
    // Acts only on a slot in 0..9 whose flag is 1, and leaves that flag as it is. The name is
    // copied before erase destroys its entry.
    if (slot < 0 || slot >= kSlots || m_SlotFlags[slot] != 1) return;
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->slot != slot) continue;
        const MoString name = it->name;
        m_Entries.erase(it);
        if (m_pOwner) m_pOwner->DeleteEntity(name);
        return;
    }
}

void QelFxNodeTimingController::AddEntry(int32_t slot, const MoString& name, const MoString& file, float a, float b) {
    // The entry is appended whatever the slot, and a slot outside 0..9 stops there. For a taken
    // slot, the first entry with a different name has its slot removed before the entry is
    // appended again.
    const Entry entry{name, file, a, b, slot};
    m_Entries.push_back(entry);
    if (slot < 0 || slot >= kSlots) return;
    if (m_SlotFlags[slot] == 0) {
        m_Entries.push_back(entry);
        m_SlotFlags[slot] = 1;
        return;
    }
    for (const Entry& e : m_Entries) {
        if (e.name == name) continue;
        RemoveEntry(e.slot);
        m_Entries.push_back(entry);
        return;
    }
}

bool QelFxNodeTimingController::RemoveKey(uint32_t index) {
    if (index >= m_pKeys->size()) return false;
    // The slot id is read before the base removes the key, and then that slot's entry is removed.
    // An index past the end changes nothing.
    const int32_t id = TruncToInt((*m_pKeys)[index].value[1]);
    QelFxKeyController::RemoveKey(index);
    RemoveEntry(id);
    return true;
}

void QelFxNodeTimingController::Save(QelFxChunkOut& out) {
    SaveHead(out, kTagOpen);
    out.Marker(kTagSlotsOpen);
    for (int i = 0; i < kSlots; ++i) {
        out.Marker(kTagSlotOpen);
        out.U8(kTagSlotValue, m_SlotFlags[i]);
        out.Marker(kTagSlotClose);
    }
    out.Marker(kTagSlotsClose);
    out.Marker(kTagEntriesOpen);
    for (const Entry& e : m_Entries) {
        out.Marker(kTagEntryOpen);
        out.String(kTagEntryName, e.name);
        out.String(kTagEntryFile, e.file);
        out.I32(kTagEntrySlot, e.slot);
        out.F32(kTagEntryA, e.a);
        out.F32(kTagEntryB, e.b);
        out.Marker(kTagEntryClose);
    }
    out.Marker(kTagEntriesClose);
    SaveTrack(out);
    out.Marker(kTagClose);
}

bool QelFxNodeTimingController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, kTagClose, [&](const MoChunkHeader& h) {
        // A failure inside the slots or entries block answers -1 to the outer reader.
        if (h.tag == kTagSlotsOpen) {
            // A slot's value waits in last until its close tag, then goes into the next place
            // counted by m_nLoadedSlots.
            uint8_t last = 0;
            return QelFxReadRecord(in, kTagSlotsClose, [&](const MoChunkHeader& s) {
                if (s.tag == kTagSlotValue) {
                    in.Read(last);
                    return 1;
                }
                if (s.tag == kTagSlotClose) {
                    // The table has ten places; later flags are ignored.
                    if (m_nLoadedSlots < kSlots) m_SlotFlags[m_nLoadedSlots++] = last;
                    return 1;
                }
                return s.tag == kTagSlotOpen ? 1 : 0;
            }) ? 1 : -1;
        }
        if (h.tag == kTagEntriesOpen) {
            // One Entry is reused: the open tag resets it and the close tag hands it to AddEntry,
            // so a missing field keeps its default.
            Entry e;
            return QelFxReadRecord(in, kTagEntriesClose, [&](const MoChunkHeader& s) {
                switch (s.tag) {
                case kTagEntryOpen: e = Entry{}; return 1;
                case kTagEntryName: e.name = in.String(); return 1;
                case kTagEntryFile: e.file = in.String(); return 1;
                case kTagEntrySlot: in.Read(e.slot); return 1;
                case kTagEntryA: in.Read(e.a); return 1;
                case kTagEntryB: in.Read(e.b); return 1;
                case kTagEntryClose: AddEntry(e.slot, e.name, e.file, e.a, e.b); return 1;
                default: return 0;
                }
            }) ? 1 : -1;
        }
        return LoadKeyChunk(in, h);
    });
}

QelFxIController* QelFxNodeTimingController::Clone(QelFxSceneNode* newOwner) {
    return FinishClone(new QelFxNodeTimingController, newOwner);
}

// The grid is saved and loaded from kTagRows alone, so the other grid tags must follow it in this
// order.
static_assert(QelFxMeshTexAniController::kTagCols == QelFxMeshTexAniController::kTagRows + 1 &&
              QelFxMeshTexAniController::kTagWidth == QelFxMeshTexAniController::kTagRows + 2 &&
              QelFxMeshTexAniController::kTagHeight == QelFxMeshTexAniController::kTagRows + 3 &&
              QelFxMeshTexAniController::kTagDuration == QelFxMeshTexAniController::kTagRows + 4);
