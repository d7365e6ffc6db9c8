/*
 * Carries out psbtool's commands. Build reads a text description, parses it into the model and
 * writes the bytes that Write produces. Dump loads and relocates an effect file, then prints it
 * back as a description. Play loads an effect and each file it references, starts the particle
 * library in a Session, builds definitions and an instance, then steps the system, printing the
 * live count per step and, when asked, one line per drawn particle. Model reads an X model and
 * prints its counts, materials and per-subset face counts. Every failure is written to err and
 * answered with an ExitCode.
 */
#include "psbtool/PsbTool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkContext.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "platform/crt/Random.h"
#include "platform/render/D3DXMesh.h"
#include "psbtool/PsbText.h"
#include "toolsupport/ToolFiles.h"

namespace psb {
namespace {

// A file relocated into memory of its own.
struct Loaded {
    // The file as read, kept alive together with the relocated copy below.
    std::vector<uint8_t> bytes;
    // The relocation target, held as 64-bit words so the buffer is 8-byte aligned.
    std::vector<uint64_t> memory;
    // Set by frkEffectRelocate to the relocated file and used only while this Loaded lives.
    FrkEffectFile* file = nullptr;
};

// Reads, sizes and relocates one file into l. Answers kOk, or the exit code to return after the
// reason has already been written to err.
int Load(const std::string& path, Loaded* l, std::ostream& err) {
    if (!toolfiles::ReadWholeFile(path, &l->bytes)) {
        err << "psbtool: " << path << ": " << toolfiles::WhyUnreadable(path) << "\n";
        return kIoError;
    }
    // A negative size means the library rejected the bytes before any memory was taken.
    const int64_t need = frkEffectRelocatedSize(l->bytes.data(), int64_t(l->bytes.size()));
    if (need < 0) {
        err << "psbtool: " << path << ": malformed effect file\n";
        return kMalformed;
    }
    // Rounds up to whole words with one to spare: a need of 100 gives 13 words, which is 104
    // bytes.
    l->memory.assign(size_t(need) / 8 + 1, 0);
    if (frkEffectRelocate(&l->file, l->bytes.data(), int64_t(l->bytes.size()), l->memory.data(), need) != 0) {
        err << "psbtool: " << path << ": malformed effect file\n";
        return kMalformed;
    }
    // Clamped values only draw a warning; the load still answers kOk.
    if (l->file->clampedValues > 0)
        err << "psbtool: " << path << ": " << l->file->clampedValues
            << " particle counts, rates or pre-warm times clamped to what a pool and a step can use\n";
    return kOk;
}

// PrintDraw is handed to the library as a bare function, so it reaches its stream through this
// global. Play sets it before stepping and clears it afterwards.
std::ostream* g_drawOut = nullptr;

// Writes one indented line per drawn particle: emitter name, position, RGBA colour, size and
// frame.
void PrintDraw(PEmitter* e, Particle* p) {
    std::ostream& o = *g_drawOut;
    o << "  draw " << e->name << " pos " << p->position[0] << " " << p->position[1] << " " << p->position[2]
      << " colour " << p->colour[0] << " " << p->colour[1] << " " << p->colour[2] << " " << p->colour[3] << " size "
      << p->size << " frame " << p->frame << "\n";
}

// The library started as the engine starts it, for one play.
class Session {
public:
    // Starts the library with a fixed configuration. Answers false if the block was not allocated,
    // if startup failed or if the system was not created.
    bool Start() {
        frkResetConfig();
        frkSetAlignment(32);
        int64_t budget = 0, reserve = 0;
        // The library reports the bytes that these pool sizes need; budget and reserve are summed
        // into one block.
        frkMemoryBudget(1, 256, 16384, 64, 256, &budget);
        frkReserveBudget(0, 256, 16384, &reserve);
        const int64_t size = budget + reserve;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 1000 becomes 1024.
        block_.reset(static_cast<uint8_t*>(std::aligned_alloc(32, size_t((size + 31) / 32 * 32))));
        return block_ && frkStartup(block_.get(), size) == 0 &&
               frkSystemCreate(&system_, "ParticleSystem", 16384) == 0;
    }
    // Tears down in reverse order: the instance before the definitions it uses, then the system,
    // then the library, and leaves the config reset.
    ~Session() {
        frkEffectDestroy(&instance_);
        for (EffectDef*& d : defs_) frkEffectDefFree(&d);
        frkSystemRelease(&system_);
        frkShutdown();
        frkResetConfig();
    }
    PSystem* system_ = nullptr;
    EffectInstance* instance_ = nullptr;
    std::vector<EffectDef*> defs_;  // roots only: children go with them

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // The library's memory block, freed with std::free to match aligned_alloc.
    std::unique_ptr<uint8_t, Free> block_;
};

}  // namespace

// Parses the description file and writes the built effect file to out.
int Build(const std::string& description, const std::string& out, std::ostream& err) {
    std::string text;
    if (!toolfiles::ReadWholeFile(description, &text)) {
        err << "psbtool: " << description << ": " << toolfiles::WhyUnreadable(description) << "\n";
        return kIoError;
    }
    Effect e;
    std::string why;
    if (!Parse(text, &e, &why)) {
        err << "psbtool: " << description << ": " << why << "\n";
        return kMalformed;
    }
    const std::vector<uint8_t> bytes = Write(e);
    std::ofstream o(out, std::ios::binary);
    // errno from the failed write supplies the reason that is printed.
    if (!o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
        err << "psbtool: cannot write " << out << ": " << toolfiles::WhyUnwritable(out, errno) << "\n";
        return kIoError;
    }
    return kOk;
}

int Dump(const std::string& file, std::ostream& out, std::ostream& err) {
    Loaded l;
    if (int rc = Load(file, &l, err)) return rc;
    // Reads the relocated copy back into the model through the library, and prints it in the form
    // Build accepts.
    out << Print(FromRelocated(l.file));
    return kOk;
}

int Play(const std::string& file, const PlayOptions& options, std::ostream& out, std::ostream& err) {
    // Each Loaded lives on the heap, so its address stays fixed while references are appended.
    // Because the Session is declared after this list, it is torn down while every file is still
    // loaded.
    std::vector<std::unique_ptr<Loaded>> files;
    files.push_back(std::make_unique<Loaded>());
    if (int rc = Load(file, files[0].get(), err)) return rc;
    Session lib;
    if (!lib.Start()) {
        err << "psbtool: the particle library did not start\n";
        return kIoError;
    }
    EffectDef* def = nullptr;
    // A negative answer means no usable definition. Whatever was made is freed here because it is
    // not yet in defs_.
    if (frkEffectDefCreate(&def, files[0]->file) < 0) {
        frkEffectDefFree(&def);
        err << "psbtool: " << file << ": no section\n";
        return kMalformed;
    }
    // From here on the Session frees the root, and each child added to it goes with it.
    lib.defs_.push_back(def);
    // The referenced files lie beside the effect, under the references' file names.
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    for (int32_t i = 0; i < def->referenceCount; ++i) {
        const std::string name = frkPathFileName(def->references[i]->name);
        files.push_back(std::make_unique<Loaded>());
        if (int rc = Load((dir / name).string(), files.back().get(), err)) return rc;
        EffectDef* child = nullptr;
        // A child that could not be made or attached is freed here; an attached child goes with
        // the root.
        if (frkEffectDefCreate(&child, files.back()->file) < 0 || frkEffectDefAddChild(def, child) < 0) {
            frkEffectDefFree(&child);
            err << "psbtool: " << name << ": cannot be used as a referenced effect\n";
            return kMalformed;
        }
    }
    // The seed is set before the instance is made and the effect restarted.
    plat::CrtSrand(options.seed);
    if (frkEffectInstance(&lib.instance_, frkPathFileName(file.c_str()), def, nullptr) < 0) {
        err << "psbtool: the effect does not fit the library\n";
        return kIoError;
    }
    g_drawOut = &out;
    // Without draw the callback stays unset, and only the per-step lines are printed.
    if (options.draw) frkEffectSetCallback(lib.instance_, kFrkCbDraw, frkFn(PrintDraw));
    frkEffectAttach(lib.instance_, lib.system_);
    frkEffectRestart(lib.instance_);
    // Steps are numbered from 1; a step count of 0 or less prints nothing.
    for (int i = 1; i <= options.steps; ++i) {
        std::ostringstream drawn;
        // The step's draw lines are caught here because the step line printed before them needs
        // the particle count, which is known only after the step.
        g_drawOut = &drawn;
        frkSystemStep(lib.system_, options.dt);
        out << "step " << i << " live " << frkSystemParticleCount(lib.system_) << "\n" << drawn.str();
    }
    // Cleared once stepping ends, since the per-step stream it last pointed at is already gone.
    g_drawOut = nullptr;
    frkEffectDetach(lib.instance_, lib.system_);
    return kOk;
}

namespace {
// Nine significant digits are enough to give back the exact float.
std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}
// Prints the four channels as r,g,b,a.
std::string Colour(const plat::d3d::ColorValue& c) {
    return Number(c.r) + "," + Number(c.g) + "," + Number(c.b) + "," + Number(c.a);
}
}  // namespace

// Reads an X model through the platform reader and prints a summary of it.
int Model(const std::string& file, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(file, &bytes)) {
        err << "psbtool: " << file << ": " << toolfiles::WhyUnreadable(file) << "\n";
        return kIoError;
    }
    plat::d3dx::XModelData model;
    std::string why;
    if (!plat::d3dx::ReadXModel(bytes.data(), bytes.size(), &model, &why)) {
        err << "psbtool: " << file << ": " << why << "\n";
        return kMalformed;
    }
    // faces counts attribute entries, of which there is one per face.
    out << "model vertices=" << model.vertices.size() << " faces=" << model.attributes.size()
        << " materials=" << model.materials.size() << "\n";
    for (const auto& m : model.materials) {
        // The engine's copy: ambient taken from the diffuse colour.
        out << "material diffuse=" << Colour(m.material.Diffuse) << " ambient=" << Colour(m.material.Diffuse)
            << " specular=" << Colour(m.material.Specular) << " emissive=" << Colour(m.material.Emissive)
            << " power=" << Number(m.material.Power) << " texture=" << (m.texture.empty() ? "-" : m.texture) << "\n";
    }
    // Counts faces per material index: attributes {0,1,0} with two materials print faces=2, then
    // faces=1.
    for (uint32_t a = 0; a < model.materials.size(); ++a) {
        size_t faces = 0;
        for (uint32_t attribute : model.attributes) faces += attribute == a;
        out << "subset faces=" << faces << "\n";
    }
    return kOk;
}

}  // namespace psb
