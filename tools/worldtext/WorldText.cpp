/*
 * Runs the worldtext "ttx" and "cursor" subcommands and builds animated cursor files. Run picks
 * the subcommand from the first two words and hands each one a file path. Font work reads a whole
 * file and passes its bytes through QelUIFontMgr::ScrambleFontBytes before writing them or opening
 * them with FreeType. Cursor work validates PNG frames and packs them as RIFF chunks through Chunk
 * and MakeAnimatedCursorFromPngs. Every failure goes to the error stream, with kExitFile for a
 * file problem and kExitUsage for a bad command line.
 */
#include "worldtext/WorldText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <ostream>

#include "common/io/ByteWriter.h"
#include "engine/gui/QelUIFontMgr.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/render/ImageCodec.h"
#include "platform/window/Cursor.h"

namespace worldtext {
namespace {

// Printed to the output stream for --help and to the error stream for any bad command line.
constexpr char kUsage[] =
    "usage: worldtext ttx encode IN OUT\n"
    "       worldtext ttx decode IN OUT\n"
    "       worldtext ttx info FILE [FACE]\n"
    "       worldtext cursor make OUT --rate JIFFIES --hotspot X,Y FRAME.png...\n"
    "       worldtext cursor info FILE\n";

// Reads the whole file in binary. It returns false only when the file cannot be opened or a hard
// read error occurs, so an empty file succeeds with an empty vector.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Creates or truncates the file, and succeeds when the stream reports no failure after the write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int Usage(std::ostream& err) {
    err << kUsage;
    return kExitUsage;
}

// Prints "worldtext: FILE: CAUSE", so every file problem exits with kExitFile (1).
int Fail(std::ostream& err, const std::string& file, const std::string& cause) {
    err << "worldtext: " << file << ": " << cause << "\n";
    return kExitFile;
}

// A RIFF chunk is the four-byte tag, the body size, the body and one zero pad byte when the size
// is odd; the size excludes the pad. A 5-byte body gives 4 + 4 + 5 + 1 = 14 bytes with 5 in the
// size field.
std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& body) {
    ByteWriter w;
    w.Raw(tag, 4);
    w.U32(uint32_t(body.size()));
    w.Raw(body.data(), body.size());
    if (body.size() & 1) w.U8(0);
    return w.Take();
}

// An empty file is rejected here because FreeType would get no bytes. The bytes are unscrambled in
// place with the same call that scrambles them.
int TtxInfo(const std::string& path, long face, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes) || bytes.empty()) return Fail(err, path, "cannot be read");
    QelUIFontMgr::ScrambleFontBytes(bytes);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return Fail(err, path, "FreeType does not start");
    FT_Face f = nullptr;
    // FreeType reads the face from the buffer, so bytes must stay alive until FT_Done_Face. A face
    // index beyond the file's faces also fails here and is reported as not a font.
    if (FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), face, &f) != 0) {
        FT_Done_FreeType(library);
        return Fail(err, path, "not a font after unscrambling");
    }
    // FreeType may leave family_name or style_name null; those print as empty.
    out << "faces " << f->num_faces << "\n";
    out << "family " << (f->family_name ? f->family_name : "") << "\n";
    out << "style " << (f->style_name ? f->style_name : "") << "\n";
    out << "glyphs " << f->num_glyphs << "\n";
    FT_Done_Face(f);
    FT_Done_FreeType(library);
    return kExitDone;
}

int CursorInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return Fail(err, path, "cannot be read");
    plat::AnimatedCursor cursor;
    std::string error;
    // The reader's own error text becomes the printed cause.
    if (!plat::ReadAnimatedCursor(bytes.data(), bytes.size(), &cursor, &error)) return Fail(err, path, error);
    out << "frames " << cursor.frames.size() << "\n";
    for (size_t i = 0; i < cursor.frames.size(); ++i) {
        const auto& f = cursor.frames[i];
        out << "frame " << i << " " << f.width << "x" << f.height << " hotspot " << f.hotX << "," << f.hotY << "\n";
    }
    // Prints the name and then each value after a space; an empty list prints the name alone.
    auto list = [&](const char* name, const std::vector<uint32_t>& values) {
        out << name;
        for (uint32_t v : values) out << " " << v;
        out << "\n";
    };
    list("rates", cursor.rates);
    list("sequence", cursor.sequence);
    return kExitDone;
}

int CursorMake(const std::vector<std::string>& args, std::ostream& err) {
    // cursor make OUT --rate JIFFIES --hotspot X,Y FRAME.png...
    if (args.size() < 8 || args[3] != "--rate" || args[5] != "--hotspot") return Usage(err);
    uint32_t rate = 0;
    int32_t x = 0, y = 0;
    try {
        size_t used = 0;
        rate = uint32_t(std::stoul(args[4], &used));
        // The used-length check rejects trailing characters, such as "10x".
        if (used != args[4].size()) return Usage(err);
        const size_t comma = args[6].find(',');
        if (comma == std::string::npos) return Usage(err);
        // A missing or non-numeric side of the comma, as in "3,", throws and leads to usage.
        x = std::stoi(args[6].substr(0, comma));
        y = std::stoi(args[6].substr(comma + 1));
    } catch (...) {
        return Usage(err);
    }
    std::vector<std::vector<uint8_t>> pngs;
    uint32_t width = 0, height = 0;
    // Each frame must be readable and recognised as an image. The width and height passed on are
    // those of the last frame.
    for (size_t i = 7; i < args.size(); ++i) {
        std::vector<uint8_t> png;
        if (!ReadFile(args[i], &png)) return Fail(err, args[i], "cannot be read");
        plat::d3dx::ImageInfo info{};
        if (plat::d3d::Failed(plat::d3dx::GetImageInfoFromFileInMemory(png.data(), png.size(), &info)))
            return Fail(err, args[i], "not an image");
        width = info.Width;
        height = info.Height;
        // 256 is the largest size the one-byte field of the cursor entry can express, with 0
        // written for 256.
        if (width > 256 || height > 256) return Fail(err, args[i], "larger than 256 x 256");
        pngs.push_back(std::move(png));
    }
    if (!WriteFile(args[2], MakeAnimatedCursorFromPngs(pngs, rate, x, y, width, height)))
        return Fail(err, args[2], "cannot be written");
    return kExitDone;
}

}  // namespace

std::vector<uint8_t> MakeAnimatedCursorFromPngs(const std::vector<std::vector<uint8_t>>& pngs, uint32_t rate,
                                                int32_t hotX, int32_t hotY, uint32_t width, uint32_t height) {
    const uint32_t n = uint32_t(pngs.size());
    ByteWriter anih;
    // The 36-byte "anih" header: its own size, frame count, step count (equal, since the sequence
    // plays each frame once), width, height, 32 bits, 1 plane and the default rate.
    anih.U32(36);
    anih.U32(n);
    anih.U32(n);
    anih.U32(width);
    anih.U32(height);
    anih.U32(32);
    anih.U32(1);
    anih.U32(rate);
    anih.U32(0x3);  // frames are icons; a sequence follows
    ByteWriter rates, sequence;
    // Every step gets the same rate, and step i shows frame i.
    for (uint32_t i = 0; i < n; ++i) {
        rates.U32(rate);
        sequence.U32(i);
    }
    std::vector<uint8_t> list = {'f', 'r', 'a', 'm'};
    for (const std::vector<uint8_t>& png : pngs) {
        // Each frame is a one-image cursor file: reserved 0, type 2, count 1, then a 16-byte
        // entry. The image starts at offset 6 + 16 = 22, right after the header and entry.
        ByteWriter cur;
        cur.U16(0);
        cur.U16(2);
        cur.U16(1);
        cur.U8(uint8_t(width >= 256 ? 0 : width));
        cur.U8(uint8_t(height >= 256 ? 0 : height));
        cur.U8(0);
        cur.U8(0);
        // In a cursor entry, the hot spot takes the place of planes and bit count, cut to 16 bits.
        cur.U16(uint16_t(hotX));
        cur.U16(uint16_t(hotY));
        cur.U32(uint32_t(png.size()));
        cur.U32(6 + 16);
        cur.Raw(png.data(), png.size());
        const auto icon = Chunk("icon", cur.Take());
        list.insert(list.end(), icon.begin(), icon.end());
    }
    // The "ACON" form holds anih, rate, seq and LIST "fram" in that order, and the whole is
    // wrapped in a single RIFF chunk.
    std::vector<uint8_t> body = {'A', 'C', 'O', 'N'};
    for (const auto& c : {Chunk("anih", anih.Take()), Chunk("rate", rates.Take()), Chunk("seq ", sequence.Take()),
                          Chunk("LIST", list)})
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body);
}

// Encodes each frame as PNG and takes the first frame's size. With no frames the size is 0 × 0 and
// the list holds no icon.
std::vector<uint8_t> MakeAnimatedCursor(const std::vector<plat::d3d::RgbaImage>& frames, uint32_t rate,
                                        int32_t hotX, int32_t hotY) {
    std::vector<std::vector<uint8_t>> pngs;
    for (const auto& f : frames) pngs.push_back(fixtures::MakePng(f));
    const uint32_t w = frames.empty() ? 0 : frames.front().width, h = frames.empty() ? 0 : frames.front().height;
    return MakeAnimatedCursorFromPngs(pngs, rate, hotX, hotY, w, h);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A lone --help or -h is the only call that prints usage to the output stream and exits 0.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return kExitDone;
    }
    if (args.size() < 3) return Usage(err);
    if (args[0] == "ttx") {
        // Encode and decode run the same byte transform, so each one undoes the other.
        if ((args[1] == "encode" || args[1] == "decode") && args.size() == 4) {
            std::vector<uint8_t> bytes;
            if (!ReadFile(args[2], &bytes)) return Fail(err, args[2], "cannot be read");
            QelUIFontMgr::ScrambleFontBytes(bytes);
            if (!WriteFile(args[3], bytes)) return Fail(err, args[3], "cannot be written");
            return kExitDone;
        }
        if (args[1] == "info" && (args.size() == 3 || args.size() == 4)) {
            long face = 0;
            if (args.size() == 4) {
                try {
                    size_t used = 0;
                    face = std::stol(args[3], &used);
                    // FACE must be entirely digits and not negative.
                    if (used != args[3].size() || face < 0) return Usage(err);
                } catch (...) {
                    return Usage(err);
                }
            }
            return TtxInfo(args[2], face, out, err);
        }
        return Usage(err);
    }
    if (args[0] == "cursor") {
        // "make" checks its own argument count; any other cursor form that is not "info FILE"
        // falls through to usage.
        if (args[1] == "make") return CursorMake(args, err);
        if (args[1] == "info" && args.size() == 3) return CursorInfo(args[2], out, err);
    }
    return Usage(err);
}

}  // namespace worldtext
