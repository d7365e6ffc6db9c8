#include "movieplayer/text/GmvTextParagraph.h"

#include <gtest/gtest.h>

#include <string>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextCharIterator.h"
#include "movieplayer/text/GmvTextFormatRunIterator.h"

namespace {

using texttest::TextTest;

// A paragraph in an allocator of its own, with three shared formats to paint with.
class ParagraphTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        alloc_ = new GmvTextAllocator(Global());
        for (int i = 0; i < 3; ++i) {
            GmvTextCharFormat f;
            f.SetFontSizeInTwips(uint16_t(100 + i));
            fmt_[i] = alloc_->AllocCharFormat(f);
        }
        para_ = alloc_->AllocParagraph();
    }
    void TearDown() override {
        delete para_;
        for (GmvTextCharFormat* f : fmt_) f->Release();
        alloc_->Release();
        TextTest::TearDown();
    }
    // The runs as "start+length:format" with formats named A, B, C.
    std::string Runs() const {
        std::string s;
        const GmvTextFormatRunArray& runs = para_->GetRuns();
        for (size_t i = 0; i < runs.GetCount(); ++i) {
            if (i) s += ' ';
            char name = '?';
            for (int k = 0; k < 3; ++k)
                if (runs[i].Format == fmt_[k]) name = char('A' + k);
            s += std::to_string(runs[i].Start) + "+" + std::to_string(runs[i].Length) + ":" + name;
        }
        return s;
    }
    void Insert(const char* text, size_t at, int format = -1) {
        const std::u16string t = texttest::U(text);
        para_->InsertString(alloc_, t.c_str(), at, ptrdiff_t(t.size()), format < 0 ? nullptr : fmt_[format]);
    }

    GmvTextAllocator* alloc_ = nullptr;
    GmvTextCharFormat* fmt_[3] = {};
    GmvTextParagraph* para_ = nullptr;
};

TEST_F(ParagraphTest, RunsSplitJoinAndShrink) {
    Insert("abcdefghij", 0);
    para_->SetRunFormat(0, 10, fmt_[0]);
    EXPECT_EQ(Runs(), "0+10:A");
    // A different format in the middle splits the run into three.
    para_->SetRunFormat(3, 2, fmt_[1]);
    EXPECT_EQ(Runs(), "0+3:A 3+2:B 5+5:A");
    // The same format over the middle again joins everything back.
    para_->SetRunFormat(3, 2, fmt_[0]);
    EXPECT_EQ(Runs(), "0+10:A");
    // The same format set on two adjacent ranges leaves one run.
    para_->SetRunFormat(0, 4, fmt_[1]);
    para_->SetRunFormat(4, 3, fmt_[1]);
    EXPECT_EQ(Runs(), "0+7:B 7+3:A");
    // Removing a whole run joins its neighbours when they hold the same format.
    para_->SetRunFormat(3, 2, fmt_[2]);
    para_->SetRunFormat(5, 2, fmt_[0]);
    EXPECT_EQ(Runs(), "0+3:B 3+2:C 5+5:A");
    para_->SetRunFormat(0, 3, fmt_[0]);
    para_->Remove(3, 5);
    EXPECT_EQ(Runs(), "0+8:A");
    EXPECT_EQ(texttest::Stored(*para_), "abcfghij");
}

TEST_F(ParagraphTest, InsertWithoutFormatExtendsTheRun) {
    Insert("abc", 0, 0);
    Insert("xyz", 0, 1);
    EXPECT_EQ(Runs(), "0+3:B 3+3:A");
    Insert("-", 4);  // inside run A
    EXPECT_EQ(Runs(), "0+3:B 3+4:A");
    Insert("!", 7);  // at the end of run A
    EXPECT_EQ(Runs(), "0+3:B 3+5:A");
    Insert("<", 3);  // at the start of run A: the run covering the position grows
    EXPECT_EQ(Runs(), "0+3:B 3+6:A");
    EXPECT_EQ(texttest::Stored(*para_), "xyz<a-bc!");
}

TEST_F(ParagraphTest, TerminatorTakesTheFormatBeforeIt) {
    // A paragraph of only its NUL gets one run from AppendTermNull's format.
    para_->AppendTermNull(alloc_, fmt_[2]);
    EXPECT_EQ(Runs(), "0+1:C");
    // Text with another format before the NUL: the NUL goes with the text.
    Insert("ab", 0, 0);
    EXPECT_EQ(Runs(), "0+3:A");
    Insert("cd", 2, 1);
    EXPECT_EQ(Runs(), "0+2:A 2+3:B");
    para_->Remove(2, 4);
    EXPECT_EQ(Runs(), "0+3:A");
    EXPECT_EQ(para_->GetLength(), 2u);
    EXPECT_EQ(para_->GetSize(), 3u);
}

TEST_F(ParagraphTest, MergedFormatsAreShared) {
    Insert("abcdef", 0, 0);
    GmvTextCharFormat bold;
    bold.SetBold(true);
    para_->SetTextFormat(alloc_, bold, 1, 3);
    para_->SetTextFormat(alloc_, bold, 3, 5);
    const GmvTextFormatRunArray& runs = para_->GetRuns();
    ASSERT_EQ(runs.GetCount(), 3u);
    EXPECT_TRUE(runs[1].Format->IsBold());
    EXPECT_EQ(runs[1].Format->GetFontSize(), 100);
    EXPECT_EQ(runs[1].GetStart(), 1u);
    EXPECT_EQ(runs[1].Length, 4u);
    GmvTextCharFormat common;
    EXPECT_TRUE(para_->GetTextFormat(&common, 0, 6));
    EXPECT_FALSE(common.IsPresent(GmvTextCharFormat::Present_Bold));
    EXPECT_EQ(common.GetFontSize(), 100);
}

TEST_F(ParagraphTest, RunIteratorWalksRunsAndGaps) {
    Insert("0123456789", 0);
    para_->SetRunFormat(2, 3, fmt_[0]);
    para_->SetRunFormat(7, 2, fmt_[1]);
    std::string segs;
    for (GmvTextFormatRunIterator it(*para_); !it.IsFinished(); ++it)
        segs += "[" + std::to_string(it->Start) + "," + std::to_string(it->Start + it->Length) + ")" +
                (it->Format == fmt_[0] ? "A" : it->Format == fmt_[1] ? "B" : "-") + " ";
    EXPECT_EQ(segs, "[0,2)- [2,5)A [5,7)- [7,9)B [9,10)- ");
    // Started inside the second gap, it begins with that gap.
    GmvTextFormatRunIterator mid(*para_, 6);
    EXPECT_EQ(mid->Start, 5u);
    EXPECT_EQ(mid->Format, nullptr);

    std::string chars;
    for (GmvTextCharIterator it(*para_, 4); !it.IsFinished(); ++it)
        chars += it.GetFormat() == fmt_[0] ? 'A' : it.GetFormat() == fmt_[1] ? 'B' : '-';
    EXPECT_EQ(chars, "A--BB-");
}

TEST_F(ParagraphTest, CopyKeepsGapsAndSharesFormats) {
    GmvTextParagraph* source = alloc_->AllocParagraph();
    const std::u16string t = u"wxyz";
    source->InsertString(alloc_, t.c_str(), 0, 4, nullptr);
    source->SetRunFormat(1, 2, fmt_[1]);
    Insert("ab", 0, 0);
    para_->Copy(alloc_, *source, 0, 1, 4);
    EXPECT_EQ(texttest::Stored(*para_), "awxyzb");
    EXPECT_EQ(Runs(), "0+1:A 2+2:B 5+1:A");
    delete source;
}

TEST(GmvTextIsCJKBreakChar, RangesAndHangul) {
    struct Case {
        uint32_t flags, c;
        bool expected;
    };
    const Case cases[] = {
        {0, 0x4E00, true},  {4, 0x4E00, true},  {0, 0xAC00, true},   {4, 0xAC00, false}, {4, 0x1100, false},
        {0, 0x1100, true},  {4, 0x3131, false}, {4, 0x3042, true},   {0, 0xFF01, true},  {0, 0xFFDD, false},
        {0, 0x0041, false}, {0, 0xF900, true},  {0, 0x2FFF, false},  {0, 0xD7AF, true},  {0, 0xD7B0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(GmvTextIsCJKBreakChar(c.flags, c.c), c.expected) << std::hex << c.c;
}

}  // namespace
