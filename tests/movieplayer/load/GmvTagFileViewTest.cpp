#include "movieplayer/load/GmvTagFileView.h"

#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;
using TagFileView = LoadTest;

TEST_F(TagFileView, ReadsStopAtTheLimitWhichMayMove) {
    auto file = Own(new MemoryFile({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    auto view = Own(new GmvTagFileView(file.Get()));
    uint8_t got[8] = {};
    EXPECT_EQ(view->Read(got, 4), 0);  // nothing readable before a limit is set

    file->Seek(2, SeekFrom_Start);
    view->SetLimit(5);
    EXPECT_EQ(view->BytesAvailable(), 3);
    EXPECT_EQ(view->Read(got, 8), 3);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[2], 4);
    EXPECT_EQ(view->Read(got, 8), 0);
    EXPECT_EQ(file->Tell(), 5);  // the file did not move past the limit

    // The next tag's body: the same view, a further limit.
    view->SetLimit(8);
    EXPECT_EQ(view->SkipBytes(1), 1);
    EXPECT_EQ(view->Read(got, 8), 2);
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(view->Write(got, 1), -1);
    EXPECT_TRUE(view->Close());
    EXPECT_FALSE(file->closed);  // the movie file stays open
}

}  // namespace
