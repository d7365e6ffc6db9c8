#include "modeltool/ModelTool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "common/vdisk/MoVDFile.h"
#include "common/vdisk/MoVDFormat.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "modeltool/ModelWriter.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolFiles.h"

namespace modeltool {
namespace {

const char kUsage[] =
    "usage: modeltool dump [--archive ARCHIVE.mvd] FILE\n"
    "       modeltool pose [--split MS] SKELETON ANIMATION MS...\n"
    "       modeltool sample DIR\n"
    "  dump FILE      list what the engine's reader holds of an animation (.maf) or a\n"
    "                 skeleton (.mbf); with --archive, FILE is a path inside the archive\n"
    "  pose           the world position and rotation of every bone at each time (ms) of\n"
    "                 the animation played looping; --split MS splits it into upper and\n"
    "                 lower body at MS\n"
    "  sample DIR     write figure.mbf, figure_idle.maf and figure_walk.maf into DIR\n"
    "exit codes: 0 listed or written, 1 the file cannot be read or does not load, 2 bad command line\n";

std::u16string Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(std::u16string()); }

std::string Quoted(const MoString& text) {
    std::string s = "\"";
    for (char c : plat::Utf16ToUtf8Lossy(text)) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

void Number(std::string& out, float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.9g", double(value));
    out += buf;
}

void Vector(std::string& out, const plat::d3dx::Vector3& v) {
    Number(out, v.x), Number(out, v.y), Number(out, v.z);
}

void Rotation(std::string& out, const plat::d3dx::Quaternion& q) {
    Number(out, q.x), Number(out, q.y), Number(out, q.z), Number(out, q.w);
}

bool HasExtension(const std::string& file, const char* extension) {
    if (file.size() < 4) return false;
    std::string tail = file.substr(file.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == extension;
}

// A time in milliseconds: digits only, at most 4294967295.
bool ParseMs(const std::string& text, uint32_t* out) {
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
    const unsigned long long v = std::stoull(text);
    if (v > UINT32_MAX) return false;
    *out = uint32_t(v);
    return true;
}

int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "modeltool: " + why + "\n";
    err += kUsage;
    return kExitUsage;
}

int Dump(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string archive, file;
    size_t i = 1;
    if (i < args.size() && args[i] == "--archive") {
        if (i + 1 >= args.size()) return Usage(err, "--archive needs an archive");
        archive = args[i + 1];
        i += 2;
    }
    if (args.size() != i + 1 || args[i].rfind("--", 0) == 0) return Usage(err, "dump takes one file");
    file = args[i];
    const bool animation = HasExtension(file, ".maf");
    if (!animation && !HasExtension(file, ".mbf")) return Usage(err, file + ": not a .maf or .mbf file");
    ModelSession session;
    if (!archive.empty() && !session.MountArchive(archive, err)) return kExitFailed;
    if (animation) {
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
    std::sort(times.begin(), times.end());

    ModelSession session;
    const QelRscHandle<QelBipData> skeleton = session.LoadSkeleton(skeletonFile, err);
    if (!skeleton) return kExitFailed;
    const QelRscHandle<QelAniData> animation = session.LoadAnimation(animationFile, err);
    if (!animation) return kExitFailed;

    plat::TestClock clock(0);
    QelSceneNode model(u"Model", nullptr);
    model.SetSkeleton(skeleton);
    QelAnimController* controller = model.GetAnimController();
    controller->PlayAnimation(animation, 0, 1, false, true, 0.0f, 1.0f);
    controller->Play();
    bool splitDone = false;
    for (uint32_t ms : times) {
        if (split && !splitDone && ms >= splitMs) {
            clock.SetTicks(splitMs);
            model.UpdateControllers();
            controller->PlayAnimation(animation, 0, 4, false, true, 0.0f, 1.0f);
            splitDone = true;
        }
        clock.SetTicks(ms);
        model.UpdateControllers();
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
    if (args.size() != 2 || args[1].rfind("--", 0) == 0) return Usage(err, "sample takes one folder");
    const std::filesystem::path dir(args[1]);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        err += "modeltool: " + args[1] + ": " + toolfiles::WhyUnwritable((dir / "figure.mbf").string()) + "\n";
        return kExitFailed;
    }
    for (const auto& [name, bytes] : modelw::SampleFiles()) {
        const std::filesystem::path path = dir / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        file.close();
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

ModelSession::~ModelSession() { g_bVDiskOnly = oldVDiskOnly_; }

bool ModelSession::MountArchive(const std::string& path, std::string& err) {
    archive_ = disks_.AddVDisk(Wide(path));
    if (!archive_) {
        const std::string why = toolfiles::WhyUnreadable(path, true);
        err += "modeltool: " + path + ": " + (why == "cannot be read" ? "not a readable archive" : why) + "\n";
        return false;
    }
    archivePath_ = path;
    // Inside an archive only: a loose file of the same name does not stand in for it.
    g_bVDiskOnly = true;
    return true;
}

bool ModelSession::Locate(const std::string& file, MoString* name, std::string& err) {
    const MoString path = Wide(file);
    if (!archive_) {
        *name = path;
        return true;
    }
    const size_t slash = path.find_last_of(u"\\/");
    const MoString folder = slash == MoString::npos ? MoString(kVDRootName) + u"\\" : path.substr(0, slash + 1);
    *name = slash == MoString::npos ? path : path.substr(slash + 1);
    if (!archive_->FindEntry(slash == MoString::npos ? folder + path : path)) {
        err += "modeltool: " + file + ": not in the archive " + archivePath_ + "\n";
        return false;
    }
    animations_.AddSearchDir(archive_, folder);
    skeletons_.AddSearchDir(archive_, folder);
    return true;
}

void ModelSession::Explain(const std::string& file, const char* kind, std::string& err) const {
    std::string why = archive_ ? std::string("cannot be read") : toolfiles::WhyUnreadable(file);
    if (why == "cannot be read") why = std::string("does not load as ") + kind;
    err += "modeltool: " + file + ": " + why + "\n";
}

QelRscHandle<QelAniData> ModelSession::LoadAnimation(const std::string& file, std::string& err) {
    MoString name;
    if (!Locate(file, &name, err)) return {};
    QelRscHandle<QelAniData> data = animations_.LoadAs<QelAniData>(name);
    if (!data) Explain(file, "an animation", err);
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
        for (const auto& axis : box->box.axis) Vector(out, axis);
        for (float extent : box->box.extent) Number(out, extent);
        out += "\n";
    }
    for (const auto& [first, second] : skeleton.GetIdPairs())
        out += "pair " + std::to_string(first) + " " + std::to_string(second) + "\n";
    return out;
}

int RunModelTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitOk;
    }
    if (args.empty()) return Usage(err, "");
    if (args[0] == "dump") return Dump(args, out, err);
    if (args[0] == "pose") return Pose(args, out, err);
    if (args[0] == "sample") return Sample(args, out, err);
    return Usage(err, "unknown command \"" + args[0] + "\"");
}

}  // namespace modeltool
