/*
 * Runs the sndtool command line given as a vector of words. Normal output is appended to `out`,
 * messages to `err`, and the result is the exit status 0, 1 or 2. RunSndTool dispatches on the
 * first word. info and levels decode one file through Decode and print what the sound library
 * reports; decode rewrites the decoded samples as a WAVE image; make parses tone options into a
 * ToneSpec and writes a fixture. Every failure appends an "sndtool: " line to `err`, and
 * command-line faults also append the usage text through Usage.
 */
#include "sndtool/SndTool.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/sound/SoundDecoder.h"
#include "sndtool/SoundFixtures.h"
#include "toolsupport/ToolFiles.h"

namespace sndtool {
namespace {

constexpr int kDone = 0, kFileFault = 1, kUsage = 2;

const char kUsageText[] =
    "usage: sndtool info FILE\n"
    "       sndtool decode FILE OUT.wav\n"
    "       sndtool make OUT.wav|OUT.mp3 --tone HZ[,HZ] [--seconds S] [--rate HZ] [--channels 1|2] [--bits 8|16]\n"
    "       sndtool levels FILE.wav\n"
    "exit status: 0 done, 1 a file that cannot be read, written or used as asked, 2 bad command line\n";

// Appends the reason, when there is one, and then the full usage text, so every command-line fault
// ends with the same help. It returns kUsage so callers can return its result directly.
int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "sndtool: " + why + "\n";
    err += kUsageText;
    return kUsage;
}

// Only the tail of `s` is lowercased, so `suffix` must be given in lowercase: "OUT.WAV" matches
// ".wav", but a suffix of ".WAV" would match nothing.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::string x(suffix);
    if (s.size() < x.size()) return false;
    std::string tail = s.substr(s.size() - x.size());
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == x;
}

// Creates or truncates the file. The stream is checked again after the write, so a failed open and
// a failed write both reach the same message, built from errno at that point.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
        err += "sndtool: " + path + ": " + toolfiles::WhyUnwritable(path, errno) + "\n";
        return false;
    }
    return true;
}

// Reads and decodes a sound file; false with the message written.
bool Decode(const std::string& path, plat::DecodedSound& sound, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(path, &bytes)) {
        err += "sndtool: " + path + ": " + toolfiles::WhyUnreadable(path) + "\n";
        return false;
    }
    // Detection runs first so that a file in neither format gets its own message rather than the
    // general decode failure below.
    if (plat::DetectSoundImage(bytes.data(), bytes.size()) == plat::SoundImageFormat::None) {
        err += "sndtool: " + path + ": not a WAVE or MP3 file\n";
        return false;
    }
    auto decoded = plat::DecodeSoundImage(bytes.data(), bytes.size());
    if (!decoded) {
        err += "sndtool: " + path + ": no sound could be decoded\n";
        return false;
    }
    sound = std::move(*decoded);
    return true;
}

// strtod must consume the whole text, and the value must lie in [lo, hi] inclusive; NaN fails
// because both comparisons are false. The empty check is needed because strtod of "" stops at the
// terminator and would read as 0. Example: "22050" with 8000..192000 passes, but "22050Hz" fails
// at *end.
bool ParseNumber(const std::string& text, double lo, double hi, double& value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v >= lo && v <= hi)) return false;
    value = v;
    return true;
}

// Options follow the output path as key and value pairs starting at args[2]. A repeated option
// overwrites the earlier one, and each --tone replaces the whole tone list.
int Make(const std::vector<std::string>& args, std::string& err) {
    if (args.size() < 2) return Usage(err, "make needs an output file");
    const std::string path = args[1];
    // The extension picks the encoder, and EndsWith lowercases, so ".MP3" counts too.
    const bool mp3 = EndsWith(path, ".mp3");
    if (!mp3 && !EndsWith(path, ".wav")) return Usage(err, "the output must end in .wav or .mp3");
    sndfix::ToneSpec spec;
    bool toneGiven = false;
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return Usage(err, args[i] + " needs a value");
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        double v = 0;
        if (key == "--tone") {
            spec.tones.clear();
            size_t at = 0;
            // The loop runs while at <= size so that a trailing comma still yields an empty last
            // part, which ParseNumber refuses. "440,880" gives 440 and 880, but "440," fails on
            // the empty part after the comma.
            while (at <= value.size()) {
                const size_t comma = value.find(',', at);
                const std::string part = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                if (!ParseNumber(part, 1, 100000, v)) return Usage(err, "bad --tone " + value);
                spec.tones.push_back(v);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            // One or two tones only, matching the ToneSpec rule of one tone per channel with at
            // most two channels.
            if (spec.tones.empty() || spec.tones.size() > 2) return Usage(err, "bad --tone " + value);
            toneGiven = true;
        } else if (key == "--seconds") {
            if (!ParseNumber(value, 0.001, 3600, v)) return Usage(err, "bad --seconds " + value);
            spec.seconds = v;
        } else if (key == "--rate") {
            // The rate must also be a whole number: "22050.5" is in range but fails the int round
            // trip.
            if (!ParseNumber(value, 8000, 192000, v) || v != double(int(v))) return Usage(err, "bad --rate " + value);
            spec.rate = int(v);
        } else if (key == "--channels") {
            if (value != "1" && value != "2") return Usage(err, "bad --channels " + value);
            spec.channels = value == "1" ? 1 : 2;
        } else if (key == "--bits") {
            if (value != "8" && value != "16") return Usage(err, "bad --bits " + value);
            spec.bits = value == "8" ? 8 : 16;
        } else {
            return Usage(err, "unknown option " + key);
        }
    }
    // Without this check the spec would silently keep its default tone.
    if (!toneGiven) return Usage(err, "make needs --tone");
    std::vector<uint8_t> bytes;
    if (mp3) {
        std::string why;
        // true keeps the muxer's ID3 tag. An empty result means ToneMp3 failed, and `why` then
        // holds its reason.
        bytes = sndfix::ToneMp3(spec, true, why);
        if (bytes.empty()) {
            err += "sndtool: " + path + ": " + why + "\n";
            return kFileFault;
        }
    } else {
        bytes = sndfix::ToneWave(spec);
    }
    return WriteFile(path, bytes, err) ? kDone : kFileFault;
}

}  // namespace

int RunSndTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.empty()) return Usage(err, "no command");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out += kUsageText;
        return kDone;
    }
    if (command == "make") return Make(args, err);
    // info and levels share argument checking and decoding; only the printed lines differ.
    if (command == "info" || command == "levels") {
        if (args.size() != 2) return Usage(err, command + " takes one file");
        plat::DecodedSound sound;
        if (!Decode(args[1], sound, err)) return kFileFault;
        char line[128];
        if (command == "info") {
            // seconds is frames over rate, so 44100 frames at 22050 Hz print 2.000. The 128-byte
            // buffer holds these five short lines.
            std::snprintf(line, sizeof line, "format %s\nchannels %d\nrate %d\nframes %zu\nseconds %.3f\n",
                          sound.format == plat::SoundImageFormat::Mp3 ? "mp3" : "wave", sound.channels, sound.rate,
                          sound.Frames(), double(sound.Frames()) / sound.rate);
            out += line;
        } else {
            std::snprintf(line, sizeof line, "channels %d\nframes %zu\n", sound.channels, sound.Frames());
            out += line;
            // Per-channel peak and RMS lines follow the two counts, one line per channel.
            out += sndfix::FormatLevels(sndfix::Levels(sound.samples.data(), sound.Frames(), sound.channels));
        }
        return kDone;
    }
    if (command == "decode") {
        if (args.size() != 3) return Usage(err, "decode takes a file and an output file");
        plat::DecodedSound sound;
        if (!Decode(args[1], sound, err)) return kFileFault;
        // The output uses WaveImage's default 16 bits, whatever the source format was.
        return WriteFile(args[2], sndfix::WaveImage(sound.samples, sound.channels, sound.rate), err) ? kDone
                                                                                                   : kFileFault;
    }
    // Any other first word, including a misplaced option, ends here with the usage text and status
    // 2.
    return Usage(err, "unknown command " + command);
}

}  // namespace sndtool
