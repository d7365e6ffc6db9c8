#pragma once
// The Direct3D part of a geometry buffer: the vertex declaration made from the buffer's
// attribute list, the device buffers, and the draws.
#include <cstdint>

#include "platform/render/Device.h"

namespace Dendra {

// One attribute of a vertex format; a list of them ends with an entry of semantic
// VERTEX_ATTRIB_END.
struct SVertexAttribDesc {
    int32_t m_eSemantic;
    int32_t m_eDataType;
    uint16_t m_uiNumElements;
};

enum EVertexAttribSemantic : int32_t {
    VERTEX_ATTRIB_SEMANTIC_POS = 0,
    VERTEX_ATTRIB_SEMANTIC_BLENDWEIGHT = 1,
    VERTEX_ATTRIB_SEMANTIC_NORMAL = 2,
    VERTEX_ATTRIB_SEMANTIC_DIFFUSE = 3,
    VERTEX_ATTRIB_SEMANTIC_SPECULAR = 4,
    VERTEX_ATTRIB_SEMANTIC_TESSFACTOR = 5,
    VERTEX_ATTRIB_SEMANTIC_PSIZE = 6,
    VERTEX_ATTRIB_SEMANTIC_BLENDINDICES = 7,
    VERTEX_ATTRIB_SEMANTIC_TEXCOORD0 = 8,
    VERTEX_ATTRIB_SEMANTIC_TEXCOORD7 = 15,
    VERTEX_ATTRIB_SEMANTIC_UNASSIGNED = 16,
    VERTEX_ATTRIB_END = 17,
};

enum EVertexAttribDataType : int32_t {
    VERTEX_ATTRIB_TYPE_UNSIGNED_BYTE = 0,
    VERTEX_ATTRIB_TYPE_UNSIGNED_BYTE_NORMALIZED = 1,
    VERTEX_ATTRIB_TYPE_SHORT = 2,
    VERTEX_ATTRIB_TYPE_SHORT_NORMALIZED = 3,
    VERTEX_ATTRIB_TYPE_UNSIGNED_SHORT = 4,
    VERTEX_ATTRIB_TYPE_UNSIGNED_SHORT_NORMALIZED = 5,
    VERTEX_ATTRIB_TYPE_INT = 6,
    VERTEX_ATTRIB_TYPE_INT_NORMALIZED = 7,
    VERTEX_ATTRIB_TYPE_UNSIGNED_INT = 8,
    VERTEX_ATTRIB_TYPE_UNSIGNED_INT_NORMALIZED = 9,
    VERTEX_ATTRIB_TYPE_FLOAT = 10,
    VERTEX_ATTRIB_TYPE_DOUBLE = 11,
    VERTEX_ATTRIB_TYPE_COUNT = 12,
};

enum EPrimitiveType : int32_t {
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINE_STRIP = 1,
    PRIMITIVE_LINE_LOOP = 2,
    PRIMITIVE_LINES = 3,
    PRIMITIVE_TRIANGLE_STRIP = 4,
    PRIMITIVE_TRIANGLE_FAN = 5,
    PRIMITIVE_TRIANGLES = 6,
    PRIMITIVE_QUAD_STRIP = 7,
    PRIMITIVE_QUADS = 8,
};

// The names the messages use; null for a value outside the tables.
const char* SemanticName(int32_t semantic);
const char* DataTypeName(int32_t dataType);
// Bytes of one element of the type, 0 outside the table.
uint32_t DataTypeSize(int32_t dataType);

class CGeometryBufferDirectX9 {
public:
    CGeometryBufferDirectX9() = default;
    CGeometryBufferDirectX9(const CGeometryBufferDirectX9&) = delete;
    CGeometryBufferDirectX9& operator=(const CGeometryBufferDirectX9&) = delete;
    virtual ~CGeometryBufferDirectX9();

    // Makes dx9's vertex declaration from the attribute list.
    static bool SetFormat(const SVertexAttribDesc* attribDesc, CGeometryBufferDirectX9& dx9);

    static bool RenderIndexed(int32_t primitiveType, uint32_t numIndices, uint32_t startIndex,
                              uint32_t lowestVertex, uint32_t numVertices);
    // Draws only when numIndices is above 0.
    static bool RenderIndexedIfNotEmpty(int32_t primitiveType, uint32_t numIndices, uint32_t startIndex,
                                        uint32_t lowestVertex, uint32_t numVertices) {
        return numIndices == 0 || RenderIndexed(primitiveType, numIndices, startIndex, lowestVertex, numVertices);
    }
    // Only quads reach it, and this back end cannot draw them.
    static bool RenderArrays(int32_t primitiveType, uint32_t startVertex, uint32_t numVertices);

    void ReleaseAll();

    plat::d3d::VertexDeclaration* m_pVertexDecl = nullptr;
    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    plat::d3d::IndexBuffer* m_pIndexBuffer = nullptr;
    bool m_b32BitIndices = true;
    uint32_t m_uiVertexBufferSize = 0;
};

}  // namespace Dendra
