#include "movieplayer/support/ScriptTestCore.h"

#include <algorithm>
#include <cstdlib>

#include "movieplayer/kernel/GTimer.h"
#include "swf/ActionAssembler.h"
#include "swf/ScriptCompiler.h"

namespace scripttest {

TestSprite::TestSprite(TestMovieRoot* root, GmvScriptCharacter* parent, const char* name, uint8_t version)
    : GmvSprite(nullptr, parent, 0),
      root_(root),
      env_(std::make_unique<GASRunEnvironment>(&root->strings, &root->collector)) {
    // A version of 0 takes the root's SWF version; for example, AddChild("a") under a version 7
    // root targets version 7.
    env_->SetTarget(this, version ? version : root->version);
    // Before InstallGlobalScope the root's plain global object serves; InstallGlobalScope later
    // repoints existing levels and their direct children.
    env_->SetGlobalObject(root->scope ? root->scope->GetGlobal() : root->global);
    object_ = new GASScriptObject(&root->collector);
    // A null or empty name leaves the clip without an assigned name.
    if (name && *name) AssignName(root->strings.Intern(name));
}

TestSprite::~TestSprite() {
    // Each child holds the one reference it got in AddChild, and that reference is dropped before
    // the clip's object and environment go.
    for (TestSprite* child : children) child->Release();
    object_->Release();
    env_.reset();
}

TestSprite* TestSprite::AddChild(const char* name, uint8_t version) {
    // The reference from new is the one children owns; RemoveChild or the destructor drops it.
    TestSprite* child = new TestSprite(root_, this, name, version);
    children.push_back(child);
    return child;
}

GmvMovieBinding* TestSprite::QueryBindingMovie() const { return root_->binding.Get(); }

void TestRequests::LoadClip(const char* url, GmvScriptCharacter* target, int level, GASObjectInterface* loader) {
    GASScriptValue held;
    held.SetObjectInterface(loader);
    clipLoads.push_back({url, target, level, held});
}

void TestRequests::LoadVariablesInto(const char* url, GASObjectInterface* object) {
    GASScriptValue held;
    held.SetObjectInterface(object);
    variableLoads.emplace_back(url, held);
}

void TestRequests::LoadStyleSheet(const char* url, GASObjectInterface* object, GmvStyleSheetLoader* loader) {
    GASScriptValue held;
    held.SetObjectInterface(object);
    styleSheetLoads.emplace_back(url, held);
    styleSheetLoaders.emplace_back(loader);
}

// Only the first matching entry is removed; a pointer not in children is ignored and keeps its
// reference.
void TestSprite::RemoveChild(TestSprite* child) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (*it != child) continue;
        children.erase(it);
        child->Release();
        return;
    }
}

TestSprite* TestSprite::FindChild(const std::string& name) const {
    for (TestSprite* child : children) {
        GmvCharacterRef* ref = child->PeekCharacterRef();
        if (!ref) continue;
        // The rule follows this clip's environment version: version 7 and up compare exactly,
        // earlier versions ignore case, so "Foo" finds a child "foo" at 6 but not at 7.
        const bool exact = env_->GetVersion() >= 7;
        const GASInternedString n = root_->strings.Intern(name.c_str());
        if (exact ? ref->name == n : ref->name.EqualsIgnoreCase(n)) return child;
    }
    return nullptr;
}

MovieImpl* TestSprite::QueryMovieRoot() const { return root_; }

GmvSprite* TestSprite::QueryLevelRoot(int level) const { return root_->GetLevel(level); }

// Climbs parent links to the clip with no parent, so a clip under level 1 answers level 1's root,
// not level 0.
GmvSprite* TestSprite::QueryScriptRoot(bool) const {
    const GmvScriptCharacter* c = this;
    while (c->GetParent()) c = c->GetParent();
    return const_cast<GmvSprite*>(static_cast<const GmvSprite*>(c));
}

bool TestSprite::FindLabeledFrame(const char* label, uint32_t* frame, bool acceptNumbers) {
    auto it = labels.find(label);
    if (it != labels.end()) {
        *frame = it->second;
        return true;
    }
    // Labels win over numbers. "3" gives zero-based frame 2, while "0", "-1" and "3a" are refused;
    // the empty label is never parsed.
    if (acceptNumbers && *label) {
        char* end = nullptr;
        const long n = std::strtol(label, &end, 10);
        if (*end == 0 && n >= 1) {
            *frame = uint32_t(n - 1);
            return true;
        }
    }
    return false;
}

// "." and "this" give the clip, ".." and "_parent" the parent (null at a level root), "_root" the
// topmost clip, and other names a child by FindChild's case rule. The levelNames flag is ignored.
GmvCharacter* TestSprite::ResolvePathPart(const GASInternedString& name, bool) {
    const GASStringContext context = env_->GetContext();
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_Dot)) ||
        context.NamesEqual(name, context.GetBuiltin(GASBuiltin_this)))
        return this;
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_DotDot)) ||
        context.NamesEqual(name, context.GetBuiltin(GASBuiltin__parent)))
        return GetParent();
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin__root))) return QueryScriptRoot(false);
    return FindChild(name.ToCStr());
}

// On a miss *out is left unchanged.
bool TestReplay::GetParameter(const char* name, std::string* out) const {
    auto it = parameters.find(name);
    if (it == parameters.end()) return false;
    *out = it->second;
    return true;
}

TestRootServices::TestRootServices() : keys(new GmvKeyStateTable) {}

TestRootServices::~TestRootServices() {
    // Held script values go before the key table's one reference is released.
    Clear();
    keys->Release();
}

void TestRootServices::Clear() {
    nativeQueue.clear();
    externalResult.SetUndefined();
    externalCallbacks.clear();
}

GmvSprite* TestRootServices::GetLevelMovie(int level) { return root ? root->GetLevel(level) : nullptr; }

bool TestRootServices::GetMouseState(uint32_t index, float* x, float* y, uint32_t* buttons) const {
    // The default mice vector has one mouse, so index 0 is answered here and higher indexes fall
    // to the base class.
    if (index >= mice.size()) return GASRootServices::GetMouseState(index, x, y, buttons);
    *x = mice[index].x;
    *y = mice[index].y;
    *buttons = mice[index].buttons;
    return true;
}

bool TestRootServices::SendCursorEvent(const GmvCursorEvent& event) {
    // Without userEventHandler set, events are refused and not recorded.
    if (!userEventHandler) return false;
    cursorEvents.push_back(event);
    return true;
}

GmvScriptCharacter* TestRootServices::MoveFocus(int key, bool shift, GmvScriptCharacter* start, bool search) {
    focusMoves.push_back({key, shift, start, search});
    // The scripted answer also becomes the focus, so a null answer clears it.
    focused = moveFocusAnswer;
    return moveFocusAnswer;
}

bool TestRootServices::GetTextSelection(GmvScriptCharacter* field, int32_t* caretOut, int32_t* begin, int32_t* end) {
    // Only the one scripted field answers from the stored caret and selection; a null or other
    // field goes to the base class.
    if (!field || field != textField) return GASRootServices::GetTextSelection(field, caretOut, begin, end);
    *caretOut = caret;
    *begin = selectionBegin;
    *end = selectionEnd;
    return true;
}

bool TestRootServices::SetTextSelection(GmvScriptCharacter* field, int32_t begin, int32_t end) {
    // Setting a selection leaves the caret as it is.
    if (!field || field != textField) return false;
    selectionBegin = begin;
    selectionEnd = end;
    return true;
}

void TestRootServices::RegisterExternalCallback(const GASInternedString& name, const GASScriptValue& instance,
                                                const GASFuncRef& function) {
    GASScriptValue f;
    f.SetFunctionRef(function);
    externalCallbacks.push_back({name.ToCStr(), instance, f});
}

void TestRootServices::RunNativeQueue() {
    // Swapping first means native calls queued while these run wait for the next RunNativeQueue
    // instead of growing the vector being walked.
    std::vector<NativeCall> run;
    run.swap(nativeQueue);
    for (NativeCall& c : run) {
        GASRunEnvironment* env = c.target ? c.target->QueryEnvironment() : nullptr;
        // Calls whose target has no environment are dropped without running.
        if (!env) continue;
        // Arguments go on last first, so with a, b, c the stack gets c, b, a and a ends on top
        // where the call context's top index points. Drop then removes exactly that many; the
        // result is discarded.
        for (size_t i = c.args.size(); i-- > 0;) env->Push(c.args[i]);
        GASScriptValue result;
        GASCallContext call(&result, c.target, env, int(c.args.size()), env->Stack().TopIndex());
        c.function(call);
        env->Drop(uint32_t(c.args.size()));
    }
}

TestRequests::TestRequests() : startTicks(GTimer::GetTicks()) {}

TestRequests::~TestRequests() {
    // Queued blocks each hold the reference QueueActions added, and timers are owned outright.
    for (Queued& q : queue) q.block->Release();
    for (GASScriptTimer* t : timers) delete t;
}

bool TestRequests::GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) {
    auto it = frameCounts.find(sprite);
    if (it == frameCounts.end()) return false;
    *total = it->second.first;
    *loaded = it->second.second;
    return true;
}

// Elapsed kernel ticks divided by 1000; for example, 2500 ticks since construction read as 2.
uint64_t TestRequests::GetPlayTime() { return (GTimer::GetTicks() - startTicks) / 1000; }

int32_t TestRequests::AddIntervalTimer(GASScriptTimer* timer) {
    timers.push_back(timer);
    // Returned ids start at 1 and rise by one per added timer.
    return ++timerCounter;
}

void TestRequests::ClearIntervalTimer(int32_t id) {
    // The first match is only marked inactive, and AdvanceTimers deletes it later, so a timer
    // cleared inside its own Invoke stays valid.
    for (GASScriptTimer* t : timers) {
        if (t->id != id) continue;
        t->active = false;
        return;
    }
}

void TestRequests::QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) {
    block->AddRef();
    queue.push_back({sprite, block, priority});
}

void TestRequests::AdvanceTimers(float frameSeconds) {
    // Every timer in one advance sees the same time.
    const uint64_t now = GetPlayTime();
    // Indexing with size re-read lets a timer added during Invoke be visited without invalidated
    // iterators.
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i]->active) timers[i]->Invoke(now, frameSeconds);
    // The second pass also removes timers cleared during the first; i does not advance after an
    // erase.
    for (size_t i = 0; i < timers.size();) {
        if (timers[i]->active) {
            ++i;
            continue;
        }
        delete timers[i];
        timers.erase(timers.begin() + ptrdiff_t(i));
    }
}

void TestRequests::RunQueue() {
    std::vector<Queued> run;
    // Blocks queued while these run wait for the next RunQueue.
    run.swap(queue);
    // A stable sort keeps queue order among equal priorities, so priorities 2, 0, 2 run the 0
    // first, then both 2s in the order they were queued.
    std::stable_sort(run.begin(), run.end(), [](const Queued& a, const Queued& b) { return a.priority < b.priority; });
    for (Queued& q : run) {
        // A sprite without an environment has its block released unrun.
        if (GASRunEnvironment* env = q.sprite->QueryEnvironment()) q.block->ExecuteAll(env);
        q.block->Release();
    }
}

TestMovieRoot::TestMovieRoot(uint8_t swfVersion)
    : strings(GMemoryHeap::GetGlobalHeap()),
      collector(GMemoryHeap::GetGlobalHeap()),
      recordingLog(new RecordingLog),
      version(swfVersion) {
    // Builtins must be interned before a sprite resolves "." or "_root" through GetBuiltin.
    strings.InitBuiltins();
    log = recordingLog;
    global = new GASScriptObject(&collector);
    scriptRequests = &requests;
    // The back link lets the services answer GetLevelMovie.
    requests.services.root = this;
}

void TestMovieRoot::InstallGlobalScope() {
    // The scope is made once, so repeated calls reuse it. Grandchildren made before this call keep
    // the plain global object.
    if (!scope) scope = new GASGlobalScope(this, &strings, &collector);
    globalScope = scope;
    for (auto& [level, sprite] : levels_) sprite->QueryEnvironment()->SetGlobalObject(scope->GetGlobal());
    for (auto& [level, sprite] : levels_)
        for (TestSprite* child : sprite->children) child->QueryEnvironment()->SetGlobalObject(scope->GetGlobal());
}

TestMovieRoot::~TestMovieRoot() {
    // Sprites go first, and the queue and timers are emptied here so the requests' destructor
    // finds nothing to release twice. Held script values are dropped before the scope, the global
    // object and the final collection.
    for (auto& [level, sprite] : levels_) sprite->Release();
    levels_.clear();
    for (TestRequests::Queued& q : requests.queue) q.block->Release();
    requests.queue.clear();
    for (GASScriptTimer* t : requests.timers) delete t;
    requests.timers.clear();
    requests.services.Clear();
    globalScope = nullptr;
    if (scope) scope->Release();
    global->Release();
    collector.CollectAndReset();
    recordingLog->Release();
}

TestSprite* TestMovieRoot::AddLevel(int level, uint8_t swfVersion) {
    // An existing level is returned as it is, and the version argument is then ignored.
    TestSprite*& slot = levels_[level];
    if (!slot) {
        slot = new TestSprite(this, nullptr, nullptr, swfVersion);
        slot->SetLevel(level);
    }
    return slot;
}

TestSprite* TestMovieRoot::GetLevel(int level) const {
    auto it = levels_.find(level);
    return it == levels_.end() ? nullptr : it->second;
}

void ScriptTest::SetUp() {
    KernelTest::SetUp();
    MakeMovie(7);
}

void ScriptTest::MakeMovie(uint8_t version) {
    // A movie from an earlier call is released, and the new root has only level 0.
    if (movie) movie->Release();
    movie = new TestMovieRoot(version);
    movie->AddLevel(0);
}

void ScriptTest::TearDown() {
    if (movie) movie->Release();
    movie = nullptr;
    KernelTest::TearDown();
}

void InterpreterTest::SetUp() {
    KernelTest::SetUp();
    MakeScriptMovie(8);
}

void InterpreterTest::MakeScriptMovie(uint8_t swfVersion) {
    // Stored so RunScript compiles for the same SWF version as the movie.
    version = swfVersion;
    MakeMovie(swfVersion);
    movie->InstallGlobalScope();
}

GASActionBlock* InterpreterTest::BlockOf(const std::vector<uint8_t>& bytes) {
    GASActionData* data = new GASActionData(bytes.data(), uint32_t(bytes.size()));
    GASActionBlock* block = new GASActionBlock(data);
    data->Release();
    return block;
}

GASActionBlock* InterpreterTest::AssembleBlock(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT: a refused text fails the test but still yields a block built from
    // whatever bytes came out.
    EXPECT_TRUE(swf::AssembleText(text, bytes, error)) << error;
    return BlockOf(bytes);
}

void InterpreterTest::RunBytes(const std::vector<uint8_t>& bytes, TestSprite* sprite) {
    GASActionBlock* block = BlockOf(bytes);
    // A null sprite runs the block on level 0's environment.
    block->ExecuteAll((sprite ? sprite : movie->Root())->QueryEnvironment());
    block->Release();
}

void InterpreterTest::RunAsm(const std::string& text, TestSprite* sprite) {
    GASActionBlock* block = AssembleBlock(text);
    block->ExecuteAll((sprite ? sprite : movie->Root())->QueryEnvironment());
    block->Release();
}

void InterpreterTest::RunScript(const std::string& source, TestSprite* sprite) {
    std::vector<uint8_t> bytes;
    std::string error;
    swf::CompileOptions options;
    options.swfVersion = version;
    // On a compile error ASSERT returns from this method, so nothing runs.
    ASSERT_TRUE(swf::CompileScript(source, options, bytes, error)) << error;
    RunBytes(bytes, sprite);
}

std::vector<std::string> InterpreterTest::Traces() const {
    std::vector<std::string> lines;
    for (const RecordingLog::Message& m : movie->recordingLog->messages) {
        // Only one trailing line feed is cut: "hi\n" gives "hi", and "hi\n\n" gives "hi\n".
        if (m.kind != kTraceKind) continue;
        std::string text = m.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    return lines;
}

std::string InterpreterTest::TraceText() const {
    std::string all;
    for (const std::string& line : Traces()) {
        // Lines "a" and "b" give "a|b", and no traces give "". An empty first line adds no
        // separator, so "" and "b" give "b".
        if (!all.empty()) all += "|";
        all += line;
    }
    return all;
}

GASScriptValue InterpreterTest::Global(const char* name) {
    GASScriptValue v;
    // Reads through the installed scope, which InterpreterTest's SetUp provides; a missing member
    // leaves v default.
    movie->scope->GetGlobal()->GetMember(Context(), S(name), &v);
    return v;
}

}  // namespace scripttest
