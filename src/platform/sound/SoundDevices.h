#pragma once
// The sound output devices, listed as DirectSound's enumeration lists them: first the
// primary driver (no device id, "Primary Sound Driver"), then one entry per output device.
// The devices are those OpenAL Soft enumerates and can open: a machine without a sound
// device lists nothing at all, not even the primary driver, and so does a run with
// QEL_SOUND_OUTPUT=none. Tests script the device list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// A device's id; the primary driver has none.
struct SoundDeviceGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// Called once per entry; false stops the enumeration.
using SoundDeviceCallback = bool (*)(const SoundDeviceGuid* guid, const char16_t* description,
                                     const char16_t* module, void* context);

constexpr int32_t DS_OK = 0;
constexpr char16_t kPrimarySoundDriver[] = u"Primary Sound Driver";

// DS_OK once the list was walked (also when it was empty or the callback stopped it).
int32_t DirectSoundEnumerateW(SoundDeviceCallback callback, void* context);

// OpenAL Soft's and ALSA's own error lines off (a device that does not open is an answer,
// not an error); the enumeration and the sound library's driver call it before they open.
void QuietSoundLibraries();

// Replaces the machine's devices by these names (nullopt: the machine's own again).
void SetScriptedSoundDevices(std::optional<std::vector<std::u16string>> names);

}  // namespace plat
