#pragma once
// The enginerun command line:
//   enginerun [--profile sm3|sm2|ps14|nodevice] [--frames N] [--lose-device-at N]
//             [--log FILE] [--calls FILE] [--backend recording|gl] [--opengl]
//             [--screenshot FILE.jpg] [--png FILE] [--world NAME] [--camera game|free]
//             [--switch NAME=0|1]... [--brightness F] [--size WxH] [--clear AARRGGBB]
//             [--ui FILE.mvd]... [--movie NAME[@GROUP[@LAYER]]]...
//             [--invoke FRAME NAME PATH [FORMAT ARG...]]... [--input FILE]
//             [--data FOLDER] [--lang CODE] [--overlay FILE]
//             [--model NAME@X,Y,Z [--skeleton NAME] [--animation NAME]]... [--model-alpha N]
//             [--shadow-mode 2|3] [--blob-shadow] [--preview ID=MODEL]... [--preview-png ID=FILE]...
//             [--hdr] [--post]
// starts the engine as the game does (application object, engine log, engine start, the
// default render window, Continue) on the headless window and the recording render system
// scripted by the profile (EngineProfiles.h; sm3 by default), makes a world with
// QelLibMain::CreateWorld (--world, "Saldorine World" by default) with its render
// switches as --switch sets them (NAME one of terrain, objects, extra, worldtext, namepads,
// sky, water, nofog, post, hook1, hook2, hook3, wireframe, nodeshadows, blobshadows; any
// number of them), a game camera ("GameCamera") or a free one ("FirstPerson Camera", with
// --camera free) in viewport 0 of the default window, cleared to --clear (0xFF1A1A4D by
// default), and the render device's screen brightness (--brightness, 1.0 by default); then
// runs N frames (60 by default) through the world on the driven clock at 60 frames a second,
// and shuts down. --size is the default window's size (1024x768 by default).
// --lose-device-at N loses the device before frame N (counting from 0) and allows its reset
// one frame later. --log names the engine log file (default "QelGame.log"), --calls writes
// the device calls the recording system recorded, one a line. --backend gl (or --opengl)
// draws through the OpenGL system instead of a profile (headless where there is no
// display), with the frame-rate lines shown; --png (OpenGL only) writes the last frame as a
// PNG, --screenshot as a JPEG. --data mounts a client folder as the game does
// (toolsupport/ClientFolder.h) once the engine's managers exist.
//
// Interface movies: --ui mounts an archive and registers it for movies, as the game does
// for "Icon.mvd" and "FlashUI.mvd"; --movie loads the interface movie NAME into the world
// (QelWorld::LoadFlash with the tool's command handler, given the focus) in draw group GROUP
// (default 1) and input layer LAYER (default 0). --invoke calls the function PATH of the
// movie NAME after frame FRAME (frames count from 1): without FORMAT as QelFlashMovie::Invoke
// does, with it as InvokeArgs does, the ARGs converted by FORMAT's conversions as swfrun
// converts them (%d %f %hf %s %ls %b). --input FILE holds lines "FRAME EVENT ARGS" with the
// events of the headless window system's input scripts (move, down, up, click, dblclick,
// wheel, keydown, keyup, key, char; client pixels of the window), delivered before frame
// FRAME runs; the window hands every message to the world's input-method filter and message
// hook, as the game's window does. Standard output carries, in the order they happen, the
// movies' trace lines, "command NAME COMMAND ARGS" for every command that reaches the tool's
// handler (ARGS left out when empty) and "invoke NAME PATH RESULT"; the movie player's other
// messages go to standard error. A movie that does not load ends the run with exit code 3
// ("enginerun: movie NAME did not load").
//
// World text: --data FOLDER mounts the client folder's archives ("FOLDER\\Data\\") and gives
// every resource manager its folders as the game's data-path set-up does; --lang CODE (0 to
// 10, default 2) is the font manager's language, set before the world (and with it the GUI
// root and the name-pad font) is made; the ".ttx" fonts follow the current folder.
// --overlay FILE places name pads, talk balloons and battle messages over the world
// (EngineOverlay.h); after the last frame standard output carries "anchor KIND X Y TEXT"
// for each, its position projected with the frame's camera. A line of the file that cannot
// be read ends the run with exit code 64 ("enginerun: FILE:LINE: cause").
//
// Model scenes (their meshes, skeletons, animations and textures come through --data):
// --model NAME@X,Y,Z (repeatable) loads the mesh NAME with its detail variants onto a new
// scene node at X,Y,Z (QelSceneNode::LoadMeshEntity); --skeleton NAME and --animation NAME
// apply to the model named just before them (the skeleton attached, the animation played
// looping); --merge merges the model just before it (its skinned parts into one merged
// entity per detail level, QelSceneNode::MergeMeshEntityByLevel with the force flag, level 0
// for a mesh without variants, else the half level then the full one) and draws the merged
// entities; a refused merge is logged ("enginerun: merge of NAME refused") and the parts draw
// as they are. --model-alpha N gives every model the draw setting (1, N). With a model the run
// takes the game's steps the meshes need: the skinning mode from the shader switch, the
// mesh declarations, the world's render queue, a white sun from above and in front, a
// grey ambient of 0.35 and the objects switch on (unless --switch names it); the models
// hang below a node under the scene root that posts their visibility jobs with the world's
// queue (PostingNode.h). A model that does not load is
// logged ("enginerun: model NAME did not load" on the error stream) and the run goes on.
// --psb NAME@X,Y,Z (repeatable) creates a Frk node for the particle effect NAME
// (FrkMgr::CreateFrkNode), attaches it to a new scene node at X,Y,Z under that posting node
// and plays it; a name that does not load is logged ("enginerun: particle effect NAME did
// not load") and the run goes on.
//
// Frame effects: --preview ID=MODEL (repeatable) makes the world's five preview targets as
// the game's world set-up makes them, loads MODEL onto a child of target ID's scene root
// (QelRenderToTexture::GetFirstObject) and switches the target on; --preview-png ID=FILE
// (OpenGL only) writes that target's texture, with its alpha, after the last frame. --hdr
// sets the render device's HDR flag before the device is made, as the game does, makes the
// high-dynamic-range object (shader-effect kind 5) and sets the world's post-processing
// switch; --post makes the post-process object (kind 0). The tool runs their render
// operations after each frame's scenes, before the present, inside a scene of its own, HDR
// first.
//
// Exit status: the engine's: 0 after a normal shutdown, 1 when the render window cannot be
// made, 2 when the device lacks pixel shader 2.0; 64 for a bad command line (the usage on
// the error stream), 3 when a file cannot be written, the OpenGL system cannot be opened, an
// archive, input file or movie cannot be read.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"

class QelApp;

namespace enginerun {

constexpr int kUsageExit = 64;
constexpr int kFailureExit = 3;

struct Options {
    std::string profile = "sm3";
    int frames = 60;
    int loseDeviceAt = -1;
    std::string logFile = "QelGame.log";
    std::string callsFile;
    bool opengl = false;
    std::string screenshot;
    std::string png;
    std::string world = "Saldorine World";
    bool freeCamera = false;
    // The switches given, by name, with their values, in order.
    std::vector<std::pair<std::string, uint8_t>> switches;
    float brightness = 1.0f;
    uint32_t width = 1024;
    uint32_t height = 768;
    uint32_t clear = 0xFF1A1A4D;
    // Interface movies.
    std::vector<std::string> uiArchives;
    struct Movie {
        std::string name;
        int32_t group = 1;
        int32_t layer = 0;
    };
    std::vector<Movie> movies;
    struct Invocation {
        int frame = 0;
        std::string movie;
        std::string path;
        bool typed = false;  // with a FORMAT
        std::string format;
        std::vector<std::string> args;
    };
    std::vector<Invocation> invocations;
    std::string inputFile;
    // A client folder (its "Data", "Sound" and "OST" folders) mounted once the managers exist.
    std::string dataFolder;
    int32_t language = 2;
    std::string overlayFile;
    // The ground: a zone of the client folder (--data) with the camera's eye, target and far
    // distance, the patch window's side.
    std::string zone;
    std::string zoneData;
    bool night = false;
    // The zone's trees and grass, when the client folder holds its tree archive.
    bool vegetation = true;
    float eye[3] = {0.0f, 200.0f, 0.0f};
    float lookAt[3] = {100.0f, 0.0f, 100.0f};
    float farDistance = 1500.0f;
    // --eye or --look-at given: without a zone they place the scene's camera too.
    bool cameraPlaced = false;
    uint32_t viewCount = 11;
    // The sun cycle's position at the first frame (ms); -1: the cycle is not run.
    int64_t sunTime = -1;
    // Model scenes.
    struct Model {
        std::string name;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::string skeleton;
        std::string animation;
        // Merged into one entity per detail level after it loads.
        bool merge = false;
    };
    std::vector<Model> models;
    // Effects by file name ("demo_glow.cfx"), each attached to a node of its own at the
    // position and started.
    std::vector<Model> effects;
    // Particle-library effects (".psb") through the Frk manager.
    std::vector<Model> particles;
    // The draw setting's alpha for every model; -1 leaves it off.
    int modelAlpha = -1;
    // The render device's shadow setting (3, the game's default: the sun's shadow map; 2: blob
    // shadows), and whether the first model's node gets the world's blob shadow.
    int32_t shadowMode = 3;
    bool blobShadow = false;
    // Preview targets: (id, model) to load, (id, file) to write.
    std::vector<std::pair<int32_t, std::string>> previews;
    std::vector<std::pair<int32_t, std::string>> previewPngs;
    bool hdr = false;
    bool post = false;
    // The render device's cloud and lake-water settings (its own defaults when unset), and
    // the extra scene manager's first water-off flag cleared as after a zone move.
    int32_t cloud = -1;
    int32_t lakeWater = -1;
    bool waterOn = false;
    // After the last frame, the tree renderer's statistics of that frame on standard output.
    bool vegetationStats = false;
    // The sky dome's mesh path (--sky): made on the zone's terrain as a zone move makes it.
    std::string sky;
    // The graphic options' shader switch off: CPU skinning, the simple queue, the fixed cells.
    bool noShader = false;
    // Weapon traces: a turning node at each place holding a trace entity "RightTrace".
    struct Trace {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    std::vector<Trace> traces;
    // Beams: a ray node under the posting node with one ray from a node at `from` to a node
    // at `to`, scrolling at 1.0 with width 2.0, shown.
    struct Ray {
        float from[3] = {0, 0, 0};
        float to[3] = {0, 0, 0};
        std::string texture;
    };
    std::vector<Ray> rays;
};

// The engine started as the game starts it (application object with its log, the engine,
// the default render window on the headless window of the size, the shaders, the default
// render states, Continue) on the OpenGL system or on a recording system with a profile, the
// clock driven by the caller. Shut down by the destructor.
class EngineStart {
public:
    struct Setup {
        bool opengl = false;
        std::string profile = "sm3";
        uint32_t width = 1024, height = 768;
        std::string logFile = "QelGame.log";
        // The log's lines also go to the debugger output (plat::SetDebugOutputSink).
        bool echoLog = false;
        // A client folder mounted once the managers exist.
        std::string data;
        bool frameRateShown = false;
        float brightness = 1.0f;
        // The render device's HDR flag, set before the device is made.
        bool hdr = false;
    };
    explicit EngineStart(const Setup& setup);
    ~EngineStart();
    EngineStart(const EngineStart&) = delete;
    EngineStart& operator=(const EngineStart&) = delete;

    // False (with the reason) when the OpenGL system or the window could not be had.
    bool Started() const { return app_ != nullptr; }
    const std::string& Error() const { return error_; }
    QelApp& App() { return *app_; }
    // The recording system's last device, or null on OpenGL.
    plat::d3d::RecordingDevice* RecordingBackend() const { return recording_ ? recording_->LastDevice() : nullptr; }
    plat::TestClock& Clock() { return *clock_; }
    EngineWindow& Window() { return *window_; }

private:
    std::shared_ptr<plat::d3d::RecordingSystem> recording_;
    std::unique_ptr<plat::d3d::ScopedRenderSystem> install_;
    std::unique_ptr<plat::TestClock> clock_;
    std::unique_ptr<EngineWindow> window_;
    std::unique_ptr<QelApp> app_;
    std::string error_;
};

// The names --switch takes, in the order of the world's switches.
const std::vector<std::string>& SwitchNames();

// False with the reason for a bad command line; `help` is set for --help.
bool ParseArgs(const std::vector<std::string>& args, Options* options, bool* help, std::string* error);
const char* Usage();
// Runs the engine; the start-up failures end the process with their exit codes. `out`
// receives the movies' lines.
int Run(const Options& options, std::string& out, std::string& err);
int RunEngineRun(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace enginerun
