/*
 * Runs the modeltool command line: RunModelTool picks a command by its first argument, and each
 * command parses its own options, appends its report to out and its errors to err, and returns one
 * of the three exit codes. ModelSession loads animations, skeletons and meshes through the
 * engine's resource managers, either from loose files or from mounted archives. It clears the
 * global archive-only flag while it lives and restores it on destruction. Meshes need Device,
 * which creates a recording device and the mesh and texture managers; Locate then registers search
 * folders before any load. The dump functions render what the readers hold as text lines of
 * numbers.
 */
#include "modeltool/ModelTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "common/vdisk/MoVDFile.h"
#include "common/vdisk/MoVDFormat.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/mesh/QelVertexBufferFactory.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshMgr.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "toolsupport/ToolDevice.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolText.h"
#include "zonetool/LogLines.h"

namespace modeltool {
namespace {

// Printed to out for --help and appended to err after every command-line error; the exit-code
// lines describe the values the command functions return.
const char kUsage[] =
    "usage: modeltool dump [--archive ARCHIVE.mvd] [--mode 0|1] [--vertices] FILE\n"
    "       modeltool pose [--split MS] SKELETON ANIMATION MS...\n"
    "       modeltool sample DIR\n"
    "       modeltool pick [--archive ARCHIVE.mvd]... [--skeleton SKELETON --animation ANIMATION --ms MS]\n"
    "                      MESH ray OX,OY,OZ DX,DY,DZ | MESH square C1 C2 C3 C4 DIR\n"
    "       modeltool merge [--archive ARCHIVE.mvd]... [--level 0|1|2] [--simple] [--force] SKELETON MESH...\n"
    "       modeltool atlas [--divisor 1|2] [--level 1|2|3] WxH[:NAME]...\n"
    "  dump FILE      list what the engine's reader holds of an animation (.maf), a\n"
    "                 skeleton (.mbf) or a mesh (.mmf, read on a recording device in skinning\n"
    "                 mode 1 unless --mode 0; --vertices adds every vertex and index); with\n"
    "                 --archive, FILE is a path inside the archive\n"
    "  pose           the world position and rotation of every bone at each time (ms) of\n"
    "                 the animation played looping; --split MS splits it into upper and\n"
    "                 lower body at MS\n"
    "  sample DIR     write the sample figure (figure.mbf, figure_idle.maf, figure_walk.maf), the\n"
    "                 demo player's skeleton (pc_demo.mbf), the sword's enchant model\n"
    "                 (sword_enchant.mbf),\n"
    "                 the sample meshes (.mmf) and their textures (.dds) into DIR\n"
    "  pick           the face ray or face square of the mesh's nodes at the origin\n"
    "  merge          the meshes merged into one entity on the skeleton: infos, atlases, pieces\n"
    "  atlas          the atlas sizes and placement of DXT5 textures of those sizes\n"
    "exit codes: 0 listed or written, 1 the file cannot be read or does not load, 2 bad command line\n"
    "            (merge and atlas: 1 also when the merge is refused)\n";

// Text that is not valid UTF-8 becomes an empty string rather than an error, so a later lookup of
// it simply finds nothing.
std::u16string Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(std::u16string()); }

using tooltext::Quoted;

// Appends a space and the value with 9 significant digits, enough to tell any two floats apart:
// 0.1f prints as " 0.100000001".
void Number(std::string& out, float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.9g", double(value));
    out += buf;
}

void Vector(std::string& out, const plat::d3dx::Vector3& v) {
    Number(out, v.x), Number(out, v.y), Number(out, v.z);
}

// Components are written x, y, z, then w last.
void Rotation(std::string& out, const plat::d3dx::Quaternion& q) {
    Number(out, q.x), Number(out, q.y), Number(out, q.z), Number(out, q.w);
}

// Compares only the last four characters, lower-cased, so the extension must be a dot and three
// letters. "A.MAF" matches ".maf", and names shorter than four characters never match.
bool HasExtension(const std::string& file, const char* extension) {
    if (file.size() < 4) return false;
    std::string tail = file.substr(file.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == extension;
}

// A time in milliseconds: digits only, at most 4294967295.
bool ParseMs(const std::string& text, uint32_t* out) {
    // The ten-digit limit keeps stoull from overflowing; "4294967296" passes it and is then
    // refused by the UINT32_MAX check. Atlas also uses this to parse texture widths and heights.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
    const unsigned long long v = std::stoull(text);
    if (v > UINT32_MAX) return false;
    *out = uint32_t(v);
    return true;
}

// With an empty reason, only the usage text is appended.
int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "modeltool: " + why + "\n";
    err += kUsage;
    return kExitUsage;
}

// Options are read until the first argument that is not a known option. Exactly one argument, the
// file, must remain after them.
int Dump(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string archive, file;
    int32_t mode = 1;
    bool vertices = false;
    size_t i = 1;
    for (; i < args.size(); ++i) {
        if (args[i] == "--archive") {
            if (i + 1 >= args.size()) return Usage(err, "--archive needs an archive");
            archive = args[++i];
        } else if (args[i] == "--mode") {
            if (i + 1 >= args.size() || (args[i + 1] != "0" && args[i + 1] != "1"))
                return Usage(err, "--mode needs 0 or 1");
            // The value was checked just above to be "0" or "1".
            mode = args[++i] == "1" ? 1 : 0;
        } else if (args[i] == "--vertices") {
            vertices = true;
        } else {
            break;
        }
    }
    // An unknown option such as "--foo" stops the loop and ends up here, so it is reported as a
    // bad file argument.
    if (args.size() != i + 1 || args[i].rfind("--", 0) == 0) return Usage(err, "dump takes one file");
    file = args[i];
    const bool animation = HasExtension(file, ".maf");
    const bool mesh = HasExtension(file, ".mmf");
    // A name that is neither .maf nor .mmf but passes this check is a skeleton and falls to the
    // last branch below.
    if (!animation && !mesh && !HasExtension(file, ".mbf")) return Usage(err, file + ": not a .maf, .mbf or .mmf file");
    ModelSession session;
    // The archive must be mounted before loading so that Locate looks inside it; the mode only
    // affects mesh loads.
    if (!archive.empty() && !session.MountArchive(archive, err)) return kExitFailed;
    if (mesh) {
        const QelRscHandle<QelMeshData> data = session.LoadMesh(file, mode, err);
        if (!data) return kExitFailed;
        out += DumpMesh(*data.GetPtr(), vertices);
    } else if (animation) {
        const QelRscHandle<QelAniData> data = session.LoadAnimation(file, err);
        if (!data) return kExitFailed;
        out += DumpAnimation(*data.GetPtr());
    } else {
        const QelRscHandle<QelBipData> data = session.LoadSkeleton(file, err);
        if (!data) return kExitFailed;
        out += DumpSkeleton(*data.GetPtr());
    }
    return kExitOk;
}

int Pose(const std::vector<std::string>& args, std::string& out, std::string& err) {
    size_t i = 1;
    bool split = false;
    uint32_t splitMs = 0;
    // --split is recognised only as the first argument after the command.
    if (i < args.size() && args[i] == "--split") {
        if (i + 1 >= args.size() || !ParseMs(args[i + 1], &splitMs)) return Usage(err, "--split needs a time in ms");
        split = true;
        i += 2;
    }
    if (args.size() < i + 3) return Usage(err, "pose takes a skeleton, an animation and at least one time");
    const std::string skeletonFile = args[i], animationFile = args[i + 1];
    std::vector<uint32_t> times;
    for (size_t t = i + 2; t < args.size(); ++t) {
        uint32_t ms = 0;
        if (!ParseMs(args[t], &ms)) return Usage(err, "\"" + args[t] + "\" is not a time in ms");
        times.push_back(ms);
    }
    // Sorting lets the test clock only move forward and puts the report in time order whatever the
    // argument order. A time given twice prints the same pose twice.
    std::sort(times.begin(), times.end());

    ModelSession session;
    const QelRscHandle<QelBipData> skeleton = session.LoadSkeleton(skeletonFile, err);
    if (!skeleton) return kExitFailed;
    const QelRscHandle<QelAniData> animation = session.LoadAnimation(animationFile, err);
    if (!animation) return kExitFailed;

    // The clock starts at 0. Each sample sets it to the requested time before UpdateControllers,
    // so the bones reflect the animation at that time.
    plat::TestClock clock(0);
    QelSceneNode model(u"Model", nullptr);
    model.SetSkeleton(skeleton);
    QelAnimController* controller = model.GetAnimController();
    controller->PlayAnimation(animation, 0, 1, false, true, 0.0f, 1.0f);
    controller->Play();
    bool splitDone = false;
    for (uint32_t ms : times) {
        // The first time at or past the split replays the animation (with 4 in place of 1) at
        // exactly splitMs. With --split 300 and times 100 and 500, time 100 is posed normally.
        // Before 500 the clock stops at 300, updates, and restarts the animation there. If every
        // time is below splitMs, the split never happens.
        if (split && !splitDone && ms >= splitMs) {
            clock.SetTicks(splitMs);
            model.UpdateControllers();
            controller->PlayAnimation(animation, 0, 4, false, true, 0.0f, 1.0f);
            splitDone = true;
        }
        clock.SetTicks(ms);
        model.UpdateControllers();
        // Bones are listed in the order of the skeleton instance's index map, each as its world
        // position followed by its rotation quaternion.
        for (const auto& [index, bone] : model.GetSkeleton()->GetBoneIndexMap()) {
            out += "t=" + std::to_string(ms) + " bone " + std::to_string(index) + " " + Quoted(bone->GetName()) + " pos";
            Vector(out, bone->GetWorldPos());
            out += " rot";
            Rotation(out, bone->GetWorldRotation());
            out += "\n";
        }
    }
    return kExitOk;
}

int Sample(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // The folder must already exist; it is never created.
    if (args.size() != 2 || args[1].rfind("--", 0) == 0) return Usage(err, "sample takes one folder");
    const std::filesystem::path dir(args[1]);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // The reason is worked out for a file inside the folder, so it explains why the sample
        // files could not be written there.
        err += "modeltool: " + args[1] + ": " + toolfiles::WhyUnwritable((dir / "figure.mbf").string()) + "\n";
        return kExitFailed;
    }
    // Files are written in this order: the figure files, the meshes, the textures, then the demo
    // player files. Existing files of the same name are truncated.
    auto files = modelw::SampleFiles();
    for (auto& f : modelw::SampleMeshFiles()) files.push_back(std::move(f));
    for (auto& f : modelw::SampleTextureFiles()) files.push_back(std::move(f));
    for (auto& f : modelw::SampleDemoPlayerFiles()) files.push_back(std::move(f));
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = dir / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        file.close();
        // The stream is checked after close so that a failed flush also counts. The first failure
        // stops the run, and files already written stay in place.
        if (!file) {
            err += "modeltool: " + path.string() + ": " + toolfiles::WhyUnwritable(path.string(), errno) + "\n";
            return kExitFailed;
        }
        out += "modeltool: wrote " + path.string() + "\n";
    }
    return kExitOk;
}

}  // namespace

// ---- Session ----------------------------------------------------------------------------------

ModelSession::ModelSession() : oldVDiskOnly_(g_bVDiskOnly.load()) { g_bVDiskOnly = false; }

// Textures and their archive are released before the temporary pack is deleted, and the mesh
// manager before the device is unpublished. The device is published as null only if this session
// created one. The archive-only flag is restored last.
ModelSession::~ModelSession() {
    textures_.reset();
    textureArchive_.reset();
    if (!texturePack_.empty()) {
        std::error_code ec;
        std::filesystem::remove(texturePack_, ec);
    }
    meshes_.reset();
    if (device_) QelRender::PublishD3DDevice(nullptr);
    device_.reset();
    g_bVDiskOnly = oldVDiskOnly_;
}

bool ModelSession::MountArchive(const std::string& path, std::string& err) {
    // A null result means the archive did not mount.
    std::shared_ptr<MoVDFile> archive = disks_.AddVDisk(Wide(path));
    if (!archive) {
        const std::string why = toolfiles::WhyUnreadable(path, true);
        // The general "cannot be read" is reworded for archives; more specific reasons, such as a
        // missing file, are passed through as they are.
        err += "modeltool: " + path + ": " + (why == "cannot be read" ? "not a readable archive" : why) + "\n";
        return false;
    }
    // The path is kept beside the archive for Locate's not-found message.
    archives_.emplace_back(std::move(archive), path);
    // Inside an archive only: a loose file of the same name does not stand in for it.
    g_bVDiskOnly = true;
    return true;
}

// Only the first call builds anything; later calls return the same device. Because the texture
// manager is created here, Locate packs loose textures only in sessions that have called Device,
// which means mesh loads and Atlas.
tooldevice::ScratchDevice& ModelSession::Device() {
    // The reader builds its buffers on the device: a recording one of the tool's own, with
    // the mesh manager's declarations on it.
    if (!device_) {
        device_ = std::make_unique<tooldevice::ScratchDevice>();
        QelRender::PublishD3DDevice(device_->Get());
        meshes_ = std::make_unique<QelMeshMgr>();
        meshes_->CreateShaderDecl();
        textures_ = std::make_unique<QelMeshTxtrMgr>();
    }
    return *device_;
}

// Without archives, the whole path is the resource name. With archives, the name is the file name
// alone and its folder becomes a search folder. "meshes\a.mmf" gives the folder "meshes\" and the
// name "a.mmf". A bare "a.mmf" is looked up under the root folder.
bool ModelSession::Locate(const std::string& file, MoString* name, std::string& err) {
    const MoString path = Wide(file);
    if (archives_.empty()) {
        *name = path;
        // The mesh textures come from archives, as the client's do: the images beside the
        // file are packed into one of the session's own.
        if (textures_ && !textureArchive_) PackTexturesBeside(file);
        return true;
    }
    const size_t slash = path.find_last_of(u"\\/");
    const MoString folder = slash == MoString::npos ? MoString(kVDRootName) + u"\\" : path.substr(0, slash + 1);
    *name = slash == MoString::npos ? path : path.substr(slash + 1);
    // The first archive holding the entry wins, and its folder is added to the animation, skeleton
    // and mesh search lists. Search folders accumulate over every Locate call in the session.
    for (const auto& [archive, archivePath] : archives_) {
        if (!archive->FindEntry(slash == MoString::npos ? folder + path : path)) continue;
        animations_.AddSearchDir(archive, folder);
        skeletons_.AddSearchDir(archive, folder);
        if (meshes_) meshes_->AddSearchDir(archive, folder);
        // Textures get the folder in every mounted archive, because a mesh's images may sit in a
        // different archive from the mesh.
        if (textures_)
            for (const auto& [any, anyPath] : archives_) textures_->AddSearchDir(any, folder);
        return true;
    }
    std::string paths;
    // The failure names every mounted archive, separated by commas.
    for (const auto& [archive, archivePath] : archives_) paths += (paths.empty() ? "" : ", ") + archivePath;
    err += "modeltool: " + file + ": not in the archive " + paths + "\n";
    return false;
}

void ModelSession::PackTexturesBeside(const std::string& file) {
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    // A file given without a directory takes its images from the current directory.
    if (parent.empty()) parent = ".";
    std::vector<mvd::PackEntry> entries;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(parent, ec)) {
        std::string extension = item.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // Only image files are packed, matched on extension case-insensitively; each one is stored
        // under "tex\" with its own file name.
        if (extension != ".dds" && extension != ".tga" && extension != ".bmp" && extension != ".jpg" && extension != ".png")
            continue;
        std::ifstream in(item.path(), std::ios::binary);
        mvd::PackEntry entry;
        entry.path = u"tex\\" + Wide(item.path().filename().string());
        entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
        entries.push_back(std::move(entry));
    }
    std::vector<uint8_t> image;
    std::string error;
    // A directory that cannot be listed, a directory without images, or a failed build leaves the
    // session without a texture pack.
    if (entries.empty() || !mvd::BuildArchive(entries, image, error)) return;
    // The process id in the name keeps concurrent runs from sharing one pack file. The destructor
    // deletes the file because texturePack_ is set.
    texturePack_ = std::filesystem::temp_directory_path() /
                   ("modeltool-textures-" + std::to_string(plat::GetCurrentProcessId()) + ".mvd");
    std::ofstream out(texturePack_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    out.close();
    textureArchive_ = disks_.AddVDisk(Wide(texturePack_.string()));
    // Only a pack that mounted is added as a texture search folder, at the root "tex\" folder.
    if (textureArchive_) textures_->AddSearchDir(textureArchive_, MoString(kVDRootName) + u"\\tex\\");
}

void ModelSession::Explain(const std::string& file, const char* kind, std::string& err) const {
    // Inside archives the loose-file reason does not apply. A file that is present but unreadable,
    // or present but not loadable, is reported as "does not load as" the given kind; other
    // reasons, such as a missing file, are kept.
    std::string why = !archives_.empty() ? std::string("cannot be read") : toolfiles::WhyUnreadable(file);
    if (why == "cannot be read") why = std::string("does not load as ") + kind;
    err += "modeltool: " + file + ": " + why + "\n";
}

QelRscHandle<QelAniData> ModelSession::LoadAnimation(const std::string& file, std::string& err) {
    MoString name;
    // An empty handle means the file was not found; Locate has already written the error.
    if (!Locate(file, &name, err)) return {};
    QelRscHandle<QelAniData> data = animations_.LoadAs<QelAniData>(name);
    if (!data) Explain(file, "an animation", err);
    return data;
}

QelRscHandle<QelMeshData> ModelSession::LoadMesh(const std::string& file, int32_t mode, std::string& err) {
    // Device must run before Locate so that the mesh manager exists to receive the search folder
    // and the texture manager can trigger packing.
    Device();
    // These settings stay on the mesh manager and apply to every later load in the session.
    meshes_->SetShaderOn(mode == 1);
    // The entities made from it skin as the buffers were read: on the GPU in mode 1.
    meshes_->SetSkinningMode(mode == 1 ? 1 : 0);
    MoString name;
    if (!Locate(file, &name, err)) return {};
    QelRscHandle<QelMeshData> data = meshes_->LoadMesh(name);
    if (!data) Explain(file, "a mesh", err);
    return data;
}

QelRscHandle<QelBipData> ModelSession::LoadSkeleton(const std::string& file, std::string& err) {
    MoString name;
    if (!Locate(file, &name, err)) return {};
    QelRscHandle<QelBipData> data = skeletons_.LoadAs<QelBipData>(name);
    if (!data) Explain(file, "a skeleton", err);
    return data;
}

// ---- Dumps ------------------------------------------------------------------------------------

std::string DumpAnimation(QelAniData& animation) {
    // A header line, then for each node its position, rotation and scale keys. Each list starts
    // with its key count, and each key is its frame followed by its values.
    std::string out = "maf frames=" + std::to_string(animation.GetFrameCount()) +
                      " fps=" + std::to_string(animation.GetFramesPerSecond()) +
                      " nodes=" + std::to_string(animation.GetNodeCount()) + "\n";
    animation.ForEachNode([&](const QelExportedAniNode& node) {
        out += "node " + std::to_string(node.id) + " " + Quoted(node.name) + "\n";
        out += "pos " + std::to_string(node.posKeys.size()) + "\n";
        for (const QelVectorKey& key : node.posKeys) {
            out += std::to_string(key.frame);
            Vector(out, key.value);
            out += "\n";
        }
        out += "rot " + std::to_string(node.rotKeys.size()) + "\n";
        for (const QelRotationKey& key : node.rotKeys) {
            out += std::to_string(key.frame);
            Rotation(out, key.value);
            out += "\n";
        }
        out += "scl " + std::to_string(node.sclKeys.size()) + "\n";
        for (const QelVectorKey& key : node.sclKeys) {
            out += std::to_string(key.frame);
            Vector(out, key.value);
            out += "\n";
        }
    });
    return out;
}

std::string DumpSkeleton(const QelBipData& skeleton) {
    // A header with the three counts, then one bone per two lines. The "prs" line holds 10
    // numbers: position 3, rotation 4 and scale 3. The matrix line holds 16 numbers, row by row.
    std::string out = "mbf bones=" + std::to_string(skeleton.GetBones().size()) +
                      " boxes=" + std::to_string(skeleton.GetNamedBoxes().size()) +
                      " pairs=" + std::to_string(skeleton.GetIdPairs().size()) + "\n";
    for (const auto& [id, bone] : skeleton.GetBones()) {
        out += "bone " + std::to_string(id) + " kind=" + std::to_string(bone->kind) + " " + Quoted(bone->name) +
               " parent=" + std::to_string(bone->parentId) + " " + Quoted(bone->parentName) +
               " extra=" + std::to_string(bone->extraId) + "\n";
        out += "prs";
        Vector(out, bone->position);
        Rotation(out, bone->rotation);
        Vector(out, bone->scale);
        out += "\nmatrix";
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) Number(out, bone->matrix.m[r][c]);
        out += "\n";
    }
    for (const auto& box : skeleton.GetNamedBoxes()) {
        out += "box " + std::to_string(box->id) + " " + Quoted(box->name);
        Vector(out, box->box.centre);
        // Each box is its centre, then every axis vector, then every extent.
        for (const auto& axis : box->box.axis) Vector(out, axis);
        for (float extent : box->box.extent) Number(out, extent);
        out += "\n";
    }
    for (const auto& [first, second] : skeleton.GetIdPairs())
        out += "pair " + std::to_string(first) + " " + std::to_string(second) + "\n";
    return out;
}

namespace {

// Prints row by row, row 0 first, 16 numbers in all.
void Matrix(std::string& out, const plat::d3dx::Matrix& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) Number(out, m.m[r][c]);
}

void Box(std::string& out, const QelOBB& box) {
    Vector(out, box.centre);
    for (const auto& axis : box.axis) Vector(out, axis);
    for (float extent : box.extent) Number(out, extent);
}

// Lower-case hex with no padding, such as 0x1c2.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Every vertex of the buffer decoded by its format's layout.
void Vertices(std::string& out, QelVertexBuffer& vb) {
    const int32_t format = vb.GetKind();
    // Kinds outside the table's 23 entries fall back to a default-built layout.
    const QelVertexLayout layout = format >= 0 && format < 23 ? kQelVertexFormats[format].layout : QelVertexLayout{};
    plat::d3d::VertexBuffer* buffer = vb.GetD3DVertexBuffer();
    void* data = nullptr;
    // Offset and size 0 lock the whole buffer for reading. If the buffer is missing or the lock
    // fails, no vertices are printed.
    if (!buffer || plat::d3d::Failed(buffer->Lock(0, 0, &data, plat::d3d::LOCK_READONLY))) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto f = [&](size_t at) {
        float v = 0.0f;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    // A vertex is printed only if all of its stride fits in the locked length, so a buffer shorter
    // than count times stride ends the dump early.
    for (uint32_t i = 0; i < vb.GetVertexCount() && (size_t(i) + 1) * vb.GetStride() <= buffer->Length(); ++i) {
        const size_t at = size_t(i) * vb.GetStride();
        out += "vertex " + std::to_string(i) + " pos";
        for (int k = 0; k < 3; ++k) Number(out, f(at + 4 * k));
        out += " normal";
        for (int k = 3; k < 6; ++k) Number(out, f(at + 4 * k));
        // Position and normal take the first 24 bytes, and each optional part moves the offset on.
        // With colour, tangent and 2 links: colour sits at 24, uv at 28, tangent at 36, weights at
        // 52 and 56, and indices at 60 and 64.
        size_t next = at + 24;
        if (layout.colour) {
            uint32_t colour = 0;
            std::memcpy(&colour, bytes + next, 4);
            out += " colour " + Hex(colour);
            next += 4;
        }
        out += " uv";
        Number(out, f(next)), Number(out, f(next + 4));
        next += 8;
        if (layout.tangent) {
            out += " tangent";
            for (int k = 0; k < 4; ++k) Number(out, f(next + 4 * k));
            next += 16;
        }
        if (layout.links) {
            out += " weights";
            for (int k = 0; k < layout.links; ++k) Number(out, f(next + 4 * k));
            out += " indices";
            // Bone indices are read and printed as floats, laid out right after the weights.
            for (int k = 0; k < layout.links; ++k) Number(out, f(next + 4 * (layout.links + k)));
        }
        out += "\n";
    }
    // Unlock is reached only after a successful lock.
    buffer->Unlock();
}

}  // namespace

std::string DumpMesh(const QelMeshData& mesh, bool vertices) {
    std::string out = "mmf nodes=" + std::to_string(mesh.GetMeshCount()) +
                      " kind1=" + std::to_string(mesh.GetSimpleMeshes(1).size()) +
                      " kind2=" + std::to_string(mesh.GetSimpleMeshes(2).size()) +
                      " namedboxes=" + std::to_string(mesh.GetNamedBoxes().size()) + "\n";
    // The file box is printed only when the file has one.
    if (mesh.HasFileBox()) {
        out += "bbox";
        Vector(out, mesh.GetFileBoxMin());
        Vector(out, mesh.GetFileBoxMax());
        out += "\n";
    }
    for (const auto& [id, box] : mesh.GetNamedBoxes()) {
        out += "namedbox " + std::to_string(id) + " " + Quoted(box->name);
        Box(out, box->box);
        out += "\n";
    }
    uint32_t index = 0;
    // The node number counts entries in GetMeshes order; id is the node's own id from the file.
    for (const auto& node : mesh.GetMeshes()) {
        bool glow = false;
        // Glow is 1 if any non-null submesh of the node glows.
        for (const auto& sub : node->subMeshes) glow = glow || (sub && sub->m_bGlow);
        out += "node " + std::to_string(index++) + " id=" + std::to_string(node->id) + " " + Quoted(node->name) +
               " parent=" + std::to_string(node->parentId) + " " + Quoted(node->parentName) +
               " kind=" + std::to_string(node->kind) + " glow=" + std::to_string(glow ? 1 : 0) +
               " A=" + std::to_string(node->hasRenderA) + ":" + std::to_string(node->renderA) +
               " B=" + std::to_string(node->hasRenderB) + ":" + std::to_string(node->renderB) + "\n";
        out += "prs";
        Vector(out, node->position);
        Rotation(out, node->rotation);
        Vector(out, node->scale);
        out += "\nmatrix";
        Matrix(out, node->matrix);
        out += "\npalette " + std::to_string(node->palette.size());
        for (uint16_t id : node->palette) out += " " + std::to_string(id);
        out += "\n";
        QelVertexBuffer* vb = node->GetVertexBuffer();
        if (vb) {
            // -1 stands in the report for a kind outside the 23-entry format table.
            const int32_t decl = vb->GetKind() >= 0 && vb->GetKind() < 23 ? kQelVertexFormats[vb->GetKind()].declaration : -1;
            out += "vb links=" + std::to_string(node->linksPerVertex) + " colour=" + std::to_string(node->hasColour) +
                   " extra=" + std::to_string(node->hasExtraSet) + " vertices=" + std::to_string(vb->GetVertexCount()) +
                   " format=" + std::to_string(vb->GetKind()) + " stride=" + std::to_string(vb->GetStride()) +
                   " fvf=" + Hex(vb->GetFVF()) + " decl=" + std::to_string(decl) + "\n";
            if (vertices) Vertices(out, *vb);
        } else {
            out += "vb none\n";
        }
        out += "aabb";
        Vector(out, node->aabb.GetMin());
        Vector(out, node->aabb.GetMax());
        out += "\nobb";
        Box(out, node->obb);
        out += "\n";
        for (size_t j = 0; j < node->subMeshes.size(); ++j) {
            const QelMaterialInfo* sub = node->subMeshes[j].get();
            // Null submeshes print nothing, but their slot number j is still counted.
            if (!sub) continue;
            out += "submesh " + std::to_string(j) + " faces=" + std::to_string(sub->GetTriangleCount()) +
                   " flags=" + std::to_string(sub->m_bAlpha) + "," + std::to_string(sub->m_bTwoSided) + "," +
                   std::to_string(sub->m_bFourthUsable) + "," + std::to_string(sub->m_bGlow) + "," +
                   std::to_string(sub->m_bAlphaTest);
            for (int n = 0; n < QelMaterialInfo::kNameCount; ++n)
                out += " " + Quoted(sub->GetName(QelMaterialInfo::Name(n)));
            out += "\n";
            if (!vertices || !sub->m_pIndexBuffer) continue;
            // The index copy is read in preference to the buffer itself when one exists.
            plat::d3d::IndexBuffer* ib = sub->m_pIndexCopy ? sub->m_pIndexCopy : sub->m_pIndexBuffer;
            void* data = nullptr;
            if (plat::d3d::Failed(ib->Lock(0, 0, &data, plat::d3d::LOCK_READONLY))) continue;
            const auto* indices = static_cast<const uint16_t*>(data);
            // Indices are 16-bit, so each triangle takes 6 bytes and any remainder is ignored. A
            // 20-byte buffer prints 3 triangles.
            for (uint32_t t = 0; (t + 1) * 6 <= ib->Length(); ++t)
                out += "triangle " + std::to_string(indices[3 * t]) + " " + std::to_string(indices[3 * t + 1]) + " " +
                       std::to_string(indices[3 * t + 2]) + "\n";
            ib->Unlock();
        }
    }
    // Simple meshes follow the nodes, all of kind 1 first, then all of kind 2.
    for (int kind : {1, 2})
        for (const auto& simple : mesh.GetSimpleMeshes(kind))
            out += "simple " + std::to_string(kind) + " vertices=" + std::to_string(simple->m_nVertexCount) +
                   " faces=" + std::to_string(simple->m_nFaceCount) + "\n";
    return out;
}

// ---- Picks and merges -------------------------------------------------------------------------

namespace {

// "X,Y,Z" with three finite numbers.
bool ParsePoint(const std::string& text, plat::d3dx::Vector3* out) {
    float v[3];
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        // The first two parts end at the next comma and the third runs to the end. "1,2,3,4" fails
        // because the third part "3,4" stops strtof at the comma.
        const size_t end = k < 2 ? text.find(',', at) : text.size();
        if (end == std::string::npos) return false;
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        v[k] = std::strtof(part.c_str(), &stop);
        // Infinite and NaN values, and empty parts such as "1,,3", are rejected.
        if (part.empty() || *stop != '\0' || !std::isfinite(v[k])) return false;
        at = end + 1;
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

// The scene nodes of a subtree, the node first, children in name order.
void SceneNodesOf(QelSceneNode& node, std::vector<QelSceneNode*>* out) {
    // Pre-order: the node itself comes first. Pick reports hits by index in this order.
    out->push_back(&node);
    std::vector<std::pair<MoString, QelNode*>> children(node.GetChildMap().begin(), node.GetChildMap().end());
    // Children are sorted by name so the order, and with it the hit numbers, does not depend on
    // how the child map stores them. Only children that are scene nodes are followed.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, child] : children)
        if (auto* scene = dynamic_cast<QelSceneNode*>(child)) SceneNodesOf(*scene, out);
}

// The engine log's lines of a run, for standard error.
std::string LogText(const zonetool::LogLines& log) { return log.Lines(); }

}  // namespace

int Pick(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::vector<std::string> archives;
    std::string skeletonFile, animationFile;
    uint32_t ms = 0;
    bool timed = false;
    size_t i = 1;
    // Every option takes a value, and this is checked before the option is named, so a trailing
    // option is reported as needing a value.
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (i + 1 >= args.size()) return Usage(err, args[i] + " needs a value");
        if (args[i] == "--archive")
            archives.push_back(args[++i]);
        else if (args[i] == "--skeleton")
            skeletonFile = args[++i];
        else if (args[i] == "--animation")
            animationFile = args[++i];
        else if (args[i] == "--ms") {
            if (!ParseMs(args[++i], &ms)) return Usage(err, "--ms needs a time in ms");
            timed = true;
        } else
            return Usage(err, "unknown option " + args[i]);
    }
    // --skeleton and --animation come together or not at all, and --ms needs them. Without --ms
    // the pose is taken at time 0.
    if (skeletonFile.empty() != animationFile.empty() || (timed && skeletonFile.empty()))
        return Usage(err, "--skeleton, --animation and --ms go together");
    if (args.size() < i + 2) return Usage(err, "pick takes a mesh, then ray or square");
    const std::string meshFile = args[i], kind = args[i + 1];
    std::vector<plat::d3dx::Vector3> points;
    for (size_t k = i + 2; k < args.size(); ++k) {
        plat::d3dx::Vector3 p;
        if (!ParsePoint(args[k], &p)) return Usage(err, "\"" + args[k] + "\" is not a point X,Y,Z");
        points.push_back(p);
    }
    // A ray needs exactly 2 points (origin and direction); a square needs exactly 5 (four corners
    // and a direction).
    if ((kind != "ray" || points.size() != 2) && (kind != "square" || points.size() != 5))
        return Usage(err, "ray takes an origin and a direction; square four corners and a direction");

    ModelSession session;
    for (const std::string& archive : archives)
        if (!session.MountArchive(archive, err)) return kExitFailed;
    // Meshes are always loaded in skinning mode 1 here.
    const QelRscHandle<QelMeshData> mesh = session.LoadMesh(meshFile, 1, err);
    if (!mesh) return kExitFailed;
    plat::TestClock clock(0);
    QelSceneNode model(u"Model", nullptr);
    if (!skeletonFile.empty()) {
        const QelRscHandle<QelBipData> skeleton = session.LoadSkeleton(skeletonFile, err);
        if (!skeleton) return kExitFailed;
        const QelRscHandle<QelAniData> animation = session.LoadAnimation(animationFile, err);
        if (!animation) return kExitFailed;
        model.SetSkeleton(skeleton);
        model.GetAnimController()->PlayAnimation(animation, 0, 1, false, true, 0.0f, 1.0f);
        model.GetAnimController()->Play();
    }
    MoString error;
    if (!model.CreateMeshEntities(mesh, true, 0, 0, false, &error)) {
        err += "modeltool: " + meshFile + ": " + plat::Utf16ToUtf8Lossy(error) + "\n";
        return kExitFailed;
    }
    // The clock is set, the controllers are advanced, and then the node tree is updated, so
    // entities are tested in their posed positions.
    clock.SetTicks(ms);
    model.UpdateControllers();
    model.Update(false, true);

    std::vector<QelSceneNode*> nodes;
    SceneNodesOf(model, &nodes);
    bool any = false;
    // Each node reports at most one hit, from the first of its entities that intersects, and every
    // node is tested. So the output can have several hit lines, or "miss" when none of them
    // intersects.
    for (size_t n = 0; n < nodes.size(); ++n) {
        for (const auto& [name, entity] : nodes[n]->GetEntities()) {
            if (!entity) continue;
            plat::d3dx::Vector3 point{}, normal{};
            float d = 0.0f;
            // The ray form passes its origin and direction to IntersectSquare; the square form
            // passes its four corners and direction to IntersectSquareFaces.
            const bool hit = kind == "ray" ? entity->IntersectSquare(points[0], points[1], &point, &normal, &d)
                                           : entity->IntersectSquareFaces(points[0], points[1], points[2], points[3],
                                                                          points[4], &point, &normal, &d);
            if (!hit) continue;
            char distance[32];
            std::snprintf(distance, sizeof distance, "%.9g", double(d));
            out += "hit " + std::to_string(n) + " " + Quoted(nodes[n]->GetName()) + " d=" + distance + " point";
            Vector(out, point);
            out += " normal";
            Vector(out, normal);
            out += "\n";
            any = true;
            break;
        }
    }
    // A miss is a result, not an error, so the exit code is still 0.
    if (!any) out += "miss\n";
    return kExitOk;
}

std::string DescribeMerge(QelMergeMeshEntity& merged, const std::vector<MoString>& atlasNames, bool pieces) {
    std::string out;
    const auto& infos = merged.Infos();
    // One line per merge info: its diffuse texture name (empty when it has no submesh), its image
    // size, its atlas and rectangle, and its placed, duplicate and reused flags.
    for (size_t k = 0; k < infos.size(); ++k) {
        const QelMergeSubMeshInfo& info = infos[k];
        out += "info " + std::to_string(k) + " " +
               Quoted(info.sub ? info.sub->GetTextureName(QelSubMesh::kDiffuse) : MoString()) + " " +
               std::to_string(info.image.Width) + "x" + std::to_string(info.image.Height) +
               " atlas=" + std::to_string(info.atlas) + " rect=" + std::to_string(info.x) + "," +
               std::to_string(info.y) + "," + std::to_string(info.w) + "," + std::to_string(info.h) +
               " placed=" + std::to_string(info.placed) + " dup=" + std::to_string(info.duplicate) +
               " reused=" + std::to_string(info.reused) + "\n";
    }
    // Atlases are numbered by their position in atlasNames, and their sizes come from the merged
    // entity.
    for (uint16_t a = 0; a < atlasNames.size(); ++a)
        out += "atlas " + std::to_string(a) + " " + Quoted(atlasNames[a]) + " size=" +
               std::to_string(merged.GetAtlasWidth(a)) + "x" + std::to_string(merged.GetAtlasHeight(a)) +
               " diffuse=" + std::to_string(merged.GetDiffuseWidth(a)) + " mips=" + std::to_string(merged.GetMipLevels(a)) +
               " reuse=" + std::to_string(merged.GetReuseFlag(a)) + "\n";
    // Atlas passes false here, because its infos have no merged pieces.
    if (!pieces) return out;
    for (uint16_t m = 0; m < merged.GetSubMeshCount(); ++m) {
        QelSubMesh* sub = merged.GetSubMesh(m);
        if (!sub) continue;
        QelVertexBuffer* vb = merged.GetVertexBuffer(*sub);
        const QelMaterialInfo* record = sub->GetMaterial();
        out += "sub " + std::to_string(m) + " links=" + std::to_string(merged.GetLinkGroup(*sub)) +
               " slots=" + std::to_string(merged.GetBoneCount(*sub)) +
               " vertices=" + std::to_string(vb ? vb->GetVertexCount() : 0) +
               " faces=" + std::to_string(record ? record->m_nPrimitiveCount : 0) + "\n";
        out += "slots";
        // If there are fewer bone maps than submeshes, the slots line stays empty. An empty slot
        // prints 65535.
        if (m < merged.GetBoneMaps().size())
            for (uint16_t slot = 0; slot < merged.GetBoneMaps()[m]->slotCount; ++slot) {
                QelBoneNode* bone = merged.GetBoneMaps()[m]->nodes[slot];
                out += " " + std::to_string(bone ? bone->GetBoneIndex() : 0xFFFF);
            }
        out += "\n";
    }
    return out;
}

int Merge(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::vector<std::string> archives;
    int32_t level = 0;
    bool simple = false, force = false;
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        // An option that lacks its value, or gets a bad level, falls to the "bad option" branch.
        if (args[i] == "--archive" && i + 1 < args.size()) {
            archives.push_back(args[++i]);
        } else if (args[i] == "--level" && i + 1 < args.size() &&
                   (args[i + 1] == "0" || args[i + 1] == "1" || args[i + 1] == "2")) {
            level = args[++i][0] - '0';
        } else if (args[i] == "--simple") {
            simple = true;
        } else if (args[i] == "--force") {
            force = true;
        } else {
            return Usage(err, "bad option " + args[i]);
        }
    }
    if (args.size() < i + 2) return Usage(err, "merge takes a skeleton and at least one mesh");

    ModelSession session;
    for (const std::string& archive : archives)
        if (!session.MountArchive(archive, err)) return kExitFailed;
    // The log is created before any loading so that it holds the engine's messages printed after a
    // failed merge.
    zonetool::LogLines log;
    const QelRscHandle<QelBipData> skeleton = session.LoadSkeleton(args[i], err);
    if (!skeleton) return kExitFailed;
    QelSceneNode model(u"Model", nullptr);
    model.SetSkeleton(skeleton);
    for (size_t k = i + 1; k < args.size(); ++k) {
        // The load checks that the mesh reads and registers its search folders. Locate then gives
        // the name the model's loader expects: the file name within archives, or the full path
        // otherwise.
        if (!session.LoadMesh(args[k], 1, err)) return kExitFailed;
        MoString name, error;
        if (!session.Locate(args[k], &name, err)) return kExitFailed;
        // The detail levels come from the file's variants; level 0 is a file alone.
        if (!model.LoadMeshEntity(name, true, 0, 0, level != 0, false, &error)) {
            err += "modeltool: " + args[k] + ": " + plat::Utf16ToUtf8Lossy(error) + "\n";
            return kExitFailed;
        }
    }
    // The full level follows the half one, as the client merges them.
    if (level == 1) model.MergeMeshEntityByLevel(2, force, false, simple);
    model.MergeMeshEntityByLevel(level, force, false, simple);
    // Levels 0 and 1 read merged entity 0; level 2 reads entity 1. If none exists, the merge was
    // refused.
    auto* merged = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(level == 2 ? 1 : 0));
    if (!merged) {
        out += "merge failed subs=0 infos=0 atlases=0\n";
        err += LogText(log);
        return kExitFailed;
    }
    // Each atlas's texture, in the order its pieces were made.
    std::vector<MoString> names;
    // The distinct diffuse names, in the order of the first submesh using each one, give one atlas
    // apiece; their count is reported as the atlas count.
    for (uint16_t m = 0; m < merged->GetSubMeshCount(); ++m) {
        const MoString& name = merged->GetSubMesh(m)->GetTextureName(QelSubMesh::kDiffuse);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    out += "merge ok subs=" + std::to_string(merged->GetSubMeshCount()) +
           " infos=" + std::to_string(merged->Infos().size()) + " atlases=" + std::to_string(names.size()) + "\n";
    out += DescribeMerge(*merged, names, true);
    return kExitOk;
}

int Atlas(const std::vector<std::string>& args, std::string& out, std::string& err) {
    uint16_t divisor = 1;
    int32_t level = 1;
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--divisor" && i + 1 < args.size() && (args[i + 1] == "1" || args[i + 1] == "2"))
            divisor = uint16_t(args[++i][0] - '0');
        else if (args[i] == "--level" && i + 1 < args.size() && args[i + 1].size() == 1 && args[i + 1][0] >= '1' &&
                 args[i + 1][0] <= '3')
            level = args[++i][0] - '0';
        else
            return Usage(err, "bad option " + args[i]);
    }
    struct Size {
        uint32_t w, h;
        std::string name;
    };
    std::vector<Size> sizes;
    for (; i < args.size(); ++i) {
        const std::string& text = args[i];
        const size_t x = text.find('x'), colon = text.find(':');
        // Without a ":NAME", the name is "tex" plus the entry's position, such as "tex0.dds".
        // "256x128:a.dds" gives width "256", height "128" and name "a.dds".
        Size s{0, 0, colon == std::string::npos ? "tex" + std::to_string(sizes.size()) + ".dds" : text.substr(colon + 1)};
        const std::string w = text.substr(0, x == std::string::npos ? 0 : x);
        const std::string h = x == std::string::npos ? "" : text.substr(x + 1, colon == std::string::npos ? std::string::npos : colon - x - 1);
        uint32_t wv = 0, hv = 0;
        // Missing or non-digit sizes, zero, anything above 4096, and an empty name after the colon
        // are all rejected.
        if (!ParseMs(w, &wv) || !ParseMs(h, &hv) || wv == 0 || hv == 0 || wv > 4096 || hv > 4096 || s.name.empty())
            return Usage(err, "\"" + text + "\" is not WxH[:NAME]");
        s.w = wv, s.h = hv;
        sizes.push_back(s);
    }
    if (sizes.empty()) return Usage(err, "atlas takes at least one size");

    ModelSession session;
    // Device also creates the texture manager that the merge looks textures up in.
    plat::d3d::Device* device = session.Device().Get();
    zonetool::LogLines log;
    std::vector<QelRscHandle<QelMeshTxtr>> kept;
    std::vector<std::unique_ptr<QelSubMesh>> subs;
    QelMergeMeshEntity merged(u"atlas");
    merged.SetTextureDivisor(divisor);
    for (size_t k = 0; k < sizes.size(); ++k) {
        plat::d3d::Texture* texture = nullptr;
        // Zero levels gives a full mip chain. The texture is DXT5 in the managed pool.
        if (!device || plat::d3d::Failed(device->CreateTexture(sizes[k].w, sizes[k].h, 0, 0, plat::d3d::FMT_DXT5,
                                                               plat::d3d::POOL_MANAGED, &texture, nullptr))) {
            err += "modeltool: cannot make a " + std::to_string(sizes[k].w) + "x" + std::to_string(sizes[k].h) +
                   " DXT5 texture\n";
            return kExitFailed;
        }
        auto* txtr = new QelMeshTxtr;
        txtr->SetFromTexture(Wide(sizes[k].name), texture, uint16_t(sizes[k].w), uint16_t(sizes[k].h),
                             uint16_t(texture->GetLevelCount()));
        // The manager's handle is kept in kept, so each texture stays registered until Atlas
        // returns.
        kept.push_back(QelMeshTxtrMgr::GetInstance()->AddTexture(txtr));
        subs.push_back(std::make_unique<QelSubMesh>());
        // The submesh names its diffuse texture, which is how the merge finds the registered
        // texture.
        subs.back()->SetDiffuseTex(Wide(sizes[k].name));
        QelMergeSubMeshInfo info;
        info.sub = subs.back().get();
        info.image = kept.back()->GetImageInfo();
        // Infos are filled in directly, in the order of the sizes.
        merged.Infos().push_back(info);
    }
    // The returned count is the number of atlases the textures need. Zero means sizing failed;
    // more than 2 is refused.
    const uint16_t count = merged.CalcMergeTexSizeAt(level);
    if (count == 0 || count > 2) {
        if (count > 2) err += "modeltool: the textures need a third atlas\n";
        err += LogText(log);
        return kExitFailed;
    }
    std::vector<MoString> names;
    std::vector<uint32_t> passes;
    for (uint16_t a = 0; a < count; ++a) {
        // Pass counts are read right after each atlas is built so that each count belongs to its
        // own atlas. The atlas handles are kept until the report is written.
        const QelRscHandle<QelMeshTxtr> atlas = merged._MergeTexture(a);
        if (!atlas) {
            err += LogText(log);
            return kExitFailed;
        }
        names.push_back(atlas->GetName());
        passes.push_back(merged.GetLastPasses());
        kept.push_back(atlas);
    }
    out += DescribeMerge(merged, names, false);
    for (uint16_t a = 0; a < count; ++a) out += "passes " + std::to_string(a) + " " + std::to_string(passes[a]) + "\n";
    return kExitOk;
}

int RunModelTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help is recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitOk;
    }
    if (args.empty()) return Usage(err, "");
    // Each command gets the whole argument list with its own name at index 0, which is why every
    // parser starts at index 1.
    if (args[0] == "dump") return Dump(args, out, err);
    if (args[0] == "pose") return Pose(args, out, err);
    if (args[0] == "sample") return Sample(args, out, err);
    if (args[0] == "pick") return Pick(args, out, err);
    if (args[0] == "merge") return Merge(args, out, err);
    if (args[0] == "atlas") return Atlas(args, out, err);
    return Usage(err, "unknown command \"" + args[0] + "\"");
}

}  // namespace modeltool
