/*
 * Turns a mesh's buffer kind, bone-link count and colour and tangent flags into a new
 * vertex-buffer object. SelectFormat maps the flags to a format id, MakeFormat maps the id to its
 * class, and CreateVB binds the mesh manager's declaration named in that format's table row.
 * Nothing is made on the device here; the caller still runs Create and BuildVertices.
 */
#include "engine/mesh/QelVertexBufferFactory.h"

#include <new>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/resource/QelMeshMgr.h"

namespace {

template <class T>
QelVertexBuffer* Make() {
    try {
        // Allocates through the traced operator new with this file and line; a bad_alloc becomes
        // null, which CreateVB hands on without a log line.
        return new (__FILE__, __LINE__) T;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The classes of formats 3 to 22, by format id.
QelVertexBuffer* MakeFormat(int32_t format) {
    switch (format) {
    case 3: return Make<QelRigidVertexBuffer>();
    case 4: return Make<Qel1LinkVertexBuffer>();
    case 5: return Make<Qel2LinkVertexBuffer>();
    case 6: return Make<Qel3LinkVertexBuffer>();
    case 7: return Make<Qel4LinkVertexBuffer>();
    case 8: return Make<QelRigidColorVertexBuffer>();
    case 9: return Make<Qel1LinkColorVertexBuffer>();
    case 10: return Make<Qel2LinkColorVertexBuffer>();
    case 11: return Make<Qel3LinkColorVertexBuffer>();
    case 12: return Make<Qel4LinkColorVertexBuffer>();
    case 13: return Make<QelRigidTangentVertexBuffer>();
    case 14: return Make<Qel1LinkTangentVertexBuffer>();
    case 15: return Make<Qel2LinkTangentVertexBuffer>();
    case 16: return Make<Qel3LinkTangentVertexBuffer>();
    case 17: return Make<Qel4LinkTangentVertexBuffer>();
    case 18: return Make<QelRigidColorTangentVertexBuffer>();
    case 19: return Make<Qel1LinkColorTangentVertexBuffer>();
    case 20: return Make<Qel2LinkColorTangentVertexBuffer>();
    case 21: return Make<Qel3LinkColorTangentVertexBuffer>();
    case 22: return Make<Qel4LinkColorTangentVertexBuffer>();
    // Ids 0 to 2 and anything above 22 give null; CreateVB only passes the ids 3 to 22 that
    // SelectFormat returns.
    default: return nullptr;
    }
}

}  // namespace

int32_t QelVertexBufferFactory::SelectFormat(uint16_t linkCount, bool hasColour, bool hasTangent) {
    if (linkCount > 4) return -1;
    // The four groups in the order of the selection table's columns.
    static constexpr int32_t kFirst[2][2] = {{3, 13}, {8, 18}};  // [colour][tangent]
    // Colour picks the row, tangent the column, and the link count is added: colour without
    // tangent and 2 links gives 8 + 2 = 10, colour and tangent with 4 links gives 18 + 4 = 22.
    return kFirst[hasColour][hasTangent] + linkCount;
}

QelVertexBuffer* QelVertexBufferFactory::CreateVB(int32_t kind, uint16_t linkCount, bool hasColour, bool hasTangent) {
    // Kind 0 ignores the link count and tangent flag and sets no declaration.
    if (kind == 0) return hasColour ? Make<QelSimpleColorVertexBuffer>() : Make<QelSimpleVertexBuffer>();
    if (kind != 1) return nullptr;
    const int32_t format = SelectFormat(linkCount, hasColour, hasTangent);
    if (format < 0) {
        QelLogPrintf(u"QelVertexBufferFactory::CreateVB Link Count is %d", int32_t(linkCount));
        return nullptr;
    }
    QelVertexBuffer* buffer = MakeFormat(format);
    // The declaration of the buffer's own layout: a group that binds it then reads the
    // texture coordinates where the colour and tangent formats keep them.
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    // Format 10, for example, takes declaration entry 7; without a mesh manager the buffer comes
    // back with no declaration.
    if (buffer && meshes) buffer->SetVertexDecl(meshes->GetShaderDecl().Get(uint32_t(kQelVertexFormats[format].declaration)));
    return buffer;
}
