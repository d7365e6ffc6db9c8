// Hostile movie files through the whole loader: truncations, bit flips and corrupted fields
// of movies of all four signatures, with the tag loaders the player has, images of every
// bitmap tag and an image file, an import and the imported movie. Every load ends, a null binding comes with a logged reason, and nothing a
// load made outlives its loader.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "swf/Bitmaps.h"

namespace {

using namespace loadtest;

// Small images of every bitmap tag, made once.
const std::vector<swf::Tag>& ImageTags() {
    // A function-local static is built only once, on first use. Every `FuzzMovie` call after that
    // copies the same tags.
    static const std::vector<swf::Tag> tags = [] {
        // An 8 by 8 RGB picture filled with a single grey value, which keeps the JPEG data small.
        swf::RgbImage picture{8, 8, std::vector<uint8_t>(8 * 8 * 3, 0x60)};
        std::vector<uint8_t> whole, tables, data;
        std::string error;
        // The single stream feeds DefineBitsJpeg3. The split tables and data feed the JpegTables
        // and DefineBits pair. The error strings are not checked.
        swf::EncodeJpeg(picture, 50, whole, error);
        swf::EncodeJpegSplit(picture, 50, tables, data, error);
        // A palette image of 2 by 2 pixels, format 3, whose indices use both palette entries.
        swf::LosslessBitmap mapped;
        mapped.id = 22;
        mapped.format = 3;
        mapped.width = mapped.height = 2;
        mapped.palette = {{1, 2, 3, 255}, {4, 5, 6, 255}};
        mapped.indices = {0, 1, 1, 0};
        swf::LosslessBitmap rgba;
        rgba.id = 23;
        // Version 2 with RGBA pixels, including partly and fully transparent ones.
        rgba.version = 2;
        rgba.width = rgba.height = 2;
        rgba.pixels = {{9, 9, 9, 128}, {0, 0, 0, 0}, {1, 1, 1, 1}, {255, 0, 0, 255}};
        // Ids 20, 21, 22, 23 and 0x90018 are images, and 25 is a region cut from the external
        // image. `TheWholeMovieLoadsAndBinds` resolves each of these ids.
        return std::vector<swf::Tag>{swf::JpegTables(tables), swf::DefineBits(20, data),
                                     swf::DefineBitsJpeg3(21, whole, std::vector<uint8_t>(64, 0x80)),
                                     swf::DefineBitsLossless(mapped), swf::DefineBitsLossless(rgba),
                                     swf::DefineExternalImage2(0x90018, 11, 4, 4, "", "pic.png"),
                                     swf::ImageRegion(25, 0x18, 0, 0, 2, 2)};
    }();
    return tags;
}

swf::Movie FuzzMovie(swf::Signature signature) {
    swf::PlaceTag place;
    place.depth = 3;
    place.characterId = 5;
    // An explicit matrix and clip actions make PlaceObject2 write its optional fields, so the
    // fuzzing reaches their readers.
    place.matrix = swf::Matrix{};
    place.clipActions = swf::ClipActions{};
    swf::Movie m = MovieOf(signature,
                   {swf::FileAttributes(0x19), swf::Metadata("<meta/>"), swf::SetBackgroundColor({1, 2, 3, 255}),
                    swf::ImportAssets("lib.swf", {{40, "shared"}, {41, "absent"}}),
                    swf::DefineSprite(5, {swf::FrameLabel("in"), swf::PlaceObject2(place, 8), swf::ShowFrameTag(),
                                          swf::RemoveObject2(3), swf::ShowFrameTag()}),
                    swf::DefineScalingGrid(5, swf::Rect{0, 200, 0, 100}), swf::ExportAssets({{5, "clip"}, {40, "re"}}),
                    swf::FrameLabel("start"), swf::PlaceObject(5, 1, swf::Matrix{}), swf::ShowFrameTag(),
                    swf::PlaceObject2(place, 8), swf::RemoveObject(5, 1), swf::SetTabIndex(1, 1),
                    swf::ImportAssets2("lib.swf", {}), swf::FrameLabel("end"), swf::ShowFrameTag()});
    // The images come first, in a frame of their own.
    std::vector<swf::Tag> tags = ImageTags();
    tags.push_back(swf::ShowFrameTag());
    // The image frame goes in front of every other tag, so it becomes frame 0 and the main
    // timeline follows it.
    m.tags.insert(m.tags.begin(), tags.begin(), tags.end());
    return m;
}

// A loader with the image states the game gives it; images stay CPU images.
std::unique_ptr<GmvLoader> FuzzLoader(MemoryOpener* opener, RecordingLog* log) {
    // The loader is built with an opener, a zlib state and this JPEG state. The log, PNG and image
    // maker states are added after it.
    auto jpeg = Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get()));
    auto loader = std::make_unique<GmvLoader>(opener, Own(new GmvZlibState).Get(), jpeg.Get());
    loader->AssignState(State_Log, log);
    loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    // `true` keeps decoded images on the CPU, so no renderer is needed to bind them.
    loader->AssignState(State_ImageMaker, Own(new GmvImageMaker(true)).Get());
    return loader;
}

// Both SWF signatures and both player-format signatures.
const swf::Signature kFuzzSignatures[] = {swf::Signature::FWS, swf::Signature::CWS, swf::Signature::GFX,
                                          swf::Signature::CFX};

class LoaderFuzz : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        // The baseline is taken before any input is loaded. `Feed` compares against it to show
        // that each load released everything it allocated from the global heap.
        baseline_ = Global()->GetTotalUsedSpace();
        lib_ = Build(MovieOf(swf::Signature::FWS, {swf::DefineSprite(7, {swf::ShowFrameTag()}),
                                                   swf::ExportAssets({{7, "shared"}}), swf::ShowFrameTag()}));
        pic_ = fixtures::MakePng(fixtures::Gradient(4, 4));
    }

    // The default flags are 3, the mode the loader tests use to load and bind fully.
    void Feed(const std::vector<uint8_t>& bytes, const std::string& what, uint32_t flags = 3) {
        // The watchdog starts for each input, under that input's description.
        watchdog_.Start(what);
        {
            auto opener = Own(new MemoryOpener);
            opener->files["main.swf"] = bytes;
            opener->files["lib.swf"] = lib_;
            // Trims the copied file's buffer down to its size, so no spare capacity lies after its
            // last byte.
            opener->files["main.swf"].shrink_to_fit();
            opener->files["pic.png"] = pic_;
            auto log = Own(new RecordingLog);
            std::unique_ptr<GmvLoader> loader = FuzzLoader(opener.Get(), log.Get());
            // A null binding is allowed, but it must come with at least one logged error.
            GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", flags);
            if (!b) {
                ASSERT_GE(log->Count(16), 1u) << what;
            } else {
                ++loads_;
                // Waits for the background work to end, so it finishes before the loader and
                // opener are released at the end of this block.
                b->WaitForLoadFinish(false);
            }
        }
        // By now the binding, loader, log and opener have all been released.
        ASSERT_EQ(Global()->GetTotalUsedSpace(), baseline_) << what;
    }

    LoadWatchdog watchdog_;
    std::vector<uint8_t> lib_;
    std::vector<uint8_t> pic_;
    size_t baseline_ = 0;
    int loads_ = 0;
};

TEST_F(LoaderFuzz, TheWholeMovieLoadsAndBinds) {
    for (swf::Signature signature : kFuzzSignatures) {
        auto opener = Own(new MemoryOpener);
        opener->files["main.swf"] = Build(FuzzMovie(signature));
        opener->files["lib.swf"] = lib_;
        opener->files["pic.png"] = pic_;
        auto log = Own(new RecordingLog);
        std::unique_ptr<GmvLoader> loader = FuzzLoader(opener.Get(), log.Get());
        GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
        ASSERT_TRUE(b) << log->All();
        // 0x302 is the bind state of a fully bound movie, which the loader tests also expect after
        // a successful load.
        EXPECT_EQ(b->GetBindState(), 0x302u);
        // Every image was made.
        for (uint32_t id : {20u, 21u, 22u, 23u, 0x90018u, 25u}) {
            GmvResourceHandle handle;
            ASSERT_TRUE(b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, id)) << id;
            EXPECT_TRUE(b->ResolveHandle(handle)) << id << "\n" << log->All();
        }
        // Only the symbol the library does not export is refused (player-format movies also
        // report the missing ".gfx" twin of the library).
        size_t refused = 0;
        for (const auto& m : log->messages) refused += m.text.find("Import error") != std::string::npos;
        // `absent` is the only import error expected.
        EXPECT_EQ(refused, 1u) << log->All();
    }
}

TEST_F(LoaderFuzz, EveryTruncation) {
    for (swf::Signature signature : kFuzzSignatures) {
        const std::vector<uint8_t> whole = Build(FuzzMovie(signature));
        // Each length from 0 up to one byte short of the whole file, so every header field and tag
        // boundary is cut at once.
        for (size_t n = 0; n < whole.size(); ++n)
            Feed(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)),
                 "signature " + std::to_string(int(signature)) + " cut at " + std::to_string(n));
    }
}

TEST_F(LoaderFuzz, BitFlipsUnderEveryBindingMode) {
    // A fixed seed makes every round repeatable, so a failing round can be replayed by its name.
    std::mt19937 rng(20261212);
    // `round % 4` cycles the rounds through four binding modes.
    const uint32_t modes[] = {3, 0, 0x10, 0x20 | 1};
    for (swf::Signature signature : kFuzzSignatures) {
        const std::vector<uint8_t> whole = Build(FuzzMovie(signature));
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = whole;
            // One to four bits flipped per round, anywhere in the file, the header included.
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips) {
                const size_t bit = rng() % (bytes.size() * 8);
                bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            Feed(bytes, "signature " + std::to_string(int(signature)) + " flip round " + std::to_string(round),
                 modes[round % 4]);
        }
    }
    // At least one flipped file must still load, so the rounds do more than fail at the header.
    EXPECT_GT(loads_, 0);
}

TEST_F(LoaderFuzz, CorruptedFields) {
    for (swf::Signature signature : kFuzzSignatures) {
        const std::string sig = "signature " + std::to_string(int(signature));
        // Frame counts of zero, fewer than the movie holds, more than it holds, and the largest a
        // 16-bit field allows.
        for (uint16_t frames : {0, 1, 3, 65535}) {
            swf::Movie m = FuzzMovie(signature);
            m.frameCount = frames;
            Feed(Build(m), sig + " frame count " + std::to_string(frames));
        }
        // File lengths of zero, inside the header, shorter than the file, and near 2 GiB.
        for (uint32_t length : {0u, 9u, 100u, 0x7FFFFFFFu}) {
            swf::Movie m = FuzzMovie(signature);
            m.fileLength = length;
            Feed(Build(m), sig + " file length " + std::to_string(length));
        }
        // Each tag's length and each tag's body, wrong.
        const size_t count = FuzzMovie(signature).tags.size();
        for (size_t i = 0; i < count; ++i) {
            for (int32_t length : {-1, 0, 1, 3, 0x7FFFFFFF}) {
                swf::Movie m = FuzzMovie(signature);
                m.tags[i].length = length;
                // The long form writes the length as a 32-bit field, so -1 and 0x7FFFFFFF reach
                // the file as written.
                m.tags[i].forceLong = true;
                Feed(Build(m), sig + " tag " + std::to_string(i) + " length " + std::to_string(length));
            }
            swf::Movie m = FuzzMovie(signature);
            // Every body byte is set to 0xFF while the tag keeps its length, so each reader meets
            // its largest field values.
            for (uint8_t& byte : m.tags[i].body) byte = 0xFF;
            Feed(Build(m), sig + " tag " + std::to_string(i) + " body all ones");
        }
    }
}

}  // namespace
