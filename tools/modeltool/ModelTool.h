#pragma once
// modeltool: one program for the engine's model files (skeletons, animations and meshes),
// over the engine's own readers and the writer libraries beside it (ModelWriter.h,
// MeshWriter.h).
//
//   modeltool dump [--archive ARCHIVE.mvd] FILE
//       loads FILE (".maf" or ".mbf", by extension without regard to case) through the
//       engine's reader, as a loose file or, with --archive, as the path FILE inside that
//       archive ("vdisk root\skeleton\figure.mbf"), and prints what the reader holds, one
//       record a line, floats as "%.9g", names as UTF-8 in double quotes with the double
//       quote and the backslash escaped. An animation: "maf frames=F fps=R nodes=N", then per node in name order
//       "node ID "NAME"" and its "pos K", "rot K" and "scl K" lines, each followed by its K
//       keys ("FRAME X Y Z", rotations "FRAME X Y Z W") as held after resampling. A
//       skeleton: "mbf bones=N boxes=M pairs=P", then per bone in id order
//       "bone ID kind=K "NAME" parent=PID "PARENT" extra=E", its "prs" line (position,
//       rotation, scale) and "matrix" line (16 values, row by row); then the named boxes,
//       "box ID "NAME"" with the centre, the three axes and the half extents; then
//       "pair FIRST SECOND".
//   modeltool pose [--split MS] SKELETON ANIMATION MS...
//       builds the skeleton's bone nodes below a scene node, plays the animation looping on
//       the whole body from a driven tick of 0 (request 1, which keeps the play state that
//       a split needs) and, with --split, splits it at tick MS into upper and lower body
//       playing the same animation (request 4); for each time in ascending order, one line
//       per bone in bone-id order: "t=MS bone ID "NAME" pos X Y Z rot X Y Z W" (world
//       position and rotation).
//   modeltool sample DIR
//       writes the sample figure: "figure.mbf", "figure_idle.maf" and "figure_walk.maf", the
//       sample meshes and textures, and the demo player: its skeleton "pc_demo.mbf", its idle
//       loop "pc_demo_idle.maf", its skinned part meshes "pc_demo_face.mmf", "pc_demo_hair.mmf",
//       "pc_demo_body.mmf", "pc_demo_legs.mmf", "pc_demo_hands.mmf" and "pc_demo_feet.mmf" with
//       their "_5" and "_2" variants, the sword "pc_demo_sword.mmf" with its trace points and
//       its enchant model "sword_enchant.mbf", the shield "pc_demo_shield.mmf" and their
//       textures.
//   modeltool pick [--archive ARCHIVE.mvd]... [--skeleton SKELETON --animation ANIMATION
//                  --ms MS] MESH ray OX,OY,OZ DX,DY,DZ
//   modeltool pick ... MESH square C1 C2 C3 C4 DIR
//       loads the mesh onto a scene node at the origin (posed at MS when a skeleton and an
//       animation are given) and runs the node's face ray or face square: one line per node
//       whose entity answers, "hit NODE "NAME" d=D point X Y Z normal X Y Z", or "miss".
//   modeltool merge [--archive ARCHIVE.mvd]... [--level 0|1|2] [--simple] [--force]
//                   SKELETON MESH...
//       the meshes on a scene node with the skeleton, merged at the level (level 1 after the
//       half level, as the client does): "merge ok|failed subs=N infos=I atlases=A", then
//       per info "info K "TEXTURE" WxH atlas=A rect=X,Y,W,H placed=P dup=D reused=R", per
//       atlas "atlas A "NAME" size=WxH diffuse=D mips=M reuse=R", per merged sub-mesh
//       "sub M links=L slots=S vertices=V faces=F" and "slots S0 S1 ..." (the bone ids);
//       a refused merge's log lines on standard error.
//   modeltool atlas [--divisor 1|2] [--level 1|2|3] WxH[:NAME]...
//       the atlas sizes and placement of generated DXT5 textures of those sizes (already in
//       merge order), printed as merge prints them, with "passes A N" per atlas; a refusal
//       prints its log lines on standard error and exits 1.
//
// Exit codes: 0 listed or written; 1 a file cannot be read or does not load (one line on
// standard error naming the file and the cause); 2 a bad command line (the usage on
// standard error).
#include <filesystem>
#include <string>
#include <vector>

#include "common/string/MoString.h"
#include "engine/anim/QelAniData.h"
#include "engine/anim/QelBipData.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelVDiskMgr.h"

class QelMergeMeshEntity;

namespace tooldevice {
class ScratchDevice;
}

namespace modeltool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunModelTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The engine's managers a run loads through: the animation and skeleton managers, loose
// files allowed while it lives, and an archive when one is mounted. One session at a time.
class ModelSession {
public:
    ModelSession();
    ~ModelSession();
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

    // Mounts the archive whose paths the loads then take; false (with the cause in `err`)
    // when it cannot be read.
    bool MountArchive(const std::string& path, std::string& err);
    // The file through the engine's reader: loose, or the path inside the mounted archive.
    // Empty when it does not load; `err` then names the file and the cause.
    QelRscHandle<QelAniData> LoadAnimation(const std::string& file, std::string& err);
    QelRscHandle<QelBipData> LoadSkeleton(const std::string& file, std::string& err);
    // A mesh file, read in the skinning mode on the session's recording device (made, with
    // the mesh manager, on the first mesh).
    QelRscHandle<QelMeshData> LoadMesh(const std::string& file, int32_t mode, std::string& err);
    // The folder and name a file's path gives the managers (the mesh textures' folder too).
    bool Locate(const std::string& file, MoString* name, std::string& err);
    // The device the meshes are read on (made with the managers when first asked).
    tooldevice::ScratchDevice& Device();

private:
    void Explain(const std::string& file, const char* kind, std::string& err) const;

    bool oldVDiskOnly_;
    QelVDiskMgr disks_;
    QelAniDataMgr animations_;
    QelBipDataMgr skeletons_;
    std::unique_ptr<tooldevice::ScratchDevice> device_;
    std::unique_ptr<QelMeshMgr> meshes_;
    std::unique_ptr<QelMeshTxtrMgr> textures_;
    // A loose file's images packed into an archive of the session's own (removed with it).
    void PackTexturesBeside(const std::string& file);
    std::shared_ptr<MoVDFile> textureArchive_;
    std::filesystem::path texturePack_;
    // The mounted archives, each with its path; a file is looked up in them in order.
    std::vector<std::pair<std::shared_ptr<MoVDFile>, std::string>> archives_;
};

int Pick(const std::vector<std::string>& args, std::string& out, std::string& err);
int Merge(const std::vector<std::string>& args, std::string& out, std::string& err);
int Atlas(const std::vector<std::string>& args, std::string& out, std::string& err);
// The lines `merge` and `atlas` print of a merged entity: its infos, its atlases (named as
// given) and, with `pieces`, its merged sub-meshes with their slots' bone ids.
std::string DescribeMerge(QelMergeMeshEntity& merged, const std::vector<MoString>& atlasNames, bool pieces);

std::string DumpAnimation(QelAniData& animation);
std::string DumpSkeleton(const QelBipData& skeleton);
// "mmf nodes=N kind1=A kind2=B namedboxes=C", "bbox" (when the file has one), "namedbox",
// then per node "node", "prs", "matrix", "palette", "vb" (or "vb none"), "aabb", "obb" and
// per sub-mesh "submesh" with its nine names; with `vertices` every vertex decoded by its
// format's layout and every sub-mesh's index triples; then "simple" per position-only mesh.
std::string DumpMesh(const QelMeshData& mesh, bool vertices);

}  // namespace modeltool
