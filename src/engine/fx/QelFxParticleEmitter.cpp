#include "engine/fx/QelFxParticleEmitter.h"

#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/resource/QelFxTxtrMgr.h"

using namespace qelmath;

namespace {
constexpr char16_t kSkip[] = u"skip";
}

QelFxVec3 QelVec3RotateByQuat(const QelFxVec3& v, const QelFxQuat& q) {
    const QelFxVec3 u{q.x, q.y, q.z};
    const QelFxVec3 c = Cross(u, v);
    const QelFxVec3 cc = Cross(u, c);
    return {v.x + 2.0f * q.w * c.x + 2.0f * cc.x, v.y + 2.0f * q.w * c.y + 2.0f * cc.y,
            v.z + 2.0f * q.w * c.z + 2.0f * cc.z};
}

QelFxParticleEmitter::QelFxParticleEmitter(const MoString& name, QelSceneMgr* owner) : QelFxMovingEmitter(name, owner) {
    m_strClassName = u"QelFxParticleEmitter";
    m_EmitterBox.Set({-kUnsetBox, -kUnsetBox, -kUnsetBox}, {kUnsetBox, kUnsetBox, kUnsetBox});
    const float box[6] = {-kUnsetBox, -kUnsetBox, -kUnsetBox, kUnsetBox, kUnsetBox, kUnsetBox};
    std::copy(box, box + 6, m_LocalBox);
    m_Templates.m_pPoolOwner = this;
    m_Targets.emitRequest = &m_nEmitRequest;
    m_Targets.emitCount = &m_nEmitCount;
    m_Targets.params = m_Flags.data();
    m_Targets.startPositions = &m_EmitPoints;
    m_Targets.positionOffset = &m_PositionOffset;
    QelNode::Update(true, true);
}

QelFxParticleEmitter::~QelFxParticleEmitter() {
    m_Templates.Clear();
    QelFxControllerPool::Clear();
}

QelNode* QelFxParticleEmitter::CreateNode(const MoString& name) { return new QelFxParticleEmitter(name, GetOwner()); }

void QelFxParticleEmitter::Start() {
    m_nPlayState = kPlaying;
    for (auto& c : m_Controllers) c->Start();
    for (auto& c : m_Templates.m_Controllers) c->Start();
}

void QelFxParticleEmitter::PlayStateStop() {
    m_nPlayState = kStopped;
    for (auto& c : m_Controllers) c->Stop();
    for (auto& c : m_Templates.m_Controllers) c->Stop();
}

void QelFxParticleEmitter::Pause() {
    m_nPlayState = kPaused;
    for (auto& c : m_Controllers) c->Pause();
    for (auto& c : m_Templates.m_Controllers) c->Pause();
}

void QelFxParticleEmitter::Play() {
    Start();
    for (auto& [name, child] : GetChildMap())
        if (child) child->Play();
}

void QelFxParticleEmitter::Stop() {
    PlayStateStop();
    for (auto& [name, child] : GetChildMap())
        if (child) child->Stop();
}

void QelFxParticleEmitter::Finish() {
    Pause();
    for (auto& [name, child] : GetChildMap())
        if (child) child->Finish();
}

void QelFxParticleEmitter::BeginEnd() {
    m_nPlayState = kEnding;
    for (auto& c : m_Controllers) c->Finish();
    for (auto& c : m_Templates.m_Controllers) c->Finish();
}

void QelFxParticleEmitter::End() {
    BeginEnd();
    for (auto& [name, child] : GetChildMap())
        if (child && IsEffectType(child->GetNodeType())) static_cast<QelFxSceneNode*>(child)->End();
}

void QelFxParticleEmitter::ScaleBounds() {
    const float s = GetFxScale();
    m_EmitterBox.Set({m_LocalBox[0] * s, m_LocalBox[1] * s, m_LocalBox[2] * s},
                     {m_LocalBox[3] * s, m_LocalBox[4] * s, m_LocalBox[5] * s});
}

bool QelFxParticleEmitter::IsLooping() const {
    // The first plain emission timer decides for the emitter (the region timers do not);
    // then every effect or particle child must loop as well.
    for (auto& c : m_Controllers) {
        if (c->m_nKind != QelFxIController::kKindEmit) continue;
        if (!c->m_bLoop) return false;
        break;
    }
    for (auto& [name, child] : GetChildMap())
        if (child && IsEffectType(child->GetNodeType()) && !static_cast<const QelFxSceneNode*>(child)->IsLooping())
            return false;
    return true;
}

QelFxIController* QelFxParticleEmitter::FindController(const MoString& name) const {
    if (QelFxIController* c = FindByName(name)) return c;
    return m_Templates.FindByName(name);
}

void QelFxParticleEmitter::CollectControllers(int32_t kind, std::vector<QelFxIController*>& out) const {
    CollectByKind(kind, out);
    m_Templates.CollectByKind(kind, out);
    for (auto& [name, child] : GetChildMap())
        if (child && child->GetNodeType() == kNodeFxScene)
            static_cast<const QelFxSceneNode*>(child)->CollectControllers(kind, out);
}

void QelFxParticleEmitter::SetControllerValue(float value) {
    m_Settings.life *= value;
    for (auto& c : m_Controllers) c->ScaleTime(value);
    for (auto& c : m_Templates.m_Controllers) c->ScaleTime(value);
}

bool QelFxParticleEmitter::SetTexture(int index, const MoString& name) {
    if (index < 0 || index > 1 || name.empty()) return true;
    m_TextureHandles[index] = QelRscHandle<QelFxTxtr>();
    m_TextureNames[index] = name;
    m_pTextures[index] = nullptr;
    QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance();
    if (!textures) return false;
    m_TextureHandles[index] = textures->LoadTxtr(name);
    m_pTextures[index] = m_TextureHandles[index].GetPtr();
    return m_pTextures[index] != nullptr;
}

void QelFxParticleEmitter::FinishLoad() {
    SetInheritRotation(m_Settings.followRotation != 0);
    for (auto& c : m_Controllers) c->PostLoad();
    for (auto& c : m_Templates.m_Controllers) c->PostLoad();
}

QelFxIController* QelFxParticleEmitter::AddParticleController(int32_t kind, const MoString& name) {
    QelFxIController* c = m_Templates.CreateParticleController(kind, name);
    if (c) c->m_pOwner = this;
    return c;
}

void QelFxParticleEmitter::ReadBox(QelFxChunkIn& in) {
    uint32_t spare = 0;
    float limits[6];
    if (!in.Read(spare) || !in.ReadFloats(limits, 6)) return;
    QelFxVec3 corners[8];
    uint8_t flags[2] = {0, 0};
    uint16_t pad = 0;
    if (!in.Read(spare) || !in.ReadFloats(&corners[0].x, 24) || !in.Read(flags[0]) || !in.Read(flags[1]) ||
        !in.Read(pad))
        return;
    if (limits[3] == kUnsetBox && limits[4] == kUnsetBox && limits[5] == kUnsetBox) {
        limits[0] = limits[1] = limits[2] = -10.0f;
        limits[3] = limits[4] = limits[5] = 10.0f;
        flags[0] = 0;
        flags[1] = 1;
    }
    m_EmitterBox.Set({limits[0], limits[1], limits[2]}, {limits[3], limits[4], limits[5]});
    m_EmitterBox.SetEmptyFlag(flags[0] != 0);
    m_BoxFlags[0] = flags[0];
    m_BoxFlags[1] = flags[1];
    std::copy(limits, limits + 6, m_LocalBox);
}

int QelFxParticleEmitter::LoadControllerRecord(uint32_t tag, QelFxChunkIn& in) {
    QelFxIController* c = nullptr;
    switch (tag) {
    case QelFxEmitController::kTagOpen: {
        auto* e = new QelFxEmitController;
        e->ConnectTargets(&m_nEmitRequest, &m_nEmitCount, m_Flags.data());
        c = e;
        break;
    }
    case QelFxRegionMeshEmitController::kTagOpen:
    case QelFxRegionOBBEmitController::kTagOpen: {
        QelFxRegionMeshEmitController* e = tag == QelFxRegionMeshEmitController::kTagOpen
                                               ? new QelFxRegionMeshEmitController
                                               : new QelFxRegionOBBEmitController;
        e->m_pEmitRequest = &m_nEmitRequest;
        e->m_pEmitCount = &m_nEmitCount;
        e->m_pPositions = &m_EmitPoints;
        e->m_bConnected = true;
        c = e;
        break;
    }
    case QelFxMoveOrbitController::kTagOpen: {
        auto* e = new QelFxMoveOrbitController;
        e->ConnectValue(&m_PositionOffset, e);
        c = e;
        break;
    }
    case QelFxNodeTimingController::kTagOpen: c = new QelFxNodeTimingController; break;
    case QelFxMoveParticleController::kTagOpen: c = AddParticleController(QelFxIController::kKindMoveParticle, {}); break;
    case QelFxParticleKeyPosController::kTagOpen: c = AddParticleController(QelFxIController::kKindParticleKeyPos, {}); break;
    case QelFxSizeController::kTagOpen: c = AddParticleController(QelFxIController::kKindSize, {}); break;
    case QelFxRotateController::kTagOpen: c = AddParticleController(QelFxIController::kKindRotate, {}); break;
    case QelFxAlphaController::kTagOpen: c = AddParticleController(QelFxIController::kKindAlpha, {}); break;
    case QelFxColorController::kTagOpen: c = AddParticleController(QelFxIController::kKindColor, {}); break;
    case QelFxTextureController::kTagOpen: c = AddParticleController(QelFxIController::kKindTexture, {}); break;
    case QelFxAxisController::kTagOpen: c = AddParticleController(QelFxIController::kKindAxis, {}); break;
    default: return 0;
    }
    if (c->m_pOwner == nullptr) {
        c->m_pOwner = this;
        Append(c);
    }
    return c->Load(in) ? 1 : -1;
}

bool QelFxParticleEmitter::Load(QelFxChunkIn& in, MoString* error) {
    return QelFxReadRecord(in, kTagEnd, [&](const MoChunkHeader& h) {
        for (size_t i = 0; i < kFlagCount; ++i)
            if (kFlagTags[i] != 0 && kFlagTags[i] == h.tag) {
                in.Read(m_Flags[i]);
                return 1;
            }
        float v[3];
        switch (h.tag) {
        case kTagName: m_strName = in.String(); return 1;
        case kTagParent: m_strParentName = in.String(); return 1;
        case kTagType: {
            uint32_t ignored = 0;
            in.Read(ignored);
            return 1;
        }
        case kTagLoop: in.Read(m_Settings.loop); return 1;
        case kTagFollowRot: in.Read(m_Settings.followRotation); return 1;
        case kTagSrcBlend: in.Read(m_Settings.srcBlend); return 1;
        case kTagDestBlend: in.Read(m_Settings.destBlend); return 1;
        case kTagColorOp: in.Read(m_Settings.colorOp); return 1;
        case kTagAlphaOp: in.Read(m_Settings.alphaOp); return 1;
        case kTagLifeMode:
            if (in.Read(m_nLifeMode)) SetLifeMode(m_nLifeMode);
            return 1;
        case kTagTex0:
        case kTagTex1: {
            const int index = h.tag == kTagTex0 ? 0 : 1;
            const MoString name = in.String();
            m_TextureNames[index] = name;
            if (name.empty()) return 1;
            if (!SetTexture(index, name) && error) {
                const bool skip = *error == kSkip;
                *error = name;
                if (!skip) return -1;
            }
            return 1;
        }
        case kTagSpeed: in.ReadFloats(m_Speed, 2); return 1;
        case kTagDirection:
            if (in.ReadFloats(v, 3)) m_Direction = {v[0], v[1], v[2]};
            return 1;
        case kTagSpread: in.ReadFloats(m_Spread, 2); return 1;
        case kTagVAccel: in.ReadFloats(m_VAccel, 2); return 1;
        case kTagLife: in.Read(m_Settings.life); return 1;
        case kTagSize: in.ReadFloats(m_Settings.size, 2); return 1;
        case kTagInitial: in.ReadFloats(m_Settings.initial, 3); return 1;
        case kTagAlpha: in.Read(m_Settings.alpha); return 1;
        case kTagBox: ReadBox(in); return 1;
        case kTagBasePos:
            if (in.ReadFloats(v, 3)) m_BasePosition = {v[0], v[1], v[2]};
            return 1;
        default: return LoadControllerRecord(h.tag, in);
        }
    }) && (FinishLoad(), true);
}

void QelFxParticleEmitter::Save(QelFxChunkOut& out) {
    out.Marker(kTagEmitter);
    out.U32(kTagType, uint32_t(kNodeFxEmitter));
    out.String(kTagName, GetName());
    out.String(kTagParent, GetParent() ? GetParent()->GetName() : MoString());
    const float base[3] = {m_BasePosition.x, m_BasePosition.y, m_BasePosition.z};
    out.Floats(kTagBasePos, base, 3);
    out.U8(kTagLoop, m_Settings.loop);
    for (size_t i : {0, 1, 2, 4, 5, 6}) out.U8(kFlagTags[i], m_Flags[i]);
    out.U8(kTagFollowRot, m_Settings.followRotation);
    // Flags 8, 9, 10, 12, 11, 13 in that order.
    for (size_t i : {7, 8, 9, 11, 10, 12}) out.U8(kFlagTags[i], m_Flags[i]);
    out.U32(kTagSrcBlend, m_Settings.srcBlend);
    out.U32(kTagDestBlend, m_Settings.destBlend);
    out.U32(kTagColorOp, m_Settings.colorOp);
    out.U32(kTagAlphaOp, m_Settings.alphaOp);
    out.I32(kTagLifeMode, m_nLifeMode);
    out.String(kTagTex0, m_TextureNames[0]);
    out.String(kTagTex1, m_TextureNames[1]);
    out.Floats(kTagSpeed, m_Speed, 2);
    const float dir[3] = {m_Direction.x, m_Direction.y, m_Direction.z};
    out.Floats(kTagDirection, dir, 3);
    out.Floats(kTagSpread, m_Spread, 2);
    out.Floats(kTagVAccel, m_VAccel, 2);
    out.F32(kTagLife, m_Settings.life);
    out.Floats(kTagSize, m_Settings.size, 2);
    out.Floats(kTagInitial, m_Settings.initial, 3);
    out.F32(kTagAlpha, m_Settings.alpha);
    QelAABB box = m_EmitterBox;
    uint8_t flags[2] = {m_BoxFlags[0], m_BoxFlags[1]};
    if (box.GetMax().x == kUnsetBox && box.GetMax().y == kUnsetBox && box.GetMax().z == kUnsetBox) {
        box.Set({-10, -10, -10}, {10, 10, 10});
        flags[0] = 0;
        flags[1] = 1;
    }
    QelFxWriteBoxChunk(out, box.GetMin(), box.GetMax(), flags);
    for (auto& c : m_Controllers) c->Save(out);
    for (auto& c : m_Templates.m_Controllers) c->Save(out);
    out.Marker(kTagEnd);
    SaveChildren(out);
}

void QelFxWriteBoxChunk(QelFxChunkOut& out, const QelFxVec3& min, const QelFxVec3& max, const uint8_t flags[2]) {
    QelAABB box(min, max);
    out.Begin(QelFxParticleEmitter::kTagBox);
    ByteWriter& w = out.Out();
    w.U32(0);
    for (float f : {min.x, min.y, min.z, max.x, max.y, max.z}) w.F32(f);
    w.U32(0);
    for (uint32_t i = 0; i < 8; ++i) {
        const QelFxVec3 c = box.GetCorner(i);
        w.F32(c.x);
        w.F32(c.y);
        w.F32(c.z);
    }
    w.U8(flags[0]);
    w.U8(flags[1]);
    w.U16(0);
    out.End();
}
