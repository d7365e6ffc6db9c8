#pragma once
// modeltool: one program for the engine's model files (skeletons and animations), over the
// engine's own readers and the writer library beside it (ModelWriter.h).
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
//       writes the sample figure: "figure.mbf", "figure_idle.maf" and "figure_walk.maf".
//
// Exit codes: 0 listed or written; 1 a file cannot be read or does not load (one line on
// standard error naming the file and the cause); 2 a bad command line (the usage on
// standard error).
#include <string>
#include <vector>

#include "common/string/MoString.h"
#include "engine/anim/QelAniData.h"
#include "engine/anim/QelBipData.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelVDiskMgr.h"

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

private:
    // The folder and name a file's path gives the managers.
    bool Locate(const std::string& file, MoString* name, std::string& err);
    void Explain(const std::string& file, const char* kind, std::string& err) const;

    bool oldVDiskOnly_;
    QelVDiskMgr disks_;
    QelAniDataMgr animations_;
    QelBipDataMgr skeletons_;
    std::shared_ptr<MoVDFile> archive_;
    std::string archivePath_;
};

std::string DumpAnimation(QelAniData& animation);
std::string DumpSkeleton(const QelBipData& skeleton);

}  // namespace modeltool
