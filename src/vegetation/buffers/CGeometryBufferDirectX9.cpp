/*
 * Translates the engine's vertex attribute lists and primitive types into Direct3D 9 vertex
 * elements and draw calls. SetFormat walks an attribute list and looks up each attribute's type
 * and element count in c_asDataTypes and its semantic in DeviceUsage. It packs the elements one
 * after another in stream 0 and replaces the buffer's vertex declaration. RenderIndexed turns an
 * index count into the device's primitive count, while RenderArrays and the other primitive types
 * only record an error. The name and size lookups give null or 0 outside their tables.
 */
#include "vegetation/buffers/CGeometryBufferDirectX9.h"

#include <vector>

#include "vegetation/render/DX9.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

namespace {

using namespace plat::d3d;

// The device's usage code for tessellation factors, which the stand-in's headers do not name.
constexpr uint8_t kUsageTessFactor = 8;

// Indexed by semantic values 0 to 15, so the order must follow EVertexAttribSemantic.
const char* const c_apSemanticNames[] = {
    "Position", "Blend Weight", "Normal", "Diffuse Color", "Specular Color", "Tessellation Factor",
    "Point Size", "Blend Indices", "Texture Coords, Layer 0", "Texture Coords, Layer 1",
    "Texture Coords, Layer 2", "Texture Coords, Layer 3", "Texture Coords, Layer 4",
    "Texture Coords, Layer 5", "Texture Coords, Layer 6", "Texture Coords, Layer 7",
};

// One row per data type: the name used in messages, the bytes per element, and the device types.
struct SDataType {
    const char* m_pName;
    uint32_t m_uiSize;
    // The device type by element count 1 to 4; -1 where there is none.
    int m_anTypes[4];
};

// Indexed by EVertexAttribDataType, so the row order must follow that enum. A type whose row is
// all -1, such as Double, makes SetFormat fail for every element count.
const SDataType c_asDataTypes[VERTEX_ATTRIB_TYPE_COUNT] = {
    {"Unsigned Byte", 1, {-1, -1, -1, DECLTYPE_UBYTE4}},
    {"Unsigned Byte (Normalized)", 1, {-1, -1, -1, DECLTYPE_UBYTE4N}},
    {"Short", 2, {-1, DECLTYPE_SHORT2, -1, DECLTYPE_SHORT4}},
    {"Short (Normalized)", 2, {-1, DECLTYPE_SHORT2N, -1, DECLTYPE_SHORT4N}},
    {"Unsigned Short", 2, {-1, -1, -1, -1}},
    {"Unsigned Short (Normalized)", 2, {-1, DECLTYPE_USHORT2N, -1, DECLTYPE_USHORT4N}},
    {"Integer", 4, {-1, -1, -1, -1}},
    {"Integer (Normalized)", 4, {-1, -1, -1, -1}},
    {"Unsigned Integer", 4, {-1, -1, -1, -1}},
    {"Unsigned Integer (Normalized)", 4, {-1, -1, -1, -1}},
    {"Float", 4, {DECLTYPE_FLOAT1, DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4}},
    {"Double", 8, {-1, -1, -1, -1}},
};

// Short with 2 elements gives DECLTYPE_SHORT2 and with 3 gives -1; a type or count out of range
// also gives -1.
int DeviceType(int32_t dataType, uint32_t numElements) {
    if (dataType < 0 || dataType >= VERTEX_ATTRIB_TYPE_COUNT || numElements < 1 || numElements > 4) return -1;
    return c_asDataTypes[dataType].m_anTypes[numElements - 1];
}

// Usage and usage index of a semantic, false where the device has none.
bool DeviceUsage(int32_t semantic, uint8_t& usage, uint8_t& index) {
    // Indexed by semantics 0 to 7. Diffuse and specular share the colour usage and are told apart
    // by usage index 0 and 1.
    static const uint8_t c_auiUsages[8] = {DECLUSAGE_POSITION, DECLUSAGE_BLENDWEIGHT, DECLUSAGE_NORMAL,
                                           DECLUSAGE_COLOR,    DECLUSAGE_COLOR,       kUsageTessFactor,
                                           DECLUSAGE_PSIZE,    DECLUSAGE_BLENDINDICES};
    index = 0;
    if (semantic >= 0 && semantic < 8) {
        usage = c_auiUsages[semantic];
        if (semantic == VERTEX_ATTRIB_SEMANTIC_SPECULAR) index = 1;
        return true;
    }
    // Texture coordinate layers map to usage indices 0 to 7: TEXCOORD3, value 11, gives index 3.
    if (semantic >= VERTEX_ATTRIB_SEMANTIC_TEXCOORD0 && semantic <= VERTEX_ATTRIB_SEMANTIC_TEXCOORD7) {
        usage = DECLUSAGE_TEXCOORD;
        index = uint8_t(semantic - VERTEX_ATTRIB_SEMANTIC_TEXCOORD0);
        return true;
    }
    return false;
}

// Names only the types RenderIndexed rejects, for its error message; other values give null.
const char* UnsupportedPrimitiveName(int32_t primitiveType) {
    switch (primitiveType) {
        case PRIMITIVE_LINE_STRIP: return "PRIMITIVE_LINE_STRIP";
        case PRIMITIVE_LINE_LOOP: return "PRIMITIVE_LINE_LOOP";
        case PRIMITIVE_LINES: return "PRIMITIVE_LINES";
        case PRIMITIVE_TRIANGLE_FAN: return "PRIMITIVE_TRIANGLE_FAN";
        case PRIMITIVE_QUAD_STRIP: return "PRIMITIVE_QUAD_STRIP";
        case PRIMITIVE_QUADS: return "PRIMITIVE_QUADS";
        default: return nullptr;
    }
}

// Releases the interface and nulls the pointer, so a second call does nothing.
template <class T>
void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

// Unassigned and End lie outside the name table and give null.
const char* SemanticName(int32_t semantic) {
    return semantic >= 0 && semantic < VERTEX_ATTRIB_SEMANTIC_UNASSIGNED ? c_apSemanticNames[semantic] : nullptr;
}

const char* DataTypeName(int32_t dataType) {
    return dataType >= 0 && dataType < VERTEX_ATTRIB_TYPE_COUNT ? c_asDataTypes[dataType].m_pName : nullptr;
}

uint32_t DataTypeSize(int32_t dataType) {
    return dataType >= 0 && dataType < VERTEX_ATTRIB_TYPE_COUNT ? c_asDataTypes[dataType].m_uiSize : 0;
}

CGeometryBufferDirectX9::~CGeometryBufferDirectX9() { ReleaseAll(); }

// The recorded vertex buffer size goes back to 0 together with the buffers it described.
void CGeometryBufferDirectX9::ReleaseAll() {
    ReleaseInterface(m_pVertexBuffer);
    ReleaseInterface(m_pIndexBuffer);
    ReleaseInterface(m_pVertexDecl);
    m_uiVertexBufferSize = 0;
}

bool CGeometryBufferDirectX9::SetFormat(const SVertexAttribDesc* attribDesc, CGeometryBufferDirectX9& dx9) {
    if (!attribDesc) {
        CCore::SetError("CGeometryBufferDirectX9::SetFormat, pAttribDesc");
        return false;
    }
    std::vector<VertexElement> elements;
    uint32_t offset = 0;
    // The list must end with a VERTEX_ATTRIB_END entry, since the loop has no other bound.
    for (const SVertexAttribDesc* attrib = attribDesc; attrib->m_eSemantic != VERTEX_ATTRIB_END; ++attrib) {
        if (attrib->m_uiNumElements == 0) {
            CCore::SetError("CGeometryBufferDirectX9::SetFormat, pAttrib->m_uiNumElements > 0");
            return false;
        }
        // The type is checked before the semantic, so an unsupported type is reported even when
        // the semantic is valid.
        const int type = DeviceType(attrib->m_eDataType, attrib->m_uiNumElements);
        if (type < 0) {
            const char* semantic = SemanticName(attrib->m_eSemantic);
            const char* dataType = DataTypeName(attrib->m_eDataType);
            CCore::SetError("CGeometryBufferDirectX9::SetFormat, vertex attribute not supported by DX9: (%s, # "
                            "elements: %d, data type: %s)\n",
                            semantic ? semantic : "", int(attrib->m_uiNumElements), dataType ? dataType : "");
            return false;
        }
        uint8_t usage = 0, usageIndex = 0;
        if (!DeviceUsage(attrib->m_eSemantic, usage, usageIndex)) {
            CCore::SetError("CGeometryBufferDirectX9::SetFormat, cannot find matching DX9 semantic");
            return false;
        }
        // Caps the number of elements at MAXDECLLENGTH before the end marker is added, and keeps
        // the offset within the element's 16-bit offset field.
        if (elements.size() >= MAXDECLLENGTH || offset > 0xFFFF) {
            CCore::SetError("CGeometryBufferDirectX9::SetFormat, too many vertex attributes");
            return false;
        }
        // Each attribute sits in stream 0 right after the one before it: a float3 position and
        // then a float2 texcoord get offsets 0 and 12.
        elements.push_back({0, uint16_t(offset), uint8_t(type), DECLMETHOD_DEFAULT, usage, usageIndex});
        offset += attrib->m_uiNumElements * DataTypeSize(attrib->m_eDataType);
    }
    // The device reads the element list up to this end marker.
    elements.push_back(DECL_END);

    Device* device = DX9::Device();
    if (!device) {
        CCore::SetError("CGeometryBufferDirectX9::SetFormat, DX9::Device( )");
        return false;
    }
    // The old declaration is released before the new one is created, so it is gone even when
    // creation fails.
    ReleaseInterface(dx9.m_pVertexDecl);
    return Succeeded(device->CreateVertexDeclaration(elements.data(), &dx9.m_pVertexDecl));
}

bool CGeometryBufferDirectX9::RenderIndexed(int32_t primitiveType, uint32_t numIndices, uint32_t startIndex,
                                            uint32_t lowestVertex, uint32_t numVertices) {
    PrimitiveType type;
    uint32_t count;
    switch (primitiveType) {
        // A strip of n indices draws n-2 triangles, so 6 indices give 4; fewer than 2 give 0.
        case PRIMITIVE_TRIANGLE_STRIP:
            type = PT_TRIANGLESTRIP;
            count = numIndices >= 2 ? numIndices - 2 : 0;
            break;
        case PRIMITIVE_TRIANGLES:
            type = PT_TRIANGLELIST;
            // A list draws whole triangles only: 7 indices give 2, and the last index is left
            // unused.
            count = numIndices / 3;
            break;
        case PRIMITIVE_POINTS:
            type = PT_POINTLIST;
            // Points always pass a count of 1, whatever numIndices is.
            count = 1;
            break;
        default: {
            const char* name = UnsupportedPrimitiveName(primitiveType);
            CCore::SetError("CGeometryBufferDirectX9::RenderIndexed, %s type is not supported under the DirectX9 "
                            "render interface",
                            name ? name : "unknown");
            return false;
        }
    }
    Device* device = DX9::Device();
    if (!device) return false;
    // Base vertex 0: the indices count from the start of the bound stream.
    return Succeeded(device->DrawIndexedPrimitive(type, 0, lowestVertex, numVertices, startIndex, count));
}

// Always fails and records the type's name; the vertex range is ignored.
bool CGeometryBufferDirectX9::RenderArrays(int32_t primitiveType, uint32_t, uint32_t) {
    const char* name = UnsupportedPrimitiveName(primitiveType);
    CCore::SetError("CGeometryBufferDirectX9::RenderArrays, %s type is not supported under the DirectX9 render "
                    "interface",
                    name ? name : "unknown");
    return false;
}

}  // namespace Dendra
