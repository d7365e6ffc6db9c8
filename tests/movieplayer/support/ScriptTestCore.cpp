#include "movieplayer/support/ScriptTestCore.h"

#include <cstdlib>

namespace scripttest {

TestSprite::TestSprite(TestMovieRoot* root, GmvScriptCharacter* parent, const char* name, uint8_t version)
    : GmvSprite(nullptr, parent, 0),
      root_(root),
      env_(std::make_unique<GASRunEnvironment>(&root->strings, &root->collector)) {
    env_->SetTarget(this, version ? version : root->version);
    env_->SetGlobalObject(root->global);
    object_ = new GASScriptObject(&root->collector);
    if (name && *name) AssignName(root->strings.Intern(name));
}

TestSprite::~TestSprite() {
    for (TestSprite* child : children) child->Release();
    object_->Release();
    env_.reset();
}

TestSprite* TestSprite::AddChild(const char* name, uint8_t version) {
    TestSprite* child = new TestSprite(root_, this, name, version);
    children.push_back(child);
    return child;
}

TestSprite* TestSprite::FindChild(const std::string& name) const {
    for (TestSprite* child : children) {
        GmvCharacterRef* ref = child->PeekCharacterRef();
        if (!ref) continue;
        const bool exact = env_->GetVersion() >= 7;
        const GASInternedString n = root_->strings.Intern(name.c_str());
        if (exact ? ref->name == n : ref->name.EqualsIgnoreCase(n)) return child;
    }
    return nullptr;
}

MovieImpl* TestSprite::QueryMovieRoot() const { return root_; }

GmvSprite* TestSprite::QueryLevelRoot(int level) const { return root_->GetLevel(level); }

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

TestMovieRoot::TestMovieRoot(uint8_t swfVersion)
    : strings(GMemoryHeap::GetGlobalHeap()),
      collector(GMemoryHeap::GetGlobalHeap()),
      recordingLog(new RecordingLog),
      version(swfVersion) {
    strings.InitBuiltins();
    log = recordingLog;
    global = new GASScriptObject(&collector);
}

TestMovieRoot::~TestMovieRoot() {
    for (auto& [level, sprite] : levels_) sprite->Release();
    levels_.clear();
    global->Release();
    collector.CollectAndReset();
    recordingLog->Release();
}

TestSprite* TestMovieRoot::AddLevel(int level, uint8_t swfVersion) {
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
    if (movie) movie->Release();
    movie = new TestMovieRoot(version);
    movie->AddLevel(0);
}

void ScriptTest::TearDown() {
    if (movie) movie->Release();
    movie = nullptr;
    KernelTest::TearDown();
}

}  // namespace scripttest
