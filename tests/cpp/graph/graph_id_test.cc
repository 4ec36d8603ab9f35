/*
 * Checks the text form of graph IDs as format_message prints them. Integers print in plain
 * decimal. Text is wrapped in double quotes, with quotes, backslashes and control characters
 * escaped and non-ASCII bytes passed through unchanged. The file also checks that an owned ID
 * keeps its own copy of the text and that an integer ID never equals a text ID.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/format.h"
#include "graph/graph_id.h"

namespace quorvin {
namespace {

TEST(GraphIdTest, TextForm) {
  struct Case {
    GraphId id;
    std::string text;
  };
  const Case cases[] = {
      {GraphId::Int(0), "0"},
      {GraphId::Int(42), "42"},
      {GraphId::Int(18446744073709551615ULL), "18446744073709551615"},
      {GraphId::Text(""), "\"\""},
      {GraphId::Text("plain"), "\"plain\""},
      {GraphId::Text("7"), "\"7\""},
      {GraphId::Text("a\"b"), "\"a\\\"b\""},
      {GraphId::Text("back\\slash"), "\"back\\\\slash\""},
      {GraphId::Text("line\nfeed\ttab\rret"), "\"line\\nfeed\\ttab\\rret\""},
      {GraphId::Text("caf\xc3\xa9"), "\"caf\xc3\xa9\""},  // non-ASCII text is not escaped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The borrowed and owned forms must print identically.
    EXPECT_EQ(format_message("{}", c.id), c.text);
    EXPECT_EQ(format_message("{}", c.id.into_owned()), c.text);
  }
}

TEST(GraphIdTest, EveryControlCharacterIsEscaped) {
  // Each byte below 0x20 must become a backslash escape made only of printable bytes. With the two
  // quotes, that is at least four characters.
  for (int c = 0; c < 0x20; ++c) {
    const std::string text = format_message("{}", GraphId::Text(std::string(1, static_cast<char>(c))));
    SCOPED_TRACE(c);
    ASSERT_EQ(text.size() > 3, true) << text;
    EXPECT_EQ(text[1], '\\') << text;
    for (const char ch : text) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << text;
  }
  // DEL, 0x7f, lies above the control range but is escaped as well.
  const std::string del = format_message("{}", GraphId::Text("\x7f"));
  EXPECT_EQ(del[1], '\\') << del;
}

TEST(GraphIdTest, OwnedCopiesAndKindsNeverMatch) {
  std::string source = "abc";
  const OwnedGraphId owned = GraphId::Text(source).into_owned();
  // Changing the source string after into_owned leaves the owned text unchanged.
  source[0] = 'x';
  EXPECT_EQ(owned.text_value(), "abc");
  EXPECT_EQ(owned.view(), GraphId::Text("abc"));
  EXPECT_NE(GraphId::Int(7), GraphId::Text("7"));
  EXPECT_NE(OwnedGraphId::Int(7), OwnedGraphId::Text("7"));
  EXPECT_EQ(OwnedGraphId::Int(7).view(), GraphId::Int(7));
}

}  // namespace
}  // namespace quorvin
