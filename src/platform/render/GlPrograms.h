#pragma once
// The program seam of the OpenGL backend: every program reaches the backend here, as a
// ProgramSource for one stage (the fixed-function generator's, the bytecode translation's
// or the project's own). A stage is compiled once with the backend's interface declared
// before it; vertex stages get the one position fix (the half-pixel shift, and on a
// context without clip control the depth rescale and the y turn). Pairs of stages are
// linked on first use and cached.
//
// Every call runs on the render thread with the context current.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/Device.h"
#include "platform/render/ShaderTranslator.h"

namespace plat::d3d {

struct GlStage {
    ShaderStage stage = ShaderStage::kVertex;
    ProgramSource program;
    bool fixedFunction = false;     // writes its own clip distances
    // A translated pixel shader: the device's alpha test runs on what its main writes, as
    // Direct3D runs it after every pixel shader (the fixed-function programs test their own).
    bool alphaTest = false;
    // Bytecode: the float constant registers' array and runs.
    std::string constantArray;
    std::vector<TranslatedShader::Run> constantRuns;
    uint32_t constantSlots = 0;
    uint32_t shader = 0;  // the compiled GL shader, 0 until compiled
    bool failed = false;
    std::string log;
    uint64_t id = 0;
};

struct GlLinked {
    uint32_t program = 0;
    struct Input {
        uint8_t usage, index;
        uint32_t location;
    };
    std::vector<Input> inputs;
    std::vector<int32_t> vertexUniforms, fragmentUniforms;  // per ProgramSource uniform
    int32_t posFix = -1, clipPlanes = -1, vertexConstants = -1, pixelConstants = -1;
    int32_t alphaTest = -1;  // (function, reference) of the alpha test; function 0 is off
};

class GlPrograms {
public:
    ~GlPrograms();
    // Compiles a stage; false with the compiler's message in the stage's log.
    bool Compile(GlStage* stage);
    // The linked pair (compiling either stage first); null with `log` filled on failure.
    GlLinked* Link(GlStage* vertex, GlStage* fragment, std::string* log);
    // Forgets the links of a stage and deletes its shader (with a live context).
    void Forget(GlStage* stage, bool deleteObjects);
    // Forgets every link; GL objects are deleted only when `deleteObjects`.
    void Clear(bool deleteObjects);
    uint64_t NextId() { return ++nextId_; }

    // The GL texture unit of a device sampler number (0..15, 256..260).
    static int UnitOf(uint32_t sampler);

private:
    std::map<std::pair<uint64_t, uint64_t>, GlLinked> links_;
    uint64_t nextId_ = 0;
};

}  // namespace plat::d3d
