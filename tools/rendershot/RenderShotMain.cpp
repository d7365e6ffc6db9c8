// rendershot: draws a named test scene and writes the frame as a PNG. See RenderShot.h.
#include <cstdio>
#include <string>
#include <vector>

#include "rendershot/RenderShot.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = rendershot::RunRenderShot(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
