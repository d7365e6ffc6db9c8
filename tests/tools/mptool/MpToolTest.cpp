#include "mptool/MpTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(MpTool, HtmlListsParagraphsRunsAndTheHtmlWrittenBack) {
    const std::string path = ::testing::TempDir() + "mptool_html_test.html";
    {
        std::ofstream f(path, std::ios::binary);
        f << "<p align=\"center\"><b>Hi</b> &amp; bye</p>";
    }
    std::string out, err;
    ASSERT_EQ(mptool::RunMpTool({"html", path}, out, err), mptool::kExitOk) << err;
    EXPECT_NE(out.find("length 9, 2 paragraphs\n"), std::string::npos) << out;
    EXPECT_NE(out.find("paragraph 0 at 0: \"Hi & bye\\n\"\n  format: align=center"), std::string::npos) << out;
    EXPECT_NE(out.find("  run 0+2: face=\"Times New Roman\" size=240tw color=#000000 bold=1"), std::string::npos)
        << out;
    const std::string last = out.substr(out.rfind("html: "));
    EXPECT_EQ(last,
              "html: <TEXTFORMAT><P ALIGN=\"CENTER\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "KERNING=\"0\"><B>Hi</B></FONT><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "KERNING=\"0\"> &amp; bye</FONT></P></TEXTFORMAT>\n");
    std::remove(path.c_str());
}

TEST(MpTool, ErrorsAndUsage) {
    std::string out, err;
    EXPECT_EQ(mptool::RunMpTool({"html", "/nonexistent/dir/x.html"}, out, err), mptool::kExitFailed);
    EXPECT_NE(err.find("cannot read"), std::string::npos);
    out.clear();
    err.clear();
    EXPECT_EQ(mptool::RunMpTool({"html"}, out, err), mptool::kExitUsage);
    EXPECT_NE(err.find("usage: mptool html FILE"), std::string::npos);
    err.clear();
    EXPECT_EQ(mptool::RunMpTool({"--help"}, out, err), mptool::kExitOk);
    EXPECT_NE(out.find("usage:"), std::string::npos);
}

}  // namespace
