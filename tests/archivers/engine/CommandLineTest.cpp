/*
 * Checks the two ways names reach a command: cut out of a command line, or read from a response
 * file. The line is split at blanks outside quotes, and each token also tells whether it was
 * quoted. A response file is split at line ends alone, so its lines keep blanks, dashes and at
 * signs as plain text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

std::vector<std::string> Texts(const std::vector<arc::TToken>& tokens) {
    std::vector<std::string> texts;
    for (const auto& t : tokens) texts.push_back(t.text);
    return texts;
}

}  // namespace

TEST(Tokenize, SplitsOnBlanksAndKeepsQuotedBlanksAndEmptyArguments) {
    const auto tokens = arc::Tokenize(R"(x -+ -x0  "/abs/a b.lzh" "" "-jxa b" "doc/日本.txt" )");
    EXPECT_EQ(Texts(tokens),
              (std::vector<std::string>{"x", "-+", "-x0", "/abs/a b.lzh", "", "-jxa b", "doc/日本.txt"}));
    // The flag is what lets a caller tell "x" in quotes from a bare x, as the text is the same.
    EXPECT_FALSE(tokens[0].quoted);
    EXPECT_TRUE(tokens[4].quoted);
}

TEST(Tokenize, QuotesInsideAnArgumentJoinItsParts) {
    // A quote does not end an argument: a, then b c, then d make ab cd, and the tab starts the
    // next one.
    EXPECT_EQ(Texts(arc::Tokenize("a\"b c\"d\te")), (std::vector<std::string>{"ab cd", "e"}));
    // An unclosed quote runs to the end of the line.
    EXPECT_EQ(Texts(arc::Tokenize("\"open end ")), (std::vector<std::string>{"open end "}));
    EXPECT_TRUE(arc::Tokenize("   \t ").empty());
}

TEST(ResponseFile, ReadsOneLiteralNamePerLine) {
    const std::string path = testing::TempDir() + "/resp.txt";
    std::ofstream(path, std::ios::binary) << "\"a b.txt\"\r\n\"c.txt\"\r\n\r\nd.txt e.txt\n"
                                             "\"-x0\"\n@inner\n\"say \"hi\".txt\"\n \"lead\"\n\"\"\nlast";
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(arc::ReadResponseFile(path, names, error)) << error;
    // Outer quotes and CR are dropped, and the lines that are empty or hold just "" give no name.
    // The line that starts with a blank keeps its quotes, as they do not enclose the whole line.
    EXPECT_EQ(names, (std::vector<std::string>{"a b.txt", "c.txt", "d.txt e.txt", "-x0", "@inner",
                                               "say \"hi\".txt", " \"lead\"", "last"}));
    std::remove(path.c_str());
}

TEST(ResponseFile, MissingFileAndFolderAreErrors) {
    std::vector<std::string> names;
    std::string error;
    EXPECT_FALSE(arc::ReadResponseFile("/nonexistent/resp.txt", names, error));
    EXPECT_NE(error.find("/nonexistent/resp.txt"), std::string::npos);
    // Linux lets a folder be opened for reading, and the failure comes with the first read.
    EXPECT_FALSE(arc::ReadResponseFile("/", names, error));
}
