/*
 * Turns a ScriptMovie into SWF bytes. Each script is compiled under its own frame file name and
 * becomes a DoAction followed by a ShowFrame, and the build stops at the first compile failure.
 */
#include "swf/ScriptMovie.h"

#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"

namespace swf {

bool BuildScriptMovie(const ScriptMovie& source, std::vector<uint8_t>& out, std::string& error) {
    Movie movie;
    movie.version = 8;
    // Stage edges are in twips, 20 per pixel, so 1024 by 768 becomes 20480 by 15360.
    movie.stage = {0, source.width * 20, 0, source.height * 20};
    // Frame rate is 8.8 fixed point, so 24 becomes 0x1800.
    movie.frameRate = uint16_t(source.frameRate << 8);
    movie.Add(FileAttributes(0));
    for (const Tag& tag : source.tags) movie.Add(tag);
    for (size_t i = 0; i < source.frames.size(); ++i) {
        std::vector<uint8_t> code;
        CompileOptions options;
        options.fileName = "frame" + std::to_string(i + 1) + ".as";
        if (!CompileScript(source.frames[i], options, code, error)) return false;
        movie.Add(DoAction(code));
        movie.Add(ShowFrameTag());
    }
    return movie.Build(out, error);
}

}  // namespace swf
