// DoAction and DoInitAction tags read by a load run and queued on the sprite that plays them.
#include "movieplayer/script/GASActionTags.h"

#include <gtest/gtest.h>

#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "swf/ActionAssembler.h"
#include "swf/Tags.h"

namespace {

using scripttest::InterpreterTest;

// On failure the EXPECT reports the assembler's error, and whatever bytes were produced are still
// returned.
std::vector<uint8_t> Assemble(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(swf::AssembleText(text, bytes, error)) << error;
    return bytes;
}

class ActionTagsTest : public InterpreterTest {
protected:
    // Builds one frame: an init action for sprite 7 tracing "init", a frame action tracing
    // "frame", a block whose first byte is End (0x00), and an empty block.
    std::vector<uint8_t> MovieBytes() {
        return loadtest::Build(loadtest::MovieOf(
            swf::Signature::FWS,
            {swf::DoInitAction(7, Assemble("Push \"init\"\nTrace")), swf::DoAction(Assemble("Push \"frame\"\nTrace")),
             swf::DoAction({0x00, 0x96}), swf::DoAction({}), swf::ShowFrameTag(), swf::EndTag()}));
    }
    // Hands every action tag of frame 0 (init actions first) to the root sprite.
    void PlayFrame(GmvMovieLoadData* data) {
        GmvExecuteTagList init;
        // GetInitActionPlaylist returns false when the frame has no init actions. When it has
        // some, they run through ExecuteActions before any frame tag, which is what puts "init"
        // ahead of "frame".
        if (data->GetInitActionPlaylist(0, &init))
            for (uint32_t i = 0; i < init.Count; ++i) init.Tags[i]->ExecuteActions(movie->Root());
        const GmvExecuteTagList frame = data->GetFramePlaylist(0);
        // Non-action tags in the playlist, such as ShowFrame, are skipped.
        for (uint32_t i = 0; i < frame.Count; ++i)
            if (frame.Tags[i]->IsActionTag()) frame.Tags[i]->Execute(movie->Root(), 0);
    }
};

TEST_F(ActionTagsTest, TheDefaultTableLoadsBothTags) {
    // 12 and 59 are the SWF tag codes of DoAction and DoInitAction.
    EXPECT_TRUE(GmvTagTable::Default().GetTagLoader(12, nullptr));
    EXPECT_TRUE(GmvTagTable::Default().GetTagLoader(59, nullptr));
}

TEST_F(ActionTagsTest, BlocksAreQueuedByPriorityAndEmptyOnesAreNot) {
    loadtest::LoadHarness harness;
    GmvMovieLoadData* data = harness.Load(MovieBytes());
    ASSERT_NE(data, nullptr);
    PlayFrame(data);
    // The empty tag and the one that starts with End queue nothing.
    ASSERT_EQ(movie->requests.queue.size(), 2u);
    // The init block is queued at priority 2 and the frame block at 4. After RunQueue the traces
    // come out in that order.
    EXPECT_EQ(movie->requests.queue[0].priority, 2);
    EXPECT_EQ(movie->requests.queue[1].priority, 4);
    movie->requests.RunQueue();
    EXPECT_EQ(TraceText(), "init|frame");
}

TEST_F(ActionTagsTest, VerboseActionParsingWritesOneLinePerRecord) {
    loadtest::LoadHarness harness;
    // Parse_VerboseActions makes the loader log one kind-51 message for each action record it
    // reads. The message text here is fixed.
    harness.core->AssignState(State_ParseOptions,
                              loadtest::Own(new GmvParseOptions(GmvParseOptions::Parse_VerboseActions)).Get());
    harness.Load(loadtest::Build(loadtest::MovieOf(
        swf::Signature::FWS, {swf::DoAction(Assemble("Push 1\nPush 2\nAdd2\nTrace")), swf::ShowFrameTag(), swf::EndTag()})));
    size_t lines = 0;
    for (const auto& m : harness.log->messages) {
        if (m.kind != 51) continue;
        EXPECT_EQ(m.text, "<disasm is disabled>\n");
        ++lines;
    }
    // There is one line for each of the four assembled records: Push, Push, Add2, Trace.
    EXPECT_EQ(lines, 4u);
}

}  // namespace
