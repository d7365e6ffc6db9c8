/*
 * Implements the base controller's flag handling, record head and common-chunk reading, and
 * cloning helpers, plus the time-wrapping helper. It also implements the key-track interpolation,
 * loading and saving for the four key controller sizes. Evaluate is the per-frame path: it binds a
 * track, advances local time, walks the keys forward and interpolates linearly. LoadTrack and
 * SaveTrack share one layout: a key count, an extra value and one chunk per key, holding a time
 * followed by N values.
 */
#include "engine/fx/QelFxIController.h"

#include <algorithm>
#include <limits>

// Answers false, whereas the emit controller's override answers true.
bool QelFxIController::ResetParams() {
    m_bLoop = false;
    m_bEndRemovesOwner = false;
    m_bEndStopsOwner = false;
    return false;
}

// The owner and state are not copied here; Clone and FinishClone set them separately.
void QelFxIController::CopyTo(QelFxIController* other) const {
    if (!other) return;
    other->m_bConnected = m_bConnected;
    other->m_bLoop = m_bLoop;
    other->m_bEndRemovesOwner = m_bEndRemovesOwner;
    other->m_bEndStopsOwner = m_bEndStopsOwner;
    other->m_strName = m_strName;
    other->m_nKind = m_nKind;
    other->m_strTypeName = m_strTypeName;
}

void QelFxIController::TakeTemplate(const QelFxIController& templ, bool started) {
    m_bLoop = templ.m_bLoop;
    m_bEndRemovesOwner = templ.m_bEndRemovesOwner;
    m_bEndStopsOwner = templ.m_bEndStopsOwner;
    m_strName = templ.m_strName;
    if (started) {
        m_pOwner = templ.m_pOwner;
        Start();
    }
    m_nState = templ.m_nState;
}

QelFxIController* QelFxIController::FinishClone(QelFxIController* copy, QelFxSceneNode* newOwner) const {
    copy->m_pOwner = newOwner;
    CopyTo(copy);
    copy->m_nState = m_nState;
    return copy;
}

// The stored kind is read and dropped, so the kind the constructor set is kept.
bool QelFxIController::LoadCommon(QelFxChunkIn& in, const MoChunkHeader& h) {
    uint8_t flag = 0;
    switch (h.tag) {
    case kTagName:
        m_strName = in.String();
        return true;
    case kTagKind: {
        int32_t ignored = 0;
        in.Read(ignored);
        return true;
    }
    case kTagLoop:
        if (in.Read(flag)) m_bLoop = flag != 0;
        return true;
    case kTagEndRemoves:
        if (in.Read(flag)) m_bEndRemovesOwner = flag != 0;
        return true;
    case kTagEndStops:
        if (in.Read(flag)) m_bEndStopsOwner = flag != 0;
        return true;
    default:
        return false;
    }
}

void QelFxIController::SaveHead(QelFxChunkOut& out, uint32_t openTag) const {
    out.Marker(openTag);
    out.String(kTagName, m_strName);
    out.I32(kTagKind, m_nKind);
}

float QelFxWrapTime(float time, float period) {
    // A period that is zero, negative or NaN, or a time that is infinite or NaN, gives 0.
    if (!(period > 0.0f) || !std::isfinite(time)) return 0.0f;
    const float ratio = time / period;
    float r;
    // For time 95 and period 30 the ratio is about 3.17, so 3 periods come off and 5 is left.
    // Negative or huge ratios use fmod instead.
    if (ratio >= 0.0f && ratio < 4294967296.0f) {
        const uint32_t n = uint32_t(ratio);
        r = time - period * float(n);
    } else {
        r = float(std::fmod(double(time), double(period)));
    }
    // Rounding can leave the remainder on the wrong side of the period.
    if (r >= period) r = float(std::fmod(double(r), double(period)));
    // A negative time keeps its sign through fmod, so e.g. -5 ends here as 0.
    if (r >= period || r < 0.0f) r = 0.0f;
    return r;
}

template <size_t N>
int QelFxKeyController<N>::Evaluate(const Track* track, QelFxKeyController* c, float elapsed, float* out) {
    const Track* own = c->m_pKeys.get();
    if (!track) track = own;
    // A new track needs at least two keys to give a segment; binding it restarts from its first
    // key, with the period set to the last key's time.
    if (track != c->m_pCurTrack) {
        if (track->size() < 2) {
            c->m_pCurTrack = nullptr;
            return kEvalNone;
        }
        c->m_pCurTrack = track;
        c->m_fPeriod = track->back().time;
        c->m_nCurIndex = 0;
        c->OwnKeysChanged();
    }
    // The own track's keys come from the controller; another's (a particle template's) from
    // its header, as its owner may change them.
    const Key* k = c->m_pCurKeys;
    size_t count = c->m_nCurKeyCount;
    if (track != own) {
        k = track->data();
        count = track->size();
    }
    c->m_fLocalTime += elapsed;
    // This catches an own track whose keys were removed down to one since it was bound.
    if (size_t(c->m_nCurIndex) + 1 >= count) {
        c->m_pCurTrack = nullptr;
        return kEvalNone;
    }
    const Key* next = &k[c->m_nCurIndex + 1];
    // With keys at 0, 10 and 20 and a local time of 25, the index reaches the last key. Looping
    // then wraps 25 to 5, and the value is taken halfway between the first two keys (f = 0.5).
    while (c->m_fLocalTime > next->time) {
        ++c->m_nCurIndex;
        if (size_t(c->m_nCurIndex) + 1 >= count) {
            // A track whose period is not above 0 cannot wrap: it ends as one without loop.
            if (!c->m_bLoop || !(c->m_fPeriod > 0.0f)) {
                c->m_nCurIndex = 0;
                c->m_fLocalTime = 0.0f;
                // The reset means the next call plays the track from its start again.
                for (size_t i = 0; i < N; ++i) out[i] = k[count - 1].value[i];
                return kEvalEnded;
            }
            c->m_fLocalTime = QelFxWrapTime(c->m_fLocalTime, c->m_fPeriod);
            c->m_nCurIndex = 0;
            next = &k[1];
        } else {
            next = &k[c->m_nCurIndex + 1];
        }
    }
    const Key& prev = k[c->m_nCurIndex];
    const float f = (c->m_fLocalTime - prev.time) / (next->time - prev.time);
    for (size_t i = 0; i < N; ++i) out[i] = prev.value[i] + (next->value[i] - prev.value[i]) * f;
    return kEvalValue;
}

template <size_t N>
bool QelFxKeyController<N>::LoadTrack(QelFxChunkIn& in) {
    // Starting at -1, a key is kept only if its time is above the last kept one, so times 0, 5, 5,
    // 3 keep 0 and 5. That strict rise keeps the segment width in Evaluate above zero for loaded
    // keys.
    float previous = -1.0f;
    return QelFxReadRecord(in, kTagTrackClose, [&](const MoChunkHeader& h) {
        switch (h.tag) {
        case kTagKeyCount: {
            // Room for the keys the record announces, as far as the data left can hold them
            // (a key chunk is a header and N + 1 floats): one block for the whole track
            // instead of one per growth step, lying next to the controller it serves.
            uint32_t count = 0;
            if (in.Read(count)) {
                // The reservation is capped by how many key chunks the remaining bytes could hold,
                // so a large announced count cannot reserve beyond the data.
                const size_t most = in.Remaining() / (sizeof(MoChunkHeader) + 4 * (N + 1));
                m_KeyLock.Enter();
                m_pKeys->reserve(m_pKeys->size() + std::min<size_t>(count, most));
                OwnKeysChanged();
                m_KeyLock.Leave();
            }
            return 1;
        }
        case kTagTrackExtra:
            in.Read(m_nTrackExtra);
            return 1;
        case kTagKey: {
            float time = 0.0f;
            std::array<float, N> value{};
            // A key whose time or values are cut short is dropped, and reading goes on.
            if (!in.Read(time) || !in.ReadFloats(value.data(), N)) return 1;
            if (!(time > previous)) return 1;
            previous = time;
            AppendKey(time, value);
            return 1;
        }
        default:
            return 0;
        }
    });
}

template <size_t N>
void QelFxKeyController<N>::SaveTrack(QelFxChunkOut& out) const {
    out.Marker(kTagTrackOpen);
    // The count written matches the keys that follow; each key's mark field is not saved.
    out.U32(kTagKeyCount, uint32_t(m_pKeys->size()));
    out.I32(kTagTrackExtra, m_nTrackExtra);
    for (const Key& k : *m_pKeys) {
        float v[N + 1];
        v[0] = k.time;
        for (size_t i = 0; i < N; ++i) v[i + 1] = k.value[i];
        out.Floats(kTagKey, v, N + 1);
    }
    out.Marker(kTagTrackClose);
}

// These explicit instantiations match the extern declarations in the header, so these four sizes
// are the only ones built.
template class QelFxKeyController<1>;
template class QelFxKeyController<2>;
template class QelFxKeyController<3>;
template class QelFxKeyController<4>;
