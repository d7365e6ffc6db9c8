/*
 * Builds the twenty vertex declarations from a table of layout flags, one declaration per layout
 * index. Layouts 0 and 5 are converted from fixed vertex formats, and every other layout is laid
 * out element by element by BuildElements. VertexSize runs the same builder into a scratch array,
 * so the sizes it reports always match the declarations that are made. Declarations are created on
 * the device once, read back through Get, and released by the destructor.
 */
#include "engine/render/QelMeshShaderDecl.h"

#include "common/log/QelLog.h"
#include "platform/render/D3DXVertex.h"

using namespace plat::d3d;

namespace {

// The layouts share one shape: position, normal, an optional colour, texture coordinates,
// an optional tangent, then as many blend weights and indices (as floats) as bone links.
struct Layout {
    bool colour;
    bool tangent;
    uint32_t links;
};

// The index in this table is the layout number, in rows of five with bone links 0 to 4: plain,
// colour, colour with tangent, then tangent alone. For example, layout 12 is colour, tangent and
// two links.
constexpr Layout kLayouts[QelMeshShaderDecl::kCount] = {
    {false, false, 0}, {false, false, 1}, {false, false, 2}, {false, false, 3}, {false, false, 4},
    {true, false, 0},  {true, false, 1},  {true, false, 2},  {true, false, 3},  {true, false, 4},
    {true, true, 0},   {true, true, 1},   {true, true, 2},   {true, true, 3},   {true, true, 4},
    {false, true, 0},  {false, true, 1},  {false, true, 2},  {false, true, 3},  {false, true, 4},
};

constexpr uint32_t kRigidFvf = FVF_XYZ | FVF_NORMAL | FVF_TEX1;
constexpr uint32_t kColourFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;

// Elements of a layout into `out` (ended by DECL_END); returns the vertex size.
uint32_t BuildElements(const Layout& l, VertexElement* out) {
    // n counts the elements written so far and offset counts the bytes, so each new element starts
    // where the previous one ended.
    uint32_t n = 0;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage) {
        // Every element is in stream 0 with usage index 0, so no two elements may share a usage.
        out[n++] = VertexElement{0, offset, type, DECLMETHOD_DEFAULT, usage, 0};
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION);
    add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL);
    if (l.colour) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR);
    add(DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD);
    if (l.tangent) add(DECLTYPE_FLOAT4, DECLUSAGE_TANGENT);
    if (l.links) {
        // The element type steps up from FLOAT1 by one for each extra link, which gives FLOAT1 to
        // FLOAT4 for one to four links; three links give FLOAT3, 12 bytes each for the weights and
        // again for the indices.
        add(uint8_t(DECLTYPE_FLOAT1 + l.links - 1), DECLUSAGE_BLENDWEIGHT);
        add(uint8_t(DECLTYPE_FLOAT1 + l.links - 1), DECLUSAGE_BLENDINDICES);
    }
    out[n] = DECL_END;
    // The offset after the last element is the vertex size. For layout 12 that is 12 + 12 + 4 + 8
    // + 16 + 8 + 8 = 68 bytes.
    return offset;
}

}  // namespace

QelMeshShaderDecl::~QelMeshShaderDecl() {
    for (auto& d : decls_) SafeRelease(d);
}

uint32_t QelMeshShaderDecl::VertexSize(uint32_t layout) {
    // Layout 0 gives 12 + 12 + 8 = 32 bytes; any index from kCount upward gives 0 instead of
    // reading past the table.
    if (layout >= kCount) return 0;
    VertexElement elements[MAXDECLLENGTH + 1];
    return BuildElements(kLayouts[layout], elements);
}

void QelMeshShaderDecl::CreateShaderDecl(Device* device) {
    QelLogPrintf(u"[QelMeshMgr::CreateShaderDecl]");
    // created_ is set only after the loop runs, so a call with no device leaves it false and a
    // later call tries again. The log line is written on every call.
    if (created_) return;
    if (!device) {
        QelLogPrintf(u"[QelMeshMgr::CreateShaderDecl pDevice == NULL ]");
        return;
    }
    for (uint32_t i = 0; i < kCount; ++i) {
        VertexElement elements[MAXDECLLENGTH + 1];
        // The two plain layouts come from their vertex formats.
        if (i == 0 || i == 5) {
            const Result r = plat::d3dx::DeclaratorFromFVF(i == 0 ? kRigidFvf : kColourFvf, elements);
            if (Failed(r)) {
                if (i == 0)
                    QelLogPrintf(u"[QelMeshMgr::CreateShaderDecl] Failed D3DXDeclaratorFromFVF( D3DFVF_RIGID_VERTEX) (%d)", r);
                else
                    QelLogPrintf(u"[QelMeshMgr::CreateShaderDecl] Failed D3DXDeclaratorFromFVF(D3DFVF_MESH_COLOR_VERTEX) (%d)", r);
                // The entry stays null from its initialiser, and the remaining layouts are still
                // attempted.
                continue;
            }
        } else {
            BuildElements(kLayouts[i], elements);
        }
        const Result r = device->CreateVertexDeclaration(elements, &decls_[i]);
        if (Failed(r)) {
            // The entry is cleared so the destructor and Get see null rather than whatever the
            // failed call left there.
            decls_[i] = nullptr;
            QelLogPrintf(u"[QelMeshMgr::CreateShaderDecl] Failed CreateVertexDeclaration [%d] (%d)", i, r);
        }
    }
    created_ = true;
}
