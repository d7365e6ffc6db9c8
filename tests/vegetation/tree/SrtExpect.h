/*
 * SrtLoadRules::For derives, from a written description, the coordinate conversion and texture
 * flip the load must apply. The Expect helpers each compare one loaded array with those rules
 * applied. They skip empty expectations and use ASSERT, so the first mismatch ends only that
 * helper. ExpectTreeMatches walks the whole model: extents, collision objects, wind, materials,
 * three kinds of triangle LOD, leaf-card LODs, both billboards and the five user strings.
 */
#pragma once
// Checks a loaded tree model against the description its file was written from, with the
// conversions the load must apply: the file's coordinate system to the run time's, and the
// texture flip when the conventions differ.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/SrtWriter.h"

namespace vegtest {

struct SrtLoadRules {
    const Dendra::CCoordSys* from = nullptr;  // null: no conversion
    const Dendra::CCoordSys* to = nullptr;
    bool flip = false;

    static SrtLoadRules For(const vegtool::SrtTree& t) {
        SrtLoadRules r;
        const int runtime = Dendra::CCoordSys::GetCoordSys();
        // Only system numbers below 4 get a conversion. Any other value, or the run time's own
        // system, leaves from null and points unchanged.
        if (t.coordSys != uint32_t(runtime) && t.coordSys < 4) {
            r.from = Dendra::CCoordSys::GetCoordSysObject(int(t.coordSys));
            r.to = &Dendra::CCoordSys::Current();
        }
        // The flip depends on the texture convention alone, not on whether coordinates are
        // converted.
        r.flip = t.textureConvention != Dendra::CCore::GetTextureConvention();
        return r;
    }
    Dendra::CVec3 Point(const float* p) const {
        const Dendra::CVec3 v(p);
        // Converts through the standard system: from the file's system to standard, then from
        // standard to the current one.
        return from ? to->FromStandard(from->ToStandard(v)) : v;
    }
    // A packed vector stores each component as a byte over [-1, 1]; without a conversion the three
    // bytes are expected unchanged.
    void Packed(const uint8_t* in, uint8_t* out) const {
        if (!from) {
            std::memcpy(out, in, 3);
            return;
        }
        // 0.003921569 is 1/255, so byte 0 decodes to -1 and byte 255 to 1.
        const float f[3] = {in[0] * 0.003921569f * 2.0f - 1.0f, in[1] * 0.003921569f * 2.0f - 1.0f,
                            in[2] * 0.003921569f * 2.0f - 1.0f};
        const Dendra::CVec3 c = Point(f);
        // Re-encoding truncates through int, so a component that converts to exactly 1 encodes
        // back to 255. Any fraction below a whole step is dropped.
        for (int i = 0; i < 3; ++i) out[i] = uint8_t(int((c[i] + 1.0f) * 0.5f * 255.0f));
    }
};

inline void ExpectPoints(const float* got, const std::vector<float>& want, const SrtLoadRules& r, const std::string& what) {
    // Points come in threes; each triple is converted before comparing, and comparisons are exact,
    // with no tolerance.
    ASSERT_EQ(want.size() % 3, 0u);
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    for (size_t i = 0; i < want.size(); i += 3) {
        const Dendra::CVec3 p = r.Point(&want[i]);
        ASSERT_EQ(got[i], p.x) << what << " " << i;
        ASSERT_EQ(got[i + 1], p.y) << what << " " << i;
        ASSERT_EQ(got[i + 2], p.z) << what << " " << i;
    }
}

// stride bytes per record; the first three of each are a packed vector.
inline void ExpectPacked(const uint8_t* got, const std::vector<uint8_t>& want, size_t stride, const SrtLoadRules& r,
                         const std::string& what) {
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    // Only whole records are compared. The first three bytes of each go through Packed; the
    // remaining stride - 3 bytes, such as the last three of a 6-byte wind record, are compared as
    // stored.
    for (size_t i = 0; i + stride <= want.size(); i += stride) {
        uint8_t v[3];
        r.Packed(&want[i], v);
        for (size_t k = 0; k < stride; ++k) ASSERT_EQ(got[i + k], k < 3 ? v[k] : want[i + k]) << what << " " << i + k;
    }
}

inline void ExpectTexCoords(const float* got, const std::vector<float>& want, const SrtLoadRules& r,
                            const std::string& what) {
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    // Odd positions are the second coordinate of each pair. Under a flip they become 1 - v, so a
    // stored 0.25 is expected as 0.75.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], (i % 2 == 1 && r.flip) ? 1.0f - want[i] : want[i]) << what << " " << i;
}

// Floats and bytes that the load copies without any conversion.
inline void ExpectFloats(const float* got, const std::vector<float>& want, const std::string& what) {
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << " " << i;
}

inline void ExpectBytes(const uint8_t* got, const std::vector<uint8_t>& want, const std::string& what) {
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    ASSERT_EQ(std::memcmp(got, want.data(), want.size()), 0) << what;
}

inline void ExpectDrawCalls(const Dendra::CCore::SDrawCall* got, const std::vector<vegtool::SrtDrawCall>& want,
                            const std::string& what) {
    if (want.empty()) return;
    ASSERT_NE(got, nullptr) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].m_nMaterialIndex, want[i].material) << what;
        EXPECT_EQ(got[i].m_nStart, want[i].start) << what;
        EXPECT_EQ(got[i].m_nCount, want[i].count) << what;
        EXPECT_EQ(got[i].m_nExtra0, want[i].extra0) << what;
        EXPECT_EQ(got[i].m_nExtra1, want[i].extra1) << what;
    }
}

inline void ExpectTreeMatches(const Dendra::CCore& core, const vegtool::SrtTree& t, const SrtLoadRules& r) {
    using Dendra::CCore;
    // Extents: converted corners, then ordered per axis.
    const Dendra::CVec3 a = r.Point(t.boxMin), b = r.Point(t.boxMax);
    // Each axis takes the smaller converted corner as minimum, since a conversion may leave the
    // corners in either order. For example, corners converting to x = 2 and x = -1 give -1 and 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(core.GetBoundingBox()[i], std::min(a[i], b[i])) << "extent " << i;
        EXPECT_EQ(core.GetBoundingBox()[3 + i], std::max(a[i], b[i])) << "extent " << i;
    }
    ASSERT_EQ(core.GetNumCollisionObjects(), int32_t(t.collisions.size()));
    for (size_t i = 0; i < t.collisions.size(); ++i) {
        const CCore::SCollisionObject& c = core.GetCollisionObjects()[i];
        ExpectPoints(c.m_afCenter1, std::vector<float>(t.collisions[i].center1, t.collisions[i].center1 + 3), r, "centre");
        ExpectPoints(c.m_afCenter2, std::vector<float>(t.collisions[i].center2, t.collisions[i].center2 + 3), r, "centre");
        EXPECT_EQ(c.m_fRadius, t.collisions[i].radius);
        // Names are compared up to their first 255 characters.
        EXPECT_EQ(c.m_strName.View(), t.collisions[i].name.substr(0, 255));
    }
    if (t.hasWind) {
        // With wind, the 152-byte parameter block must equal the stored one byte for byte; without
        // wind it is not checked.
        EXPECT_EQ(std::memcmp(&core.GetWind().GetParams(), t.wind, 152), 0) << "wind parameters";
    }

    const CCore::SGeometry& g = core.GetGeometry();
    ASSERT_EQ(g.m_nNumMaterials, int32_t(t.materials.size()));
    // Material values are compared as written, never converted or flipped.
    for (size_t i = 0; i < t.materials.size(); ++i) {
        const Dendra::StMaterialInfo& m = g.m_pMaterials[i];
        const vegtool::SrtMaterial& w = t.materials[i];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.m_afAmbient[k], w.ambient[k]);
            EXPECT_EQ(m.m_afDiffuse[k], w.diffuse[k]);
            EXPECT_EQ(m.m_afSpecular[k], w.specular[k]);
            EXPECT_EQ(m.m_afTransmission[k], w.transmission[k]);
        }
        EXPECT_EQ(std::memcmp(m.m_afExtra, w.extra, 16), 0) << "the extra vector stays as stored";
        EXPECT_EQ(m.m_fShininess, w.shininess);
        EXPECT_EQ(m.m_fLightScalar, w.lightScalar);
        EXPECT_EQ(m.m_fAlphaScalar, w.alphaScalar);
        EXPECT_EQ(m.m_fAmbientContrast, w.ambientContrast);
        EXPECT_EQ(m.m_fTransmissionParam1, w.transmission1);
        EXPECT_EQ(m.m_fTransmissionParam2, w.transmission2);
        EXPECT_EQ(m.m_uiFaceCulling, w.culling);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(m.m_astrTextureLayers[k].View(), w.layers[k]);
        EXPECT_EQ(m.m_strName.View(), w.name);
    }

    // Indices 0, 1 and 2 pair the loaded arrays with t.lods in the same order: branches, fronds,
    // leaf meshes.
    const CCore::SIndexedTriangles* kinds[3] = {g.m_pBranches, g.m_pFronds, g.m_pLeafMeshes};
    const int32_t counts[3] = {g.m_nNumBranchLods, g.m_nNumFrondLods, g.m_nNumLeafMeshLods};
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(counts[kind], int32_t(t.lods[kind].size())) << kind;
        for (size_t i = 0; i < t.lods[kind].size(); ++i) {
            const vegtool::SrtTriangleLod& w = t.lods[kind][i];
            const CCore::SIndexedTriangles& l = kinds[kind][i];
            const std::string what = "kind " + std::to_string(kind) + " LOD " + std::to_string(i);
            EXPECT_EQ(l.m_nNumVertices, w.vertices) << what;
            // The wind value comes from the file only when the file has wind and the LOD has
            // vertices; otherwise 1.0 is expected.
            EXPECT_EQ(l.m_fWindValue, t.hasWind && w.vertices > 0 ? w.windValue : 1.0f) << what;
            // An LOD without vertices has no draw calls and points at the shared c_sEmptyDrawCall
            // rather than null. Nothing else of it is checked.
            if (w.vertices <= 0) {
                EXPECT_EQ(l.m_pDrawCalls, &CCore::c_sEmptyDrawCall) << what;
                EXPECT_EQ(l.m_nNumDrawCalls, 0) << what;
                continue;
            }
            EXPECT_EQ(l.m_nNumDrawCalls, int32_t(w.drawCalls.size())) << what;
            ExpectDrawCalls(l.m_pDrawCalls, w.drawCalls, what);
            for (size_t k = 0; k < w.indices.size(); ++k) {
                // Exactly one index width is present: 16-bit when the vertex count is at most
                // 65535, 32-bit above that. The other pointer is null, and a 65535-vertex LOD
                // still uses 16 bits.
                if (w.vertices <= 65535) {
                    ASSERT_NE(l.m_pIndices16, nullptr) << what;
                    ASSERT_EQ(l.m_pIndices16[k], uint16_t(w.indices[k])) << what << " index " << k;
                } else {
                    ASSERT_NE(l.m_pIndices32, nullptr) << what;
                    ASSERT_EQ(l.m_pIndices32[k], w.indices[k]) << what << " index " << k;
                }
            }
            if (w.vertices <= 65535) {
                EXPECT_EQ(l.m_pIndices32, nullptr) << what;
            } else {
                EXPECT_EQ(l.m_pIndices16, nullptr) << what;
            }
            // Positions and secondary positions go through the conversion, texture coordinates
            // through the flip.
            ExpectPoints(l.m_pPositions, w.positions, r, what + " positions");
            ExpectPoints(l.m_pSecondaryPositions, w.secondaryPositions, r, what + " secondary");
            ExpectTexCoords(l.m_pTexCoords, w.texCoords, r, what + " texcoords");
            // A file without a second texture set must give null, not just an empty array.
            if (w.hasTexCoords2) {
                ExpectTexCoords(l.m_pTexCoords2, w.texCoords2, r, what + " texcoords2");
            } else {
                EXPECT_EQ(l.m_pTexCoords2, nullptr) << what;
            }
            ExpectPacked(l.m_pNormals, w.normals, 3, r, what + " normals");
            if (t.hasTangents) {
                ExpectPacked(l.m_pBinormals, w.binormals, 3, r, what + " binormals");
                ExpectPacked(l.m_pTangents, w.tangents, 3, r, what + " tangents");
            } else {
                EXPECT_EQ(l.m_pBinormals, nullptr) << what;
                EXPECT_EQ(l.m_pTangents, nullptr) << what;
            }
            ExpectBytes(l.m_pVertexBytes, w.vertexBytes, what + " vertex bytes");
            if (t.hasWind) {
                // Wind data is six bytes per vertex, of which only the leading packed vector is
                // converted.
                ExpectPacked(l.m_pWindData, w.windData, 6, r, what + " wind data");
            } else {
                EXPECT_EQ(l.m_pWindData, nullptr) << what;
            }
            // Frond values exist only for frond LODs of a file with wind; every other case expects
            // null.
            if (kind == vegtool::SRT_FRONDS && t.hasWind) {
                ExpectFloats(l.m_pFrondValues, w.frondValues, what + " frond values");
            } else {
                EXPECT_EQ(l.m_pFrondValues, nullptr) << what;
            }
        }
    }

    // Cards are counted through their centres at three floats each, so 2 cards need 6 centre
    // floats.
    ASSERT_EQ(g.m_nNumLeafCardLods, int32_t(t.leafCards.size()));
    for (size_t i = 0; i < t.leafCards.size(); ++i) {
        const vegtool::SrtLeafCardLod& w = t.leafCards[i];
        const CCore::SLeafCards& c = g.m_pLeafCards[i];
        const std::string what = "leaf cards " + std::to_string(i);
        EXPECT_EQ(c.m_nNumDrawCalls, int32_t(w.drawCalls.size())) << what;
        EXPECT_EQ(c.m_fWindValue, t.hasWind ? w.windValue : 1.0f) << what;
        // An empty draw-call list points at the shared empty draw call, as for triangle LODs.
        if (w.drawCalls.empty()) {
            EXPECT_EQ(c.m_pDrawCalls, &CCore::c_sEmptyDrawCall) << what;
        }
        ExpectDrawCalls(c.m_pDrawCalls, w.drawCalls, what);
        EXPECT_EQ(size_t(c.m_nNumCards) * 3, w.centers.size()) << what;
        ExpectPoints(c.m_pCenters, w.centers, r, what + " centres");
        for (int k = 0; k < 3; ++k) ExpectFloats(c.m_apPairs[k], w.pairs[k], what + " pairs");
        ExpectTexCoords(c.m_pTexCoords, w.texCoords, r, what + " texcoords");
        ExpectPacked(c.m_pNormals, w.normals, 3, r, what + " normals");
        if (t.hasTangents) {
            ExpectPacked(c.m_pBinormals, w.binormals, 3, r, what + " binormals");
            ExpectPacked(c.m_pTangents, w.tangents, 3, r, what + " tangents");
        }
        ExpectBytes(c.m_pCardBytes, w.cardBytes, what + " card bytes");
        // Card wind data uses five-byte records, again converting only the first three bytes.
        if (t.hasWind) ExpectPacked(c.m_pWindData, w.windData, 5, r, what + " wind data");
        ExpectFloats(c.m_pExtra, w.extra, what + " extra");
    }

    const CCore::SVerticalBillboards& vb = g.m_sVertBillboards;
    EXPECT_EQ(vb.m_nMaterialIndex, t.billboardMaterial);
    EXPECT_EQ(vb.m_fWidth, t.billboardWidth);
    EXPECT_EQ(vb.m_fTop, t.billboardTop);
    EXPECT_EQ(vb.m_fBottom, t.billboardBottom);
    ASSERT_EQ(size_t(vb.m_nNumImages) * 4, t.billboardImages.size());
    for (size_t i = 0; i < t.billboardImages.size(); ++i) {
        const float want = t.billboardImages[i];
        // Each image is four floats. Under a flip the second becomes 1 - v and the fourth is
        // negated, so {0.1, 0.2, 0.3, 0.4} is expected as {0.1, 0.8, 0.3, -0.4}.
        const float expect = !r.flip ? want : (i % 4 == 1 ? 1.0f - want : (i % 4 == 3 ? -want : want));
        EXPECT_EQ(vb.m_pImages[i], expect) << "billboard value " << i;
    }
    const CCore::SHorizontalBillboard& hb = g.m_sHorzBillboard;
    EXPECT_EQ(hb.m_bPresent, t.horzPresent != 0);
    EXPECT_EQ(hb.m_uiStoredValue, t.horzValue);
    float tex[8];
    // The eight horizontal texture coordinates are flipped like any others, and the rectangle is
    // derived from the flipped values.
    for (int i = 0; i < 8; ++i) tex[i] = (i % 2 == 1 && r.flip) ? 1.0f - t.horzTexCoords[i] : t.horzTexCoords[i];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hb.m_afTexCoords[i], tex[i]) << i;
    // The rectangle is x of the second pair, y of the third, then the two differences. Coordinates
    // {0, 0, 0.5, 0.25, 0.5, 0.75, 0, 0.75} give {0.5, 0.75, 0.5, 0.5}.
    EXPECT_EQ(hb.m_afRect[0], tex[2]);
    EXPECT_EQ(hb.m_afRect[1], tex[5]);
    EXPECT_EQ(hb.m_afRect[2], tex[2] - tex[0]);
    EXPECT_EQ(hb.m_afRect[3], tex[5] - tex[3]);
    ExpectPoints(hb.m_afPositions, std::vector<float>(t.horzPositions, t.horzPositions + 12), r, "horizontal corners");

    for (int k = 0; k < 5; ++k) {
        // All five user strings must have a non-null pointer, even an empty one.
        ASSERT_EQ(core.GetUserStringSize(k), int32_t(t.userStrings[k].size())) << k;
        ASSERT_NE(core.GetUserString(k), nullptr) << k;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(core.GetUserString(k)), t.userStrings[k].size()),
                  t.userStrings[k]);
    }
}

}  // namespace vegtest
