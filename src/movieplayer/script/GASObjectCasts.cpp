// The casts from the object interface back to the objects that present it.
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASScriptObject.h"

// The accepted range runs from the sprite code to the last character code, so buttons and text
// fields pass too; null or any other type gives null.
GmvScriptCharacter* GmvScriptCharacter::ToCharacter(GASObjectInterface* object) {
    if (!object) return nullptr;
    const int type = object->GetObjectType();
    return type >= GASObjectType_Sprite && type <= GASObjectType_LastCharacter ? static_cast<GmvScriptCharacter*>(object)
                                                                               : nullptr;
}

// Only the sprite type qualifies, and the cast goes through the character base first.
GmvSprite* GmvScriptCharacter::ToSprite(GASObjectInterface* object) {
    if (!object) return nullptr;
    return object->GetObjectType() == GASObjectType_Sprite
               ? static_cast<GmvSprite*>(static_cast<GmvScriptCharacter*>(object))
               : nullptr;
}

// Type codes 6 through 42 count as script objects; characters and type 0 give null.
GASScriptObject* GASScriptObject::ToScriptObject(GASObjectInterface* object) {
    if (!object) return nullptr;
    const int type = object->GetObjectType();
    return type >= GASObjectType_Object && type <= 42 ? static_cast<GASScriptObject*>(object) : nullptr;
}
