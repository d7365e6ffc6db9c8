/*
 * Implements the effect object the game holds. GetRoot checks the root's life token before every
 * use, so a root freed with its parent is forgotten. SetRoot and DestroyRoot swap and delete the
 * owned root, and Attach and Detach move it into and out of a scene node's child map. Loading runs
 * a flat chunk loop over the effect stream: effect-level chunks fill the controller's fields, and
 * node and emitter records become new nodes that ReadNode and Link file under the root by parent
 * name, so a root record must come before the nodes that name it. Play calls go to the root's
 * scene-graph slots, and the state queries read the root's play state.
 */
#include "engine/fx/QelFxUserController.h"

#include "common/log/QelLog.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRsc.h"
#include "engine/fx/QelFxRscMgr.h"

// Shared by every effect; fetch_add keeps concurrent renames on distinct numbers.
std::atomic<uint32_t> QelFxOneEffect::s_nRenameCounter{0};

namespace {
constexpr char16_t kSkip[] = u"skip";
}

// ---- QelFxOneEffect ----

QelFxSceneNode* QelFxOneEffect::GetRoot() {
    // m_pRoot is trusted only while m_RootRef still resolves; once it doesn't, the parent link and
    // attached flag go too, so Detach and DestroyRoot never reach freed nodes.
    if (m_pRoot && !m_RootRef.Get()) {
        // Deleted with the parent it hung under.
        m_pRoot = nullptr;
        m_RootRef.Reset();
        m_bAttached = false;
        m_Parent.Reset();
    }
    return m_pRoot;
}

bool QelFxOneEffect::IsAttached() {
    // Called for its side effect: a root freed with its parent clears m_bAttached before it is
    // read.
    GetRoot();
    return m_bAttached;
}

void QelFxOneEffect::SetRoot(QelFxSceneNode* root) {
    // The previous root is detached and deleted first; passing null just leaves the effect empty.
    DestroyRoot();
    m_pRoot = root;
    m_RootRef.Reset(root);
}

void QelFxOneEffect::DestroyRoot() {
    QelFxSceneNode* root = GetRoot();
    if (!root) return;
    // An attached root sits in the parent's child map, so it is taken out by name before the
    // delete; the parent is read through its ref in case it is gone.
    if (m_bAttached) {
        if (QelNode* parent = m_Parent.Get()) parent->DetachChildNode(root->GetName());
        m_bAttached = false;
        m_Parent.Reset();
    }
    m_pRoot = nullptr;
    m_RootRef.Reset();
    delete root;
}

void QelFxOneEffect::RenameRootNode() {
    QelFxSceneNode* root = GetRoot();
    if (!root) return;
    // fetch_add returns the old value, so the first rename in the process gives FxSceneNode_1.
    const uint32_t n = s_nRenameCounter.fetch_add(1) + 1;
    MoString name = u"FxSceneNode_";
    // to_string yields ASCII digits, widened one by one into the UTF-16 name.
    for (char c : std::to_string(n)) name += char16_t(c);
    root->RestoreRootName(name);
}

bool QelFxOneEffect::Attach(QelNode* parent) {
    QelFxSceneNode* root = GetRoot();
    if (!root) return false;
    if (!parent) {
        QelLogPrintf(u"rpParent Is NULL !!!!!!!!!!!!!");
        return false;
    }
    // Attaching again, to the same parent or another, detaches first; only a different parent is
    // logged.
    if (m_bAttached) {
        if (m_Parent.Get() != parent) QelLogPrintf(u"[QelFxOneEffect::Attach] Attach a parent node has already !!");
        Detach();
    }
    // Each rename takes the next counter number, so a root clashing with a sibling tries new names
    // up to 1000 times before AddChild is left to refuse it.
    for (int i = 0; i < 1000 && parent->FindDirectChild(root->GetName()); ++i) RenameRootNode();
    // A clash left after the renames: the parent does not take the root.
    if (!parent->AddChild(root)) return false;
    m_Parent.Reset(parent);
    // The parent's effect scale is copied to both the root's scale and effect scale only when it
    // is not 1.
    const float scale = parent->GetFxScale();
    if (scale != 1.0f) QelNodeSetScaleAndFxScale(root, scale);
    m_bAttached = true;
    return true;
}

// ---- QelFxUserController ----

QelFxUserController::~QelFxUserController() {
    // Callers release first; a root still owned here is not leaked.
    if (GetRoot() && !m_bAttached) DestroyRoot();
}

void QelFxUserController::Detach() {
    QelFxSceneNode* root = GetRoot();
    QelNode* parent = m_Parent.Get();
    // Only the child-map entry goes; the root itself stays, owned by the controller again.
    if (root && parent && m_bAttached) parent->DetachChildNode(root->GetName());
    m_Parent.Reset();
    m_bAttached = false;
}

// Detach runs first and clears m_bAttached, so DestroyRoot then just deletes the root without
// looking for a parent.
void QelFxUserController::Release() {
    Detach();
    m_strFileName.clear();
    m_Parent.Reset();
    DestroyRoot();
    m_bAttached = false;
}

void QelFxUserController::Start() {
    QelFxSceneNode* root = GetRoot();
    // The effect node's Start overrides the play state's and the scene graph's slot alike:
    // the whole tree starts with its controllers.
    if (root && m_bAttached && m_Parent.Get()) root->Play();
}

// The scene-graph Stop, which stops the whole subtree.
void QelFxUserController::Stop() {
    if (QelFxSceneNode* root = GetRoot()) root->Stop();
}

void QelFxUserController::End() {
    if (QelFxSceneNode* root = GetRoot()) root->End();
}

// Pause maps to the scene-graph Finish, which pauses this node and leaves the children as they
// are.
void QelFxUserController::Pause() {
    if (QelFxSceneNode* root = GetRoot()) root->Finish();
}

// No root reads as stopped and finished, so a released effect or one freed with its parent counts
// as done; kPaused, kPlaying and kEnding do not count as stopped.
bool QelFxUserController::IsStopped() {
    QelFxSceneNode* root = GetRoot();
    return !root || root->m_nPlayState == QelFxSceneNode::kStopped || root->m_nPlayState == QelFxSceneNode::kFinished;
}

bool QelFxUserController::IsFinished() {
    QelFxSceneNode* root = GetRoot();
    return !root || root->m_nPlayState == QelFxSceneNode::kFinished;
}

// Only the root's direct children of types kNodeFxEmitter through 7 are asked; the root's own loop
// setting is not read.
bool QelFxUserController::IsLooping() {
    QelFxSceneNode* root = GetRoot();
    if (!root) return false;
    for (auto& [name, child] : root->GetChildMap()) {
        const int32_t t = child ? child->GetNodeType() : 0;
        if (t >= QelNode::kNodeFxEmitter && t <= 7 && static_cast<QelFxSceneNode*>(child)->IsLooping()) return true;
    }
    return false;
}

bool QelFxUserController::LoadFXIntoNode(const MoString& fileName, QelFxSceneNode* root, MoString* error) {
    // Set before SetRoot, which deletes any root held before.
    m_bRootSupplied = true;
    SetRoot(root);
    if (root) root->MarkAsEffectRoot();
    return LoadFX(fileName, error);
}

bool QelFxUserController::LoadFX(const MoString& fileName, MoString* error) {
    m_strFileName = fileName;
    QelFxRscMgr* manager = QelFxRscMgr::GetInstance();
    // Without a resource manager the handle is empty and the cast below yields null.
    QelRscHandle<QelRsc> handle = manager ? manager->Load(fileName) : QelRscHandle<QelRsc>();
    QelFxRsc* rsc = dynamic_cast<QelFxRsc*>(handle.GetPtr());
    if (!rsc) {
        if (error) *error = u"QelFxUserController::LoadFX : Rsc NULL Error";
        return false;
    }
    // GetStream reports the slot it lent; success returns it through ReleaseStream, failure
    // through ReleaseStreamAndData.
    int32_t slot = -1;
    QelFxRsc::Stream stream = rsc->GetStream(&slot);
    QelFxChunkIn in(stream.Data(), stream.Size());
    if (Load(in, error)) {
        rsc->ReleaseStream(slot);
        return true;
    }
    rsc->ReleaseStreamAndData(slot);
    return false;
}

bool QelFxUserController::LoadBytes(const void* data, size_t size, MoString* error) {
    // No resource or file name is involved; the bytes must stay valid while Load runs.
    QelFxChunkIn in(data, size);
    return Load(in, error);
}

void QelFxUserController::JoinTimingGroup(QelFxSceneNode* node) {
    QelFxSceneNode* root = GetRoot();
    // Without a timing group on the root, the node's timing controller is not registered.
    if (!root || !root->m_pTimingGroup) return;
    if (QelFxIController* c = node->FindByKind(QelFxIController::kKindNodeTiming))
        QelFxSceneNode::AddToTimingGroup(root, static_cast<QelFxNodeTimingController*>(c));
}

bool QelFxUserController::Link(QelFxSceneNode* node) {
    QelFxSceneNode* root = GetRoot();
    // The parent is searched by name anywhere under the root; with no root, or a parent not loaded
    // yet, the caller drops the node.
    QelNode* parent = root ? root->FindChildNode(node->m_strParentName) : nullptr;
    if (!parent) return false;
    if (!parent->AddChild(node)) {
        // Two nodes of one name under one parent: the second cannot be kept.
        delete node;
        return true;
    }
    JoinTimingGroup(node);
    return true;
}

bool QelFxUserController::ReadNode(QelFxChunkIn& in, MoString* error, bool current) {
    // Made with an empty name and no manager; Load fills in the name, parent name and root flag.
    auto* node = new QelFxSceneNode(MoString(), nullptr);
    if (!node->Load(in, error)) {
        delete node;
        return false;
    }
    // A root record becomes the root through SetRoot, which deletes any earlier root.
    if (node->m_bRoot) {
        // A root without a current effect record has no effect to go to.
        if (current) {
            SetRoot(node);
            node->MarkAsEffectRoot();
        } else {
            delete node;
        }
    } else if (!Link(node)) {
        delete node;
    }
    return true;
}

bool QelFxUserController::Load(QelFxChunkIn& in, MoString* error) {
    // Turns true at the first effect name chunk; a root record read before it is discarded.
    bool current = false;
    MoChunkHeader h;
    for (;;) {
        const QelFxChunkIn::Head head = in.Next(h);
        if (head == QelFxChunkIn::kEnd) return true;
        // A short chunk with fewer than 5 bytes left ends the load as a success.
        if (head == QelFxChunkIn::kShort && in.Left() < 5) return true;
        switch (h.tag) {
        case kTagMagic: {
            uint32_t magic = 1;
            in.Read(magic);
            // The value starts at 1, so a read that fails leaves it passing the check.
            if (magic != 1) {
                QelLogPrintf(u"Let's check the magic numbers must be");
                if (error) *error = u"Magic number is different.";
                return false;
            }
            break;
        }
        case kTagHeaderValue: {
            uint32_t ignored = 0;
            in.Read(ignored);
            break;
        }
        case kTagHeaderMarker:
        case kTagEffectBegin:
        case kTagEffectEnd: break;
        case kTagStop: return true;
        case kTagCount: {
            uint32_t count = 0;
            in.Read(count);
            // With two or more effects the error text is replaced; the load fails unless the
            // caller's error string held the skip word beforehand. With no error pointer the count
            // is not checked.
            if (count >= 2 && error) {
                const bool skip = *error == kSkip;
                *error = u"멀티 이펙트는 지원하지 않습니다.";
                if (!skip) return false;
            }
            break;
        }
        case kTagHeaderText: in.String(); break;
        case kTagEffectName:
            m_strName = in.String();
            current = true;
            break;
        case kTagAttachNode: m_strAttachNode = in.String(); break;
        case kTagAttachBone: in.Read(m_nAttachBone); break;
        case kTagPersistent: {
            uint8_t b = 0;
            if (in.Read(b)) m_bPersistent = b != 0;
            break;
        }
        case kTagScale: {
            float s = 1.0f;
            // The scale reaches the root only if a root exists by now; Save writes it after the
            // root's records for this reason.
            if (in.Read(s))
                if (QelFxSceneNode* root = GetRoot()) root->SetScale(s, s, s);
            break;
        }
        case kTagByIndex: {
            uint8_t b = 0;
            in.Read(b);
            m_bAttachByIndex = false;
            break;
        }
        case QelFxSceneNode::kTagNode:
            if (!ReadNode(in, error, current)) return false;
            break;
        case QelFxSceneNode::kTagEmitter: {
            auto* emitter = new QelFxParticleEmitter(MoString(), nullptr);
            if (!emitter->Load(in, error)) {
                delete emitter;
                return false;
            }
            // Unlike a plain node, an emitter with no parent found fails the whole load.
            if (!Link(emitter)) {
                delete emitter;
                if (error) *error = u"QelFxUserController::Load() : FindSN Error";
                return false;
            }
            break;
        }
        case QelFxSceneNode::kTagRootNode: {
            // A root already held, such as one given to LoadFXIntoNode, loads the record in place
            // and then gets back its name, which Load overwrote.
            if (QelFxSceneNode* root = GetRoot()) {
                const MoString name = root->GetName();
                if (!root->Load(in, error)) return false;
                root->RestoreRootName(name);
                break;
            }
            if (!ReadNode(in, error, current)) return false;
            break;
        }
        // Any unknown tag ends the load as a success and leaves the rest unread.
        default: return true;
        }
    }
}

void QelFxUserController::Save(QelFxChunkOut& out) {
    // Writes chunks in an order Load accepts: name before the root's records so the root is kept,
    // and scale (the root's x scale, or 1 with no root) after them so the root exists when it is
    // read.
    out.Marker(kTagEffectBegin);
    out.String(kTagEffectName, m_strName);
    out.String(kTagAttachNode, m_strAttachNode);
    out.U32(kTagAttachBone, m_nAttachBone);
    out.U8(kTagByIndex, m_bAttachByIndex);
    out.U8(kTagPersistent, m_bPersistent);
    QelFxSceneNode* root = GetRoot();
    if (root) root->Save(out);
    out.F32(kTagScale, root ? root->GetScale().x : 1.0f);
    out.Marker(kTagEffectEnd);
}

void QelFxEffectRelease::operator()(QelFxUserController* effect) const {
    // Deleter for smart pointers: Release frees the root first, so the destructor finds nothing
    // left to free.
    if (!effect) return;
    effect->Release();
    delete effect;
}
