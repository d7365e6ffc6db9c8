// MovieClipLoader and LoadVars over the scripted core's load queue, and the pair parser.
#include "movieplayer/script/GASLoaders.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestSprite;

// Helpers for reading back what the parser and loaders store on script objects.
class LoadersTest : public InterpreterTest {
protected:
    // Every enumerable member of the object as name=value lines in name order.
    std::map<std::string, std::string> Members(GASScriptObject* object) {
        // The visitor writes each visited member into a map as strings, so the result is in the
        // map's name order whatever order the object keeps.
        struct Collect : GASMemberVisitor {
            GASRunEnvironment* env;
            std::map<std::string, std::string>* out;
            void Visit(const GASInternedString& n, const GASScriptValue& v, uint8_t) override {
                (*out)[n.ToCStr()] = v.ToString(env).ToCStr();
            }
        } collect;
        std::map<std::string, std::string> out;
        collect.env = Env();
        collect.out = &out;
        object->VisitMembers(Context(), &collect, 0);
        return out;
    }
    template <class T>
    T* GlobalAs(const char* name) {
        // Reads a global and casts it to the native loader type. The cast is unchecked, so the
        // named global must hold an object of type T.
        return static_cast<T*>(Global(name).ToObject(Env()));
    }
};

TEST_F(LoadersTest, ThePairParser) {
    // Each case holds the text, ParsePairs' expected result and the members expected afterwards.
    const struct {
        const char* text;
        bool nonEmpty;
        std::map<std::string, std::string> members;
    } cases[] = {
        {"a=1&b=x=y", true, {{"a", "1"}, {"b", "x=y"}}},
        {"a=1&", true, {{"a", "1"}}},
        {"abc", true, {{"abc", ""}}},
        {"", false, {}},
        {"=v", true, {}},
        {"=v&x=1", true, {{"", "v"}, {"x", "1"}}},
        {"a=1\rb", true, {{"a", "1\nb"}}},
        {"a=%20+b", true, {{"a", "%20+b"}}},
        {"\xC3\xA9=\xC3\xBC&&", true, {{"\xC3\xA9", "\xC3\xBC"}, {"", ""}}},
        {"a=1&a=2", true, {{"a", "2"}}},
    };
    // In "a=1&b=x=y" only the first '=' splits, so b is "x=y". A lone "abc" becomes a member with
    // an empty value. "=v" alone adds nothing, yet "=v&x=1" adds an empty name. A carriage return
    // becomes a newline. Percent and plus signs are left as they are. A repeated name keeps its
    // last value. The result is false only for empty text.
    for (const auto& c : cases) {
        // A fresh object per case, released after its checks, so members never carry over between
        // cases.
        GASScriptObject* target = new GASScriptObject(Context(), nullptr);
        EXPECT_EQ(GASLoadVarsObject::ParsePairs(Env(), target, c.text), c.nonEmpty) << c.text;
        EXPECT_EQ(Members(target), c.members) << c.text;
        target->Release();
    }
}

TEST_F(LoadersTest, DecodeUnescapesTheWholeTextFirst) {
    // decode('a%3D1') unescapes the whole text to "a=1" before splitting, so v.a is 1. onData
    // instead stores the raw text as a member name with an empty value. In the third object
    // "list=1%262" unescapes to "list=1&2", so list is just "1". decode with no argument returns
    // undefined.
    RunScript(R"(
        var v = new LoadVars();
        v.decode('a%3D1');
        trace(v.a);
        var w = new LoadVars();
        w.onData('a%3D1');
        for (var k in w) { if (k != 'onLoad') trace(k + '[' + w[k] + ']'); }
        var x = new LoadVars();
        x.decode('name=J%C3%BCrgen&list=1%262');
        trace(x.name + ' ' + x.list + ' ' + x.decode());
    )");
    EXPECT_EQ(TraceText(), "1|a%3D1[]|J\xC3\xBCrgen 1 undefined");
}

TEST_F(LoadersTest, AFreshInstanceAndItsText) {
    // A new LoadVars has undefined byte counts, an empty toString and the form content type.
    // toString writes each member as name=value joined by '&', escaping the space as %20 and the
    // '&' as %26. Calling LoadVars without new gives null.
    RunScript(R"(
        var v = new LoadVars();
        trace(v.getBytesLoaded() + ' ' + v.getBytesTotal() + ' [' + v.toString() + '] ' + v.contentType);
        v.loaded = true;
        trace(v.toString());
        v.x = 'a b&c';
        trace(v.toString());
        trace(LoadVars() + ' ' + (v instanceof LoadVars));
        trace(v.send('u') + ' ' + v.sendAndLoad('u', v) + ' ' + v.addRequestHeader('h', 'v'));
    )");
    EXPECT_EQ(TraceText(), "undefined undefined [] application/x-www-form-urlencoded|loaded=true|"
                           "loaded=true&x=a%20b%26c|null true|undefined undefined undefined");
    EXPECT_TRUE(Logged(18, "LoadVars.send is not implemented."));
    EXPECT_TRUE(Logged(18, "LoadVars.sendAndLoad is not implemented."));
    EXPECT_TRUE(Logged(18, "LoadVars.addRequestHeader is not implemented."));
}

TEST_F(LoadersTest, LoadAsksTheQueueAndTheRootReportsTheData) {
    // load() with no URL returns false and queues nothing. load('vars.txt') returns true, queues
    // one request and sets bytesLoaded to 0 while bytesTotal stays undefined. Calling load through
    // another object returns undefined and logs the bad 'this' message.
    RunScript(R"(
        var v = new LoadVars();
        _global.v = v;
        trace(v.load() + ' ' + v.load('vars.txt') + ' ' + v.getBytesLoaded() + ' ' + v.getBytesTotal());
        var heard = {};
        heard.onLoad = function (ok) { trace('listener ' + ok); };
        v.addListener(heard);
        v.onLoad = function (ok) { trace('own ' + ok + ' ' + this.a + ' ' + this.b); };
        var o = {f: v.load};
        trace(o.f('x'));
    )");
    // Only the one valid load reached the queue.
    ASSERT_EQ(movie->requests.variableLoads.size(), 1u);
    EXPECT_EQ(movie->requests.variableLoads[0].first, "vars.txt");
    GASLoadVarsObject* v = GlobalAs<GASLoadVarsObject>("v");
    ASSERT_NE(v, nullptr);
    // Delivering 9 bytes of text parses the pairs and sets both byte counts to 9. It then calls
    // the object's own onLoad before the listener's, each with true.
    v->OnVariablesLoaded(Env(), "a=1&b=two", 9);
    RunScript("trace(v.getBytesLoaded() + ' ' + v.getBytesTotal());");
    // Empty text still reports success and keeps a and b from the earlier load. A null pointer
    // reports failure with false.
    v->OnVariablesLoaded(Env(), "", 0);
    v->OnVariablesLoaded(Env(), nullptr, 0);
    EXPECT_EQ(TraceText(), "false true 0 undefined|undefined|own true 1 two|listener true|9 9|own true 1 two|"
                           "listener true|own false 1 two|listener false");
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of LoadVars class."));
}

TEST_F(LoadersTest, LoadClipIntoLevelsByVersion) {
    // Version 6 matches the _level prefix in either case, version 7 only in lower case. A bare
    // number names that level. An unknown name is refused and queues nothing.
    const struct {
        uint8_t version;
        const char* target;
        bool accepted;
    } cases[] = {{6, "_level5", true}, {6, "_LEVEL5", true}, {7, "_level5", true}, {7, "_LEVEL5", false},
                 {7, "3", true},       {7, "nowhere", false}};
    for (const auto& c : cases) {
        // Each round builds a new movie of the given version, so the trace and the request list
        // hold only that round's call.
        MakeScriptMovie(c.version);
        RunScript(std::string("var l = new MovieClipLoader(); trace(l.loadClip('a.swf', '") + c.target + "'));");
        EXPECT_EQ(TraceText(), c.accepted ? "true" : "false") << int(c.version) << " " << c.target;
        ASSERT_EQ(movie->requests.clipLoads.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(movie->requests.clipLoads[0].url, "a.swf");
            // Level loads carry no target clip, only the level number: 5, or 3 for the bare
            // number.
            EXPECT_EQ(movie->requests.clipLoads[0].target, nullptr);
            EXPECT_EQ(movie->requests.clipLoads[0].level, c.target[0] == '3' ? 3 : 5);
        }
    }
}

TEST_F(LoadersTest, LoaderEventsReachTheLoaderAndItsListeners) {
    TestSprite* clip = movie->Root()->AddChild("holder");
    // Adding the same listener twice still delivers each event once, as the single start line
    // shows. Before any load, the loop over getProgress(holder) counts no members, and getProgress
    // with no argument is undefined. loadClip without a target returns false and queues nothing.
    RunScript(R"(
        var l = new MovieClipLoader();
        _global.l = l;
        l.onLoadInit = function (t) { trace('own init ' + t); };
        var other = {};
        other.onLoadProgress = function (t, a, b) { trace('progress ' + t + ' ' + a + ' ' + b); };
        other.onLoadError = function (t, e, c) { trace('error ' + e + ' ' + c); };
        other.onLoadStart = function (t) { trace('start ' + t); };
        other.onLoadComplete = function (t, s) { trace('complete ' + s); };
        l.addListener(other);
        l.addListener(other);
        var before = l.getProgress(holder);
        var n = 0;
        for (var k in before) { n++; }
        trace(n + ' ' + l.getProgress());
        trace(l.loadClip('b.swf', holder) + ' ' + l.loadClip('b.swf'));
        trace(MovieClipLoader());
    )");
    ASSERT_EQ(movie->requests.clipLoads.size(), 1u);
    EXPECT_EQ(movie->requests.clipLoads[0].target, clip);
    GASMovieClipLoaderObject* loader = GlobalAs<GASMovieClipLoaderObject>("l");
    ASSERT_NE(loader, nullptr);
    // Events are fed in load order, each passing the clip's path as the target. onLoadInit reaches
    // the loader's own handler; the others reach the listener's handlers.
    loader->OnLoadStart(Env(), clip);
    loader->OnLoadProgress(Env(), clip, 10, 40);
    loader->OnLoadComplete(Env(), clip, 200);
    loader->OnLoadInit(Env(), clip);
    loader->OnLoadError(Env(), clip, "URLNotFound", 0);
    // getProgress keeps the last progress numbers, 10 of 40, and also accepts the clip's path as a
    // string.
    RunScript("var p = l.getProgress(holder); trace(p.bytesLoaded + ' ' + p.bytesTotal);"
              "trace(l.getProgress('_level0.holder').bytesTotal);");
    EXPECT_EQ(TraceText(), "0 undefined|true false|null|start _level0.holder|progress _level0.holder 10 40|"
                           "complete 200|own init _level0.holder|error URLNotFound 0|10 40|40");
}

TEST_F(LoadersTest, UnloadClipLoadsTheEmptyUrl) {
    movie->Root()->AddChild("holder");
    // unloadClip with no argument, an unknown level or an unknown name returns false. Level 0 and
    // the clip name return true, and each queues a load of the empty URL on the root or on the
    // clip.
    RunScript(R"(
        var l = new MovieClipLoader();
        trace(l.unloadClip() + ' ' + l.unloadClip(0) + ' ' + l.unloadClip('holder') + ' ' + l.unloadClip(9) + ' ' +
              l.unloadClip('missing'));
    )");
    EXPECT_EQ(TraceText(), "false true true false false");
    ASSERT_EQ(movie->requests.clipLoads.size(), 2u);
    EXPECT_EQ(movie->requests.clipLoads[0].url, "");
    EXPECT_EQ(movie->requests.clipLoads[0].target, movie->Root());
    EXPECT_EQ(movie->requests.clipLoads[1].target, movie->Root()->FindChild("holder"));
}

TEST_F(LoadersTest, ParserAndDecodeSurviveRandomAndTruncatedText) {
    // The fixed seed makes the rounds the same on every run.
    std::mt19937 random(4646);
    const std::string seed = "a=1&b=x%3Dy&\xC3\xA9=\xE2\x82\xAC&%&%2&%zz=\r\n&==&";
    GASScriptObject* target = new GASScriptObject(Context(), nullptr);
    for (int round = 0; round < 300; ++round) {
        // Each round takes a random prefix of the seed text, then inserts up to eleven bytes in
        // the range 1 to 255. No byte is ever zero, so c_str() passes the whole string.
        std::string text = seed.substr(0, random() % (seed.size() + 1));
        for (int i = int(random() % 12); i > 0; --i) text.insert(random() % (text.size() + 1), 1, char(random() % 255 + 1));
        // The same target gathers members across all rounds. The test has no expectations and
        // passes if parsing the raw and the unescaped text returns normally.
        GASLoadVarsObject::ParsePairs(Env(), target, text.c_str());
        std::string unescaped;
        GASUnescapeBytes(text.c_str(), text.size(), &unescaped);
        GASLoadVarsObject::ParsePairs(Env(), target, unescaped.c_str());
    }
    target->Release();
}

}  // namespace
