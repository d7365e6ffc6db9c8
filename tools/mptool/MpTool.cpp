/*
 * Implements mptool's commands: RunMpTool matches the arguments to a command, and each command
 * fills `out` and `err` and returns one of the kExit codes. Commands that need the kernel create a
 * GSystem only when none is initialized yet, and it lives for the call. The movie commands load
 * through one of two paths: read builds a loader core by hand, while info, load and shape use
 * MakeGameLoader. The drawing commands (layout --png and draw-image) all go through DrawFramePng,
 * which sets up an OpenGL device and a movie renderer around a drawing callback. Text layout is
 * built in LayoutField and drawn through StillTextDisplay.
 */
#include "mptool/MpTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "movieplayer/image/GImage.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/kernel/GSysFile.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "rendershot/RenderShot.h"
#include "engine/resource/QelFlashFileOpener.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvResourceLibrary.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "common/io/ByteReader.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvTessellator.h"
#include "movieplayer/text/GmvFilterList.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextView.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatRunArray.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"
#include "toolsupport/ToolFiles.h"

namespace mptool {
namespace {

// Printed on --help, used as the whole error text for unmatched command lines, and appended after
// most argument errors; every such error returns kExitUsage.
const char kUsage[] =
    "usage: mptool html FILE\n"
    "       mptool layout [--width PX] [--font NAME] [--size PX] [--single-line] [--plain]\n"
    "                     [--png OUT.png] FILE\n"
    "       mptool read FILE\n"
    "       mptool info FILE\n"
    "       mptool load FILE\n"
    "       mptool shape FILE --id N [--rule even-odd|non-zero]\n"
    "       mptool filters HEX\n"
    "       mptool image-info FILE\n"
    "       mptool draw-image FILE --out SHOT.png\n"
    "       mptool glyph [--font NAME] [--size PX] [--blur B] CHAR\n"
    "  html FILE   read the UTF-8 htmlText in FILE into a text document and list its\n"
    "              paragraphs, format runs and the htmlText written back\n"
    "  layout FILE lay out the UTF-8 htmlText (or with --plain the plain text) in FILE in a\n"
    "              text field PX pixels wide (default 400; word wrap and multiline unless\n"
    "              --single-line) in NAME (default \"DejaVu Sans\") at PX pixels (default 12)\n"
    "              and list its lines and glyphs in twips, then the text width and height;\n"
    "              with --png, also draw the lines through the line display on the OpenGL\n"
    "              backend (black on white, as still text looks) and save them as a PNG\n"
    "  read FILE   read the movie FILE through a load run and list its header, the frames\n"
    "              loaded and the load state\n"
    "  info FILE   read the movie FILE's header and count its tags\n"
    "  load FILE   load and bind the movie FILE (or an http:// or ftp:// URL) as the game\n"
    "              does and list its binding state, frames, labels, exports, resources\n"
    "              and imports\n"
    "  shape FILE --id N [--rule even-odd|non-zero]\n"
    "              load the movie FILE and list shape N: bounds, paths, styles and the\n"
    "              triangles and area of its tessellated fill\n"
    "  filters HEX read a SWF filter list given as hexadecimal bytes and list the kept\n"
    "              filters\n"
    "  glyph [--font NAME] [--size PX] [--blur B] CHAR\n"
    "              rasterize the first character of CHAR in face NAME (\"DejaVu Sans\") at PX\n"
    "              pixels (24) with a blur of B pixels (0) as the raster glyph cache does and\n"
    "              print \"raster W H X Y\" and the coverage rows in hexadecimal\n"
    "  image-info FILE\n"
    "              decode the TGA, DDS, PNG or JPEG image FILE and print FORMAT WIDTH HEIGHT\n"
    "              LEVELS PITCH (the image format number, the pitch of level 0 in bytes),\n"
    "              or \"invalid\" when the readers refuse it\n"
    "  draw-image FILE --out SHOT.png\n"
    "              draw the image 1:1 as a textured quad through the movie renderer on the\n"
    "              OpenGL backend, onto a black frame of the image's size, saved as a PNG\n"
    "exit codes: 0 listed, 1 the file cannot be read, does not load or is no valid image,\n"
    "            2 bad command line, 3 no OpenGL context could be made\n";

// Keeps the load's messages; errors become the tool's reason.
class CollectingLog : public GmvLogSink {
public:
    // Only messages of kind LogKind_Error are kept; every other kind is dropped, so `errors` is
    // empty after a load that only warned.
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        if (kind == LogKind_Error) errors += plat::VFormatToStringA(format, args);
    }
    std::string errors;
};

// Writes every message of the loader's log, as the loader's own log would.
class StreamLog : public GmvLogSink {
public:
    // Keeps every message regardless of kind, concatenated in arrival order.
    void LogMessageVarg(int, const char* format, std::span<const plat::FormatArg> args) override {
        text += plat::VFormatToStringA(format, args);
    }
    std::string text;
};

// Uppercase hexadecimal with no padding, e.g. 26 gives "0x1A".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(v));
    return buf;
}

// A loader as the game makes one: its file opener, a zlib state, a JPEG codec state, a PNG
// state, the log kept for the tool. The tool has no renderer: its images stay CPU images,
// made when a movie is bound.
std::unique_ptr<GmvLoader> MakeGameLoader(GmvLogSink* log) {
    // Each state object is adopted into a counted reference and handed to the loader through its
    // raw pointer.
    auto opener = GCountedRef<QelFlashFileOpener>::Adopt(new QelFlashFileOpener);
    auto zlib = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
    auto jpeg = GCountedRef<GmvJpegSystem>::Adopt(GmvJpegSystem::Create());
    auto codec = GCountedRef<GmvJpegCodecState>::Adopt(new GmvJpegCodecState(jpeg.Get()));
    auto loader = std::make_unique<GmvLoader>(opener.Get(), zlib.Get(), codec.Get());
    // The log is passed as a raw pointer, so the caller must keep it alive for as long as the
    // loader lives.
    loader->AssignState(State_Log, log);
    loader->AssignState(State_PNG, GCountedRef<GmvPNGState>::Adopt(new GmvPNGState).Get());
    loader->AssignState(State_ImageMaker, GCountedRef<GmvImageMaker>::Adopt(new GmvImageMaker(true)).Get());
    return loader;
}

// A paragraph's characters as a quoted C-like string; other characters as \uXXXX.
std::string Quote(const char16_t* text, size_t n) {
    std::string s = "\"";
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else if (c == '\t') {
            s += "\\t";
        } else if (c == 0) {
            s += "\\0";
        } else if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            s += buf;
        }
    }
    return s + "\"";
}

std::string Describe(const GmvTextParaFormat& f) {
    // Both tables are indexed directly by the format's alignment and display values.
    static const char* const kAlign[] = {"left", "right", "justify", "center"};
    static const char* const kDisplay[] = {"inline", "block", "none", "?"};
    std::ostringstream s;
    if (f.IsPresent(GmvTextParaFormat::Present_Align)) s << " align=" << kAlign[f.GetAlignment()];
    if (f.IsPresent(GmvTextParaFormat::Present_Bullet)) s << " bullet=" << (f.IsBullet() ? 1 : 0);
    if (f.IsPresent(GmvTextParaFormat::Present_Indent)) s << " indent=" << f.GetIndent();
    if (f.IsPresent(GmvTextParaFormat::Present_BlockIndent)) s << " blockindent=" << f.GetBlockIndent();
    if (f.IsPresent(GmvTextParaFormat::Present_LeftMargin)) s << " leftmargin=" << f.GetLeftMargin();
    if (f.IsPresent(GmvTextParaFormat::Present_RightMargin)) s << " rightmargin=" << f.GetRightMargin();
    if (f.IsPresent(GmvTextParaFormat::Present_Leading)) s << " leading=" << f.GetLeading();
    if (f.IsPresent(GmvTextParaFormat::Present_Display)) s << " display=" << kDisplay[f.GetDisplay()];
    size_t n = 0;
    // Tab stops are listed only when GetTabStops returns an array; n receives their count.
    if (const uint32_t* stops = f.GetTabStops(&n)) {
        s << " tabstops=";
        for (size_t i = 0; i < n; ++i) s << (i ? "," : "") << stops[i];
    }
    const std::string r = s.str();
    // A format with no property present is shown as " (none)", the same text used for a missing
    // format.
    return r.empty() ? " (none)" : r;
}

std::string Describe(const GmvTextCharFormat& f) {
    std::ostringstream s;
    char buf[16];
    if (f.IsPresent(GmvTextCharFormat::Present_FontName)) s << " face=\"" << f.GetFontName().ToCStr() << "\"";
    if (f.IsPresent(GmvTextCharFormat::Present_FontSize)) s << " size=" << f.GetFontSize() << "tw";
    if (f.IsPresent(GmvTextCharFormat::Present_Color)) {
        // Only the low 24 bits of the colour are printed. Alpha is printed separately, and only
        // when it is present.
        std::snprintf(buf, sizeof buf, "#%06X", unsigned(f.GetColor() & 0xFFFFFF));
        s << " color=" << buf;
    }
    if (f.IsPresent(GmvTextCharFormat::Present_Alpha)) s << " alpha=" << unsigned(f.GetAlpha());
    if (f.IsPresent(GmvTextCharFormat::Present_LetterSpacing)) s << " letterspacing=" << f.GetLetterSpacing() << "tw";
    if (f.IsPresent(GmvTextCharFormat::Present_Bold)) s << " bold=" << (f.IsBold() ? 1 : 0);
    if (f.IsPresent(GmvTextCharFormat::Present_Italic)) s << " italic=" << (f.IsItalic() ? 1 : 0);
    if (f.IsPresent(GmvTextCharFormat::Present_Underline)) s << " underline=" << (f.IsUnderline() ? 1 : 0);
    if (f.IsPresent(GmvTextCharFormat::Present_Kerning)) s << " kerning=" << (f.IsKerning() ? 1 : 0);
    if (f.HasUrl()) s << " url=\"" << f.GetUrl().ToCStr() << "\"";
    if (f.CarriesImage()) s << " image";
    const std::string r = s.str();
    return r.empty() ? " (none)" : r;
}

}  // namespace

std::string DescribeHtml(const std::string& utf8) {
    // The kernel is created only when no GSystem exists yet, and it is destroyed when the function
    // returns.
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    std::ostringstream out;
    {
        // The document lives in its own block, so it is destroyed before the listing is returned
        // while the kernel still stands.
        GmvStyledText doc;
        doc.InitDefaultFormats();
        doc.ParseHtml(utf8.data(), utf8.size(), nullptr, true, false, nullptr);
        // The listing order is the length and paragraph count, then each paragraph with its format
        // and runs, then the htmlText written back.
        out << "length " << doc.GetLength() << ", " << doc.GetParagraphCount() << " paragraphs\n";
        for (size_t i = 0; i < doc.GetParagraphCount(); ++i) {
            const GmvTextParagraph& p = *doc.GetParagraph(i);
            out << "paragraph " << i << " at " << p.GetStartIndex() << ": " << Quote(p.GetText(), p.GetSize())
                << "\n  format:" << (p.GetFormat() ? Describe(*p.GetFormat()) : std::string(" (none)")) << "\n";
            const GmvTextFormatRunArray& runs = p.GetRuns();
            // Each run is printed as start+length within its paragraph, e.g. "run 0+5".
            for (size_t r = 0; r < runs.GetCount(); ++r)
                out << "  run " << runs[r].Start << "+" << runs[r].Length << ":"
                    << (runs[r].Format ? Describe(*runs[r].Format) : std::string(" (none)")) << "\n";
        }
        GString html;
        doc.GetHtml(&html);
        out << "html: " << html.ToCStr() << "\n";
    }
    return out.str();
}

namespace {

// Draws one frame of the size through the movie renderer on the OpenGL backend over the
// background colour and writes it as a PNG. `draw` runs between the scene's start and end
// and returns why it could not draw, or nothing.
int DrawFramePng(uint32_t width, uint32_t height, uint32_t background,
                 const std::function<std::string(GRendererD3DxImpl*)>& draw, const std::string& outPath,
                 std::string& err) {
    using namespace plat::d3d;
    // If no context can be opened, the function returns kExitNoContext (exit 3) with the reason
    // the GL system gave.
    std::string why;
    std::shared_ptr<GlSystem> system = GlSystem::Open(&why);
    if (!system) {
        err = "mptool: no OpenGL context could be made: " + why + "\n";
        return kExitNoContext;
    }
    // Installs the GL system for this scope, so the Direct3D-style calls below run on it until the
    // function returns.
    ScopedRenderSystem install(system);
    Direct3D* d3d = Direct3DCreate9(SDK_VERSION);
    Device* device = rendershot::CreateFrameDevice(d3d, width, height, nullptr);
    std::string failure;
    RgbaImage frame;
    // A failure at any step is kept in `failure`, so each object created is still released in
    // reverse order before the error is reported.
    if (!device) {
        failure = "no render device of " + std::to_string(width) + " x " + std::to_string(height);
    } else {
        QelThreadLock lock;
        GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
        // Releasing a null renderer is skipped at the release step below, so both ways of failing
        // here share one path.
        if (!renderer || !renderer->SetDependentVideoMode(device, &device->Parameters(), 13, nullptr)) {
            failure = "the movie renderer does not run on this device";
        } else {
            // Clears colour, depth and stencil to the given background before the scene, so any
            // part the callback leaves undrawn shows the background.
            device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, background, 1.0f, 0);
            device->BeginScene();
            failure = draw(renderer);
            device->EndScene();
            // The frame is read back only when the callback reported no failure.
            if (failure.empty() && !rendershot::ReadFrame(device, &frame)) failure = "cannot read the frame back";
        }
        if (renderer) renderer->Release();
        device->Release();
    }
    d3d->Release();
    // The PNG is written only after every device object has been released. When WritePng fails
    // without giving a reason, a generic "cannot write" message is used instead.
    if (failure.empty() && !rendershot::WritePng(outPath, frame, &failure)) {
        if (failure.empty()) failure = "cannot write \"" + outPath + "\"";
    }
    if (!failure.empty()) {
        err = "mptool: " + failure + "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

StillTextDisplay::StillTextDisplay(GRenderBackend* renderer, const GmvFontCacheManager::TextureConfig& config)
    : manager(GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager)),
      context(renderer, 0, 1.0f, GMatrix2D(0.05f, 0, 0, 0, 0.05f, 0), nullptr) {
    // The display keeps its own font cache manager, created here and released together with the
    // display object.
    manager->SetTextureConfig(config);
    manager->SetMaxRasterScale(3.0f);
    manager->SetSteadyCount(2);
    context.fontCacheManager = manager.Get();
    // Glyphs are rasterized with the ExactSize flag, the same key flag the glyph command uses.
    params.Glyph.Flags = GmvGlyphRasterKey::ExactSize;
}

LayoutField::LayoutField(const std::string& utf8, const LayoutOptions& options) {
    // The font provider draws on the screen's device context, GetDC(nullptr).
    provider = GCountedRef<GmvWin32FontProvider>::Adopt(new GmvWin32FontProvider(plat::GetDC(nullptr)));
    states = GCountedRef<GmvFontStates>::Adopt(new GmvFontStates);
    // Only the font provider slot of the font states is filled; the other three are null.
    states->SetStates(nullptr, nullptr, provider.Get(), nullptr);
    resolver = GCountedRef<GmvFontResolver>::Adopt(new GmvFontResolver(nullptr, states.Get(), nullptr));
    view = GCountedRef<GmvTextView>::Adopt(new GmvTextView(resolver.Get(), nullptr));
    view->GetDocument()->InitDefaultFormats();
    GmvTextCharFormat face;
    face.SetFontName(options.Font.c_str());
    face.SetFontSize(options.Size);
    // The user's face and size are merged over the document's default character format, so the
    // defaults still supply every property the options leave unset.
    view->SetDefaultTextFormat(view->GetDocument()->GetDefaultCharFormat()->Merge(face));
    // Converts pixels to twips (20 a pixel) and adds 80 twips, which is 4 pixels: a width of 400
    // gives 8080 twips. DrawLayout's frame is 4 pixels wider than the width for the same reason.
    const float width = options.Width * 20.0f + 80.0f;
    // The height of a million twips leaves the layout room for text of any realistic length.
    view->SetBounds({0, 0, width, 1000000.0f});
    // Without --single-line the field is multiline with word wrap; with it, both keep the view's
    // defaults.
    if (!options.SingleLine) {
        view->SetMultiline(true);
        view->SetWordWrap();
    }
    // --plain sets the bytes as plain text, so markup characters appear literally; otherwise they
    // are parsed as htmlText.
    if (options.Plain)
        view->SetText(utf8.c_str(), ptrdiff_t(utf8.size()));
    else
        view->SetHtml(utf8.c_str(), ptrdiff_t(utf8.size()));
}

LayoutField::~LayoutField() {
    // The view's lines hold the resolver's font handles.
    view.Clear();
    resolver.Clear();
}

namespace {

// Draws the field's lines through the line display onto a white frame as wide as the field
// and as high as its text, and writes the frame as a PNG.
int DrawLayout(LayoutField& field, const LayoutOptions& options, const std::string& outPath, std::string& err) {
    GmvTextView& view = *field.view;
    // The frame is the field's width plus 4 pixels and the text height rounded up to pixels plus
    // 4, both clamped to 1..4096. For example, a width of 400 and a text height of 250 twips give
    // a 404 x 17 frame.
    const uint32_t width = uint32_t(std::clamp(options.Width + 4.0f, 1.0f, 4096.0f));
    const uint32_t height = uint32_t(std::clamp(std::ceil(view.GetTextHeight() / 20.0f) + 4.0f, 1.0f, 4096.0f));
    // The field shows all of its text, however long.
    view.SetBounds({0, 0, float(width) * 20.0f, float(height) * 20.0f});
    // The background is opaque white, matching the white the display starts with below.
    return DrawFramePng(width, height, 0xFFFFFFFF, [&](GRendererD3DxImpl* renderer) {
        // The text is drawn as it looks once it stands still.
        StillTextDisplay still(renderer);
        GmvViewFrame viewFrame;
        viewFrame.BufferWidth = viewFrame.Width = int(width);
        viewFrame.BufferHeight = viewFrame.Height = int(height);
        // The viewport runs in twips (0 to width*20), matching the coordinates the lines were laid
        // out in.
        renderer->StartDisplay(0xFFFFFFFF, viewFrame, 0, float(width) * 20.0f, 0, float(height) * 20.0f);
        // Lines are displayed with an identity matrix and colour transform; the context's 1/20
        // scale alone maps them to pixels.
        view.GetLineBuffer().Display(&still.context, GMatrix2D(), GmvColorTransform(), true, still.params, nullptr);
        renderer->FinishDisplay();
        // The lines let go of their glyph batch while the cache still lives.
        view.GetLineBuffer().ReleaseDisplayData();
        return std::string();
    }, outPath, err);
}

// Each line is printed as text position, character count, x and y offsets, width, height and
// leading, followed by one row per glyph.
std::string ListLayout(GmvTextView& view) {
    std::ostringstream out;
    GmvTextLineBuffer& lines = view.GetLineBuffer();
    for (size_t i = 0, n = view.GetLinesCount(); i < n; ++i) {
        const GmvTextLine& l = *lines.GetLine(i);
        out << "line " << l.GetTextPos() << " " << l.GetNumChars() << " " << l.GetOffsetX() << " " << l.GetOffsetY()
            << " " << l.GetWidth() << " " << l.GetHeight() << " " << l.GetLeading() << "\n";
        // `pos` and `pen` accumulate across the line's glyphs: each glyph row shows the character
        // index and pen offset where that glyph starts, before its own advance is added.
        int32_t pos = l.GetTextPos(), pen = 0;
        const GmvTextLineGlyph* g = l.GetGlyphs();
        for (uint32_t k = 0; k < l.GetNumGlyphs(); ++k) {
            out << "glyph " << pos << " " << pen << " " << g[k].GetAdvance() << " "
                << (g[k].Index == GmvTextLineGlyph::kNoGlyph ? -1 : int32_t(g[k].Index)) << "\n";
            pen += g[k].GetAdvance();
            pos += int32_t(g[k].GetCharCount());
        }
    }
    // The text width and height are truncated to whole twips.
    out << "text " << int64_t(view.GetTextWidth()) << " " << int64_t(view.GetTextHeight()) << "\n";
    return out.str();
}

}  // namespace

std::string DescribeLayout(const std::string& utf8, const LayoutOptions& options) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    LayoutField field(utf8, options);
    return ListLayout(*field.view);
}

// The listing is stored in `out` before drawing, so it is printed even when the PNG cannot be
// made.
int DrawLayoutPng(const std::string& utf8, const LayoutOptions& options, const std::string& outPath, std::string& out,
                  std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    LayoutField field(utf8, options);
    out = ListLayout(*field.view);
    return DrawLayout(field, options, outPath, err);
}

namespace {

// The parser walks the arguments after "layout"; the value options consume the next argument and
// need one to follow.
int LayoutCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    LayoutOptions options;
    std::string path, png;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--single-line") {
            options.SingleLine = true;
        } else if (a == "--plain") {
            options.Plain = true;
        } else if ((a == "--width" || a == "--size") && hasValue) {
            char* end = nullptr;
            const float v = std::strtof(args[i + 1].c_str(), &end);
            // The whole argument must parse as a number, greater than zero and at most 100000. A
            // NaN fails the `> 0` test, so "nan" is rejected too.
            if (!end || *end || !(v > 0) || v > 100000) {
                err = "mptool: " + a + " wants a positive number of pixels\n" + kUsage;
                return kExitUsage;
            }
            (a == "--width" ? options.Width : options.Size) = v;
            ++i;
        } else if (a == "--font" && hasValue) {
            options.Font = args[++i];
        } else if (a == "--png" && hasValue) {
            png = args[++i];
        } else if (path.empty() && !a.empty() && a[0] != '-') {
            path = a;
        } else {
            err = kUsage;
            return kExitUsage;
        }
    }
    if (path.empty()) {
        err = kUsage;
        return kExitUsage;
    }
    std::string bytes;
    if (!toolfiles::ReadWholeFile(path, &bytes)) {
        err = "mptool: cannot read \"" + path + "\": " + toolfiles::WhyUnreadable(path) + "\n";
        return kExitFailed;
    }
    // With --png both the listing and the picture are produced; without it, only the listing.
    if (!png.empty()) return DrawLayoutPng(bytes, options, png, out, err);
    out = DescribeLayout(bytes, options);
    return kExitOk;
}

}  // namespace

int ReadMovie(const std::string& path, std::string& out, std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    std::ostringstream lines;
    // Load_Created is reported if the movie's load data is never reached.
    int32_t state = GmvMovieLoadData::Load_Created;
    std::string errors;
    {
        // Builds a loader core by hand with the plain file opener, parse options 0 and a zlib
        // state, in contrast to MakeGameLoader's game opener.
        auto library = GCountedRef<GmvResourceLibrary>::Adopt(new GmvResourceLibrary(false));
        auto core = GCountedRef<GmvLoaderCore>::Adopt(new GmvLoaderCore(library->GetTable(), false));
        auto log = GCountedRef<CollectingLog>::Adopt(new CollectingLog);
        core->AssignState(State_Log, log.Get());
        core->AssignState(State_FileOpener, GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener).Get());
        core->AssignState(State_ParseOptions, GCountedRef<GmvParseOptions>::Adopt(new GmvParseOptions(0)).Get());
        core->AssignState(State_Zlib, GCountedRef<GmvZlibState>::Adopt(new GmvZlibState).Get());
        auto states = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(core.Get()));
        auto file = GCountedRef<GFile>::Adopt(states->OpenFile(path.c_str(), 0));
        // When the file cannot be opened, logged errors are preferred over the file system's
        // reason.
        if (!file) {
            err = log->errors.empty() ? "mptool: cannot read \"" + path + "\": " + toolfiles::WhyUnreadable(path) + "\n"
                                      : log->errors;
            return kExitFailed;
        }
        auto definition = GCountedRef<GmvMovieDefinition>::Adopt(
            new GmvMovieDefinition(GmvIndirectRef(), GmvMovieDefinition::Kind_TagFile, path.c_str()));
        uint8_t signature[3] = {'?', '?', '?'};
        if (file->Read(signature, 3) == 3) file->Seek(0, SeekFrom_Start);
        {
            // The run lives in its own block and is released before the definition's load data is
            // read. Execute runs only after the header has been read.
            auto run = GCountedRef<GmvLoadRun>::Adopt(new GmvLoadRun(definition.Get(), states.Get(), 0));
            if (run->ReadHeader(file.Get())) run->Execute();
        }
        GmvMovieLoadData* data = definition->GetLoadData();
        const GmvMovieHeader& header = data->GetHeader();
        std::string sig;
        // Bytes outside printable ASCII show as '?'.
        for (uint8_t c : signature) sig += c >= 0x20 && c < 0x7F ? char(c) : '?';
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", double(header.FrameRate));
        state = data->GetLoadState();
        lines << "signature: " << sig << "\n"
              << "version: " << header.Version << "\n"
              << "length: " << header.FileLength << "\n"
              << "frame: " << int64_t(header.FrameRect.left) << " " << int64_t(header.FrameRect.top) << " "
              << int64_t(header.FrameRect.right) << " " << int64_t(header.FrameRect.bottom) << "\n"
              << "rate: " << rate << "\n"
              << "frames: " << header.FrameCount << "\n"
              << "loaded: " << data->GetLoadingFrame() << "\n"
              << "state: " << state << "\n";
        // The collected errors are copied before the block ends and releases the log.
        errors = log->errors;
    }
    out = lines.str();
    // The listing is returned in every case, but the exit status is 0 only when the load reached
    // Load_Loaded. Otherwise the logged errors, or the final state number, go to `err`.
    if (state == GmvMovieLoadData::Load_Loaded) return kExitOk;
    err = errors.empty() ? "mptool: the movie ended in load state " + std::to_string(state) + "\n" : errors;
    return kExitFailed;
}

int InfoMovie(const std::string& path, std::string& out, std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    GmvMovieSummary info;
    bool ok = false;
    std::string logged;
    {
        auto log = GCountedRef<StreamLog>::Adopt(new StreamLog);
        auto loader = MakeGameLoader(log.Get());
        // ReadMovieInfo fills `info`. The log text is copied before the loader and log are
        // released at the end of the block.
        ok = loader->ReadMovieInfo(path.c_str(), &info, true, 0);
        logged = log->text;
    }
    // Everything the loader logged is passed on in `err`, even when the read succeeds.
    err = logged;
    if (!ok) {
        if (logged.empty()) err = "mptool: cannot read \"" + path + "\": " + toolfiles::WhyUnreadable(path) + "\n";
        return kExitFailed;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", double(info.FrameRate));
    std::ostringstream lines;
    lines << "version: " << info.Version << "\n"
          << "flags: " << Hex(info.Flags) << "\n"
          << "width: " << info.Width << "\n"
          << "height: " << info.Height << "\n"
          << "rate: " << rate << "\n"
          << "frames: " << info.FrameCount << "\n"
          << "tags: " << info.TagCount << "\n";
    out = lines.str();
    return kExitOk;
}

// The output order is binding state, frame count, labels, exports, resources, then imports. The
// label, export and resource lists are sorted so the output does not depend on table order.
std::string DescribeBinding(GmvMovieBinding& b) {
    std::ostringstream lines;
    lines << "state: " << Hex(b.GetBindState()) << "\n"
          << "frames: " << b.GetFrameCount() << "\n";
    GmvMovieLoadData* data = b.GetDefinition()->GetLoadData();

    GmvArrayStorage<GmvMovieLoadData::FrameLabel> labels;
    data->CopyFrameLabels(&labels);
    std::vector<std::pair<uint32_t, std::string>> sortedLabels;
    for (size_t i = 0; i < labels.GetSize(); ++i) sortedLabels.emplace_back(labels[i].Frame, labels[i].Label.ToCStr());
    // Labels sort by frame, then by label text.
    std::sort(sortedLabels.begin(), sortedLabels.end());
    for (const auto& [frame, label] : sortedLabels) lines << "label: " << frame << " " << label << "\n";

    GmvArrayStorage<GmvMovieLoadData::IdHandle> resources;
    data->CopyResources(&resources);
    GmvArrayStorage<GmvMovieLoadData::NamedHandle> exports;
    data->CopyExports(&exports);
    std::vector<std::pair<std::string, uint32_t>> sortedExports;
    // Each export is matched to resources by handle, comparing every export with every resource.
    // An export with no matching resource is omitted, and one with several matches is listed once
    // for each.
    for (size_t i = 0; i < exports.GetSize(); ++i)
        for (size_t j = 0; j < resources.GetSize(); ++j)
            if (resources[j].Handle == exports[i].Handle) sortedExports.emplace_back(exports[i].Name.ToCStr(), resources[j].Id);
    std::sort(sortedExports.begin(), sortedExports.end());
    for (const auto& [name, id] : sortedExports) lines << "export: " << name << " " << id << "\n";

    std::vector<std::pair<uint32_t, uint32_t>> sortedResources;
    // Resources whose handle does not resolve on this binding are left out of the list.
    for (size_t i = 0; i < resources.GetSize(); ++i)
        if (GCountedRef<GmvResource> r = b.ResolveHandle(resources[i].Handle))
            sortedResources.emplace_back(resources[i].Id, r->GetResourceTypeCode());
    std::sort(sortedResources.begin(), sortedResources.end());
    for (const auto& [id, type] : sortedResources) lines << "resource: " << id << " " << Hex(type) << "\n";

    // Imports are listed in the order of the load data's linked list.
    for (GmvImportRecord* r = data->GetFirstImport(); r; r = r->Next) lines << "import: " << r->Url.ToCStr() << "\n";
    return lines.str();
}

// Loads and binds `path` through a loader with the game's file opener and `flags` and runs
// `use` on the binding while it lives. `logged` receives the loader's log; `failure` the
// failed load's error text. False when the movie did not load.
bool WithBoundMovie(const std::string& path, uint32_t flags, const std::function<void(GmvMovieBinding&)>& use,
                    std::string& logged, std::string& failure) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    bool ok = false;
    {
        auto log = GCountedRef<StreamLog>::Adopt(new StreamLog);
        auto loader = MakeGameLoader(log.Get());
        GString failureText;
        GCountedRef<GmvMovieBinding> binding = loader->LoadMovie(path.c_str(), flags, nullptr, &failureText);
        // The callback runs only when the load produced a binding.
        ok = binding.Get() != nullptr;
        if (ok) use(*binding);
        failure = failureText.ToCStr();
        // The binding and loader are released before the log is copied, so messages logged during
        // teardown are included in `logged`.
        binding.Clear();
        loader.reset();
        logged = log->text;
    }
    return ok;
}

int LoadMovie(const std::string& path, std::string& out, std::string& err) {
    std::string listing, failure;
    // Loads with flags 3. The loader's log goes straight into `err`, and the failure text or a
    // generic message is appended after it.
    const bool ok = WithBoundMovie(path, 3, [&](GmvMovieBinding& b) { listing = DescribeBinding(b); }, err, failure);
    out = listing;
    if (ok) return kExitOk;
    if (!failure.empty())
        err += failure;
    else
        err += "mptool: \"" + path + "\" did not load\n";
    return kExitFailed;
}

int ShapeMovie(const std::string& path, uint32_t id, bool nonZero, std::string& out, std::string& err) {
    std::string listing, failure;
    bool found = false;
    // Image files load as one-shape movies.
    const bool loaded = WithBoundMovie(
        path, 3 | LoadFlag_ImageFiles,
        [&](GmvMovieBinding& b) {
            // The handle and the resource go before the binding and its movie's memory.
            GmvResourceHandle handle;
            // An id with no resource handle leaves `found` false, so the command reports "no
            // shape".
            if (!b.GetDefinition()->GetLoadData()->GetResourceHandle(&handle, id)) return;
            if (GCountedRef<GmvResource> r = b.ResolveHandle(handle)) {
                // A resource that resolves but is not a shape definition also ends in "no shape".
                if (auto* def = dynamic_cast<GmvShapeDefinition*>(r.Get())) {
                    found = true;
                    listing = DescribeShape(*def->GetShape(), nonZero);
                }
            }
        },
        err, failure);
    out = listing;
    if (found) return kExitOk;
    // A failed load and a missing shape are reported differently; both return kExitFailed after
    // the loader's log.
    if (!loaded) {
        err += failure.empty() ? "mptool: \"" + path + "\" did not load\n" : failure;
    } else {
        err += "mptool: no shape " + std::to_string(id) + " in \"" + path + "\"\n";
    }
    return kExitFailed;
}

// Prints bounds, path and style counts, and the triangle count and total area of the tessellated
// fill under the chosen fill rule.
std::string DescribeShape(const GmvShape& shape, bool nonZero) {
    GRect<float> b;
    shape.GetBounds(&b);
    uint32_t first = 0, paths = 0, fills = 0, lines = 0;
    shape.GetCounts(&first, &paths);
    // For a packed shape the path count is reduced by the first index: first 2 and a count of 7
    // report 5 paths.
    if (shape.IsPacked()) paths -= first;
    shape.GetFillStyles(&fills);
    shape.GetLineStyles(&lines);
    GmvFlattenedShape flat;
    // The shape is flattened with a tolerance of 1.0, and the flattened result carries the fill
    // rule into the tessellator.
    shape.Flatten(&flat, 1.0f);
    flat.NonZero = nonZero ? 1 : 0;
    GmvTessellator t;
    t.Tessellate(flat, 1);
    uint64_t triangles = 0;
    double area = 0;
    // Each piece is triangulated in turn, and the triangle count and area accumulate across all
    // pieces.
    for (uint32_t i = 0; i < t.GetPieceCount(); ++i) {
        t.TriangulatePiece(i);
        for (uint32_t k = 0; k < t.GetTriangleCount(); ++k) {
            const GmvTessellator::Triangle& tr = t.GetTriangle(k);
            const GPoint<float> a = t.GetVertex(tr.A), c1 = t.GetVertex(tr.B), c2 = t.GetVertex(tr.C);
            // The area is half the absolute cross product of two edges, computed in double. For
            // example, (0,0), (20,0), (0,20) gives |20*20 - 0*0|/2 = 200.
            area += std::fabs((double(c1.x) - a.x) * (double(c2.y) - a.y) - (double(c1.y) - a.y) * (double(c2.x) - a.x)) / 2;
            ++triangles;
        }
    }
    char text[256];
    // The fixed 256-byte buffer holds the seven short lines.
    std::snprintf(text, sizeof text, "bounds: %g %g %g %g\npaths: %u\nstyles: %u %u\ntriangles: %llu\narea: %.0f\n",
                  double(b.left), double(b.top), double(b.right), double(b.bottom), paths, fills, lines,
                  static_cast<unsigned long long>(triangles), area);
    return text;
}

// Spaces are removed before decoding, so "0a 1B" gives the bytes 0x0A and 0x1B. An odd number of
// digits or a non-hex character is a command-line error, exit 2.
int ListFilters(const std::string& hex, std::string& out, std::string& err) {
    std::vector<uint8_t> bytes;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    if (digits.size() % 2) {
        err = std::string("mptool: odd number of hexadecimal digits\n") + kUsage;
        return kExitUsage;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            err = "mptool: bad hexadecimal byte '" + digits.substr(i, 2) + "'\n" + kUsage;
            return kExitUsage;
        }
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    ByteReader reader(bytes.data(), bytes.size());
    GmvFilterDesc descs[GmvFilterDesc::kMaxKept];
    // At most kMaxKept filters are read back, and only the `n` returned are printed.
    const unsigned n = Gmv_ReadFiltersFromBuffer(&reader, descs, GmvFilterDesc::kMaxKept);
    std::ostringstream lines;
    for (unsigned i = 0; i < n; ++i) {
        const GmvFilterDesc& d = descs[i];
        char line[160];
        std::snprintf(line, sizeof line, "kind=0x%02X blurx=%u blury=%u strength=%u angle=%d distance=%d color=0x%08X\n",
                      unsigned(d.Kind), unsigned(d.BlurX), unsigned(d.BlurY), unsigned(d.Strength), int(d.Angle),
                      int(d.Distance), unsigned(d.Color << 8 | d.Color >> 24));
        lines << line;
    }
    out = lines.str();
    return kExitOk;
}

GImage* DecodeImageFile(GFile* file) {
    uint8_t magic[8] = {};
    // Up to 8 bytes are read for the signature, and the file is rewound so every decoder starts at
    // the beginning.
    const int got = file->Read(magic, 8);
    file->Seek(0, SeekFrom_Start);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The checks run in order PNG, DDS, JPEG, then Targa. PNG needs all 8 signature bytes; DDS
    // compares only the four characters "DDS ".
    if (got == 8 && std::equal(magic, magic + 8, kPng)) return ReadPngImage(file, nullptr);
    if (got >= 4 && std::equal(magic, magic + 4, "DDS ")) return GImage::DecodeDdsFile(file, nullptr);
    // A JPEG begins with its start marker, or (embedded ones) with an end marker before it.
    if (got >= 2 && magic[0] == 0xFF && (magic[1] == 0xD8 || magic[1] == 0xD9)) {
        // A JPEG system and codec state are made just for this decode and are released when the
        // function returns.
        auto codec = GCountedRef<GmvJpegCodecState>::Adopt(
            new GmvJpegCodecState(GCountedRef<GmvJpegSystem>::Adopt(GmvJpegSystem::Create()).Get()));
        return codec->ReadImageFromFile(file, nullptr);
    }
    // Targa files carry no signature.
    return GImage::DecodeTargaFile(file, GImageBase::Format_None, nullptr);
}

// Opens and decodes the image file: exit code 0 with the image, or the failure with its
// message (on `err` for a file that cannot be read, "invalid" on `out` for a refused one).
int LoadImageFile(const std::string& path, GImage** image, std::string& out, std::string& err) {
    auto file = GCountedRef<GSysFile>::Adopt(new GSysFile(GString(path.c_str())));
    // An unreadable file sets `err`, while a file that opens but does not decode sets "invalid" on
    // `out`; both return kExitFailed.
    if (!file || !file->IsValid()) {
        err = "mptool: cannot read \"" + path + "\": " + toolfiles::WhyUnreadable(path) + "\n";
        return kExitFailed;
    }
    *image = DecodeImageFile(file.Get());
    if (!*image) {
        out = "invalid\n";
        return kExitFailed;
    }
    return kExitOk;
}

int ImageInfo(const std::string& path, std::string& out, std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    GImage* image = nullptr;
    // A nonzero status from loading is passed on as is; `image` is set only on success.
    if (const int status = LoadImageFile(path, &image, out, err)) return status;
    uint32_t pitch = 0;
    // Only level 0's pitch is requested; the other outputs are not needed.
    image->LevelDataOf(0, nullptr, nullptr, &pitch);
    out = std::to_string(image->Format) + " " + std::to_string(image->Width) + " " + std::to_string(image->Height) +
          " " + std::to_string(image->MipLevels) + " " + std::to_string(pitch) + "\n";
    // The decoded image is released once its numbers are printed.
    image->Release();
    return kExitOk;
}

int DrawImage(const std::string& path, const std::string& outPath, std::string& out, std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    GImage* image = nullptr;
    if (const int status = LoadImageFile(path, &image, out, err)) return status;
    const uint32_t width = image->Width, height = image->Height;
    // The frame is exactly the image's size on black, so the quad below maps the texture one pixel
    // to one pixel.
    const int status = DrawFramePng(width, height, 0xFF000000, [&](GRendererD3DxImpl* renderer) {
        GRenderTexture* texture = renderer->NewTexture();
        // When the texture cannot be made, the callback releases any texture object and returns
        // the reason, which DrawFramePng reports as exit 1.
        if (!texture || !texture->InitTexture(image, 0)) {
            if (texture) texture->Release();
            return std::string("the image does not become a texture");
        }
        GmvViewFrame view;
        view.BufferWidth = view.Width = int(width);
        view.BufferHeight = view.Height = int(height);
        // Unlike the layout drawing, the viewport here is in pixels, matching the quad's pixel
        // coordinates.
        renderer->StartDisplay(0, view, 0, float(width), 0, float(height));
        // The quad spans the whole frame with texture coordinates 0 to 1.
        const GmvTexturedQuad quad{0, 0, float(width), float(height), 0, 0, 1, 1, 0xFFFFFFFF};
        renderer->DrawTexturedQuads(&quad, 1, 0, 1, texture, GMatrix2D(), nullptr);
        renderer->FinishDisplay();
        texture->Release();
        return std::string();
    }, outPath, err);
    // The image is released after DrawFramePng whatever its outcome.
    image->Release();
    return status;
}

int GlyphRaster(const std::string& face, float size, float blur, const std::string& text, std::string& out,
                std::string& err) {
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    const char* cursor = text.c_str();
    const uint32_t code = GUtf8::DecodeNextChar(&cursor);
    // A decoded code of zero is refused as "no character given".
    if (!code) {
        err = "mptool: no character given\n";
        return kExitFailed;
    }
    GCountedRef<GmvWin32FontProvider> provider =
        GCountedRef<GmvWin32FontProvider>::Adopt(new GmvWin32FontProvider(plat::GetDC(nullptr)));
    GCountedRef<GmvFont> font = GCountedRef<GmvFont>::Adopt(provider->CreateFont(face.c_str(), 0));
    if (!font) {
        err = "mptool: no font face \"" + face + "\"\n";
        return kExitFailed;
    }
    const int glyph = font->GetGlyphIndex(code);
    // The glyph shape is fetched only for a valid glyph index; otherwise the reference holds null
    // and the next check returns.
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(glyph >= 0 ? font->GetGlyphShape(glyph, 0) : nullptr);
    if (glyph < 0) {
        err = "mptool: face \"" + face + "\" has no glyph for U+" + plat::FormatA("%04X", code) + "\n";
        return kExitFailed;
    }
    GCountedRef<GmvFontCacheManager> manager = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    GmvFontCache& cache = *manager->GetFontCache();
    // The size is rounded to whole pixels: 24.4 gives 24 and 24.5 gives 25.
    const int32_t pixels = int32_t(size + 0.5f);
    // The blur is stored in sixteenths of a pixel, clamped to 0..255. A blur of 1.5 gives 24, and
    // the option's upper limit of 15.9375 gives exactly 255.
    const uint8_t blurByte = uint8_t(std::clamp(blur * 16.0f + 0.5f, 0.0f, 255.0f));
    // A glyph the raster cache would not take is reported on `out` with exit 0. FitsKeySize then
    // tells which of the two reasons applies.
    if (!cache.GlyphFitsRasterCache(font->GetGlyphBounds(glyph), size, 1.0f, blurByte != 0, true, 1.0f)) {
        out = GmvFontCache::FitsKeySize(pixels) ? "not cached: the glyph is 44 pixels high or more\n"
                                               : "not cached: the size does not fit a raster key\n";
        return kExitOk;
    }
    GmvFlattenedShape flat;
    // Without a shape, the flattened outline stays empty. A shape scale other than 1 is applied to
    // the outline before rasterizing.
    if (shape) shape->Flatten(&flat, 1.0f);
    if (shape && shape->GetScale() != 1.0f) flat.ScaleTranslate(shape->GetScale(), shape->GetScale(), 0, 0);
    GmvGlyphRasterKey key;
    key.GlyphIndex = uint16_t(glyph);
    // The size option is limited to 1..255, so the rounded pixel count fits the byte.
    key.PixelSize = uint8_t(pixels);
    key.KeyFlags = GmvGlyphRasterKey::ExactSize;
    key.BlurX = key.BlurY = blurByte;
    GmvGlyphTextureCache::GlyphSource src;
    src.Outline = &flat;
    // The outline size is also given in sixteenths: 24 pixels gives 384.
    src.Size16 = pixels * 16;
    GmvGlyphRectNode* node = cache.GetRaster().RasterizeGlyph(nullptr, key, src);
    if (!node) {
        out = "not cached: the glyph has no coverage\n";
        return kExitOk;
    }
    // The update rectangle the glyph just produced is the last pending one, and its coverage sits
    // in the raster's update image.
    const GTextureUpdateRect& r = cache.GetRaster().GetPendingUpdate(cache.GetRaster().GetPendingUpdateCount() - 1);
    const GImage* image = cache.GetRaster().GetUpdateImage();
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // The origin is negated, so X and Y give the raster's offset from the glyph origin.
    std::string listing = plat::FormatA("raster %d %d %d %d\n", w, h, -int(node->OriginX), -int(node->OriginY));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            listing += plat::FormatA("%02x", image->pData[size_t(r.Top + y) * image->Pitch + size_t(r.Left + x)]);
        listing += "\n";
    }
    out = listing;
    return kExitOk;
}

int RunMpTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // --help and -h count only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out = kUsage;
        return kExitOk;
    }
    // These commands match only with exactly one operand, so "read A B" falls through to the usage
    // text at the end.
    if (args.size() == 2 && args[0] == "read") return ReadMovie(args[1], out, err);
    if (args.size() == 2 && args[0] == "info") return InfoMovie(args[1], out, err);
    if (args.size() == 2 && args[0] == "load") return LoadMovie(args[1], out, err);
    if (!args.empty() && args[0] == "layout") return LayoutCommand(args, out, err);
    if (args.size() == 2 && args[0] == "filters") return ListFilters(args[1], out, err);
    if (!args.empty() && args[0] == "shape") {
        std::optional<uint32_t> id;
        bool nonZero = false;
        std::string file;
        for (size_t i = 1; i < args.size(); ++i) {
            // The id must be a whole decimal string no greater than 0xFFFF. An empty value leaves
            // `end` on the terminator, so the empty check catches it.
            if (args[i] == "--id" && i + 1 < args.size()) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(args[++i].c_str(), &end, 10);
                // The last --id or --rule given wins; a second file argument, or an option missing
                // its value, is an error.
                if (*end || args[i].empty() || v > 0xFFFF) {
                    err = "mptool: bad shape id '" + args[i] + "'\n" + kUsage;
                    return kExitUsage;
                }
                id = uint32_t(v);
            } else if (args[i] == "--rule" && i + 1 < args.size()) {
                const std::string& rule = args[++i];
                if (rule != "even-odd" && rule != "non-zero") {
                    err = "mptool: bad rule '" + rule + "'\n" + kUsage;
                    return kExitUsage;
                }
                nonZero = rule == "non-zero";
            } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
                file = args[i];
            } else {
                err = "mptool: unexpected '" + args[i] + "'\n" + kUsage;
                return kExitUsage;
            }
        }
        if (file.empty() || !id) {
            err = std::string("mptool: shape needs FILE and --id N\n") + kUsage;
            return kExitUsage;
        }
        return ShapeMovie(file, *id, nonZero, out, err);
    }
    if (!args.empty() && args[0] == "glyph") {
        std::string face = "DejaVu Sans", text;
        float size = 24.0f, blur = 0.0f;
        for (size_t i = 1; i < args.size(); ++i) {
            // The value must parse completely and lie within the inclusive range; a NaN fails the
            // range test.
            auto number = [&](float* to, float low, float high) {
                char* end = nullptr;
                const float v = std::strtof(args[i].c_str(), &end);
                if (*end || args[i].empty() || !(v >= low && v <= high)) return false;
                *to = v;
                return true;
            };
            if (args[i] == "--font" && i + 1 < args.size()) {
                face = args[++i];
            } else if (args[i] == "--size" && i + 1 < args.size()) {
                ++i;
                if (!number(&size, 1.0f, 255.0f)) {
                    err = "mptool: bad size '" + args[i] + "'\n" + kUsage;
                    return kExitUsage;
                }
            } else if (args[i] == "--blur" && i + 1 < args.size()) {
                ++i;
                if (!number(&blur, 0.0f, 15.9375f)) {
                    err = "mptool: bad blur '" + args[i] + "'\n" + kUsage;
                    return kExitUsage;
                }
            } else if (text.empty() && !args[i].empty()) {
                text = args[i];
            } else {
                err = "mptool: unexpected '" + args[i] + "'\n" + kUsage;
                return kExitUsage;
            }
        }
        if (text.empty()) {
            err = std::string("mptool: glyph needs CHAR\n") + kUsage;
            return kExitUsage;
        }
        return GlyphRaster(face, size, blur, text, out, err);
    }
    if (args.size() == 2 && args[0] == "image-info") return ImageInfo(args[1], out, err);
    if (args.size() == 4 && args[0] == "draw-image" && args[2] == "--out") return DrawImage(args[1], args[3], out, err);
    // Whatever matched no command above must be "html FILE"; anything else gets the usage text
    // with exit 2.
    if (args.size() != 2 || args[0] != "html") {
        err = kUsage;
        return kExitUsage;
    }
    std::string bytes;
    if (!toolfiles::ReadWholeFile(args[1], &bytes)) {
        err = "mptool: cannot read \"" + args[1] + "\": " + toolfiles::WhyUnreadable(args[1]) + "\n";
        return kExitFailed;
    }
    // The file's bytes are passed to DescribeHtml as UTF-8 htmlText.
    out = DescribeHtml(bytes);
    return kExitOk;
}

}  // namespace mptool
