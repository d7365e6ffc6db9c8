/*
 * Builds and runs the movie test fixture. An in-memory opener feeds a loader whose log state is a
 * recording log, and a test clock is owned alongside them. Scripts are compiled into action bytes,
 * DoAction tags or action blocks. Each movie is written into the opener under a fresh name, loaded
 * into a binding and turned into a movie root. Tick moves the clock and the root together, and
 * trace lines are read back out of the recorded log messages.
 */
#include "movieplayer/core/MovieCoreTestSupport.h"

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "swf/ActionAssembler.h"

namespace coretest {

// Sets only the pointer fields; the rest keep the values GmvInputEvent gives them by default.
GmvInputEvent PointerInput(uint32_t type, float x, float y, uint32_t pointer, uint32_t button) {
    GmvInputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.pointer = pointer;
    e.button = button;
    return e;
}

GmvInputEvent KeyInput(uint32_t type, uint32_t code, uint32_t wide, uint8_t modifiers) {
    GmvInputEvent e;
    e.type = type;
    e.keyCode = code;
    e.wideCharacter = wide;
    e.modifiers = modifiers;
    return e;
}

// The test clock starts at 10000. The recording log is assigned as the loader's log state, so load
// messages end up in log->messages, which Play prints on failure.
void MovieCoreTest::SetUp() {
    KernelTest::SetUp();
    clock = std::make_unique<plat::TestClock>(10000);
    opener = loadtest::Own(new loadtest::MemoryOpener);
    loader = std::make_unique<GmvLoader>(opener.Get(), loadtest::Own(new GmvZlibState).Get(), nullptr);
    log = loadtest::Own(new RecordingLog);
    loader->AssignState(State_Log, log.Get());
}

// The root is released first, then the binding it was made from, then the loader, the opener, the
// log and the clock, roughly in the reverse order of their creation.
void MovieCoreTest::TearDown() {
    if (root) root->Release();
    root = nullptr;
    binding.Clear();
    loader.reset();
    opener.Clear();
    log.Clear();
    clock.reset();
    KernelTest::TearDown();
}

// A script the compiler refuses fails the test with the compiler's error, but the bytes are still
// returned so the caller can go on.
std::vector<uint8_t> MovieCoreTest::Compile(const std::string& source, uint8_t version) {
    std::vector<uint8_t> bytes;
    std::string error;
    swf::CompileOptions options;
    options.swfVersion = version;
    EXPECT_TRUE(swf::CompileScript(source, options, bytes, error)) << error;
    return bytes;
}

namespace {
// The data's creation reference is dropped once the block holds it, so the caller receives one
// reference, to the block only.
GASActionBlock* BlockOf(const std::vector<uint8_t>& bytes) {
    GASActionData* data = new GASActionData(bytes.data(), uint32_t(bytes.size()));
    GASActionBlock* block = new GASActionBlock(data);
    data->Release();
    return block;
}
}  // namespace

GASActionBlock* MovieCoreTest::Block(const std::string& source) { return BlockOf(Compile(source)); }

void MovieCoreTest::Run(const std::string& source) { RunActions(Compile(source)); }

// The block is released once the root has run it.
void MovieCoreTest::RunActions(const std::vector<uint8_t>& bytes) {
    GASActionBlock* block = BlockOf(bytes);
    Root()->RunActionBuffer(block);
    block->Release();
}

swf::Tag MovieCoreTest::Script(const std::string& source, uint8_t version) {
    return swf::DoAction(Compile(source, version));
}

swf::Tag MovieCoreTest::Assemble(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(swf::AssembleText(text, bytes, error)) << error;
    return swf::DoAction(bytes);
}

// The frame rate is 8.8 fixed point as in the SWF header: 12 << 8 = 3072 means 12 frames per
// second.
swf::Movie MovieCoreTest::MovieOf(std::vector<swf::Tag> tags, uint8_t version) {
    swf::Movie m;
    m.version = version;
    m.frameRate = 12 << 8;
    m.tags = std::move(tags);
    return m;
}

// Fails the test when the movie does not bind, printing every logged message.
GmvMovieRoot* MovieCoreTest::Play(const swf::Movie& movie, bool firstTick) {
    GmvMovieRoot* played = TryPlay(movie, firstTick);
    EXPECT_TRUE(binding) << log->All();
    return played;
}

// Every load gets a new name (movie1.swf, movie2.swf, …), so a second movie in one test never
// reads the file of an earlier one. Any earlier root is released before the new one replaces it.
GmvMovieRoot* MovieCoreTest::TryPlay(const swf::Movie& movie, bool firstTick) {
    const std::string path = "movie" + std::to_string(++movieCount) + ".swf";
    opener->files[path] = loadtest::Build(movie);
    binding = loader->LoadMovie(path.c_str(), 3);
    if (!binding) return nullptr;
    if (root) root->Release();
    root = GmvMovieRoot::CreateInstance(binding.Get(), firstTick);
    return root;
}

// The clock moves in whole milliseconds, rounded: 1/12 s gives 83.33 + 0.5, which truncates to 83
// ms.
float MovieCoreTest::Tick(float seconds, int catchUp) {
    clock->Advance(uint64_t(seconds * 1000.0f + 0.5f));
    return root->Tick(seconds, catchUp);
}

void MovieCoreTest::Frames(int count) {
    for (int i = 0; i < count; ++i) Tick(1.0f / 12.0f);
}

// Keeps only messages of the trace kind and strips one trailing newline from each.
std::vector<std::string> MovieCoreTest::Traces() const {
    std::vector<std::string> lines;
    for (const RecordingLog::Message& m : log->messages) {
        if (m.kind != kTraceKind) continue;
        std::string text = m.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    return lines;
}

// Joins trace lines with '|', for example "made b|four"; with no traces the result is the empty
// string.
std::string MovieCoreTest::TraceText() const {
    std::string all;
    for (const std::string& line : Traces()) {
        if (!all.empty()) all += "|";
        all += line;
    }
    return all;
}

swf::PlaceTag MovieCoreTest::PlaceAt(uint16_t depth, uint16_t id, const char* name) {
    swf::PlaceTag p;
    p.depth = depth;
    p.characterId = id;
    if (name) p.name = name;
    return p;
}

// The name is interned through the root's string table before the lookup. Children that are not
// sprites, and a missing parent or root, give null.
GmvSprite* MovieCoreTest::Child(GmvSprite* parent, const char* name) const {
    if (!parent || !root) return nullptr;
    GmvCharacter* c = parent->FindChildByName(root->GetStrings()->Intern(name));
    return c && c->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c) : nullptr;
}

}  // namespace coretest
