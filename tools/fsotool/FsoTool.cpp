/*
 * Implements fsotool's commands. RunFsoTool matches the argument list against write, slots FILE
 * and slots --project STEM, appends text to the caller's out and err strings and returns an exit
 * code. write turns a text description into effect bytes through WriteEffect and saves them. Both
 * slots forms hand the bytes to DescribeSlots. It first creates the effect directly to get the
 * failure text, then loads the bytes through QelShaderData and lists the techniques and
 * parameters, matching each parameter to a shader slot by handle. The scratch device is published
 * as the engine's device only for the length of one DescribeSlots call.
 */
#include "fsotool/FsoTool.h"

#include <cerrno>
#include <fstream>
#include <memory>

#include "engine/render/QelRender.h"
#include "engine/render/QelShaderData.h"
#include "fsotool/FsoWriter.h"
#include "platform/render/D3DXEffect.h"
#include "toolsupport/ToolDevice.h"
#include "toolsupport/ToolFiles.h"

namespace fsotool {
namespace {

using namespace plat::d3d;
namespace dx = plat::d3dx;

const char kUsage[] =
    "usage: fsotool write OUT DESCRIPTION\n"
    "       fsotool slots FILE\n"
    "       fsotool slots --project STEM\n"
    "exit codes: 0 done, 1 failed (one line on standard error), 2 bad command line\n";

// A scratch device, published as the engine's device while it lives.
class ScopedDevice {
public:
    // Publishing lets the engine's render code, such as the shader data's load, find this device.
    // The destructor publishes null before device_ itself is destroyed, because members are
    // destroyed after the destructor body.
    ScopedDevice() { QelRender::PublishD3DDevice(device_.Get()); }
    ~ScopedDevice() { QelRender::PublishD3DDevice(nullptr); }
    Device* Get() const { return device_.Get(); }

private:
    tooldevice::ScratchDevice device_;
};

}  // namespace

bool DescribeSlots(const std::vector<uint8_t>& data, std::string* out, std::string* error) {
    // It must outlive shader and fx below, which use the device; locals are destroyed in reverse
    // order, so it does.
    ScopedDevice device;
    if (!device.Get()) {
        *error = "no render device";
        return false;
    }
    // The reason, as the effect creation gives it; the shader data logs only the code.
    dx::Effect* probe = nullptr;
    // This probe effect exists only to capture the creation error text, and it is released
    // straight after a success.
    const Result r = dx::CreateEffect(device.Get(), data.data(), uint32_t(data.size()), nullptr, nullptr, 0, nullptr,
                                      &probe, error);
    if (Failed(r)) {
        // A failure without any text still reports a reason.
        if (error->empty()) *error = "refused";
        return false;
    }
    probe->Release();
    QelShaderData shader;
    // The real load; a refusal here has no text of its own.
    if (!shader.LoadComplied(data.data(), uint32_t(data.size()))) {
        *error = "refused";
        return false;
    }
    dx::Effect* fx = shader.GetFX();
    dx::EffectDesc desc{};
    fx->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.Techniques; ++i) {
        dx::TechniqueDesc t{};
        fx->GetTechniqueDesc(fx->GetTechnique(i), &t);
        *out += std::string("technique ") + t.Name + " passes " + std::to_string(t.Passes) + "\n";
    }
    for (uint32_t i = 0; i < desc.Parameters; ++i) {
        const dx::Handle h = fx->GetParameter(nullptr, i);
        dx::ParameterDesc p{};
        fx->GetParameterDesc(h, &p);
        std::string slot = "none";
        // Every slot from 0 to kCount-1 is compared, and a later match overwrites an earlier one.
        // If slots 2 and 5 both hold this handle, the line says "slot 5".
        for (int32_t s = 0; s < QelSP::kCount; ++s)
            if (shader.GetHandle(s) == h) slot = std::to_string(s);
        *out += std::string("parameter ") + p.Name + " semantic " + (p.Semantic ? p.Semantic : "-") + " slot " + slot +
                "\n";
    }
    return true;
}

int RunFsoTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitOk;
    }
    if (args.size() == 3 && args[0] == "write") {
        std::vector<uint8_t> description;
        if (!toolfiles::ReadWholeFile(args[2], &description)) {
            err += "fsotool: cannot read " + args[2] + ": " + toolfiles::WhyUnreadable(args[2]) + "\n";
            return kExitFailed;
        }
        std::vector<uint8_t> bytes;
        std::string why;
        // The description file's bytes become the text unchanged.
        if (!WriteEffect(std::string(description.begin(), description.end()), &bytes, &why)) {
            err += "fsotool: " + args[2] + ": " + why + "\n";
            return kExitFailed;
        }
        std::ofstream file(args[1], std::ios::binary);
        // Both the write and the flush are checked, and errno is read right after them to give the
        // reason.
        if (!file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) || !file.flush()) {
            err += "fsotool: cannot write " + args[1] + ": " + toolfiles::WhyUnwritable(args[1], errno) + "\n";
            return kExitFailed;
        }
        return kExitOk;
    }
    if (args.size() == 3 && args[0] == "slots" && args[1] == "--project") {
        // The project effect that stands for the effect files of that stem, in the same form.
        const dx::ProjectEffect* effect = dx::FindProjectEffect(args[2]);
        if (!effect) {
            err += "fsotool: no project effect " + args[2] + "\n";
            return kExitFailed;
        }
        // Copied into a vector because DescribeSlots takes its data in that form.
        const std::vector<uint8_t> data(effect->description.begin(), effect->description.end());
        std::string lines, why;
        if (!DescribeSlots(data, &lines, &why)) {
            err += "fsotool: " + args[2] + ": " + why + "\n";
            return kExitFailed;
        }
        out += lines;
        return kExitOk;
    }
    if (args.size() == 2 && args[0] == "slots") {
        std::vector<uint8_t> data;
        if (!toolfiles::ReadWholeFile(args[1], &data)) {
            err += "fsotool: cannot read " + args[1] + ": " + toolfiles::WhyUnreadable(args[1]) + "\n";
            return kExitFailed;
        }
        std::string lines, why;
        if (!DescribeSlots(data, &lines, &why)) {
            err += "fsotool: " + args[1] + ": " + why + "\n";
            return kExitFailed;
        }
        out += lines;
        return kExitOk;
    }
    // Any other argument list, including an empty one, gets the usage text on err and exit code 2.
    err += kUsage;
    return kExitUsage;
}

}  // namespace fsotool
