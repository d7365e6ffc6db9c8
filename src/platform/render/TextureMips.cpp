/*
 * Only logs the call with the texture's tag when its device is recording, then releases the device
 * obtained.
 */
#include "platform/render/TextureMips.h"

namespace plat::d3d {

void GenerateMipSubLevels(BaseTexture* texture) {
    Device* device = nullptr;
    if (!texture || Failed(texture->GetDevice(&device)) || !device) return;
    if (device->Recording()) device->Record("GenerateMipSubLevels(" + texture->Tag() + ")");
    device->Release();
}

}  // namespace plat::d3d
