/*
 * Tests the fxxmltool command driver through RunFxXmlTool, which takes an argument list, fills
 * separate output and error strings and returns an exit code. Each dump test writes its XML to a
 * temporary file with WriteFile, runs the dump command on it, compares both strings exactly and
 * then removes the file.
 */
#include "fxxmltool/FxXmlTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Writes the bytes unchanged in binary mode under gtest's temporary folder and returns the full
// path. The stream closes when f leaves scope, so the file is complete before the caller reads it.
std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return path;
}

TEST(FxXmlTool, DumpListsTheElementsIndentedWithAttributesAndText) {
    // The input starts with a UTF-8 byte order mark, has one unquoted attribute value and quotes
    // inside text, and ends with a self-closing element.
    const std::string path = WriteFile("fxxmltool_dump.xml",
                                       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                                       "<StartMeshFileList EffectName=\"불꽃\">\n"
                                       "  <Mesh MeshNodeName=\"Bip01 Head\" File=fire.mmf>glow \"hot\"</Mesh>\n"
                                       "  <Mesh File=\"smoke.mmf\"/>\n"
                                       "</StartMeshFileList>\n");
    std::string out, err;
    ASSERT_EQ(fxxmltool::RunFxXmlTool({"dump", path}, out, err), fxxmltool::kExitOk) << err;
    // Each element is one line, indented two spaces per depth, with attributes as name="value" and
    // any text as a quoted string with its inner quotes backslash-escaped. The unquoted fire.mmf
    // comes out quoted.
    EXPECT_EQ(out,
              "StartMeshFileList EffectName=\"불꽃\"\n"
              "  Mesh MeshNodeName=\"Bip01 Head\" File=\"fire.mmf\" \"glow \\\"hot\\\"\"\n"
              "  Mesh File=\"smoke.mmf\"\n");
    EXPECT_EQ(err, "");
    std::remove(path.c_str());
}

TEST(FxXmlTool, FailuresPrintTheRecordedMessageOrNothingForACutText) {
    struct Case {
        const char* text;
        std::string err;
    };
    // Three malformed inputs each print their one recorded message line. An input cut off before
    // its closing tag fails with an empty error stream.
    const Case cases[] = {
        {"<a></A>", "시작태그와 종료태그가 일치하지 않습니다.\n"},
        {"<a b>", "속성과 속성값 정의가 올바르지 않거나 값이 지정되어 있지 않습니다.\n"},
        {"<a><b/>after</a>", "엘리먼트는 태그로 시작해야 합니다.\n"},
        {"<a><b/>", ""},
    };
    for (const Case& c : cases) {
        // Every case reuses the same file name, so each file is removed before the next one is
        // written.
        const std::string path = WriteFile("fxxmltool_fail.xml", c.text);
        std::string out, err;
        EXPECT_EQ(fxxmltool::RunFxXmlTool({"dump", path}, out, err), fxxmltool::kExitFailed) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
        EXPECT_EQ(out, "") << c.text;
        std::remove(path.c_str());
    }
}

TEST(FxXmlTool, UnreadableFilesAndTheCommandLine) {
    std::string out, err;
    EXPECT_EQ(fxxmltool::RunFxXmlTool({"dump", "/nonexistent/dir/x.xml"}, out, err), fxxmltool::kExitFailed);
    EXPECT_NE(err.find("cannot read \"/nonexistent/dir/x.xml\": no such file\n"), std::string::npos) << err;
    err.clear();
    EXPECT_EQ(fxxmltool::RunFxXmlTool({"dump"}, out, err), fxxmltool::kExitUsage);
    EXPECT_NE(err.find("usage: fxxmltool dump FILE"), std::string::npos);
    err.clear();
    EXPECT_EQ(fxxmltool::RunFxXmlTool({"list", "x"}, out, err), fxxmltool::kExitUsage);
    EXPECT_EQ(fxxmltool::RunFxXmlTool({"--help"}, out, err), fxxmltool::kExitOk);
    EXPECT_NE(out.find("usage: fxxmltool dump FILE"), std::string::npos);
}

}  // namespace
