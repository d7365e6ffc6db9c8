/*
 * Turns the swfc argument list into a movie file. RunSwfc first parses every option into local
 * lists and rejects bad values with the usage text. It then builds a Movie in a fixed order:
 * bitmaps read by ReadPpm, symbol sprites whose init code comes from Code, rectangles, input
 * fields, the static texts of AddStaticTexts, and one DoAction frame per script. Character ids
 * come from one counter in that same order, and fields and texts share the depth range. A failed
 * file marks the run as failed but the remaining files are still read, so one run reports every
 * error; nothing is built or written unless all of them succeeded.
 */
#include "swf/SwfcDriver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

#include "swf/ActionAssembler.h"
#include "swf/Bitmaps.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"
#include "toolsupport/ToolFiles.h"

namespace swf {

namespace {

const char kUsage[] =
    "usage: swfc [--swf-version V] [--frame-rate R] [--size WxH] [--compress] "
    "[--symbol NAME=FILE.as]... [--bitmap NAME=FILE.ppm]... [--label FRAME=NAME]... [--rect WxH]...\n"
    "       [--field VARIABLE=WxH]... [--text X,Y=TEXT]...\n"
    "       -o OUT.swf SCRIPT...\n"
    "exit codes: 0 written, 1 compile error or a file not read or written, 2 bad command line\n";

// Compares only the last strlen(suffix) characters. The size check keeps a path shorter than the
// suffix from wrapping the start offset: "a.asm" with ".asm" compares from offset 1 and matches.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Code of one script file: compiled source, or assembled text for ".asm" files.
bool Code(const std::string& path, uint8_t version, std::vector<uint8_t>& code, std::string& messages) {
    std::string text;
    if (!toolfiles::ReadWholeFile(path, &text)) {
        messages += "swfc: " + path + ": " + toolfiles::WhyUnreadable(path) + "\n";
        return false;
    }
    std::string error;
    // The suffix alone picks the assembler. Every other name, whatever its extension, goes to the
    // script compiler with the movie's version and the path for its messages.
    if (EndsWith(path, ".asm")) {
        if (!AssembleText(text, code, error)) {
            // The assembler's error is appended right after "path:", while compiler errors are
            // appended as the compiler returned them.
            messages += path + ":" + error + "\n";
            return false;
        }
        return true;
    }
    CompileOptions options;
    options.swfVersion = version;
    options.fileName = path;
    if (!CompileScript(text, options, code, error)) {
        messages += error + "\n";
        return false;
    }
    return true;
}

// A binary PPM image (P6, 8-bit samples) as a lossless bitmap; false with the reason in
// `messages`.
bool ReadPpm(const std::string& path, LosslessBitmap& bitmap, std::string& messages) {
    std::string bytes;
    if (!toolfiles::ReadWholeFile(path, &bytes)) {
        messages += "swfc: " + path + ": " + toolfiles::WhyUnreadable(path) + "\n";
        return false;
    }
    // Read position shared with `number`, which moves it forward; it is set to 2 once the magic
    // has been checked.
    size_t at = 0;
    // The next header number, past white space and comments.
    auto number = [&]() -> long {
        // Loops because white space and '#' comments may alternate any number of times before the
        // next number; a comment runs to the end of its line.
        for (;;) {
            while (at < bytes.size() && std::isspace(uint8_t(bytes[at]))) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        // At most six digits are taken, so a value never exceeds 999999 and cannot overflow. The
        // result is -1 when no digit is present at all, which every range check below rejects.
        long v = 0;
        const size_t start = at;
        while (at < bytes.size() && std::isdigit(uint8_t(bytes[at])) && at - start < 6) v = v * 10 + (bytes[at++] - '0');
        return at == start ? -1 : v;
    };
    const bool magic = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '6';
    at = 2;
    // Without the magic, all three stay -1 and the header check fails without reading anything.
    const long w = magic ? number() : -1, h = magic ? number() : -1, maxval = magic ? number() : -1;
    // Only a maxval of 255 is accepted, one byte per sample, and a single white space byte must
    // follow it before the raster.
    const bool header = w >= 1 && w <= 16384 && h >= 1 && h <= 16384 && maxval == 255 && at < bytes.size() &&
                        std::isspace(uint8_t(bytes[at]));
    const size_t count = header ? size_t(w) * size_t(h) : 0;
    // The header check ensures that at < size here, so size - at - 1 cannot wrap. For a 4x2 image
    // the count is 8, and at least 24 bytes must follow the separator; any extra bytes are
    // ignored.
    if (!header || bytes.size() - at - 1 < count * 3) {
        messages += "swfc: " + path + ": not a binary PPM image with 8-bit samples\n";
        return false;
    }
    // Steps over the one separator byte after maxval.
    ++at;
    bitmap.format = 5;
    bitmap.width = uint16_t(w);
    bitmap.height = uint16_t(h);
    bitmap.pixels.resize(count);
    // Each pixel takes three bytes, red, green and blue, and gets alpha 255, so the bitmap is
    // fully opaque.
    for (size_t i = 0; i < count; ++i, at += 3)
        bitmap.pixels[i] = Rgba{uint8_t(bytes[at]), uint8_t(bytes[at + 1]), uint8_t(bytes[at + 2]), 255};
    return true;
}

// Parses a whole base-10 number within [lo, hi].
std::optional<long> Integer(const std::string& s, long lo, long hi) {
    // Checked first because strtol accepts an empty string with `end` at its terminator, which
    // would read as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Any trailing character rejects the value. strtol still skips leading white space and takes a
    // sign, and its clamped out-of-range results fall outside every range used here.
    if (*end || v < lo || v > hi) return std::nullopt;
    return v;
}

const char kTextFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint16_t kTextHeight = 240;  // twips: 12 pixels
// Distance between baselines in twips, 1.2 times kTextHeight; line n, counted from 0, sits at 288
// * (n + 1).
constexpr int32_t kTextLineStep = 288;

// One --text option: its top-left position in pixels and its lines, each later a separate text
// record.
struct StaticText {
    long x = 0, y = 0;  // pixels
    std::vector<std::string> lines;
};

// "X,Y=TEXT" with '|' between lines; the text is printable ASCII, at most 255 characters a
// line (one text record each).
std::optional<StaticText> ParseText(const std::string& v) {
    const size_t comma = v.find(','), eq = v.find('=');
    // The first comma must come before the first '=', so the text itself may hold both characters;
    // an empty text is rejected. "10,20=Hi|Yo" gives comma 2, eq 5, x 10 and y 20.
    if (comma == std::string::npos || eq == std::string::npos || comma > eq || eq + 1 == v.size()) return std::nullopt;
    const auto x = Integer(v.substr(0, comma), 0, 100000), y = Integer(v.substr(comma + 1, eq - comma - 1), 0, 100000);
    if (!x || !y) return std::nullopt;
    StaticText t{*x, *y, {}};
    std::string line;
    // Runs one step past the end so the last line is pushed: "Hi|Yo" gives "Hi" and "Yo", and
    // "a||b" gives an empty middle line.
    for (size_t i = eq + 1; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == '|') {
            t.lines.push_back(line);
            line.clear();
        } else if (uint8_t(v[i]) < 0x20 || uint8_t(v[i]) > 0x7E || line.size() >= 255) {
            return std::nullopt;
        } else {
            line += v[i];
        }
    }
    return t;
}

// The font of every character the texts use, then one DefineText2 per text placed on the
// first frame at depths from `depth`; false with the reason in `messages`.
bool AddStaticTexts(Movie& movie, uint16_t& id, uint16_t depth, const std::vector<StaticText>& texts,
                    std::string& messages) {
    // Collects every character of every line; ParseText kept them to printable ASCII, so each fits
    // a uint16_t code.
    std::vector<uint16_t> codes;
    for (const StaticText& t : texts)
        for (const std::string& line : t.lines) codes.insert(codes.end(), line.begin(), line.end());
    // Sorted and without duplicates, this list is what LoadFontFace receives, and a character's
    // glyph index below is its position in the list.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    FontTag font;
    // The font takes the first id after the fields, before any of the texts.
    font.id = id++;
    font.name = "DemoSans";
    std::string error;
    if (!LoadFontFace(kTextFace, codes, font, error)) {
        messages += "swfc: " + std::string(kTextFace) + ": " + error + "\n";
        return false;
    }
    movie.Add(DefineFont2(font));
    for (const StaticText& t : texts) {
        TextTag tag;
        tag.id = id++;
        tag.version = 2;
        int32_t width = 0;
        for (size_t n = 0; n < t.lines.size(); ++n) {
            TextRecord r;
            // Only the first record names the font, height and color; later records carry none of
            // them.
            if (n == 0) {
                r.fontId = font.id;
                r.textHeight = kTextHeight;
                r.color = Rgba{0, 0, 0, 255};
            }
            r.xOffset = 0;
            // yOffset comes from the line number, so an empty line, which adds no record, still
            // leaves its gap: the lines "a", "", "b" put "b" at 864.
            r.yOffset = int16_t(kTextLineStep * int32_t(n + 1));
            int32_t x = 0;
            for (char c : t.lines[n]) {
                // lower_bound always finds the character, because `codes` was built from these
                // same lines.
                const size_t index = size_t(std::lower_bound(codes.begin(), codes.end(), uint16_t(c)) - codes.begin());
                // Scales the advance from a 1024-unit em to the 240-twip height: 1229 gives 1229 *
                // 240 / 1024 = 288 twips, rounded toward zero.
                const int32_t advance = font.glyphs[index].advance * kTextHeight / 1024;
                r.glyphs.emplace_back(uint32_t(index), advance);
                x += advance;
            }
            width = std::max(width, x);
            if (!r.glyphs.empty()) tag.records.push_back(r);
        }
        // The box spans the widest line and every baseline plus a quarter step below the last one:
        // two lines give a height of 2 * 288 + 72 = 648 twips.
        tag.bounds = {0, width, 0, kTextLineStep * int32_t(t.lines.size()) + kTextLineStep / 4};
        movie.Add(DefineText(tag));
        PlaceTag place;
        place.depth = depth++;
        place.characterId = tag.id;
        // Pixels to twips at 20 per pixel: X 10 becomes 200.
        place.matrix = Matrix::Translate(int32_t(t.x * 20), int32_t(t.y * 20));
        // Passes version 8 whatever the movie's version is; the place has no clip actions, and
        // only their event width depends on it.
        movie.Add(PlaceObject2(place, 8));
    }
    return true;
}

}  // namespace

const char* SwfcUsage() { return kUsage; }

// Returns the SwfcStatus to exit with. Every message, including the usage text on a bad command
// line, is appended to `messages`.
int RunSwfc(const std::vector<std::string>& args, std::string& messages) {
    uint8_t version = 8;
    double rate = 24;
    long width = 800, height = 600;
    bool compress = false;
    std::string outPath;
    std::vector<std::pair<std::string, std::string>> symbols;
    std::vector<std::pair<std::string, std::string>> bitmaps;
    std::vector<std::pair<long, std::string>> labels;
    std::vector<std::pair<long, long>> rects;
    struct Field {
        std::string variable;
        long w, h;
    };
    std::vector<Field> fields;
    std::vector<StaticText> texts;
    std::vector<std::string> scripts;
    // Appends the reason and the full usage text, and yields the status that RunSwfc returns for
    // any bad command line.
    auto usage = [&](const std::string& why) {
        messages += "swfc: " + why + "\n" + kUsage;
        return SwfcUsageError;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument as this option's value by advancing the loop index; false
        // when the option is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--swf-version") {
            if (!value(v)) return usage("--swf-version needs a value");
            const auto n = Integer(v, 1, 255);
            if (!n) return usage("bad SWF version '" + v + "'");
            version = uint8_t(*n);
        } else if (a == "--frame-rate") {
            if (!value(v)) return usage("--frame-rate needs a value");
            char* end = nullptr;
            rate = std::strtod(v.c_str(), &end);
            // !(rate > 0) also rejects NaN; the cap keeps rate * 256 near the 16-bit fixed-point
            // frame rate stored below.
            if (*end || !(rate > 0) || rate >= 256) return usage("bad frame rate '" + v + "'");
        } else if (a == "--size") {
            if (!value(v)) return usage("--size needs a value");
            const size_t x = v.find('x');
            // The width is the text before the first 'x' and the height the rest, so "800x600" is
            // accepted while "800x" and "x600" fail.
            const auto w = x == std::string::npos ? std::nullopt : Integer(v.substr(0, x), 1, 100000);
            const auto h = x == std::string::npos ? std::nullopt : Integer(v.substr(x + 1), 1, 100000);
            if (!w || !h) return usage("bad size '" + v + "'");
            width = *w;
            height = *h;
        } else if (a == "--compress") {
            compress = true;
        } else if (a == "--symbol") {
            if (!value(v)) return usage("--symbol needs NAME=FILE");
            const size_t eq = v.find('=');
            // Both the name and the file must be non-empty: "a=" and "=b.as" are refused.
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return usage("bad symbol '" + v + "'");
            symbols.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--bitmap") {
            if (!value(v)) return usage("--bitmap needs NAME=FILE");
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return usage("bad bitmap '" + v + "'");
            bitmaps.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--label") {
            if (!value(v)) return usage("--label needs FRAME=NAME");
            const size_t eq = v.find('=');
            // Frames count from 0 and are checked against the number of scripts once all options
            // are read.
            const auto frame = eq == std::string::npos ? std::nullopt : Integer(v.substr(0, eq), 0, 65534);
            if (!frame || eq + 1 == v.size()) return usage("bad label '" + v + "'");
            labels.emplace_back(*frame, v.substr(eq + 1));
        } else if (a == "--rect") {
            if (!value(v)) return usage("--rect needs WxH");
            const size_t x = v.find('x');
            const auto w = x == std::string::npos ? std::nullopt : Integer(v.substr(0, x), 1, 100000);
            const auto h = x == std::string::npos ? std::nullopt : Integer(v.substr(x + 1), 1, 100000);
            if (!w || !h) return usage("bad rectangle '" + v + "'");
            rects.emplace_back(*w, *h);
        } else if (a == "--field") {
            if (!value(v)) return usage("--field needs VARIABLE=WxH");
            const size_t eq = v.find('=');
            // The 'x' is searched only after '=', so a variable name containing 'x' is kept whole:
            // "xpos=100x20" gives width 100 and height 20.
            const size_t x = eq == std::string::npos ? std::string::npos : v.find('x', eq);
            const auto w = x == std::string::npos ? std::nullopt : Integer(v.substr(eq + 1, x - eq - 1), 1, 1000);
            const auto h = x == std::string::npos ? std::nullopt : Integer(v.substr(x + 1), 1, 1000);
            if (eq == 0 || !w || !h) return usage("bad field '" + v + "'");
            fields.push_back({v.substr(0, eq), *w, *h});
        } else if (a == "--text") {
            if (!value(v)) return usage("--text needs X,Y=TEXT");
            const std::optional<StaticText> t = ParseText(v);
            if (!t) return usage("bad text '" + v + "'");
            texts.push_back(*t);
        } else if (a == "-o") {
            if (!value(outPath)) return usage("-o needs a file");
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + a + "'");
        } else {
            scripts.push_back(a);
        }
    }
    if (outPath.empty()) return usage("no output file (-o)");
    if (scripts.empty()) return usage("no script");
    // Each of these takes one id from a 16-bit counter, and texts take one more for their font, so
    // the limit keeps every id below 65536.
    if (symbols.size() + bitmaps.size() + rects.size() + fields.size() + texts.size() > 65000)
        return usage("too many symbols");
    for (const auto& [frame, name] : labels)
        if (size_t(frame) >= scripts.size()) return usage("label '" + name + "' names a frame past the last script");

    Movie movie;
    movie.signature = compress ? Signature::CWS : Signature::FWS;
    movie.version = version;
    movie.stage = {0, int32_t(width * 20), 0, int32_t(height * 20)};
    // Stored as 8.8 fixed point: 24 becomes 6144 and 12.5 becomes 3200.
    movie.frameRate = uint16_t(std::lround(rate * 256));
    // For version 8 and later, a FileAttributes tag with no flags comes before any other tag.
    if (version >= 8) movie.Add(FileAttributes(0));
    bool ok = true;
    uint16_t id = 1;
    // Ids are handed out in this order: bitmaps, symbols, rectangles, fields, then the font and
    // texts. A failed bitmap takes no id.
    for (const auto& [name, path] : bitmaps) {
        LosslessBitmap bitmap;
        // A failed file only clears `ok`, and the loop goes on, so later files are still checked
        // and reported.
        if (!ReadPpm(path, bitmap, messages)) {
            ok = false;
            continue;
        }
        bitmap.id = id;
        movie.Add(DefineBitsLossless(bitmap));
        movie.Add(ExportAssets({{id, name}}));
        ++id;
    }
    for (const auto& [name, path] : symbols) {
        std::vector<uint8_t> code;
        if (!Code(path, version, code, messages)) {
            ok = false;
            continue;
        }
        // A one-frame sprite holding only ShowFrame, exported under the name, with the script code
        // as its DoInitAction.
        movie.Add(DefineSprite(id, {ShowFrameTag()}));
        movie.Add(ExportAssets({{id, name}}));
        movie.Add(DoInitAction(id, code));
        ++id;
    }
    for (const auto& [w, h] : rects) {
        // A rectangle of w x h pixels at the origin, one solid fill.
        ShapeTag shape;
        shape.id = id++;
        shape.version = 3;
        shape.bounds = {0, int32_t(w * 20), 0, int32_t(h * 20)};
        shape.shape.fills = {FillStyle::Solid({0x33, 0x66, 0x99, 0xFF})};
        // After the style record, moves to the origin and draws four edges that sum to zero,
        // closing the outline: 10x5 pixels gives (200,0), (0,100), (-200,0) and (0,-100) twips.
        shape.shape.records = {ShapeRecord::Style(std::nullopt, 1u, std::nullopt), ShapeRecord::Move(0, 0),
                               ShapeRecord::Line(int32_t(w * 20), 0), ShapeRecord::Line(0, int32_t(h * 20)),
                               ShapeRecord::Line(-int32_t(w * 20), 0), ShapeRecord::Line(0, -int32_t(h * 20))};
        movie.Add(DefineShape(shape));
    }
    // Input fields bound to their variables, one under the other from (10, 10) pixels, placed
    // in the first frame as VARIABLE_field.
    int32_t fieldY = 200;
    for (size_t k = 0; k < fields.size(); ++k) {
        EditTextTag e;
        e.id = id++;
        e.bounds = {0, int32_t(fields[k].w * 20), 0, int32_t(fields[k].h * 20)};
        e.border = true;
        e.fontHeight = 240;
        e.variableName = fields[k].variable;
        movie.Add(DefineEditText(e));
        PlaceTag place;
        // Fields take depths 1, 2 and so on in order; the static texts start right after them.
        place.depth = uint16_t(k + 1);
        place.characterId = e.id;
        place.name = fields[k].variable + "_field";
        // 200 twips is 10 pixels on each axis. Each next field sits its own height plus 10 pixels
        // lower, so two 20-pixel fields are placed at 200 and 800 twips.
        place.matrix = Matrix::Translate(200, fieldY);
        movie.Add(PlaceObject2(place, version));
        fieldY += int32_t(fields[k].h * 20) + 200;
    }
    // Texts start at depth fields.size() + 1, after every field, and take their ids from the same
    // counter.
    if (!texts.empty() && !AddStaticTexts(movie, id, uint16_t(fields.size() + 1), texts, messages)) ok = false;
    for (size_t frame = 0; frame < scripts.size(); ++frame) {
        const std::string& path = scripts[frame];
        // Labels go before their frame's DoAction, and one frame may get several.
        for (const auto& [at, name] : labels)
            if (size_t(at) == frame) movie.Add(FrameLabel(name));
        std::vector<uint8_t> code;
        // A failed script adds neither DoAction nor ShowFrame, but `ok` is then false, so the
        // movie is never built.
        if (!Code(path, version, code, messages)) {
            ok = false;
            continue;
        }
        movie.Add(DoAction(code));
        movie.Add(ShowFrameTag());
    }
    // Nothing is written when any file failed, so an existing output file is left as it was.
    if (!ok) return SwfcCompileError;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!movie.Build(bytes, error)) {
        messages += "swfc: " + error + "\n";
        return SwfcCompileError;
    }
    // The output is truncated only after the whole movie has been built in memory.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failed open, write or flush all end up here.
    if (!out) {
        messages += "swfc: cannot write " + outPath + ": " + toolfiles::WhyUnwritable(outPath, errno) + "\n";
        return SwfcCompileError;
    }
    return SwfcWritten;
}

}  // namespace swf
