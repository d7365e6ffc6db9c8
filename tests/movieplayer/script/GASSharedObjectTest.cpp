// SharedObject over an in-memory store that speaks the visitor protocol.
#include "movieplayer/script/GASSharedObject.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;

// One call of the visitor protocol.
struct Event {
    // The defaulted operator== compares every field, so two trees match only when ops, names,
    // texts and types all agree.
    enum Op { Begin, PushObject, PushArray, AddProperty, PopObject, PopArray, End } op;
    std::string name, text;
    int type = 0;
    bool operator==(const Event&) const = default;
};
using Tree = std::vector<Event>;

// Begin clears the output tree, so each write replaces whatever was stored under that key before.
class RecordingVisitor : public GmvSharedDataVisitor {
public:
    explicit RecordingVisitor(Tree* out) : out_(out) {}
    void Begin() override {
        out_->clear();
        out_->push_back({Event::Begin, "", "", 0});
    }
    void PushObject(const char* name) override { out_->push_back({Event::PushObject, name, "", 0}); }
    void PushArray(const char* name) override { out_->push_back({Event::PushArray, name, "", 0}); }
    void AddProperty(const char* name, const char* text, int type) override {
        out_->push_back({Event::AddProperty, name, text, type});
    }
    void PopObject() override { out_->push_back({Event::PopObject, "", "", 0}); }
    void PopArray() override { out_->push_back({Event::PopArray, "", "", 0}); }
    void End() override { out_->push_back({Event::End, "", "", 0}); }

private:
    Tree* out_;
};

// Replays the events in order without checking that pushes and pops are balanced, so a malformed
// tree reaches the visitor exactly as recorded.
void Replay(const Tree& tree, GmvSharedDataVisitor* v) {
    for (const Event& e : tree) {
        switch (e.op) {
        case Event::Begin: v->Begin(); break;
        case Event::PushObject: v->PushObject(e.name.c_str()); break;
        case Event::PushArray: v->PushArray(e.name.c_str()); break;
        case Event::AddProperty: v->AddProperty(e.name.c_str(), e.text.c_str(), e.type); break;
        case Event::PopObject: v->PopObject(); break;
        case Event::PopArray: v->PopArray(); break;
        case Event::End: v->End(); break;
        }
    }
}

// Trees by "localPath:name"; a name never saved loads as an empty tree.
class MemoryStore : public GmvSharedObjectStore {
public:
    // Every call is counted, including failed ones. A key that was never saved visits nothing but
    // still reports success.
    bool LoadSharedObject(const GString& name, const GString& localPath, GmvSharedDataVisitor* visitor,
                          GmvFileOpener*) override {
        ++loads;
        if (failLoads) return false;
        auto it = trees.find(Key(name, localPath));
        if (it != trees.end()) Replay(it->second, visitor);
        return true;
    }
    // The writer records straight into the map entry, and operator[] creates an empty entry even
    // if nothing is ever written.
    GmvSharedDataVisitor* OpenWriter(const GString& name, const GString& localPath, GmvFileOpener*) override {
        ++writers;
        return new RecordingVisitor(&trees[Key(name, localPath)]);
    }
    // The default local path is empty, so the object 'arr' is stored under ":arr".
    static std::string Key(const GString& name, const GString& localPath) {
        return std::string(localPath.ToCStr()) + ":" + name.ToCStr();
    }

    std::map<std::string, Tree> trees;
    int loads = 0, writers = 0;
    bool failLoads = false;
};

class SharedObjectTest : public InterpreterTest {
protected:
    // The pointer is returned after Release and used by the tests, which relies on the movie's
    // state keeping the store alive.
    MemoryStore* InstallStore() {
        MemoryStore* store = new MemoryStore();
        movie->requests.states->AssignState(State_SharedObjectStore, store);
        store->Release();
        return store;
    }
};

// With no store installed, getLocal('a') returns null and getLocal() with no name returns
// undefined. SharedObject itself is still a function.
TEST_F(SharedObjectTest, WithoutAStoreGetLocalAnswersNull) {
    RunScript("trace(SharedObject.getLocal('a')); trace(SharedObject.getLocal()); trace(typeof SharedObject);");
    EXPECT_EQ(TraceText(), "null|undefined|function");
}

TEST_F(SharedObjectTest, NamesAreCheckedAndObjectsCachedByPathAndName) {
    MemoryStore* store = InstallStore();
    RunScript(R"(
        var bad = ['a b', 'a:b', 'a~b', 'a"b', 'x#', '%', 'a&b', "a'b", 'a,b', ';', '<', '>', '?', 'a\\b',
                   'a\tb', 'a\u3000b', 'a\u00A0b', 'a\u2028b'];
        var nulls = 0;
        for (var i = 0; i < bad.length; i++) { if (SharedObject.getLocal(bad[i]) == null) nulls++; }
        trace(nulls == bad.length);
        var a = SharedObject.getLocal('game');
        trace(a == SharedObject.getLocal('game'));
        trace(a == SharedObject.getLocal('game', ''));
        trace(a == SharedObject.getLocal('game', '/path'));
        trace(SharedObject.getLocal('') != null);
        trace(SharedObject.getLocal('na\u00EFve') != null);
    )");
    EXPECT_EQ(TraceText(), "true|true|true|false|true|true");
    // Each refused name and each cache hit stays away from the store.
    EXPECT_EQ(store->loads, 4);
}

// A failed load returns null and nothing is cached, so the next getLocal for the same name goes to
// the store again.
TEST_F(SharedObjectTest, AFailedLoadIsNotCached) {
    MemoryStore* store = InstallStore();
    store->failLoads = true;
    RunScript("trace(SharedObject.getLocal('x'));");
    store->failLoads = false;
    RunScript("trace(SharedObject.getLocal('x') != null);");
    EXPECT_EQ(TraceText(), "null|true");
    EXPECT_EQ(store->loads, 2);
}

// Every kind of value is flushed and read back in a fresh movie. Undefined comes back as a member
// that is present. Functions and clips are not restored, and every number compares exactly equal
// to the value written.
TEST_F(SharedObjectTest, EveryValueTypeComesBack) {
    MemoryStore* store = InstallStore();
    RunScript(R"(
        var so = SharedObject.getLocal('all', '/p');
        var d = so.data;
        d.u = undefined;
        d.n = null;
        d.t = true;
        d.f = false;
        d.i = 42;
        d.tiny = 1e-7;
        d.third = 1 / 3;
        d.big = -1.5e300;
        d.s = 'true story';
        d.list = [1, 'two', [3]];
        d.nested = {deep: {x: 2.5}};
        d.fn = function () {};
        d.clip = _root;
        so.flush();
    )");
    ASSERT_EQ(store->trees.count("/p:all"), 1u);
    // A fresh movie reads the tree back from the store.
    MemoryStore* kept = store;
    // The extra reference keeps the store alive while MakeScriptMovie replaces the movie and its
    // state.
    kept->AddRef();
    MakeScriptMovie(8);
    movie->requests.states->AssignState(State_SharedObjectStore, kept);
    kept->Release();
    RunScript(R"(
        var d = SharedObject.getLocal('all', '/p').data;
        trace(typeof d.u + ' ' + d.hasOwnProperty('u'));
        trace(d.n === null);
        trace(d.t === true && d.f === false);
        trace(d.i + ' ' + typeof d.i);
        trace(d.tiny == 1e-7);
        trace(d.third == 1 / 3);
        trace(d.big == -1.5e300);
        trace(d.s + ' ' + typeof d.s);
        trace((d.list instanceof Array) + ' ' + d.list.length + ' ' + d.list[1] + ' ' + d.list[2][0]);
        trace(d.nested.deep.x);
        trace(typeof d.fn + ' ' + typeof d.clip);
    )");
    EXPECT_EQ(TraceText(), "undefined true|true|true|42 number|true|true|true|true story string|true 3 two 3|2.5|"
                           "undefined undefined");
}

// Numbers are written in the shortest text that reads back exactly, with a two-digit exponent as
// in "1e-07". Reading accepts trailing zeros, a leading space and a plus sign, and turns junk into
// 0.
TEST_F(SharedObjectTest, NumbersAreWrittenAsTheShortestExactText) {
    EXPECT_EQ(GASSharedNumberText(2.5), "2.5");
    EXPECT_EQ(GASSharedNumberText(1e-7), "1e-07");
    EXPECT_EQ(GASSharedNumberValue(GASSharedNumberText(1.0 / 3).c_str()), 1.0 / 3);
    EXPECT_EQ(GASSharedNumberValue("2.500000"), 2.5);
    EXPECT_EQ(GASSharedNumberValue(" +7"), 7);
    EXPECT_EQ(GASSharedNumberValue("junk"), 0);
}

TEST_F(SharedObjectTest, AnArrayWithANamedMemberAndHiddenMembers) {
    MemoryStore* store = InstallStore();
    RunScript(R"(
        var so = SharedObject.getLocal('arr');
        var a = [10, 20];
        a.label = 'x';
        so.data.a = a;
        so.data.hidden = 1;
        ASSetPropFlags(so.data, 'hidden', 1);
        so.flush();
    )");
    const Tree& tree = store->trees[":arr"];
    // The named member is written before the indices. In these events text has type 4 and numbers
    // have type 3. The member hidden with ASSetPropFlags is left out of the tree.
    const Tree expected = {
        {Event::Begin, "", "", 0},          {Event::PushArray, "a", "", 0},
        {Event::AddProperty, "label", "x", 4}, {Event::AddProperty, "0", "10", 3},
        {Event::AddProperty, "1", "20", 3}, {Event::PopArray, "", "", 0},
        {Event::End, "", "", 0},
    };
    EXPECT_EQ(tree, expected);
    // Reading ignores names inside arrays: the named member comes back first.
    MemoryStore* kept = store;
    kept->AddRef();
    MakeScriptMovie(8);
    movie->requests.states->AssignState(State_SharedObjectStore, kept);
    kept->Release();
    RunScript("var a = SharedObject.getLocal('arr').data.a; trace(a.length + ' ' + a[0] + ' ' + a[1] + ' ' + a[2]);");
    EXPECT_EQ(TraceText(), "3 x 10 20");
}

// Assigning to data is ignored. clear replaces data with a new empty object, keeps the same cached
// SharedObject and writes an empty tree. Calling flush through another object only logs the
// invalid-this message.
TEST_F(SharedObjectTest, DataCannotBeReplacedClearEmptiesAndSaves) {
    MemoryStore* store = InstallStore();
    RunScript(R"(
        var so = SharedObject.getLocal('c');
        var before = so.data;
        so.data = 5;
        trace(so.data == before);
        so.data.a = 1;
        so.data.bb = 'xyz';
        trace(so.getSize());
        so.clear();
        trace(so.data == before);
        trace(so.getSize());
        trace(so == SharedObject.getLocal('c'));
        var o = {f: so.flush};
        o.f();
    )");
    EXPECT_EQ(TraceText(), "true|10|false|0|true");
    const Tree empty = {{Event::Begin, "", "", 0}, {Event::End, "", "", 0}};
    EXPECT_EQ(store->trees[":c"], empty);
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of SharedObject class."));
}

// In SWF 6, member names ignore letter case, so DATA and Data also name data and the assignment is
// ignored.
TEST_F(SharedObjectTest, BeforeVersion7NoLetterCaseReplacesData) {
    MakeScriptMovie(6);
    InstallStore();
    RunScript("var so = SharedObject.getLocal('v6'); var d = so.data; so.DATA = 5; so.Data = 6;"
              "trace(so.data == d); trace(typeof so.data);");
    EXPECT_EQ(TraceText(), "true|object");
}

TEST_F(SharedObjectTest, ACyclicDataObjectIsWrittenAndSizedOnce) {
    MemoryStore* store = InstallStore();
    RunScript(R"(
        var so = SharedObject.getLocal('cycle');
        var d = so.data;
        d.self = d;
        d.child = {n: 1};
        d.child.back = d.child;
        d.child.up = d;
        trace(so.getSize());
        so.flush();
    )");
    // self, child (n, back, up): the names and child's number count, each object once.
    EXPECT_EQ(TraceText(), "20");
    // self, back and up point to objects already written and add no events, while child is written
    // once with its number.
    const Tree expected = {
        {Event::Begin, "", "", 0},          {Event::PushObject, "child", "", 0}, {Event::AddProperty, "n", "1", 3},
        {Event::PopObject, "", "", 0},      {Event::End, "", "", 0},
    };
    Tree tree = store->trees[":cycle"];
    EXPECT_EQ(tree, expected);
}

// Builds 200 random trees from a fixed seed, each up to 39 events of any op, with types from -1 to
// 6. Each one is then loaded, sized and flushed. Every round must still open exactly one writer.
TEST_F(SharedObjectTest, ReplayedVisitorSequencesNeverBreakTheLoader) {
    MemoryStore* store = InstallStore();
    std::mt19937 random(46);
    const char* const names[] = {"a", "", "0", "length", "__proto__", "b"};
    for (int round = 0; round < 200; ++round) {
        Tree tree;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) {
            Event e{Event::Op(random() % 7), names[random() % 6], "", 0};
            e.type = int(random() % 8) - 1;
            e.text = random() % 2 ? "true" : "12.5e";
            tree.push_back(e);
        }
        store->trees[":r" + std::to_string(round)] = tree;
    }
    for (int round = 0; round < 200; ++round)
        RunScript("var so = SharedObject.getLocal('r" + std::to_string(round) + "'); so.getSize(); so.flush();");
    EXPECT_EQ(store->writers, 200);
}

}  // namespace
