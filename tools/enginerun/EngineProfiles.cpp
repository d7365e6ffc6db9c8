/*
 * Lists the profile names and applies one to a recording render system. The sm3 and sm2 profiles
 * set a shader model, ps14 then lowers both shader versions, and nodevice makes every device
 * creation return ERR_NOTAVAILABLE.
 */
#include "enginerun/EngineProfiles.h"

namespace enginerun {

using namespace plat::d3d;

const std::vector<std::string>& ProfileNames() {
    static const std::vector<std::string> names = {"sm3", "sm2", "ps14", "nodevice"};
    return names;
}

bool ApplyProfile(const std::string& name, RecordingSystem& system) {
    if (name == "sm3") {
        system.SetShaderModel(3);
    } else if (name == "sm2") {
        system.SetShaderModel(2);
    } else if (name == "ps14") {
        // Starts from model 2, then overrides both versions.
        system.SetShaderModel(2);
        system.MutableCaps().VertexShaderVersion = VS_VERSION(1, 1);
        system.MutableCaps().PixelShaderVersion = PS_VERSION(1, 4);
    } else if (name == "nodevice") {
        system.createHook = [](uint32_t, const PresentParameters&) { return ERR_NOTAVAILABLE; };
    } else {
        // An unknown name leaves the system untouched.
        return false;
    }
    return true;
}

}  // namespace enginerun
