/*
 * Gathers a node's collision parts from each of its entities that is a QelCollisionSource and from
 * its two merged-entity slots, then answers the pick-geometry and detail-level questions from that
 * list and the node's flags.
 */
#include "engine/mesh/QelCollisionMesh.h"

#include "engine/scene/QelSceneNode.h"

namespace {

template <class F>
void ForEachSource(const QelSceneNode* node, F&& f) {
    for (const auto& [name, entity] : node->GetEntities())
        if (auto* source = dynamic_cast<QelCollisionSource*>(entity)) f(source);
    // Both merged slots are asked; an empty slot gives a null pointer, which fails the cast and is
    // skipped.
    for (uint32_t i = 0; i < 2; ++i)
        if (auto* source = dynamic_cast<QelCollisionSource*>(node->GetMergedEntity(i))) f(source);
}

}  // namespace

void QelGetCollisionParts(const QelSceneNode* node, std::vector<QelCollisionPart*>* out) {
    if (!node) return;
    ForEachSource(node, [&](QelCollisionSource* source) { source->GetCollisionParts(out); });
}

bool QelHasPickGeometry(const QelSceneNode* node) {
    std::vector<QelCollisionPart*> parts;
    QelGetCollisionParts(node, &parts);
    for (const QelCollisionPart* part : parts)
        if (part && part->indices.size() >= 3) return true;
    return false;
}

bool QelHasLodEntries(const QelSceneNode* node) {
    return node && (node->HasLodMeshes() || node->GetMergedEntityMask() != 0);
}
