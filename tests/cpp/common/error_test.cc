/*
 * Pins down Error and the Result and Status helpers: how an Error's message and its added contexts
 * join into text, which kind each constructor sets, how make_error and format_message fill "{}"
 * placeholders, and how with_context and the QV_ASSIGN_OR_RETURN and QV_RETURN_IF_ERROR macros
 * pass a failure up. parse_positive, check_even and halve_positive_even form a small call chain,
 * and the side_effects counter shows where execution stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/format.h"
#include "common/result.h"

namespace quorvin {
namespace {

TEST(ErrorTest, TextIsTheChainOutermostContextFirst) {
  Error bare("inner");
  EXPECT_EQ(bare.to_string(), "inner");

  Error chained("inner");
  // context() lists contexts in the order they were added, while to_string prints the last one
  // added first and the original message last.
  chained.add_context("middle").add_context("outer");
  EXPECT_EQ(chained.to_string(), "outer: middle: inner");
  EXPECT_EQ(chained.message(), "inner");
  EXPECT_EQ(chained.context(), (std::vector<std::string>{"middle", "outer"}));
}

TEST(ErrorTest, KindsTellBadInputFromBrokenInvariants) {
  // make_error marks bad input as kInvalid and internal_error marks broken invariants as
  // kInternal; the kind never shows in the text.
  EXPECT_EQ(make_error("bad").error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(internal_error("active frame").error().kind(), ErrorKind::kInternal);
  EXPECT_EQ(internal_error("active frame").error().to_string(), "active frame");
}

TEST(ErrorTest, MakeErrorFillsPlaceholdersInOrder) {
  // Arguments of different types fill the placeholders left to right: 3, "nodes", then "x".
  EXPECT_EQ(make_error("row {} of {} has {}", 3, std::string("nodes"), "x").error().to_string(),
            "row 3 of nodes has x");
  // Surplus placeholders stay as written; surplus arguments are dropped.
  EXPECT_EQ(format_message("a {} b {}", 1), "a 1 b {}");
  EXPECT_EQ(format_message("a {}", 1, 2), "a 1");
  // Text that an argument brings in is never read as a placeholder.
  EXPECT_EQ(format_message("{} and {}", "{}", 2), "{} and 2");
}

TEST(ErrorTest, WithContextWrapsOnlyErrors) {
  Result<int> ok = 5;
  auto still_ok = with_context(ok, "ignored");
  ASSERT_TRUE(still_ok.has_value());
  EXPECT_EQ(*still_ok, 5);

  // Each with_context wraps from the outside, so "second", applied last, prints first.
  Status failed = with_context(with_context(Status(make_error("base")), "first"), "second");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "second: first: base");
}

Result<int> parse_positive(int v) {
  if (v <= 0) return make_error("not positive: {}", v);
  return v;
}

Status check_even(int v) {
  if (v % 2 != 0) return make_error("odd: {}", v);
  return {};
}

// Counts calls to halve_positive_even that got past both checks; the test that reads it resets it
// first.
int side_effects = 0;

Result<int> halve_positive_even(int v) {
  // On failure either macro returns the callee's error as it is, with no context added, before any
  // later line runs.
  QV_ASSIGN_OR_RETURN(const int p, parse_positive(v));
  QV_RETURN_IF_ERROR(check_even(p));
  ++side_effects;
  return p / 2;
}

Status two_steps(int a, int b) {
  // with_context inside the macro records which step failed, "first" or "second".
  QV_ASSIGN_OR_RETURN(int x, with_context(parse_positive(a), "first"));
  QV_ASSIGN_OR_RETURN(x, with_context(parse_positive(b), "second"));  // reassigns an existing variable
  (void)x;
  return {};
}

TEST(ErrorTest, MacrosReturnTheFirstErrorUnchanged) {
  side_effects = 0;
  EXPECT_EQ(halve_positive_even(8).value(), 4);
  EXPECT_EQ(side_effects, 1);

  auto negative = halve_positive_even(-2);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().to_string(), "not positive: -2");

  auto odd = halve_positive_even(3);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().to_string(), "odd: 3");
  // Neither failing call reached the increment, so the count is still the one from
  // halve_positive_even(8).
  EXPECT_EQ(side_effects, 1);

  EXPECT_TRUE(two_steps(1, 2).has_value());
  EXPECT_EQ(two_steps(0, 2).error().to_string(), "first: not positive: 0");
  EXPECT_EQ(two_steps(1, -1).error().to_string(), "second: not positive: -1");
}

TEST(ErrorTest, MacrosKeepTheErrorKind) {
  auto f = []() -> Status {
    // The propagated error keeps kInternal, not only its text.
    QV_RETURN_IF_ERROR(Status(internal_error("active frame")));
    return {};
  };
  EXPECT_EQ(f().error().kind(), ErrorKind::kInternal);
}

}  // namespace
}  // namespace quorvin
