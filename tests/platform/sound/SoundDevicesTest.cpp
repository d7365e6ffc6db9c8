/*
 * Checks DirectSoundEnumerateW against a device list scripted with SetScriptedSoundDevices: a
 * first entry with no GUID, named Primary Sound Driver, appears only when there is at least one
 * device; a callback returning false stops the listing; and std::nullopt goes back to the
 * machine's own list.
 */
#include "platform/sound/SoundDevices.h"

#include <gtest/gtest.h>

namespace {

struct Listed {
    bool hasGuid;
    std::u16string description;
};

// Returns true to continue the listing; context must point at a std::vector<Listed>, and the third
// string is ignored.
bool Collect(const plat::SoundDeviceGuid* guid, const char16_t* description, const char16_t*, void* context) {
    static_cast<std::vector<Listed>*>(context)->push_back({guid != nullptr, description});
    return true;
}

TEST(SoundDevices, ThePrimaryDriverComesFirstAndOnlyWithADevice) {
    struct Case {
        std::vector<std::u16string> devices;
        std::vector<Listed> listed;
    };
    // No devices give an empty list, without even the primary driver.
    const Case cases[] = {
        {{}, {}},
        {{u"Speakers"}, {{false, u"Primary Sound Driver"}, {true, u"Speakers"}}},
        {{u"Speakers", u"Headset"},
         {{false, u"Primary Sound Driver"}, {true, u"Speakers"}, {true, u"Headset"}}},
    };
    for (const Case& c : cases) {
        plat::SetScriptedSoundDevices(c.devices);
        std::vector<Listed> listed;
        EXPECT_EQ(plat::DirectSoundEnumerateW(Collect, &listed), plat::DS_OK);
        // ASSERT ends the test here on a length mismatch, so the loop never indexes past the
        // expected list.
        ASSERT_EQ(listed.size(), c.listed.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].hasGuid, c.listed[i].hasGuid) << i;
            EXPECT_EQ(listed[i].description, c.listed[i].description) << i;
        }
    }
    // Restores the machine's list for later tests.
    plat::SetScriptedSoundDevices(std::nullopt);
}

TEST(SoundDevices, ACallbackCanStopTheListAndTheMachinesOwnListEnumerates) {
    plat::SetScriptedSoundDevices(std::vector<std::u16string>{u"A", u"B"});
    int calls = 0;
    plat::DirectSoundEnumerateW(
        [](const plat::SoundDeviceGuid*, const char16_t*, const char16_t*, void* context) {
            ++*static_cast<int*>(context);
            return false;
        },
        &calls);
    // The listing stops after the first callback, so the primary driver is seen and A and B are
    // not.
    EXPECT_EQ(calls, 1);
    // Whatever this machine has: either nothing, or the primary driver and its devices.
    plat::SetScriptedSoundDevices(std::nullopt);
    std::vector<Listed> listed;
    EXPECT_EQ(plat::DirectSoundEnumerateW(Collect, &listed), plat::DS_OK);
    // One entry could only be a primary driver without devices, which the first test rules out.
    EXPECT_NE(listed.size(), 1u);
    if (!listed.empty()) {
        EXPECT_EQ(listed[0].description, u"Primary Sound Driver");
    }
}

}  // namespace
