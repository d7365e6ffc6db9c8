// Image substitutions set by scripts on a field: the keys and their length rules, the box
// and baseline of the picture, ids and their updates, and the warnings.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/core/DrawTestSupport.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "swf/Bitmaps.h"

namespace textimagestest {

// Fixture whose movies carry two exported bitmaps for the image scripts, and a helper that
// searches the log for warnings.
class TextImagesTest : public fieldtest::FieldScriptTest {
protected:
    // The field's movie with a 4 by 2 pixel bitmap exported as "icon" and an 8 by 4 one as
    // "wide".
    GmvTextField* PlayWithIcon(const std::string& script) {
        // Builds a lossless bitmap tag of the given id and size with every pixel opaque red.
        auto bitmap = [](uint16_t id, uint16_t width, uint16_t height) {
            swf::LosslessBitmap b;
            b.id = id;
            b.width = width;
            b.height = height;
            b.pixels.assign(size_t(width) * height, swf::Rgba{255, 0, 0, 255});
            return swf::DefineBitsLossless(b);
        };
        // A maker that keeps CPU images binds the bitmap without a renderer.
        loader->AssignState(State_ImageMaker, loadtest::Own(new GmvImageMaker(true)).Get());
        // The script runs after icon is loaded by its export name. The tag list defines ids 10 and
        // 11 and exports them as "icon" and "wide", which loadBitmap and img tags look up.
        return PlayField("var icon = flash.display.BitmapData.loadBitmap('icon');\n" + script, 8, Field(), 1,
                         {bitmap(10, 4, 2), bitmap(11, 8, 4), swf::ExportAssets({{10, "icon"}, {11, "wide"}})});
    }
    // A substring search over the whole log, so a case may give only the tail of a message.
    bool Warned(const std::string& text) const { return log->All().find(text) != std::string::npos; }
};

// Keys of up to 15 characters are taken, 16 or more and the empty key are refused with a warning
// naming the element's index. The call traces "false" even when the key is taken, so acceptance is
// read from the table.
TEST_F(TextImagesTest, KeyLengths) {
    struct Case {
        const char* key;
        bool accepted;
        const char* warning;
    };
    const Case cases[] = {
        {":)", true, nullptr},
        {"123456789012345", true, nullptr},
        {"1234567890123456", false, "tf.setImageSubstitutions() failed for #0 element - length of subString should not exceed 15 characters"},
        {"123456789012345678901234567890", false, "length of subString should not exceed 15 characters"},
        {"", false, "tf.setImageSubstitutions() failed for #0 element - subString should be specified"},
    };
    for (const Case& c : cases) {
        GmvTextField* f = PlayWithIcon(std::string("trace(tf.setImageSubstitutions({subString: '") + c.key +
                                       "', image: icon}));");
        ASSERT_TRUE(f) << c.key;
        EXPECT_EQ(TraceText(), "false") << c.key;
        GmvTextImageSubstitutions* table = f->GetView()->GetImageSubstitutions();
        // With no entry accepted the view may have no table at all, which counts as zero.
        EXPECT_EQ(table ? table->GetCount() : 0u, c.accepted ? 1u : 0u) << c.key;
        if (c.warning) {
            EXPECT_TRUE(Warned(c.warning)) << c.key << "\n" << log->All();
        }
    }
}

// The plain 5 between the two objects is skipped without stopping the rest, so two entries are
// kept.
TEST_F(TextImagesTest, BoxAndBaseline) {
    GmvTextField* f = PlayWithIcon("tf.text = 'a:)b;)c';"
                                   "tf.setImageSubstitutions([{subString: ':)', image: icon, id: 'smile'},"
                                   "  5, {subString: ';)', image: icon, width: 8, height: 0, baseLineX: 1, baseLineY: 3}]);");
    ASSERT_TRUE(f);
    GmvTextImageSubstitutions* table = f->GetView()->GetImageSubstitutions();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetCount(), 2u);
    const char16_t smile[] = u":)";
    size_t keyLength = 0;
    // Find is given a key pointer and length, and reports the matched key's length through
    // keyLength.
    GmvTextImageDesc* a = table->Find(smile, 2, &keyLength);
    ASSERT_TRUE(a);
    // An id makes the same descriptor reachable through FindImageById.
    EXPECT_EQ(a, f->FindImageById("smile"));
    // 4 by 2 pixels: 80 by 40 twips; the bottom rests 20 twips below the baseline.
    EXPECT_EQ(a->ScreenWidth, 80);
    EXPECT_EQ(a->ScreenHeight, 40);
    EXPECT_EQ(a->BaseLineY, 20);
    EXPECT_FLOAT_EQ(a->Matrix.M[1][2], -20.0f);
    const char16_t wink[] = u";)";
    GmvTextImageDesc* b = table->Find(wink, 2, &keyLength);
    ASSERT_TRUE(b);
    // 8 pixels at 20 twips each gives 160, twice the bitmap's own 80-twip width, which is the 2.0
    // in M[0][0] below.
    EXPECT_EQ(b->ScreenWidth, 160);
    EXPECT_EQ(b->ScreenHeight, 0);  // an explicit 0 is a zero box, no error
    // baseLineX 1 and baseLineY 3 pixels become 20 and 60 twips. The -40 of M[0][2] equals the
    // 20-twip baseLineX times the scale of 2.
    EXPECT_EQ(b->BaseLineX, 20);
    EXPECT_EQ(b->BaseLineY, 60);
    EXPECT_FLOAT_EQ(b->Matrix.M[0][0], 2.0f);
    EXPECT_FLOAT_EQ(b->Matrix.M[0][2], -40.0f);
    // 'a:)b;)c' has 7 characters, so the substitutions leave the stored text its full length.
    EXPECT_EQ(f->GetView()->GetLength(), 7u);
}

// undefined is refused outright. The next two calls hold entries without a usable image or without
// a subString. Their warnings name each element's index within its own call.
TEST_F(TextImagesTest, WarningsAndUpdates) {
    GmvTextField* f = PlayWithIcon(R"(
        tf.setImageSubstitutions(undefined);
        tf.setImageSubstitutions({subString: 'x'});
        tf.setImageSubstitutions([{subString: 'y', image: {}}, {image: icon}]);
        tf.setImageSubstitutions([{subString: 'k', image: icon, id: 'k'}, {subString: 'j', image: icon, id: 'j'}]);
        trace(tf.updateImageSubstitution('k') + ' ' + tf.updateImageSubstitution('none', null));
        tf.updateImageSubstitution('j', null);
        trace(tf.updateImageSubstitution('k', icon));
    )");
    ASSERT_TRUE(f);
    // updateImageSubstitution traced false for a missing image argument, an unknown id and a real
    // update alike.
    EXPECT_EQ(TraceText(), "false false|false");
    EXPECT_TRUE(Warned("tf.setImageSubstitutions() failed: parameter should be either 'null', object or array"));
    EXPECT_TRUE(Warned("tf.setImageSubstitutions() failed for #0 element - 'image' is not specified or not a BitmapData"));
    EXPECT_TRUE(Warned("tf.setImageSubstitutions() failed for #1 element - subString should be specified"));
    GmvTextImageSubstitutions* table = f->GetView()->GetImageSubstitutions();
    ASSERT_TRUE(table);
    // Updating 'j' with null removed that one entry and its id, and left 'k'.
    EXPECT_EQ(table->GetCount(), 1u);
    EXPECT_TRUE(f->FindImageById("k"));
    EXPECT_FALSE(f->FindImageById("j"));

    // null clears the whole table and every id with it.
    Run("tf.setImageSubstitutions(null);");
    EXPECT_FALSE(f->GetView()->GetImageSubstitutions());
    EXPECT_FALSE(f->FindImageById("k"));
}

// Of the four img tags only 'nothing' finds no picture, so three descriptors carry an Image.
TEST_F(TextImagesTest, ImgTagsOfHtmlText) {
    GmvTextField* f = PlayWithIcon("tf.html = true;"
                                   "tf.htmlText = \"a<img src='icon' width='50' vspace='2'>b<img src='nothing'>"
                                   "<img src='IMG://x/y.png'>\";"
                                   "tf.appendHtml(\"<img src='icon'>\");");
    ASSERT_TRUE(f);
    EXPECT_TRUE(Warned("ProcessImageTags: can't find a resource for export name 'nothing'")) << log->All();
    // An address in upper case is still an address: without an image loader it gets the
    // loader's placeholder picture.
    EXPECT_TRUE(Warned("Could not load user image \"IMG://x/y.png\"")) << log->All();
    const GmvStyledText* doc = f->GetView()->GetDocument();
    std::vector<GmvTextImageDesc*> loaded;
    // Walks every character of the document and keeps the descriptors of those whose format holds
    // a loaded image, in text order.
    for (size_t i = 0; i < doc->GetLength(); ++i) {
        const GmvTextCharFormat* cf = nullptr;
        if (doc->GetFormatsAt(i, &cf, nullptr) && cf && cf->GetImageDesc() && cf->GetImageDesc()->Image)
            loaded.push_back(cf->GetImageDesc());
    }
    ASSERT_EQ(loaded.size(), 3u);
    // 50 pixels wide, the bitmap's own 2 pixels high; only the width scales.
    EXPECT_EQ(loaded[0]->ScreenWidth, 1000);
    EXPECT_EQ(loaded[0]->ScreenHeight, 40);
    EXPECT_FLOAT_EQ(loaded[0]->Matrix.M[0][0], 12.5f);
    EXPECT_FLOAT_EQ(loaded[0]->Matrix.M[1][1], 1.0f);
    EXPECT_FLOAT_EQ(loaded[0]->Matrix.M[1][2], -(40.0f - 20.0f + 40.0f));
    EXPECT_EQ(loaded[1]->ScreenWidth, 57 * 20);
    // The appended tag has no size attributes, so it takes the bitmap's own 80 twips.
    EXPECT_EQ(loaded[2]->ScreenWidth, 80);
}

// The same movies drawn on the recording device, their bitmaps made for its renderer.
class TextImagesDrawTest : public TextImagesTest {
protected:
    // Binds the recording device's renderer to the loader before any movie plays, so the bitmaps
    // get textures on it. The local reference is released once the loader has been handed the
    // settings.
    void SetUp() override {
        TextImagesTest::SetUp();
        drawing = std::make_unique<coretest::RecordedDrawing>(nullptr);
        auto* settings = new GmvRenderSettingsState(drawing->renderer, 0);
        loader->AssignState(State_RendererBinding, settings);
        settings->Release();
    }
    // The movie goes before the device it draws on.
    void TearDown() override {
        // Nulled after the release so no later step sees the released movie.
        if (root) root->Release();
        root = nullptr;
        drawing.reset();
        TextImagesTest::TearDown();
    }
    // Draws a frame; true when a texture of that size was made and bound for it.
    bool DrawsTextureOfSize(int width, int height) {
        // Draws one frame on the recording device, then scans its backend calls in order.
        UseViewFrame();
        drawing->AttachTo(root);
        root->DrawFrame();
        const std::string made = "CreateTexture(" + std::to_string(width) + ", " + std::to_string(height) + ", ";
        std::string tag;
        for (const std::string& call : drawing->dev->backend->Calls()) {
            // A CreateTexture call of the asked size records the handle written after "= ". A
            // later one of the same size replaces it.
            if (call.rfind(made, 0) == 0) tag = call.substr(call.rfind("= ") + 2);
            // Only a SetTexture on stage 0 that comes after the matching create counts, so a
            // texture made but never bound gives false.
            if (!tag.empty() && call == "SetTexture(0, " + tag + ")") return true;
        }
        return false;
    }
    std::unique_ptr<coretest::RecordedDrawing> drawing;
};

TEST_F(TextImagesDrawTest, PicturesDrawThroughTheLines) {
    struct Case {
        const char* script;
        int width, height;  // of the picture drawn, 0 for none
    };
    // The texture keeps the bitmap's size whatever box the substitution or img tag asks for. The
    // updated substitution draws the 8 by 4 'wide' bitmap instead.
    const Case cases[] = {
        {"tf.text = ':)';", 0, 0},
        {"tf.text = 'a:)'; tf.setImageSubstitutions({subString: ':)', image: icon, width: 8});", 4, 2},
        {"tf.html = true; tf.htmlText = \"a<img src='icon' height='6'>\";", 4, 2},
        {"tf.text = ':)'; tf.setImageSubstitutions({subString: ':)', image: icon, id: 's'});"
         "tf.updateImageSubstitution('s', flash.display.BitmapData.loadBitmap('wide'));",
         8, 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PlayWithIcon(c.script)) << c.script;
        // A case with no picture checks that no 4 by 2 texture is bound.
        EXPECT_EQ(DrawsTextureOfSize(c.width ? c.width : 4, c.width ? c.height : 2), c.width != 0) << c.script;
    }
}

}  // namespace textimagestest
