#pragma once
// Texts the whole process shares, fixed before anything runs, and the start-up seeding of
// the C random generator.
#include <array>
#include <string_view>

// The bone at each end of a chain or laser ray, by ray bone kind.
constexpr std::array<std::u16string_view, 7> kRayBoneNames = {
    u"non", u"Bip01 Head", u"Bip01 Pelvis", u"Bip01 L Hand", u"Bip01 R Hand", u"Raybone_01", u"Raybone_02",
};

// Keys the movie text translator replaces with the prayer texts.
constexpr std::u16string_view kPrayStartKey = u"$praystart";
constexpr std::u16string_view kPrayCompleteKey = u"$praycomplete";

// The window class name and the first window title.
constexpr std::u16string_view kProductName = u"Lorvane";
// The client's version: the main window's title; the game-data loader and the crash reports
// read it too.
constexpr char16_t kVersionString[] = u"LORVANE_ZNR 3.8.0.0_1200726_v1";

// Seeds the C random generator of the calling thread with the current time in seconds, so
// every run draws other numbers (loading tips, ready pings).
void SeedProcessRandom();
