// The definitions' CreateCharacterInstance: clips of sprite and movie definitions and the
// plain characters of shapes and morph shapes, made in the heap of the parent's movie root.
#include <new>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/shape/GmvMorphShape.h"
#include "movieplayer/shape/GmvShape.h"

namespace {
// The heap comes from the parent's movie root. With no parent, or a parent with no root, the
// global heap is used instead.
GMemoryHeap* HeapOf(GmvScriptCharacter* parent) {
    MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
    return root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
}

// A clip needs a GmvMovieRoot. When the parent is null, or its root is some other MovieImpl, no
// clip is made and null is returned.
GmvCharacter* NewClip(GmvTimelineDef* def, GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding,
                      bool loadedRoot) {
    auto* root = parent ? dynamic_cast<GmvMovieRoot*>(parent->QueryMovieRoot()) : nullptr;
    if (!root) return nullptr;
    return new (HeapOf(parent)) GmvSprite(def, binding, root, parent, id, loadedRoot);
}
}  // namespace

GmvCharacter* GmvSpriteDefinition::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                           GmvMovieBinding* binding) {
    return NewClip(this, parent, id, binding, false);
}

GmvCharacter* GmvMovieDefinition::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                          GmvMovieBinding* binding) {
    // A movie definition's clip is made with loadedRoot true, and a sprite definition's with it
    // false. Apart from that, both take the same path.
    return NewClip(this, parent, id, binding, true);
}

GmvCharacter* GmvShapeDefinition::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                          GmvMovieBinding*) {
    // Shapes and morph shapes get a plain character, and their binding argument is ignored.
    return new (HeapOf(parent)) GmvPlainCharacter(this, parent, id);
}

GmvCharacter* GmvMorphCharacterDef::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                            GmvMovieBinding*) {
    return new (HeapOf(parent)) GmvPlainCharacter(this, parent, id);
}
