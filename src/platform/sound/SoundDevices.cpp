#include "platform/sound/SoundDevices.h"

#include <AL/alc.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/text/Unicode.h"

namespace plat {
namespace {

std::mutex g_mutex;
std::optional<std::vector<std::u16string>> g_scripted;

// The output devices OpenAL Soft enumerates and can open.
std::vector<std::u16string> OpenableDevices() {
    QuietSoundLibraries();
    const ALCchar* list = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")
                              ? alcGetString(nullptr, 0x1013 /* ALC_ALL_DEVICES_SPECIFIER */)
                              : alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    std::vector<std::u16string> out;
    for (const ALCchar* name = list; name && *name; name += std::strlen(name) + 1) {
        ALCdevice* device = alcOpenDevice(name);
        if (!device) continue;
        alcCloseDevice(device);
        out.push_back(Utf8ToUtf16(name).value_or(u"OpenAL device"));
    }
    return out;
}

// ALSA, underneath OpenAL Soft, reports every device it cannot open on standard error; the
// enumeration only wants to know whether it opens. A variadic handler that says nothing.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenAL Soft's own error lines.
        if (!std::getenv("ALSOFT_LOGLEVEL")) ::setenv("ALSOFT_LOGLEVEL", "0", 0);
        if (void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(QuietAlsaError);
            // The library stays loaded: OpenAL Soft holds it too.
        }
    });
}

void SetScriptedSoundDevices(std::optional<std::vector<std::u16string>> names) {
    std::lock_guard lock(g_mutex);
    g_scripted = std::move(names);
}

int32_t DirectSoundEnumerateW(SoundDeviceCallback callback, void* context) {
    std::optional<std::vector<std::u16string>> scripted;
    {
        std::lock_guard lock(g_mutex);
        scripted = g_scripted;
    }
    // QEL_SOUND_OUTPUT=none: a run that must stay silent sees no device at all.
    const char* output = std::getenv("QEL_SOUND_OUTPUT");
    if (output && std::strcmp(output, "none") == 0) return DS_OK;
    const std::vector<std::u16string> devices = scripted ? *scripted : OpenableDevices();
    if (devices.empty() || !callback) return DS_OK;
    if (!callback(nullptr, kPrimarySoundDriver, u"", context)) return DS_OK;
    for (size_t i = 0; i < devices.size(); ++i) {
        SoundDeviceGuid guid;
        guid.data1 = uint32_t(i + 1);
        if (!callback(&guid, devices[i].c_str(), u"OpenAL Soft", context)) break;
    }
    return DS_OK;
}

}  // namespace plat
