// BitmapData.loadBitmap over a loaded movie's exports and the game's image loader.
#include "movieplayer/script/GASBitmapData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "swf/Bitmaps.h"

namespace {

using scripttest::InterpreterTest;

// Gives a 7 × 3 image for every address and records the addresses asked for.
class RecordingImageLoader : public GmvImageLoader {
public:
    // Records the address before checking fail, so failed requests are listed too. Adopt takes
    // over the image's creation reference, and the holder is built from the same image.
    GImageTextureHolder* LoadImage(const char* url) override {
        urls.emplace_back(url);
        if (fail) return nullptr;
        GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(GImage_CreateImage(GImageBase::Format_Rgba32, 7, 3, nullptr));
        return image ? new GImageHolder(image.Get(), false) : nullptr;
    }
    std::vector<std::string> urls;
    // When set, every LoadImage returns null, which makes loadBitmap fall back to its placeholder.
    bool fail = false;
};

class BitmapDataTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        opener_ = loadtest::Own(new loadtest::MemoryOpener);
        // The loader reads files from the in-memory opener, so "lib.swf" below needs no disk.
        loader_ = std::make_unique<GmvLoader>(opener_.Get(), loadtest::Own(new GmvZlibState).Get(), nullptr);
        // A maker that keeps CPU images binds the movie's bitmaps without a renderer.
        loader_->AssignState(State_ImageMaker, loadtest::Own(new GmvImageMaker(true)).Get());
        // A 4 × 2 bitmap exported as "icon", a sound exported as "snd".
        swf::LosslessBitmap bitmap;
        // Eight opaque red pixels fill the 4 × 2 bitmap as character 1. Character 2, a raw sound
        // tag, is exported as "snd" so that one export is not an image.
        bitmap.id = 1;
        bitmap.width = 4;
        bitmap.height = 2;
        bitmap.pixels.assign(8, swf::Rgba{255, 0, 0, 255});
        const std::vector<uint8_t> sound = {2, 0, 0x22, 1, 0, 0, 0, 0, 0};
        opener_->files["lib.swf"] = loadtest::Build(loadtest::MovieOf(
            swf::Signature::FWS, {swf::DefineBitsLossless(bitmap), swf::RawTag(14, sound),
                                  swf::ExportAssets({{1, "icon"}, {2, "snd"}}), swf::ShowFrameTag()}));
        // The loaded movie becomes the binding the scripts resolve exports through.
        movie->binding = loader_->LoadMovie("lib.swf", 3);
        ASSERT_TRUE(movie->binding);
    }
    void TearDown() override {
        // The binding is released before the loader and opener it was loaded through.
        movie->binding.Clear();
        loader_.reset();
        opener_.Clear();
        InterpreterTest::TearDown();
    }
    RecordingImageLoader* InstallImageLoader() {
        // AssignState takes its own reference and Release drops the creation one. The returned
        // pointer therefore lives as long as the binding holds the loader.
        RecordingImageLoader* images = new RecordingImageLoader();
        movie->binding->AssignState(State_ImageLoader, images);
        images->Release();
        return images;
    }
    const char* kDisplay = "var BitmapData = flash.display.BitmapData;\n";

    GCountedRef<loadtest::MemoryOpener> opener_;
    std::unique_ptr<GmvLoader> loader_;
};

TEST_F(BitmapDataTest, AnExportedImage) {
    RunScript(std::string(kDisplay) + R"(
        var b = BitmapData.loadBitmap('icon');
        trace(b.width + ' ' + b.height + ' ' + b.rectangle + ' ' + (b instanceof BitmapData));
        b.width = 5;
        trace(b.width);
        trace(BitmapData.loadBitmap('snd') + ' ' + BitmapData.loadBitmap('missing') + ' ' + BitmapData.loadBitmap());
        trace(b.loadBitmap('icon'));
    )");
    // "icon" loads at 4 × 2, and writing width has no effect. A non-image export, a missing name
    // and no argument all give null. Called on an instance, loadBitmap gives undefined.
    EXPECT_EQ(TraceText(), "4 2 (x=0, y=0, width=4, height=2) true|4|null null null|undefined");
}

TEST_F(BitmapDataTest, AnApplicationImageAddressInAnyLetterCase) {
    RecordingImageLoader* images = InstallImageLoader();
    RunScript(std::string(kDisplay) + R"(
        var b = BitmapData.loadBitmap('IMG://Icons/a.png');
        trace(b.width + ' ' + b.height + ' ' + b.rectangle.width);
        trace(BitmapData.loadBitmap('imgps://x').height);
        trace(BitmapData.loadBitmap('image://x'));
    )");
    EXPECT_EQ(TraceText(), "7 3 7|3|null");
    EXPECT_EQ(images->urls, (std::vector<std::string>{"IMG://Icons/a.png", "imgps://x"}));
}

TEST_F(BitmapDataTest, AFailingLoaderGivesThePlaceholderWithItsMessage) {
    InstallImageLoader()->fail = true;
    RunScript(std::string(kDisplay) + "var b = BitmapData.loadBitmap('img://gone'); trace(b.width + ' ' + b.height);");
    // A failed user image yields a 57 × 36 placeholder instead of null, with a kind-33 message
    // naming the address.
    EXPECT_EQ(TraceText(), "57 36");
    EXPECT_TRUE(Logged(33, "Could not load user image \"img://gone\" - GmvImageLoader failed or not specified"));
}

TEST_F(BitmapDataTest, WithoutAMovieThereIsNoBitmap) {
    // With no movie bound, loadBitmap gives null. The constructor still makes an object, but
    // without a rectangle.
    movie->binding.Clear();
    RunScript(std::string(kDisplay) + "trace(BitmapData.loadBitmap('icon')); var n = new BitmapData(3, 3);"
                                      "trace(typeof n + ' ' + n.rectangle);");
    EXPECT_EQ(TraceText(), "null|object undefined");
}

}  // namespace
