/*
 * Checks a sound resource that loads a wave image by name, holds it until Unload, and refuses a
 * second Load while loaded. A second check loads the same image through a sound manager whose
 * search directory points into a virtual disk archive.
 */
#include "engine/mss/QelSoundRsc.h"

#include <gtest/gtest.h>

#include "engine/mss/MssTestSupport.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"

namespace {

using namespace mss_test;

TEST(QelSoundRsc, LoadsItsImageIntoTheLibrarysMemoryOnce) {
    SoundFolder folder;
    folder.WriteTone("tone.wav", 0.1);
    // An empty file is written only so the failure cases below have one to refuse.
    folder.Write("empty.wav", {});
    QelSoundRsc tone;
    ASSERT_TRUE(tone.Load(u"tone.wav"));
    const uint8_t* image = tone.GetData();
    EXPECT_EQ(tone.GetSize(), sndfix::ToneWave(ShortTone(0.1)).size());
    // A second Load on a loaded resource returns false and leaves the first image in place, as the
    // pointer check after it confirms.
    EXPECT_FALSE(tone.Load(u"tone.wav")) << "loaded already";
    EXPECT_EQ(tone.GetData(), image);
    tone.Unload();
    EXPECT_EQ(tone.GetData(), nullptr);
    EXPECT_FALSE(tone.IsLoaded());
    tone.Unload();  // nothing left to free

    struct Case {
        const char16_t* name;
        bool refuseMemory;
    };
    // There are three ways to fail: an empty file, a name with no file behind it, and a valid file
    // while image memory is refused. In each case the name is kept and there is no data.
    for (const Case c : {Case{u"empty.wav", false}, Case{u"missing.wav", false}, Case{u"tone.wav", true}}) {
        plat::soundtest::RefuseImageMemory(c.refuseMemory);
        QelSoundRsc rsc;
        EXPECT_FALSE(rsc.Load(c.name));
        EXPECT_EQ(rsc.GetName(), c.name) << "the name is kept";
        EXPECT_EQ(rsc.GetData(), nullptr);
        // This is reset inside the loop so a refused allocation does not carry into the next case
        // or into later tests.
        plat::soundtest::RefuseImageMemory(false);
    }
}

TEST(QelSoundRsc, ReadsThroughAnArchive) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    QelSoundRscMgr sounds;
    const std::vector<uint8_t> wave = sndfix::ToneWave(ShortTone(0.1));
    auto archive = disks.AddVDisk(rsc_test::Archive(dir, "Sound.mvd", {rsc_test::File(u"ui\\chime.wav", wave)}));
    // The directory names a path inside the archive, so LoadSound finds ui\chime.wav from its bare
    // name.
    sounds.AddSearchDir(archive, u"vdisk root\\ui\\");
    QelRscHandle<QelSoundRsc> chime = sounds.LoadSound(u"chime.wav");
    ASSERT_TRUE(chime && chime->GetData());
    EXPECT_EQ(std::vector<uint8_t>(chime->GetData(), chime->GetData() + chime->GetSize()), wave);
}

}  // namespace
