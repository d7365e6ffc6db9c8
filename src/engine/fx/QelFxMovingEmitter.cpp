/*
 * Builds the moving emitter node and updates it with the plain node update, followed by a
 * bounding-box recalculation.
 */
#include "engine/fx/QelFxMovingEmitter.h"

QelFxMovingEmitter::QelFxMovingEmitter(const MoString& name, QelSceneMgr* owner) : QelFxSceneNode(name, owner) {
    m_strClassName = u"QelFxMovingEmitter";
}

bool QelFxMovingEmitter::Update(bool fromParent, bool force) {
    QelNode::Update(fromParent, force);
    RecalcBoundBox();
    return false;
}
