#pragma once
// The text description `cfxtool build` reads: one item per line, "#" starts a comment.
//   header magic=N | count=N | text=T
//   effect name= attachNode= attachBone= byIndex= persistent= scale=
//   node name= parent= root= loop= followRot= desc= reservedByte= reservedA= reservedB=
//        blend=SRC,DEST ops=COLOUR,ALPHA meshAttached=
//   emitter (the node keys and) flags=13 digits lifeMode= tex0= tex1= speed=A,B dir=X,Y,Z
//        spread=A,B vaccel=A,B life= size=W,H initial=X,Y,Z alpha= boxMin=X,Y,Z boxMax=X,Y,Z
//        basePos=X,Y,Z boxFlags=E,C
//   mesh bone= file= anims=A,B         (a mesh record of the last node)
//   attach mesh=NAME                   (a mesh of the last node's attachment block)
//   attachnode (node keys)             (an effect node of that block)
//   ctrl class=TAG name= kind= loop= endRemoves= endStops= interval= span=S,E counts=MIN,MAX
//        radius= spare= axis=X,Y,Z orbit=S,E grid=ROWS,COLS wh=W,H duration= slots=10 digits
//        extra=                        (a controller of the last node)
//   key t= v=A,B,...                   (a key of the last controller, written as given)
//   entry slot= name= file= a= b=      (an entry of the last timing controller)
//   raw id= hex= size=                 (a raw chunk in the last node's or controller's record;
//                                       before any node, after the effect record)
//   cut at=BYTES
// A node whose parent names no node written before it is written after the root's tree.
#include <string>

#include "cfxtool/CfxModel.h"

namespace cfx {

// False with a message naming the line on a malformed description.
bool ParseDescription(const std::string& text, Effect* out, std::string* error);

}  // namespace cfx
