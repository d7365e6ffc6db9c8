#pragma once
// mptool: inspection commands of the movie player.
//
//   mptool html FILE   reads the UTF-8 htmlText in FILE into a text document (multiline, no
//                      style sheet, a text field's default formats) and prints its
//                      paragraphs with their formats, its format runs and, as the last line,
//                      "html: " and the htmlText written back from the document.
//   mptool layout [--width PX] [--font NAME] [--size PX] [--single-line] [--plain]
//                 [--png OUT.png] FILE
//                      reads FILE (UTF-8) as htmlText, or with --plain as plain text, into a
//                      text field view PX pixels wide (default 400; word wrap and multiline
//                      unless --single-line, which also leaves it non-editable so that "..."
//                      shortens it) with the default format NAME (default "DejaVu Sans") at
//                      PX pixels (default 12), fonts through the system font provider, and
//                      prints in twips one "line FIRST COUNT X Y WIDTH HEIGHT LEADING" line
//                      per line, each followed by one "glyph POS X ADVANCE INDEX" line per
//                      glyph (X from the line's x), and last "text WIDTH HEIGHT". With
//                      --png OUT.png it also draws the lines through the line display on the
//                      OpenGL backend, black on white, and writes the frame to OUT.png (exit 3
//                      where no OpenGL context can be made).
//   mptool read FILE   reads the movie FILE's header and its tags through a load run into a
//                      movie definition, with the tag loaders the player has, and prints
//                      one "name: value" line each for signature, version, length (the
//                      header's file length), frame (the frame rectangle in twips: x-min,
//                      y-min, x-max, y-max), rate (frames per second), frames (the header's
//                      frame count), loaded (frames loaded) and state (the load state, 2 when
//                      loaded).
//   mptool info FILE   reads the movie's header as the loader answers it (tags counted) and
//                      prints "name: value" lines version, flags (0x10 GFX, 0x01
//                      compressed, in hexadecimal), width and height (pixels), rate, frames
//                      and tags.
//   mptool load FILE   loads and binds the movie through a loader with the game's file
//                      opener (a FILE beginning with "http://" or "ftp://" is downloaded),
//                      with flags 3 as the game does, and prints state (the binding state in
//                      hexadecimal, 0x302 when fully bound), frames, one "label: FRAME NAME"
//                      line per main-timeline label (frames from 0), one "export: NAME ID"
//                      line per export, one "resource: ID TYPE" line per resource by id (its
//                      type code in hexadecimal) and one "import: URL" line per import. The
//                      loader's log goes to standard error; on failure the failed load's error
//                      text follows it.
//   mptool shape FILE --id N [--rule even-odd|non-zero]
//                      loads FILE as `load` does (an image file as a movie of one shape,
//                      id 1), reads shape N and prints "name: value"
//                      lines bounds (x-min, y-min, x-max, y-max in twips), paths, styles
//                      (fill and line style counts), triangles and area (the summed area of
//                      the tessellated fill triangles in square twips at the identity matrix,
//                      curves flattened to one twip, the even-odd rule unless asked). A
//                      corrupted shape is logged by the loader (standard error) and lists
//                      paths 0; no shape N exits 1.
//   mptool filters HEX reads a SWF filter list given as hexadecimal bytes and prints one
//                      line per kept descriptor: kind=0xKK blurx=N blury=N strength=N
//                      angle=N distance=N color=0xRRGGBBAA (numbers as stored).
//   mptool image-info FILE
//                      decodes the TGA, DDS, PNG or JPEG image FILE with the movie player's
//                      readers and prints one line "FORMAT WIDTH HEIGHT LEVELS PITCH" (the
//                      image format number, the pitch of level 0 in bytes), or "invalid"
//                      with exit code 1 when the readers refuse the file.
//   mptool draw-image FILE --out SHOT.png
//                      draws the decoded image 1:1 as a textured quad through the movie
//                      renderer on the OpenGL backend (EGL surfaceless), onto a frame of
//                      the image's size cleared to black, and saves the frame as a PNG;
//                      exit code 3 when no OpenGL context can be made.
//
// Exit codes: 0 done (for read and load: the movie loaded), 1 the file cannot be read (for
// read and load: the movie did not load; the logged reason goes to standard error), 2 a bad
// command line.
#include <cstdint>
#include <string>
#include <vector>

#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/text/GmvTextView.h"

class GmvShape;

namespace mptool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoContext = 3;

int RunMpTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The listing of `mptool html` for htmlText already in memory.
std::string DescribeHtml(const std::string& utf8);

struct LayoutOptions {
    float Width = 400;
    std::string Font = "DejaVu Sans";
    float Size = 12;
    bool SingleLine = false;
    bool Plain = false;
};
// The text field of `mptool layout`: the system's faces through a font resolver, the text
// read as htmlText (or plain) and laid out with the options.
struct LayoutField {
    LayoutField(const std::string& utf8, const LayoutOptions& options);
    ~LayoutField();
    LayoutField(const LayoutField&) = delete;
    LayoutField& operator=(const LayoutField&) = delete;

    GCountedRef<GmvWin32FontProvider> provider;
    GCountedRef<GmvFontStates> states;
    GCountedRef<GmvFontResolver> resolver;
    GCountedRef<GmvTextView> view;
};

// What still text is drawn with as the game sets it up: a font cache manager with the game's
// settings (maximum raster scale 3.0, steady count 2), a display context of one pixel per 20
// twips on the renderer that carries it, and display parameters at the exact size.
struct StillTextDisplay {
    explicit StillTextDisplay(GRenderBackend* renderer,
                              const GmvFontCacheManager::TextureConfig& config = GmvFontCacheManager::TextureConfig{});

    GCountedRef<GmvFontCacheManager> manager;
    GmvDisplayContext context;
    GmvTextDisplayParams params;
};

// The listing of `mptool layout` for text already in memory.
std::string DescribeLayout(const std::string& utf8, const LayoutOptions& options);
// `mptool layout --png`: the listing into `out`, and the drawn lines written to `outPath`.
int DrawLayoutPng(const std::string& utf8, const LayoutOptions& options, const std::string& outPath, std::string& out,
                  std::string& err);

// `mptool read`: the lines go to `out`, the load's error messages to `err`; the result is
// the exit code.
int ReadMovie(const std::string& path, std::string& out, std::string& err);
// `mptool shape` and `mptool filters`, in the same way.
int ShapeMovie(const std::string& path, uint32_t id, bool nonZero, std::string& out, std::string& err);
int ListFilters(const std::string& hex, std::string& out, std::string& err);
// The listing of `mptool shape` for a shape in memory.
std::string DescribeShape(const GmvShape& shape, bool nonZero);
// `mptool info` and `mptool load`, in the same way.
int InfoMovie(const std::string& path, std::string& out, std::string& err);
int LoadMovie(const std::string& path, std::string& out, std::string& err);
// `mptool image-info`.
int ImageInfo(const std::string& path, std::string& out, std::string& err);
// `mptool glyph`: the raster glyph of the first character of `text` as the glyph cache
// makes it; exit 1 when the face or the character is not found.
int GlyphRaster(const std::string& face, float size, float blur, const std::string& text, std::string& out,
                std::string& err);
// `mptool draw-image`.
int DrawImage(const std::string& path, const std::string& outPath, std::string& out, std::string& err);

}  // namespace mptool
