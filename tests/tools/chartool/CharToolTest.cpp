// chartool: the listings of the sample files, loose and inside an archive, the command
// lines and exit codes, and the three readers on many damaged variants of the samples.
#include "chartool/CharTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chartool/CharWriter.h"
#include "itemtool/ItemFixtures.h"
#include "common/vdisk/MoVDFormat.h"
#include "mvdtool/MvdWriter.h"

namespace {

struct CharRun {
    int status;
    std::string out, err;
};

CharRun CharTool(const std::vector<std::string>& args) {
    CharRun r;
    r.status = chartool::RunCharTool(args, r.out, r.err);
    return r;
}

// Each test gets its own folder under gtest's temporary folder. Anything left there from an
// earlier run is removed first, so the checks see only what this test writes.
std::string Dir(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "chartool_" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The bytes are written in binary so that line ends stay as given. The temporary stream closes at
// the end of the statement, before the path is returned and read.
std::string Write(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The expected listing of the sample character.syn. The same text is expected from the loose file,
// from the archive, and from EffectListFromBytes before the fuzz test damages it.
const char kEffectListListing[] =
    "report 16 \"Bad Command\"\n"
    "tribe 1 animations=2\n"
    "animation \"pc_demo_attack.maf\" hits=5,10,15\n"
    "animation \"pc_demo_idle.maf\" hits=0\n"
    "tribe 2 animations=1\n"
    "animation \"monster claw.maf\" hits=12,4464\n";

// The expected listing of pc_demo.xml: the option values, three always-on effects, then each mesh
// with its node, entity and submesh textures.
const char kOptionsListing[] =
    "option scale=1.25 fxscale=0.75 moveanispeed=1.5 colour=0.75,0.5,0.25 knockback=0.5,2\n"
    "always \"pc_demo_aura.cfx\"\n"
    "always \"pc_demo_glow.cfx\"\n"
    "always \"pc_demo_trail.cfx\"\n"
    "mesh \"pc_demo_body.mmf\"\n"
    "node \"body\"\n"
    "entity \"body_0\"\n"
    "submesh 0 \"pc_demo_body.dds\"\n"
    "submesh 1 \"pc_demo_body_un.dds\"\n"
    "mesh \"pc_demo_hair.mmf\"\n"
    "node \"hair\"\n"
    "entity \"hair_0\"\n"
    "submesh 0 \"pc_demo_hair_en.dds\"\n";

// The sample's enchant levels are 0, 3 and 5; the chosen-level table below is built on these
// three.
const char kEnchantListing[] =
    "level 0 records=1\n"
    "record effect=\"enchant_glow.cfx\" bone=\"FX01\" pos=0,0,0 scale=1,1,1 rot=0,0,0,1\n"
    "level 3 records=2\n"
    "record effect=\"enchant_glow.cfx\" bone=\"FX01\" pos=0,0.5,0 scale=1.5,1.5,1.5 rot=0,90,0,1\n"
    "record effect=\"enchant_glow.cfx\" bone=\"FX09\" pos=0,0.5,0 scale=1.5,1.5,1.5 rot=0,90,0,1\n"
    "level 5 records=1\n"
    "record effect=\"enchant_flame.cfx\" bone=\"FX02\" pos=0,0,0 scale=2,2,2 rot=0,0,0,1\n";

TEST(CharTool, SampleFilesListLooseAndInsideTheArchive) {
    const std::string dir = Dir("sample");
    const CharRun sample = CharTool({"sample", dir});
    ASSERT_EQ(sample.status, chartool::kExitOk) << sample.err;
    for (const char* name : {"character.syn", "pc_demo.xml", "pc_parts.xml", "sword_enchant.xml"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;

    EXPECT_EQ(CharTool({"effectlist", dir + "/character.syn"}).out, kEffectListListing);
    EXPECT_EQ(CharTool({"options", dir + "/pc_demo.xml"}).out, kOptionsListing);
    // pc_parts.xml leaves most options at 1. Its knockback 0.300000012 is 0.3 held as a float and
    // printed with enough digits to read back exactly.
    EXPECT_EQ(CharTool({"options", dir + "/pc_parts.xml"}).out,
              "option scale=1 fxscale=1 moveanispeed=1 colour=0.5,0.25,1 knockback=0.300000012,1\n"
              "always \"pc_demo_glow.cfx\"\n");
    EXPECT_EQ(CharTool({"enchant", dir + "/sword_enchant.xml"}).out, kEnchantListing);

    // The enchant level shown: the highest level at or below the one asked for.
    const std::pair<const char*, const char*> chosen[] = {
        {"0", "chosen 0\n"}, {"2", "chosen 0\n"}, {"3", "chosen 3\n"}, {"4", "chosen 3\n"}, {"99", "chosen 5\n"}};
    // With levels 0, 3 and 5 present, asking for 2 gives 0, asking for 4 gives 3, and asking for
    // 99 gives 5.
    for (const auto& [level, line] : chosen)
        EXPECT_EQ(CharTool({"enchant", "--level", level, dir + "/sword_enchant.xml"}).out,
                  std::string(kEnchantListing) + line)
            << level;
    // The only level here is 2, above the 1 asked for, so none is chosen. A Bone without an effect
    // lists an empty effect, a zero position, a unit scale and rotation 0,0,0,1.
    const std::string noBase = Write(dir, "no_base.xml", "<E><Enchant level=\"2\"><Bone name=\"a\"/></Enchant></E>");
    EXPECT_EQ(CharTool({"enchant", "--level", "1", noBase}).out, "level 2 records=1\n"
              "record effect=\"\" bone=\"a\" pos=0,0,0 scale=1,1,1 rot=0,0,0,1\nchosen none\n");

    // The same files in the script archive, where the client reads them.
    std::vector<mvd::PackEntry> entries;
    // Each sample is stored under its archive path as kind kVDStoreGzipXor with key 0x3c, so the
    // tool must undo that store before the listings can match the loose files'.
    for (auto& [name, bytes] : charw::SampleFiles()) {
        mvd::PackEntry e;
        e.path = charw::SampleArchivePath(name);
        e.bytes = bytes;
        e.kind = kVDStoreGzipXor;
        e.key = 0x3c;
        entries.push_back(e);
    }
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
    const std::string archive = Write(dir, "Script.mvd", std::string(image.begin(), image.end()));
    // Archive paths work with either backslashes or forward slashes; both find the same entry.
    const CharRun effects = CharTool({"effectlist", "--archive", archive, "vdisk root\\sync\\character.syn"});
    EXPECT_EQ(effects.status, chartool::kExitOk) << effects.err;
    EXPECT_EQ(effects.out, kEffectListListing);
    EXPECT_EQ(CharTool({"options", "--archive", archive, "vdisk root/character/pc_demo.xml"}).out, kOptionsListing);
    EXPECT_EQ(CharTool({"enchant", "--level", "4", "--archive", archive, "vdisk root\\enchant\\sword_enchant.xml"}).out,
              std::string(kEnchantListing) + "chosen 3\n");
    std::filesystem::remove_all(dir);
}

TEST(CharTool, CommandLinesAndFailures) {
    const std::string dir = Dir("failures");
    const std::string empty = Write(dir, "empty.xml", "");
    const std::string text = Write(dir, "text.xml", "no element at all");
    const std::string archive = Write(dir, "junk.mvd", "not an archive");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of the error stream
    };
    // Usage covers bad or missing arguments, unusable covers a client folder that cannot serve
    // show, and failed covers a file or archive that cannot be read. A proto of 0x1FFFFFFFF needs
    // more than 32 bits, and slot 33 is past the highest slot the look parser accepts, 32.
    const Case cases[] = {
        {{}, chartool::kExitUsage, "a subcommand is needed"},
        {{"shows"}, chartool::kExitUsage, "unknown subcommand shows"},
        {{"show", "--proto", "1"}, chartool::kExitUsage, "show needs --client-folder"},
        {{"show", "--client-folder", dir}, chartool::kExitUsage, "show needs --proto"},
        {{"show", "--client-folder", dir, "--proto", "x"}, chartool::kExitUsage, "--proto takes a number"},
        {{"show", "--client-folder", dir, "--proto", "1", "--customize", "11,2"}, chartool::kExitUsage,
         "--customize takes H,W"},
        {{"show", "--client-folder", dir, "--proto", "1", "--part", "33=a.mmf"}, chartool::kExitUsage,
         "--part takes SLOT=MESH"},
        {{"show", "--client-folder", dir, "--proto", "1", "--weapon", ":4"}, chartool::kExitUsage,
         "--weapon takes MESH[:KIND[:PROTO]]"},
        {{"show", "--client-folder", dir, "--proto", "1", "--left-weapon", "a.mmf:4:0x1FFFFFFFF"},
         chartool::kExitUsage, "--left-weapon takes MESH[:KIND[:PROTO]]"},
        {{"show", "--client-folder", dir, "--proto", "1", "--weapon", "a.mmf:1:2:3"}, chartool::kExitUsage,
         "--weapon takes MESH[:KIND[:PROTO]]"},
        {{"show", "--client-folder", dir, "--proto", "1", "--at", "1,2"}, chartool::kExitUsage, "--at takes X,Y,Z"},
        {{"show", "--client-folder", dir, "--proto", "1", "--size", "0x5"}, chartool::kExitUsage, "--size takes WxH"},
        {{"show", "--client-folder", dir, "--proto", "1", "--png"}, chartool::kExitUsage, "--png needs a value"},
        {{"show", "--client-folder", dir + "/none", "--proto", "1"}, chartool::kExitUnusable, "none: not a folder"},
        {{"show", "--client-folder", dir, "--proto", "1"}, chartool::kExitUnusable, "no Data/saldorine.gbd"},
        {{"effectlist"}, chartool::kExitUsage, "effectlist takes a file"},
        {{"options", "a.xml", "b.xml"}, chartool::kExitUsage, "one file only"},
        {{"options", "--level", "3", "a.xml"}, chartool::kExitUsage, "unknown option --level"},
        {{"enchant", "--level", "x", "a.xml"}, chartool::kExitUsage, "--level takes a number"},
        {{"enchant", "--archive"}, chartool::kExitUsage, "--archive needs an archive"},
        {{"sample"}, chartool::kExitUsage, "sample takes one folder"},
        {{"effectlist", dir + "/missing.syn"}, chartool::kExitFailed, "missing.syn: no such file"},
        {{"options", dir}, chartool::kExitFailed, "a folder, not a file"},
        {{"options", empty}, chartool::kExitFailed, "empty.xml: the file is empty"},
        {{"options", text}, chartool::kExitFailed, "text.xml: does not load (no root element)"},
        {{"enchant", text}, chartool::kExitFailed, "text.xml: does not load (no root element)"},
        {{"options", "--archive", archive, "vdisk root\\character\\pc.xml"}, chartool::kExitFailed,
         "junk.mvd: not a readable archive"},
        {{"options", "--archive", dir + "/none.mvd", "x.xml"}, chartool::kExitFailed, "none.mvd: no such file"},
        {{"sample", dir + "/no/such/folder"}, chartool::kExitFailed, "no such folder"},
    };
    // No failing case writes to the output stream, and the usage cases also print the usage text.
    for (const Case& c : cases) {
        const CharRun r = CharTool(c.args);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
        EXPECT_EQ(r.out, "") << line;
        if (c.status == chartool::kExitUsage) {
            EXPECT_NE(r.err.find("usage: chartool"), std::string::npos) << line;
        }
    }
    // --help is not a failure: it goes to the output stream with exit code 0 and leaves the error
    // stream empty.
    const CharRun help = CharTool({"--help"});
    EXPECT_EQ(help.status, chartool::kExitOk);
    EXPECT_NE(help.out.find("exit codes: 0 done"), std::string::npos);
    EXPECT_EQ(help.err, "");
    std::filesystem::remove_all(dir);
}

// ---- The readers on damaged input ---------------------------------------------------------

// A damaged copy of a sample: cut, bits flipped, a run of one byte inserted (very long
// lines and names), or nesting opened without end.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& sample, std::mt19937& random) {
    std::vector<uint8_t> v = sample;
    // A position from 0 to size inclusive, so a cut or an insert can fall at the very end of the
    // sample.
    const auto at = [&](size_t size) { return size ? size_t(random() % (size + 1)) : 0; };
    switch (random() % 6) {
    case 0:
        v.resize(at(v.size()));
        break;
    case 1:
        // One to eight single-bit flips, each at a random byte.
        for (int flips = 1 + int(random() % 8); flips > 0 && !v.empty(); --flips)
            v[random() % v.size()] ^= uint8_t(1u << (random() % 8));
        break;
    case 2:
        // Inserts 3000 to 11999 copies of one capital letter.
        v.insert(v.begin() + std::ptrdiff_t(at(v.size())), 3000 + random() % 9000, uint8_t('A' + random() % 26));
        break;
    case 3:
        // 2000 openings, none of them closed: each is either an Enchant element whose level does
        // not fit in 32 bits or a brace with CR LF.
        for (int depth = 0; depth < 2000; ++depth) {
            const std::string open = random() % 2 ? "<Enchant level=\"99999999999\">" : "{\r\n";
            v.insert(v.begin() + std::ptrdiff_t(at(v.size())), open.begin(), open.end());
        }
        break;
    case 4:
        // An odd byte count: UTF-16 text cut inside a unit, without terminator.
        if (!v.empty()) v.pop_back();
        // Every newline byte is also removed, so the cut text arrives as a single line.
        v.erase(std::remove(v.begin(), v.end(), uint8_t('\n')), v.end());
        break;
    default:
        // No root: only the text before the first element, or nothing but numbers.
        v.assign(random() % 2 ? 0 : 1 + random() % 64, uint8_t('0' + random() % 10));
        break;
    }
    return v;
}

TEST(CharToolFuzz, ReadersSurviveDamagedSamples) {
    // A fixed seed makes the 1500 rounds the same on every run, so a failure can be replayed.
    std::mt19937 random(20261214u);
    std::vector<uint8_t> syn, definition, enchant;
    for (auto& [name, bytes] : charw::SampleFiles()) {
        if (name == "character.syn") syn = bytes;
        if (name == "pc_demo.xml") definition = bytes;
        if (name == "sword_enchant.xml") enchant = bytes;
    }
    // Every sample loads before it is damaged.
    ASSERT_EQ(chartool::EffectListFromBytes(u"character.syn", syn), kEffectListListing);
    ASSERT_TRUE(chartool::OptionsFromBytes(definition));
    ASSERT_TRUE(chartool::EnchantFromBytes(enchant, 3));
    size_t loaded = 0, refused = 0;
    for (int i = 0; i < 1500; ++i) {
        // EffectListFromBytes returns a listing rather than a success flag, so a damaged input is
        // checked by the shape of its text.
        const std::string listing = chartool::EffectListFromBytes(u"fuzz.syn", Mutate(syn, random));
        // Whatever the damage, the listing is whole lines.
        EXPECT_TRUE(listing.empty() || listing.back() == '\n') << i;
        for (const std::vector<uint8_t>* sample : {&definition, &enchant}) {
            const std::vector<uint8_t> bytes = Mutate(*sample, random);
            // The enchant level cycles 0 to 6 with i, so it falls below, between and above the
            // sample's levels 0, 3 and 5.
            const bool ok = sample == &definition ? chartool::OptionsFromBytes(bytes).has_value()
                                                  : chartool::EnchantFromBytes(bytes, int32_t(i % 7)).has_value();
            (ok ? loaded : refused) += 1;
        }
    }
    // Both outcomes were met: the variants reach the readers' failure paths and their
    // successful ones.
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

// A player's look as text: the demo character's written and read back, then texts that are no
// look, each refused with its line.
TEST(CharTool, PlayerLookTextReadsBackAndRefusesOtherLines) {
    // The demo look has six parts and a right-hand sword carrying the demo sword's item proto.
    const charw::PlayerLook demo = charw::DemoPlayerLook();
    ASSERT_EQ(demo.parts.size(), 6u);
    ASSERT_TRUE(demo.weapon);
    EXPECT_EQ(demo.weapon->proto, itemfix::demo::kSword) << "the demo sword's item row";
    charw::PlayerLook back;
    std::string why;
    // The look written as text and parsed back keeps its parts, its sword's mesh, kind and proto,
    // and has no left weapon.
    ASSERT_TRUE(charw::ParsePlayerLook(charw::PlayerLookText(demo), &back, &why)) << why;
    EXPECT_EQ(back.parts, demo.parts);
    ASSERT_TRUE(back.weapon);
    EXPECT_EQ(back.weapon->mesh, "pc_demo_sword.mmf");
    EXPECT_EQ(back.weapon->kind, 1u);
    EXPECT_EQ(back.weapon->proto, demo.weapon->proto);
    EXPECT_FALSE(back.leftWeapon);
    // CR LF line ends, tabs, comments and a left hand.
    ASSERT_TRUE(charw::ParsePlayerLook("# look\r\n\r\npart\t32 a.mmf\r\nleft-weapon b.mmf 4 7\r\n", &back, &why)) << why;
    // Parsing into back again replaces the whole earlier look: only slot 32 remains, and the
    // demo's right-hand weapon is gone.
    EXPECT_EQ(back.parts, (std::vector<std::pair<int32_t, std::string>>{{32, "a.mmf"}}));
    ASSERT_TRUE(back.leftWeapon);
    EXPECT_EQ(back.leftWeapon->kind, 4u);
    EXPECT_EQ(back.leftWeapon->proto, 7u);
    EXPECT_FALSE(back.weapon);
    // Each bad text must name its line, with the comment line counted: slot 33 or -1, a part
    // without a mesh, a weapon with a kind but no proto, a proto over 32 bits, and an unknown
    // keyword.
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"part 33 a.mmf\n", "line 1"},
        {"part 3\n", "line 1"},
        {"# x\npart -1 a.mmf\n", "line 2"},
        {"weapon a.mmf 1\n", "line 1"},
        {"weapon a.mmf 1 0x1FFFFFFFF\n", "line 1"},
        {"part 1 a.mmf\nhelmet h.mmf\n", "line 2"},
    };
    for (const auto& c : bad) {
        // why is cleared before each case so that the line it names comes from this text alone.
        why.clear();
        EXPECT_FALSE(charw::ParsePlayerLook(c.text, &back, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
}

}  // namespace
