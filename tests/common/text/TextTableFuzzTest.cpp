// Truncated and bit-flipped text tables: the loaders refuse them or keep what holds together,
// and the lookups stay safe on whatever was kept.
#include <gtest/gtest.h>

#include <random>

#include "platform/fs/FsTestSupport.h"
#include "texttables/TextTableWriter.h"

namespace {

using namespace texttables;

// A quarter of the time the image is cut to a random, strictly shorter length, which may be zero.
// Otherwise 1 to 6 random bits are flipped, and the same bit may be flipped twice, which undoes
// it. The good image must not be empty, or the modulo would divide by zero.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& good, std::mt19937& rng) {
    std::vector<uint8_t> v = good;
    if (rng() % 4 == 0) {
        v.resize(rng() % v.size());
        return v;
    }
    for (int flips = 1 + int(rng() % 6); flips > 0; --flips) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
    return v;
}

TEST(TextTableFuzz, DamagedStringTablesNeverCrashTheLoaderOrTheLookups) {
    fstest::TempDir dir;
    // Three blocks with patterns, plain text, wrapped English lines and a 300-unit text, so the
    // lookups run substitution and joining on whatever part of the file survives.
    const std::vector<uint8_t> good = StringTableImage({
        {{0x20001, u"%name%"}, {1, u"안녕 %name%"}, {2, u"둘"}},
        {{1, u"one"}},
        {{0x20001, u"%name%"}, {0x50001, u"{lv}"}, {1, u"Hello %NAME%\nat {lv}."}, {3, std::u16string(300, u'x')}},
    });
    // The fixed seed gives the same 600 images on every run.
    std::mt19937 rng(4242);
    int loaded = 0;
    for (int i = 0; i < 600; ++i) {
        const std::vector<uint8_t> image = Mutate(good, rng);
        dir.MakeFile("StringTable", std::string(image.begin(), image.end()));
        StringTable table;
        table.SetPlayerName(u"Aria");
        // The bool result counts as 0 or 1. The lookups run after failed loads as well, against
        // whatever the table kept.
        loaded += table.Load(dir.Root().string().c_str(), StringTable::kAllLanguages);
        for (int32_t language = 0; language < 3; ++language)
            for (uint32_t id : {1u, 2u, 3u, 0x20001u}) table.GetText(language, id, true);
    }
    // Some images must load and some must fail, so the mutations both keep and break the format.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 600);
}

TEST(TextTableFuzz, DamagedQuestTablesNeverCrashTheLoader) {
    fstest::TempDir dir;
    const std::vector<uint8_t> good =
        QuestInfoImage({Record(1, 2, 3), Record(9, 8, 7)}, {{{1}, {2, 3}, {}, {9}, {100, 200}}});
    std::mt19937 rng(99);
    int loaded = 0;
    for (int i = 0; i < 600; ++i) {
        const std::vector<uint8_t> image = Mutate(good, rng);
        dir.MakeFile("QuestInfo", std::string(image.begin(), image.end()));
        QuestInfo info;
        loaded += info.Load(dir.Root().string().c_str());
        // Every kept record must be found by its own id at the very address the walk gave.
        for (const auto& [id, record] : info.Records()) EXPECT_EQ(info.Find(id), &record);
    }
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 600);
}

}  // namespace
