/*
 * Implements the vegtool subcommands, with ToolMain passing the first word to a Run function that
 * parses its own flags. Some subcommands write files: generated tree files, shaders and demo
 * trees. Others load something and print it: a tree as one line per fact with CRC-32 checksums of
 * its arrays, a scene script run frame by frame against a forest and a grass grid, a compiled
 * shader, or a render-interface tree against a recording device. Every dump is space-separated
 * words on standard output, with numbers printed by G and arrays by Array, so two runs compare as
 * text. Bad command lines return EXIT_BAD_ARGUMENTS through Usage, and files that cannot be read,
 * written or loaded return EXIT_FAILED.
 */
#include "vegtool/VegTool.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/render/D3DXConstantTable.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/RecordingBackend.h"
#include "platform/render/ShaderBytecode.h"
#include "toolsupport/ToolFiles.h"
#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/forest/CForest.h"
#include "vegetation/forest/SForestCullResults.h"
#include "vegetation/grass/CGrass.h"
#include "vegetation/render/CTreeRI.h"
#include "vegetation/render/DX9.h"
#include "vegetation/shaders/CShaderLoaderRI.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/DemoTrees.h"
#include "vegtool/ShaderMake.h"
#include "vegtool/SrtGenerate.h"
#include "vegtool/SrtWriter.h"

namespace vegtool {

using namespace Dendra;

namespace {

// %.9g gives up to nine significant digits, which is enough to round-trip any float, so the same
// float always prints as the same text; for example, 0.1f prints as 0.100000001.
std::string G(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// CRC-32 from zlib, seeded with 0 and printed as eight lowercase hex digits. A null pointer yields
// 0 without reading, which is the same "00000000" that a zero-length array gives.
std::string Crc(const void* p, size_t bytes) {
    char buf[16];
    const uLong crc = p ? crc32(0L, static_cast<const Bytef*>(p), uInt(bytes)) : 0;
    std::snprintf(buf, sizeof buf, "%08lx", crc);
    return buf;
}

// " <count> <crc>" for an array of count elements of elemSize bytes.
std::string Array(const void* p, int64_t count, size_t elemSize) {
    // A null array prints " 0 null" whatever the count, so a missing array reads differently from
    // a present but empty one (" 0 00000000"). For example, four floats print " 4 " followed by
    // the CRC of 16 bytes.
    if (!p) return " 0 null";
    return " " + std::to_string(count) + " " + Crc(p, size_t(count) * elemSize);
}

// Accepts only a whole word in base 10: an empty string or any trailing character fails ("12x"
// fails, "-3" passes), and strtoll skips leading spaces. v is written even when the parse fails.
bool ParseInt(const std::string& s, long long& v) {
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

// Same whole-word rule as ParseInt, so anything strtof accepts in full passes, including forms
// such as "inf" or "1e3".
bool ParseFloat(const std::string& s, float& v) {
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

// Each newline becomes a backslash followed by n, so a message of several lines stays on one
// output line. Every other character, carriage returns included, passes through unchanged.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Prints the error list, newest first, and empties it so that the next step starts afresh.
void PrintMessages() {
    // Each message becomes one "message" line, in the order GetErrors returns them.
    for (const std::string& e : CCore::GetErrors()) std::printf("message %s\n", Escaped(e).c_str());
    // ReleaseGlobals is the step that empties the list. Callers run this after every scene command
    // and after srt-dump's load, so no message is printed twice.
    CCore::ReleaseGlobals();
}

// Prints one line per LOD. The index count is the sum of the draw calls' m_nCount, and a LOD
// without a draw-call array counts zero. Per-vertex element counts are scaled by v: three for
// positions and the three byte vectors, two for texture coordinates and frond values, six wind
// bytes and one vertex byte.
void DumpTriangles(const char* kind, const CCore::SIndexedTriangles* lods, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const CCore::SIndexedTriangles& t = lods[i];
        const int64_t v = t.m_nNumVertices;
        int64_t indices = 0;
        if (t.m_pDrawCalls)
            for (int32_t d = 0; d < t.m_nNumDrawCalls; ++d) indices += t.m_pDrawCalls[d].m_nCount;
        std::string line = std::string(kind) + " " + std::to_string(i) + " vertices " + std::to_string(v) +
                           " draw-calls " + std::to_string(t.m_nNumDrawCalls) + " tex2 " +
                           (t.m_pTexCoords2 ? "1" : "0") + " wind " + G(t.m_fWindValue);
        // Each draw call is checksummed as five 4-byte words, the five int32 fields that
        // SrtDrawCall writes.
        line += " calls" + Array(t.m_pDrawCalls, int64_t(t.m_nNumDrawCalls) * 5, 4);
        // Only the index width that is present gets the summed count; for example, draw calls of
        // 30 and 12 give 42 indices, or 84 bytes at 16 bits. The absent width prints " 0 null".
        line += " indices16" + Array(t.m_pIndices16, t.m_pIndices16 ? indices : 0, 2);
        line += " indices32" + Array(t.m_pIndices32, t.m_pIndices32 ? indices : 0, 4);
        // For example, v = 100 checksums 300 floats, or 1200 bytes.
        line += " positions" + Array(t.m_pPositions, 3 * v, 4);
        line += " secondary" + Array(t.m_pSecondaryPositions, 3 * v, 4);
        line += " normals" + Array(t.m_pNormals, 3 * v, 1);
        line += " binormals" + Array(t.m_pBinormals, 3 * v, 1);
        line += " tangents" + Array(t.m_pTangents, 3 * v, 1);
        line += " texcoords" + Array(t.m_pTexCoords, 2 * v, 4);
        line += " texcoords2" + Array(t.m_pTexCoords2, 2 * v, 4);
        line += " vertex-bytes" + Array(t.m_pVertexBytes, v, 1);
        line += " wind-data" + Array(t.m_pWindData, 6 * v, 1);
        line += " frond-values" + Array(t.m_pFrondValues, 2 * v, 4);
        std::printf("%s\n", line.c_str());
    }
}

// One line per leaf-card LOD, with sizes per card: 3 floats for the centre, 2 for each of three
// pairs, 8 texture-coordinate floats, 12 bytes for each of normals, binormals and tangents, one
// card byte, five wind bytes and four extra floats.
void DumpLeafCards(const CCore::SLeafCards* lods, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const CCore::SLeafCards& c = lods[i];
        const int64_t n = c.m_nNumCards;
        std::string line = "leaf-cards " + std::to_string(i) + " cards " + std::to_string(n) + " draw-calls " +
                           std::to_string(c.m_nNumDrawCalls) + " wind " + G(c.m_fWindValue);
        line += " calls" + Array(c.m_pDrawCalls, int64_t(c.m_nNumDrawCalls) * 5, 4);
        line += " centers" + Array(c.m_pCenters, 3 * n, 4);
        for (int k = 0; k < 3; ++k) line += " pairs" + std::to_string(k) + Array(c.m_apPairs[k], 2 * n, 4);
        line += " texcoords" + Array(c.m_pTexCoords, 8 * n, 4);
        line += " normals" + Array(c.m_pNormals, 12 * n, 1);
        line += " binormals" + Array(c.m_pBinormals, 12 * n, 1);
        line += " tangents" + Array(c.m_pTangents, 12 * n, 1);
        line += " card-bytes" + Array(c.m_pCardBytes, n, 1);
        line += " wind-data" + Array(c.m_pWindData, 5 * n, 1);
        line += " extra" + Array(c.m_pExtra, 4 * n, 4);
        std::printf("%s\n", line.c_str());
    }
}

// Seven fields: near, far, billboard start, billboard end, the enabled flag as 0 or 1, then
// m_f3dRange and m_fBillboardRange.
std::string Profile(const CCore::SLodProfile& p) {
    return G(p.m_fNear) + " " + G(p.m_fFar) + " " + G(p.m_fBillboardStart) + " " + G(p.m_fBillboardEnd) + " " +
           (p.m_bEnabled ? "1" : "0") + " " + G(p.m_f3dRange) + " " + G(p.m_fBillboardRange);
}

// Prints a loaded tree in a fixed order: extents, both LOD profiles, presence flags, collisions,
// wind parameters, materials, each geometry kind's LODs, both billboards and five user strings.
// This order and these line formats are what the dumps are compared on, so any change alters every
// expected output.
void DumpTree(const CCore& tree) {
    const float* b = tree.GetBoundingBox();
    std::printf("extents %s %s %s %s %s %s\n", G(b[0]).c_str(), G(b[1]).c_str(), G(b[2]).c_str(), G(b[3]).c_str(),
                G(b[4]).c_str(), G(b[5]).c_str());
    std::printf("lod-profile %s\n", Profile(tree.GetLodProfile()).c_str());
    std::printf("lod-squared %s\n", Profile(tree.GetLodProfileSquared()).c_str());
    std::printf("presence %d %d %d %d %d %d\n", tree.HasBranches(), tree.HasFronds(), tree.HasLeafCards(),
                tree.HasLeafMeshes(), tree.HasVerticalBillboards(), tree.HasHorizontalBillboard());
    for (int32_t i = 0; i < tree.GetNumCollisionObjects(); ++i) {
        const CCore::SCollisionObject& c = tree.GetCollisionObjects()[i];
        std::printf("collision %d \"%s\" %s %s %s %s %s %s %s\n", i, c.m_strName.c_str(), G(c.m_afCenter1[0]).c_str(),
                    G(c.m_afCenter1[1]).c_str(), G(c.m_afCenter1[2]).c_str(), G(c.m_afCenter2[0]).c_str(),
                    G(c.m_afCenter2[1]).c_str(), G(c.m_afCenter2[2]).c_str(), G(c.m_fRadius).c_str());
    }
    // The wind parameters are copied out as one flat block of 38 floats. Scene::WindValues reads
    // "wind params" files with the same 38-float layout.
    float params[38];
    std::memcpy(params, &tree.GetWind().GetParams(), sizeof params);
    std::string line = "wind-params";
    for (float f : params) line += " " + G(f);
    std::printf("%s\n", line.c_str());

    const CCore::SGeometry& g = tree.GetGeometry();
    // The loop also stops on a null material array, so a count with no array prints no material
    // lines.
    for (int32_t i = 0; i < g.m_nNumMaterials && g.m_pMaterials; ++i) {
        const StMaterialInfo& m = g.m_pMaterials[i];
        line = "material " + std::to_string(i);
        // Each line holds four RGBA colours (16 floats), six scalars, face culling, the extra
        // floats, the quoted texture layers and the quoted name.
        for (const float* colour : {m.m_afAmbient, m.m_afDiffuse, m.m_afSpecular, m.m_afTransmission})
            for (int k = 0; k < 4; ++k) line += " " + G(colour[k]);
        for (float f : {m.m_fShininess, m.m_fLightScalar, m.m_fAlphaScalar, m.m_fAmbientContrast,
                        m.m_fTransmissionParam1, m.m_fTransmissionParam2})
            line += " " + G(f);
        line += " " + std::to_string(m.m_uiFaceCulling);
        for (float f : m.m_afExtra) line += " " + G(f);
        for (const CStrBuf256& layer : m.m_astrTextureLayers) line += " \"" + std::string(layer.c_str()) + "\"";
        line += " \"" + std::string(m.m_strName.c_str()) + "\"";
        std::printf("%s\n", line.c_str());
    }
    DumpTriangles("branches", g.m_pBranches, g.m_nNumBranchLods);
    DumpTriangles("fronds", g.m_pFronds, g.m_nNumFrondLods);
    DumpTriangles("leaf-meshes", g.m_pLeafMeshes, g.m_nNumLeafMeshLods);
    // Leaf cards have their own per-card layout, so they get their own dumper after the three
    // triangle kinds.
    DumpLeafCards(g.m_pLeafCards, g.m_nNumLeafCardLods);
    const CCore::SVerticalBillboards& vb = g.m_sVertBillboards;
    // Images are checksummed as four floats each, the (u, v, width, height) layout that SrtTree
    // describes.
    std::printf("vertical-billboard %d %d %s %s %s%s\n", vb.m_nMaterialIndex, vb.m_nNumImages, G(vb.m_fWidth).c_str(),
                G(vb.m_fTop).c_str(), G(vb.m_fBottom).c_str(),
                Array(vb.m_pImages, int64_t(vb.m_nNumImages) * 4, 4).c_str());
    const CCore::SHorizontalBillboard& hb = g.m_sHorzBillboard;
    // m_bPresent goes through to_string, so it prints as 0 or 1.
    line = "horizontal-billboard " + std::to_string(hb.m_bPresent) + " " + std::to_string(hb.m_uiStoredValue);
    for (float f : hb.m_afPositions) line += " " + G(f);
    for (float f : hb.m_afTexCoords) line += " " + G(f);
    for (float f : hb.m_afRect) line += " " + G(f);
    std::printf("%s\n", line.c_str());
    // Each user string is checksummed over GetUserStringSize bytes, whatever its terminator; a
    // null string prints " 0 null".
    for (int k = 0; k < 5; ++k)
        std::printf("user-string %d%s\n", k, Array(tree.GetUserString(k), tree.GetUserStringSize(k), 1).c_str());
}

// ---- scenes ----

class Scene {
public:
    explicit Scene(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // Only trees the forest does not have registered are deleted here. Registered trees are left
    // untouched, and that includes trees from a "tree" command whose load failed before
    // registration.
    ~Scene() {
        for (auto& [name, tree] : m_trees)
            if (!m_forest.IsTreeRegistered(tree)) TrackedDelete(tree);
    }

    // False ends the script with a failure.
    bool Run(const std::vector<std::string>& w, int lineNumber);

private:
    // Writes the script line number and the reason to standard error, then returns false so that
    // callers can write "return Fail(...)".
    bool Fail(int line, const std::string& why) {
        std::fprintf(stderr, "vegtool scene: line %d: %s\n", line, why.c_str());
        return false;
    }
    // Returns nullptr for a name the script never defined.
    CTree* Tree(const std::string& name) {
        auto it = m_trees.find(name);
        return it == m_trees.end() ? nullptr : it->second;
    }
    // Reverse lookup by a linear scan; a tree the script never named prints as "?".
    std::string TreeName(const CTree* tree) const {
        for (const auto& [name, t] : m_trees)
            if (t == tree) return name;
        return "?";
    }
    bool Frame(bool sort);
    bool WindValues(const std::vector<std::string>& w, int line);

    // The script's directory; tree and wind files named in the script are looked up relative to
    // it.
    std::filesystem::path m_folder;
    CForest m_forest;
    SForestCullResults m_results;
    CGrass m_grass;
    SGrassCullResults m_grassResults;
    // True only after a successful "grass" Init, and Frame skips all grass work until then.
    bool m_grassReady = false;
    // Fake render-resource handles for new grass cells. They start at 1 so a handed-out handle is
    // never null, and a null handle is what marks a cell as still unserved in Frame.
    uintptr_t m_nextResource = 1;
    CCameraView m_view;
    // Camera position x, y, z, then the two values passed as the last two arguments of
    // CCameraView::Set.
    float m_camera[5] = {0, 0, 0, 1, 100};
    // Identity until a "camera" command replaces these, together with m_modelview below.
    float m_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int m_frame = 0;
    // Maps script names to trees; std::map keeps the names sorted, so loops over it run in name
    // order.
    std::map<std::string, CTree*> m_trees;
    std::vector<std::string> m_treeOrder;
};

// Prints cells as row,col pairs sorted by row and then column, so the output does not depend on
// the order in which the forest collected them. For example, (2,1) and (0,3) print " 0,3 2,1", and
// an empty array leaves just the line's label.
std::string Cells(const CArray<CTreeCell*>& cells) {
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const CTreeCell* c : cells) keys.push_back({c->m_nRow, c->m_nCol});
    std::sort(keys.begin(), keys.end());
    std::string s;
    for (auto& [r, c] : keys) s += " " + std::to_string(r) + "," + std::to_string(c);
    return s;
}

// Runs one frame in a fixed order: set the view, cull and compute LOD, settle billboard slots,
// cull grass, print, then EndFrame. Slots are handed out after culling because
// HandOutBillboardSlots reads this frame's new and released cell lists.
bool Scene::Frame(bool sort) {
    // Set's result is only printed as "set 0" or "set 1"; the frame runs either way.
    const bool set = m_view.Set(m_camera, m_projection, m_modelview, m_camera[3], m_camera[4]);
    m_forest.CullAndComputeLOD(m_view, m_results, sort);
    HandOutBillboardSlots(m_forest, m_results);
    if (m_grassReady) {
        m_grass.Cull(m_view, m_grassResults);
        // Each new grass cell without a resource gets the next handle, so the first three are 1,
        // 2, 3 in first-seen order. Handles are never reused, so a released handle printed below
        // shows exactly which assignment it came from.
        for (CGrassCell* cell : m_grassResults.m_aNewCells)
            if (!cell->m_pRenderResource) cell->m_pRenderResource = reinterpret_cast<void*>(m_nextResource++);
    }

    std::printf("frame %d set %d\n", ++m_frame, set ? 1 : 0);
    std::printf("visible%s\n", Cells(m_results.m_aVisibleCells).c_str());
    std::printf("new%s\n", Cells(m_results.m_aNewCells).c_str());
    std::printf("released%s\n", Cells(m_results.m_aReleasedCells).c_str());
    std::printf("any-dirty %d\n", m_results.m_bAnyDirty ? 1 : 0);
    // Trees are listed in base-tree order and instances in the order of the forest's list. A tree
    // with no instance list this frame prints nothing.
    for (CTree* tree : m_forest.GetBaseTrees()) {
        auto list = m_results.m_mInstanceLists.find(tree);
        if (list == m_results.m_mInstanceLists.end()) continue;
        // Each line gives the tree, the instance, the squared distance, the LOD value, four LOD
        // indices and four fades.
        for (const SInstanceLod& r : list->second)
            std::printf("lod %s %s %s %s %d %d %d %d %s %s %s %s\n", TreeName(tree).c_str(),
                        r.m_pInstance->m_strName.c_str(), G(r.m_fDistanceSquared).c_str(), G(r.m_fLod).c_str(),
                        r.m_anLods[0], r.m_anLods[1], r.m_anLods[2], r.m_anLods[3], G(r.m_afFades[0]).c_str(),
                        G(r.m_afFades[1]).c_str(), G(r.m_afFades[2]).c_str(), G(r.m_afFades[3]).c_str());
    }
    if (m_grassReady) {
        std::string s = "grass-new";
        for (const CGrassCell* c : m_grassResults.m_aNewCells)
            s += " " + std::to_string(c->m_nRow) + "," + std::to_string(c->m_nCol);
        std::printf("%s\n", s.c_str());
        s = "grass-released";
        for (void* r : m_grassResults.m_aReleasedResources) s += " " + std::to_string(reinterpret_cast<uintptr_t>(r));
        std::printf("%s\n", s.c_str());
        s = "grass-visible";
        for (const CGrassCell* c : m_grassResults.m_aVisibleCells)
            s += " " + std::to_string(c->m_nRow) + "," + std::to_string(c->m_nCol);
        std::printf("%s\n", s.c_str());
    }
    // EndFrame comes last, after every list of this frame has been read and printed.
    m_forest.EndFrame();
    return true;
}

// Handles four forms: "params FILE" or "params default", "strength S", "direction X Y Z", and
// "advance 0|1 T". Only advance prints anything: one "wind-values" line holding the shader values
// after the step.
bool Scene::WindValues(const std::vector<std::string>& w, int line) {
    CWind& wind = m_forest.GetGlobalWind();
    if (w.size() == 3 && w[1] == "params") {
        CWind::SParams params;
        // "default" keeps a default-constructed SParams. Otherwise the block is overwritten with
        // 38 whitespace-separated floats from a file beside the script.
        if (w[2] != "default") {
            std::ifstream in(m_folder / w[2]);
            float values[38];
            // Fewer than 38 readable numbers fails the line, and anything after the 38th number is
            // ignored.
            for (float& v : values)
                if (!(in >> v)) return Fail(line, "cannot read 38 wind values from " + w[2]);
            std::memcpy(&params, values, sizeof params);
        }
        wind.SetParams(params);
        return true;
    }
    float f[3];
    if (w.size() == 3 && w[1] == "strength" && ParseFloat(w[2], f[0])) {
        wind.SetStrength(f[0]);
        return true;
    }
    if (w.size() == 5 && w[1] == "direction" && ParseFloat(w[2], f[0]) && ParseFloat(w[3], f[1]) &&
        ParseFloat(w[4], f[2])) {
        wind.SetDirection(f);
        return true;
    }
    // The flag must be exactly "0" or "1", so "true" or "01" falls through to "bad wind command".
    if (w.size() == 4 && w[1] == "advance" && (w[2] == "0" || w[2] == "1") && ParseFloat(w[3], f[0])) {
        wind.Advance(w[2] == "1", f[0]);
        std::string s = "wind-values";
        for (int i = 0; i < CWind::NUM_SHADER_VALUES; ++i) s += " " + G(wind.GetShaderValues()[i]);
        std::printf("%s\n", s.c_str());
        return true;
    }
    return Fail(line, "bad wind command");
}

// Runs one tokenised script line. Each branch checks its word count and parses its numbers before
// it calls the forest, and a line that fits no branch reaches the final else and fails.
bool Scene::Run(const std::vector<std::string>& w, int line) {
    const std::string& cmd = w[0];
    long long n = 0;
    float f[8];
    // Parses count words starting at w[from] into f[0] onward, returning false if the line is too
    // short or a word is not a number. The largest request is five, within f's eight slots.
    auto floats = [&](size_t from, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (from + i >= w.size() || !ParseFloat(w[from + i], f[i])) return false;
        return true;
    };

    // Coordinate system and texture convention are static library settings, not per-scene ones.
    if (cmd == "coord-sys" && w.size() == 2 && ParseInt(w[1], n)) {
        CCoordSys::SetCoordSys(int(n));
    } else if (cmd == "texture-convention" && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
        CCore::SetTextureConvention(w[1] == "1");
    } else if (cmd == "cell-size" && w.size() == 2 && floats(1, 1)) {
        m_forest.SetCellSize(f[0]);
    } else if (cmd == "hint" && w.size() == 2 && ParseInt(w[1], n)) {
        m_forest.SetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS, int32_t(n));
    } else if (cmd == "tree" && (w.size() == 3 || w.size() == 8)) {
        if (Tree(w[1])) return Fail(line, "tree " + w[1] + " exists");
        CTree* tree = m_forest.CreateTree();
        if (!tree) return Fail(line, "no memory for a tree");
        m_trees[w[1]] = tree;
        if (!tree->LoadTree((m_folder / w[2]).string().c_str())) return Fail(line, "cannot load " + w[2]);
        // A given LOD range is applied after the load and before registration.
        if (w.size() == 8) {
            if (!floats(3, 4) || !ParseInt(w[7], n)) return Fail(line, "bad LOD range");
            CCore::SLodProfile p;
            p.m_fNear = f[0];
            p.m_fFar = f[1];
            p.m_fBillboardStart = f[2];
            p.m_fBillboardEnd = f[3];
            p.m_bEnabled = n != 0;
            tree->SetLodRange(p);
        }
        m_forest.RegisterTree(tree);
    } else if (cmd == "instance" && w.size() == 8 && floats(3, 5)) {
        CForestInstance inst;
        inst.m_strName = w[1].c_str();
        inst.m_afPos[0] = f[0];
        inst.m_afPos[1] = f[1];
        inst.m_afPos[2] = f[2];
        inst.m_fScale = f[3];
        inst.SetRotation(f[4]);
        m_forest.AddInstances(Tree(w[2]), &inst, 1);
    } else if ((cmd == "remove" || cmd == "unregister") && w.size() == 2) {
        // "*" passes nullptr to the forest in place of a tree; any other name must already exist.
        CTree* tree = w[1] == "*" ? nullptr : Tree(w[1]);
        if (w[1] != "*" && !tree) return Fail(line, "no tree " + w[1]);
        if (cmd == "remove")
            m_forest.RemoveTreeInstances(tree);
        else
            m_forest.UnregisterTree(tree);
    } else if (cmd == "change" && w.size() == 3) {
        m_forest.ChangeTree(Tree(w[1]), Tree(w[2]));
    } else if (cmd == "delete-all" && w.size() == 1) {
        // Only registered trees are dropped from m_trees before DeleteAllTrees, so unregistered
        // ones stay listed and the destructor still deletes them. erase returns the next iterator,
        // which keeps the loop valid.
        for (auto it = m_trees.begin(); it != m_trees.end();)
            it = m_forest.IsTreeRegistered(it->second) ? m_trees.erase(it) : std::next(it);
        m_forest.DeleteAllTrees();
    } else if (cmd == "faded" && w.size() == 6 && floats(2, 3) && (w[5] == "0" || w[5] == "1")) {
        m_forest.SetInstanceFaded(f, w[1].c_str(), w[5] == "1");
    } else if (cmd == "prepare" && w.size() == 1) {
        // Preparation runs in this order: cell extents are updated, dirty flags cleared, stats
        // gathered and cell slots initialised. The billboard index buffers are then sized from the
        // stats.
        const int32_t updated = m_forest.UpdateCellExtents();
        m_forest.ClearCellDirtyFlags();
        SForestStats stats;
        m_forest.GetPopulationStats(stats);
        m_forest.InitCellSlots();
        int32_t maxPerTree = 0;
        // The largest per-tree, per-cell instance count sizes the index buffers; for example,
        // counts of 3 and 7 give 7.
        for (auto& entry : stats.m_mMaxInstancesPerTreePerCell) maxPerTree = std::max(maxPerTree, entry.second);
        m_results.InitBillboardIndexBuffers(&m_forest.GetBaseTrees(), stats.m_nNumBaseTrees,
                                            m_forest.GetHint(CForest::HINT_MAX_NUM_VISIBLE_CELLS), maxPerTree, true);
        std::printf("prepare extents %d cells %d trees %d instances %d per-tree %s max-per-cell %d per-cell %s "
                    "max-images %d\n",
                    updated, stats.m_nNumCells, stats.m_nNumBaseTrees, stats.m_nNumInstances,
                    G(stats.m_fAvgInstancesPerBaseTree).c_str(), stats.m_nMaxInstancesPerCell,
                    G(stats.m_fAvgInstancesPerCell).c_str(), stats.m_nMaxBillboardImages);
    } else if (cmd == "grass" && w.size() == 10 && ParseInt(w[1], n)) {
        long long cols = 0, blades = 0, cells = 0;
        if (!ParseInt(w[2], cols) || !floats(3, 5) || !ParseInt(w[8], blades) || !ParseInt(w[9], cells))
            return Fail(line, "bad grass command");
        // Distances and heights are set before Init and the hints after it. m_grassReady records
        // Init's result, so a failed Init leaves frames without grass.
        m_grass.m_fStartDistance = f[1];
        m_grass.m_fEndDistance = f[2];
        m_grass.m_fMinHeight = f[3];
        m_grass.m_fMaxHeight = f[4];
        m_grassReady = m_grass.Init("grass", int32_t(n), int32_t(cols), f[0]);
        m_grass.SetHint(CGrass::HINT_MAX_GRASS_BLADES_PER_CELL, int32_t(blades));
        m_grass.SetHint(CGrass::HINT_MAX_NUM_VISIBLE_CELLS, int32_t(cells));
        m_grassResults.Reserve();
    } else if (cmd == "camera" && w.size() == 38) {
        if (!floats(1, 5)) return Fail(line, "bad camera");
        std::memcpy(m_camera, f, sizeof m_camera);
        // If a matrix word is bad, the values parsed before it stay in place.
        for (int i = 0; i < 16; ++i)
            if (!ParseFloat(w[6 + i], m_projection[i]) || !ParseFloat(w[22 + i], m_modelview[i]))
                return Fail(line, "bad camera matrix");
    } else if (cmd == "frame" && (w.size() == 1 || (w.size() == 2 && w[1] == "unsorted"))) {
        // Plain "frame" sorts; "frame unsorted" passes false.
        return Frame(w.size() == 1);
    } else if (cmd == "wind" && w.size() >= 3) {
        return WindValues(w, line);
    } else {
        return Fail(line, "unknown or malformed command: " + cmd);
    }
    return true;
}

const char kUsage[] =
    "usage: vegtool srt-make [--big-endian] [--coord-sys N] [--texture-convention 0|1] [--no-wind]\n"
    "                        [--no-tangents] [--materials M] [--seed S] [--large] OUT\n"
    "       vegtool srt-dump [--coord-sys N] [--texture-convention 0|1] FILE\n"
    "       vegtool scene SCRIPT\n"
    "       vegtool shader-make [--model 2|3] OUTDIR\n"
    "       vegtool demo-trees OUTDIR\n"
    "       vegtool shader-dump FILE\n"
    "       vegtool ri-dump [--search DIR]... [--quads] [--cells N] FILE\n"
    "exit codes: 0 done, 2 a file could not be read, written or loaded, 3 bad command line\n";

// A bad command line: what was wrong and the usage, on standard error.
int Usage(const char* why) {
    std::fprintf(stderr, "vegtool: %s\n%s", why, kUsage);
    return EXIT_BAD_ARGUMENTS;
}

// Writes a whole file; false after saying why on standard error.
bool WriteOut(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A failed open also shows up as a failed write. errno is saved right after the failure so no
    // later call can change it before WhyUnwritable explains it alongside the path.
    std::ofstream file(path, std::ios::binary);
    if (file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) return true;
    const int error = errno;
    std::fprintf(stderr, "vegtool: cannot write %s: %s\n", path.c_str(), toolfiles::WhyUnwritable(path, error).c_str());
    return false;
}

}  // namespace

// A new cell without a slot (-1) takes the last free slot and pops it, or keeps -1 when none are
// free. Released cells give their slot back and return to -1. For example, with free slots [0,1,2]
// and two new cells, the first gets 2 and the second 1, leaving [0]. Slots released this frame can
// only be handed out on the next call.
void HandOutBillboardSlots(CForest& forest, const SForestCullResults& results) {
    CArray<int32_t>& slots = forest.GetFreeBillboardSlots();
    for (CTreeCell* cell : results.m_aNewCells)
        if (cell->m_nBillboardSlot == -1 && !slots.empty()) {
            cell->m_nBillboardSlot = slots.back();
            slots.resize(slots.size() - 1);
        }
    for (CTreeCell* cell : results.m_aReleasedCells) {
        slots.push_back(cell->m_nBillboardSlot);
        cell->m_nBillboardSlot = -1;
    }
}

// Flags fill the generation options (o) or the write options (w). The one non-flag word is the
// output file, and a second such word is an error.
int RunSrtMake(const std::vector<std::string>& args) {
    SrtGenerateOptions o;
    SrtWriteOptions w;
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        long long n = 0;
        // Parses the next word into n without consuming it. Each branch advances i only after its
        // range check passes, so "--materials 5000" is reported as a bad "--materials".
        auto value = [&]() { return i + 1 < args.size() && ParseInt(args[i + 1], n); };
        if (a == "--big-endian") {
            w.bigEndian = true;
        } else if (a == "--coord-sys" && value() && n >= 0 && n <= UINT32_MAX) {
            o.coordSys = uint32_t(n);
            ++i;
        } else if (a == "--texture-convention" && value() && (n == 0 || n == 1)) {
            o.textureConvention = n == 1;
            ++i;
        } else if (a == "--no-wind") {
            o.wind = false;
        } else if (a == "--no-tangents") {
            o.tangents = false;
        } else if (a == "--materials" && value() && n >= 0 && n <= 1000) {
            o.materials = int(n);
            ++i;
        } else if (a == "--seed" && value() && n >= 0 && n <= UINT32_MAX) {
            o.seed = uint32_t(n);
            ++i;
        } else if (a == "--large") {
            o.large = true;
        } else if (a.rfind("--", 0) != 0 && out.empty()) {
            out = a;
        } else {
            return Usage(("bad argument: " + a).c_str());
        }
    }
    if (out.empty()) return Usage("srt-make needs an output file");
    // The tree is generated, written to bytes in memory, then saved whole; only the bytes of the
    // SrtImage are used.
    return WriteOut(out, WriteSrt(GenerateTree(o), w).bytes) ? EXIT_OK : EXIT_FAILED;
}

// Without --model, both shader models 2 and 3 are written, and a repeated --model replaces the
// list. A failure during the second model leaves the first model's files already on disk.
int RunShaderMake(const std::vector<std::string>& args) {
    std::vector<int> models = {2, 3};
    std::string folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--model" && i + 1 < args.size() && (args[i + 1] == "2" || args[i + 1] == "3")) {
            // The digit's character code minus '0' gives 2 or 3.
            models = {args[i + 1][0] - '0'};
            ++i;
        } else if (a.rfind("--", 0) != 0 && !a.empty() && folder.empty()) {
            folder = a;
        } else {
            return Usage(("bad argument: " + a).c_str());
        }
    }
    if (folder.empty()) return Usage("shader-make needs an output folder");
    for (int model : models) {
        std::vector<ShaderFile> files;
        std::string error;
        if (!MakeVegetationShaders(model, &files, &error)) {
            std::fprintf(stderr, "vegtool: %s\n", error.c_str());
            return EXIT_FAILED;
        }
        for (const ShaderFile& f : files)
            if (!WriteOut(folder + "/" + f.name, f.bytes)) return EXIT_FAILED;
    }
    return EXIT_OK;
}

int RunDemoTrees(const std::vector<std::string>& args) {
    // Takes exactly one argument, the folder, and it must not start with "-".
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage("demo-trees needs an output folder");
    for (const DemoFile& f : DemoForestFiles())
        if (!WriteOut(args[0] + "/" + f.name, f.bytes)) return EXIT_FAILED;
    return EXIT_OK;
}

// Defaults are coordinate system 3 and texture convention 1. --coord-sys takes any integer here,
// and SetCoordSys decides its range after parsing.
int RunSrtDump(const std::vector<std::string>& args) {
    long long coordSys = 3, convention = 1;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--coord-sys" && i + 1 < args.size() && ParseInt(args[i + 1], coordSys)) {
            ++i;
        } else if (a == "--texture-convention" && i + 1 < args.size() && ParseInt(args[i + 1], convention) &&
                   (convention == 0 || convention == 1)) {
            ++i;
        } else if (a.rfind("--", 0) != 0 && file.empty()) {
            file = a;
        } else {
            return Usage(("bad argument: " + a).c_str());
        }
    }
    if (file.empty()) return Usage("srt-dump needs a file");
    if (!CCoordSys::SetCoordSys(int(coordSys))) return Usage("srt-dump: coordinate system must be 0 to 3");
    CCore::SetTextureConvention(convention == 1);

    // Globals, and the message list with them, are reset first, so the messages printed afterwards
    // come from this load alone.
    CCore::ReleaseGlobals();
    CTree* tree = TrackedNew<CTree>();
    // Standard output is flushed before the load so this tool's lines and anything printed during
    // the load stay in order.
    std::fflush(stdout);
    const bool loaded = tree && tree->LoadTree(file.c_str());
    std::printf("loaded %d\n", loaded ? 1 : 0);
    if (!loaded) {
        // The library's own messages (on standard output) say what it found wrong inside.
        std::string why = toolfiles::WhyUnreadable(file, true);
        // A file that reads fine but fails to load gets a clearer reason than "cannot be read".
        if (why == "cannot be read") why = "not a tree file the library loads";
        std::fprintf(stderr, "vegtool: %s: %s\n", file.c_str(), why.c_str());
    }
    // Messages are printed whether or not the load succeeded, and always before the dump.
    PrintMessages();
    if (loaded) DumpTree(*tree);
    TrackedDelete(tree);
    std::fflush(stdout);
    return loaded ? EXIT_OK : EXIT_FAILED;
}

// Reads the script a line at a time. Text from "#" onward is dropped, words are split on
// whitespace and blank lines skipped, yet every line is counted so errors give the file's own line
// numbers. The first failing command ends the run with EXIT_FAILED, and all output up to that
// point is kept.
int RunScene(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("scene needs one script");
    std::ifstream in(args[0]);
    if (!in) {
        std::fprintf(stderr, "vegtool: %s: %s\n", args[0].c_str(), toolfiles::WhyUnreadable(args[0]).c_str());
        return EXIT_FAILED;
    }
    // A bare script name gives an empty parent folder, so files named in the script resolve
    // against the working directory.
    Scene scene(std::filesystem::path(args[0]).parent_path());
    // Resets the globals so the first command's messages are its own.
    CCore::ReleaseGlobals();
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const bool ok = scene.Run(w, line);
        // Messages are printed after every command, including the one that failed.
        PrintMessages();
        if (!ok) {
            std::fflush(stdout);
            return EXIT_FAILED;
        }
    }
    std::fflush(stdout);
    return EXIT_OK;
}

// Validates a compiled shader as a vertex or pixel shader, then prints its version, token count,
// every constant and the sampler index of each sampler constant. Errors here go to standard output
// as "error" lines.
int RunShaderDump(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage("shader-dump needs one file");
    const std::string& file = args[0];
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(file, &bytes) || bytes.empty()) {
        std::printf("error %s: %s\n", file.c_str(), toolfiles::WhyUnreadable(file, true).c_str());
        return EXIT_FAILED;
    }
    // Tokens are read as words: the bytes go into aligned storage, a partial word dropped.
    std::vector<uint32_t> tokens(bytes.size() / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    // For example, a 10-byte file gives 2 tokens and a size of 8.
    const uint32_t size = uint32_t(tokens.size() * 4);
    // The upper half of the version token marks the stage: 0xFFFE means a vertex shader, and
    // anything else is checked as a pixel shader.
    const bool vertex = !tokens.empty() && (tokens[0] & 0xFFFF0000u) == 0xFFFE0000u;
    plat::d3d::ShaderBytecodeInfo info;
    std::string why;
    if (tokens.empty() || !plat::d3d::CheckShaderBytecode(tokens.data(), size,
                                                         vertex ? plat::d3d::ShaderStage::kVertex
                                                                : plat::d3d::ShaderStage::kPixel,
                                                         &info, &why)) {
        std::printf("error %s: %s\n", file.c_str(), tokens.empty() ? "shorter than one token" : why.c_str());
        return EXIT_FAILED;
    }
    plat::d3dx::ConstantTable* table = nullptr;
    if (plat::d3d::Failed(plat::d3dx::GetShaderConstantTable(tokens.data(), size, &table)) || !table) {
        std::printf("error %s: no constant table\n", file.c_str());
        return EXIT_FAILED;
    }
    // Major version from the second byte, minor from the first, so 0x0300 prints as 3.0.
    std::printf("shader %s %u.%u\n", vertex ? "vs" : "ps", (info.version >> 8) & 0xFF, info.version & 0xFF);
    std::printf("tokens %u\n", info.tokens);
    // Indexed by register set; a set above 3 prints "?".
    static const char* const c_apSets[] = {"bool", "int4", "float4", "sampler"};
    for (const plat::d3dx::ConstantDesc& c : table->Constants())
        std::printf("constant %s %s %u %u\n", c.name.c_str(), c.registerSet <= 3 ? c_apSets[c.registerSet] : "?",
                    c.registerIndex, c.registerCount);
    for (size_t i = 0; i < table->Constants().size(); ++i) {
        const plat::d3dx::ConstantDesc& c = table->Constants()[i];
        if (c.registerSet == plat::d3dx::RS_SAMPLER)
            std::printf("sampler %s %u\n", c.name.c_str(), table->GetSamplerIndex(plat::d3dx::ConstantHandle(i + 1)));
    }
    std::fflush(stdout);
    table->Release();
    return EXIT_OK;
}

// Matches the texture-creation callback that DX9::Install takes: creates a texture from file bytes
// with usage 0 and no palette, then returns it as a base texture. *out is written even when
// creation fails.
plat::d3d::Result CreateTextureDirect(plat::d3d::Device* device, const void* data, uint32_t size, uint32_t width,
                                      uint32_t height, uint32_t mipLevels, plat::d3d::Format format,
                                      plat::d3d::Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                      plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out) {
    plat::d3d::Texture* texture = nullptr;
    const plat::d3d::Result r = plat::d3dx::CreateTextureFromFileInMemoryEx(
        device, data, size, width, height, mipLevels, 0, format, pool, filter, mipFilter, colorKey, info, nullptr,
        &texture);
    *out = texture;
    return r;
}

// Fills every texel with one colour. The callback unpacks 0xAARRGGBB into floats from 0 to 1, so
// 0xFF8000FF gives r 0.502, g 0, b 1, a 1.
plat::d3d::Result FillTextureColorDirect(plat::d3d::Texture* texture, uint32_t argb) {
    return plat::d3dx::FillTexture(
        texture,
        [](plat::d3dx::Vector4* out, const plat::d3dx::Vector2*, const plat::d3dx::Vector2*, void* data) {
            const uint32_t c = *static_cast<const uint32_t*>(data);
            *out = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float(c >> 24) / 255.0f};
        },
        &argb);
}

namespace {

// The bytes of a device buffer, read back through a lock.
template <class Buffer>
std::string BufferCrc(Buffer* buffer, uint32_t bytes) {
    // A missing buffer or a zero size prints the null CRC, and a failed lock prints "unreadable".
    // Lock(0, 0, ...) locks the whole buffer, and bytes limits how much of it is checksummed.
    if (!buffer || bytes == 0) return Crc(nullptr, 0);
    void* data = nullptr;
    if (plat::d3d::Failed(buffer->Lock(0, 0, &data, 0)) || !data) return "unreadable";
    const std::string crc = Crc(data, bytes);
    buffer->Unlock();
    return crc;
}

// Global so the capture-free lambda given to DX9::Install can return it; it is set only while
// RunRiDump runs.
plat::d3d::Device* g_pRiDumpDevice = nullptr;

}  // namespace

// Loads a tree through the render interface against a recording device, so its buffers can be
// checked without hardware. Per geometry kind it prints vertex size, index width, buffer CRCs, LOD
// flags, materials in use and draw records, then textures and the billboard system.
int RunRiDump(const std::vector<std::string>& args) {
    using namespace Dendra;
    std::vector<std::string> search;
    bool quads = false;
    int32_t cells = 40;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--search" && i + 1 < args.size()) {
            search.push_back(args[++i]);
        } else if (a == "--quads") {
            quads = true;
        } else if (a == "--cells" && i + 1 < args.size()) {
            char* end = nullptr;
            const long n = std::strtol(args[++i].c_str(), &end, 10);
            // The value must be a whole number from 0 to 100000.
            if (!end || *end || n < 0 || n > 100000) return Usage("ri-dump: --cells takes 0 to 100000");
            cells = int32_t(n);
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            return Usage(("bad argument: " + a).c_str());
        }
    }
    if (file.empty()) return Usage("ri-dump needs a file");

    // The recording backend stands in for the device, as the render interface sees one.
    auto system = std::make_shared<plat::d3d::RecordingSystem>();
    // Installs the recording system for this scope, so the Direct3DCreate9 call below creates
    // against it.
    plat::d3d::ScopedRenderSystem install{system};
    plat::d3d::Direct3D* d3d = plat::d3d::Direct3DCreate9(plat::d3d::SDK_VERSION);
    plat::d3d::PresentParameters pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = plat::d3d::FMT_X8R8G8B8;
    pp.SwapEffect = plat::d3d::SWAPEFFECT_DISCARD;
    pp.Windowed = true;
    g_pRiDumpDevice = nullptr;
    // Success is judged only by whether a device pointer came back.
    if (d3d) d3d->CreateDevice(0, plat::d3d::DEVTYPE_HAL, nullptr, plat::d3d::CREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               &g_pRiDumpDevice);
    if (!g_pRiDumpDevice) {
        std::printf("error no recording device\n");
        if (d3d) d3d->Release();
        return EXIT_FAILED;
    }
    DX9::Install({[] { return g_pRiDumpDevice; }, [] { return true; }, [] { return false; }, &CreateTextureDirect,
                  &FillTextureColorDirect});
    // Fixed settings: coordinate system 3 with the texture convention on, the same as srt-dump's
    // defaults.
    CCoordSys::SetCoordSys(3);
    CCore::SetTextureConvention(true);
    int result = EXIT_OK;
    {
        // The tree lives only in this block, so it is destroyed before DX9 is removed and the
        // device is released below.
        CTreeRI tree;
        if (!tree.LoadTree(file.c_str())) {
            std::printf("error %s: the tree does not load\n", file.c_str());
            result = EXIT_FAILED;
        } else {
            CArray<CStrBuf256> paths;
            const size_t slash = file.find_last_of("/\\");
            // Search order: the tree file's own folder with its trailing slash (empty for a bare
            // name), then each --search folder with a slash added where missing.
            paths.push_back(CStrBuf256(slash == std::string::npos ? "" : file.substr(0, slash + 1).c_str()));
            for (std::string dir : search) {
                if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
                paths.push_back(CStrBuf256(dir.c_str()));
            }
            // Only the billboard slot is looked at: it lets the billboard system be set up.
            const CShaderTechniqueRI billboard;
            const CShaderTechniqueRI* techniques[CTreeRI::NUM_STANDARD_TECHNIQUES] = {};
            techniques[CTreeRI::TECHNIQUE_BILLBOARDS] = &billboard;
            std::fflush(stdout);
            const bool ok = tree.InitGraphics(quads, paths, techniques);
            std::printf("graphics %d\n", ok ? 1 : 0);
            const std::vector<std::string> errors = CCore::GetErrors();
            // Printed in the reverse of GetErrors order. The list is not cleared until
            // ReleaseGlobals at the end.
            for (auto it = errors.rbegin(); it != errors.rend(); ++it) std::printf("message %s\n", it->c_str());
            // Names in EGeometryKind order.
            static const char* const c_apKinds[] = {"branches", "fronds", "leaf-cards", "leaf-meshes"};
            for (int k = 0; k < CTreeRI::NUM_KINDS; ++k) {
                const auto kind = CCore::EGeometryKind(k);
                const char* name = c_apKinds[k];
                const CGeometryBufferRI& g = tree.GeometryBuffer(kind);
                const CGeometryBufferDirectX9& dx = g.DirectX9();
                std::printf("format %s %u\n", name, g.VertexSize());
                std::printf("index-size %s %u\n", name, g.Has32BitIndices() ? 4u : 2u);
                // Vertex count is the buffer size divided by the vertex size, so 3200 bytes at 32
                // gives 100. A zero vertex size prints 0 rather than dividing.
                std::printf("vertices %s %u %s\n", name, g.VertexSize() ? dx.m_uiVertexBufferSize / g.VertexSize() : 0u,
                            BufferCrc(dx.m_pVertexBuffer, dx.m_uiVertexBufferSize).c_str());
                std::printf("indices %s %u %s\n", name, g.NumIndices(),
                            BufferCrc(dx.m_pIndexBuffer, g.IndexBufferSize()).c_str());
                const CDrawTable& t = tree.DrawTable(kind);
                std::string flags;
                for (int32_t l = 0; l < t.NumLods(); ++l) flags += t.LodHasGeometry(l) ? " 1" : " 0";
                std::printf("lod-geometry %s%s\n", name, flags.c_str());
                std::string used;
                for (int32_t m = 0; m < t.NumMaterialsInUse(); ++m) used += " " + std::to_string(t.MaterialsInUse()[m]);
                std::printf("materials %s%s\n", name, used.c_str());
                for (int32_t m = 0; m < t.MaterialSlots(); ++m)
                    for (int32_t l = 0; l < t.NumLods(); ++l) {
                        const SDrawRecord& r = t.Record(m, l);
                        // Records with a negative material or a zero count are skipped.
                        if (r.m_nMaterial < 0 || r.m_nCount == 0) continue;
                        std::printf("draw %s %d %d %d %d %d %d\n", name, r.m_nMaterial, l, r.m_nStart, r.m_nCount,
                                    r.m_nLowestVertex, r.m_nNumVertices);
                    }
            }
            for (uint32_t m = 0; m < tree.MaterialStates().size(); ++m)
                for (int j = 0; j < StMaterialInfo::NUM_TEXTURE_LAYERS; ++j) {
                    const CTextureRI& texture = tree.MaterialStates()[m].m_acTextures[j];
                    // Only valid textures are listed, by material index and layer.
                    if (texture.IsValid()) std::printf("texture %u %d \"%s\"\n", m, j, texture.Filename().c_str());
                }
            // Billboard cells come from --cells, which defaults to 40.
            tree.InitBillboardSystem(cells, true);
            std::printf("billboard-cells %d\n", tree.m_nNumBillboardCells);
            std::printf("billboard-max %d\n", tree.m_nMaxBillboardsPerCell);
            const CGeometryBufferRI* b = tree.m_pBillboardGeometry;
            std::printf("billboard-vertices %s\n",
                        b ? BufferCrc(b->DirectX9().m_pVertexBuffer, b->VertexBufferSize()).c_str() : "none");
            // When graphics setup fails, everything is still dumped before the run reports
            // failure.
            if (!ok) result = EXIT_FAILED;
        }
    }
    std::fflush(stdout);
    DX9::Remove();
    CCore::ReleaseGlobals();
    // The device is released before the Direct3D object that created it.
    g_pRiDumpDevice->Release();
    g_pRiDumpDevice = nullptr;
    d3d->Release();
    return result;
}

// args[0] is the subcommand. Help goes to standard output with EXIT_OK, and each subcommand gets
// the words after its name.
int ToolMain(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("no subcommand");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h") {
        std::fputs("vegtool: tree files and vegetation scenes\n", stdout);
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        return EXIT_OK;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "srt-make") return RunSrtMake(rest);
    if (cmd == "srt-dump") return RunSrtDump(rest);
    if (cmd == "scene") return RunScene(rest);
    if (cmd == "shader-make") return RunShaderMake(rest);
    if (cmd == "demo-trees") return RunDemoTrees(rest);
    if (cmd == "shader-dump") return RunShaderDump(rest);
    if (cmd == "ri-dump") return RunRiDump(rest);
    return Usage(("unknown subcommand: " + cmd).c_str());
}

}  // namespace vegtool
