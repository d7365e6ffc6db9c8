// Random and cut texts through the text-to-number rule and the path parser: no crash and
// no read past the text (the sanitizers watch), answers that stay consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::ScriptTest;

// Builds a text of 0 to maxLength characters. One time in eight a character is any byte from 1 to
// 255, and otherwise it comes from the alphabet. No byte is 0, so the text never ends early.
std::string RandomText(std::mt19937& rng, size_t maxLength) {
    static const char kAlphabet[] = "0123456789abcdefxX+-.eE :/_level._parent..menu list\t";
    std::uniform_int_distribution<size_t> length(0, maxLength);
    // Subtracting 2 from sizeof skips the array's terminating NUL, so the last possible pick is
    // the tab.
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::uniform_int_distribution<int> anyByte(1, 255);
    std::string s(length(rng), ' ');
    for (char& c : s) c = (rng() % 8 == 0) ? char(anyByte(rng)) : kAlphabet[pick(rng)];
    return s;
}

TEST(ScriptFuzz, TextToNumberOnRandomAndCutTexts) {
    std::mt19937 rng(20261212);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomText(rng, 24);
        // The step 1 + size/4 cuts a 24-character text at 0, 7, 14 and 21, and a 3-character text
        // at every length from 0 to 3.
        for (size_t cut = 0; cut <= text.size(); cut += 1 + text.size() / 4) {
            // An exactly sized copy, so a read past the end is caught.
            std::vector<char> exact(text.begin(), text.begin() + long(cut));
            exact.push_back(0);
            double value = 0;
            if (GASParseNumber(exact.data(), &value)) {
                // Any text that parses has at least one character, so the empty cut must be
                // refused.
                EXPECT_FALSE(exact[0] == 0);
            }
        }
    }
    double v = 0;
    EXPECT_FALSE(GASParseNumber("", &v));
    EXPECT_FALSE(GASParseNumber(nullptr, &v));
}

class ScriptPathFuzz : public ScriptTest {};

TEST_F(ScriptPathFuzz, PathParserOnRandomTexts) {
    // A menu with a list child and a second level give random paths real targets, so lookups can
    // go past the first name.
    movie->Root()->AddChild("menu")->AddChild("list");
    movie->AddLevel(1);
    std::mt19937 rng(7);
    GASRunEnvironment* env = Env();
    for (int i = 0; i < 5000; ++i) {
        const GASInternedString path = S(RandomText(rng, 20).c_str());
        GASScriptValue out;
        env->GetVariable(path, &out, nullptr, nullptr, nullptr, GASVariableRequest::No_Message);
        env->FindTargetByPath(path, GASVariableRequest::No_Message);
        env->SetVariable(path, GASScriptValue(1.0), nullptr, false);
        GmvScriptCharacter* c = nullptr;
        uint32_t frame = 0;
        env->ResolveFrame(GASScriptValue(path), &c, &frame);
    }
    // An empty stack shows that no lookup, write or frame resolve left values behind, whatever the
    // path.
    EXPECT_EQ(env->Stack().Size(), 0u);
}

}  // namespace
