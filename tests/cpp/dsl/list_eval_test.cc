/*
 * Checks eval_list and eval_list_elements, which apply a list operator to evaluated argument
 * Values. Most tests are tables of Case run through run_cases, each result compared by debug form
 * or by exact error text, and every expected error must be kInvalid. The tables cover the null
 * operand, argument checks, reshaping, aggregates, ordering, median, deduplication and set
 * operations, and the element operators that take a callback. Two randomized tests compare the
 * median with a full sort and the set operations with reference definitions built on pairwise
 * equality alone.
 */
#include "dsl/ops/list_eval.h"
#include "test_util/value_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvin::dsl {
namespace {

using namespace test;

using K = ListOp::Kind;
using Set = SetOperationKind;

// Builds a ListOp with no options, for the kinds whose behaviour needs no flags or names.
ListOp P(K kind) { return ListOp::plain(kind); }

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// 2^53 is the first point where consecutive integers stop being distinct doubles, so it separates
// exact integer arithmetic from double arithmetic in the cases below.
constexpr int64_t k2p53 = int64_t{1} << 53;

// An expected result: a value (compared by debug form, so kinds must match exactly and
// NaN matches NaN) or an exact error message.
struct Want {
  Value value;
  std::string error;
};
Want ok(Value v) { return {std::move(v), ""}; }
Want fails(std::string message) { return {Value(), std::move(message)}; }

// The ASSERTs return only from this helper, so a mismatch in one case still lets run_cases go on
// to the next one.
void expect_result(const Result<Value>& got, const Want& want) {
  if (want.error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->debug_string(), want.value.debug_string());
  } else {
    ASSERT_FALSE(got.has_value()) << got->debug_string();
    EXPECT_EQ(got.error().to_string(), want.error);
    EXPECT_EQ(got.error().kind(), ErrorKind::kInvalid);
  }
}

struct Case {
  ListOp op;
  ValueList args;
  Want want;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the operator and its arguments, so a failure points at the exact table row.
    SCOPED_TRACE(debug_string(c.op) + " over " + L(c.args).debug_string());
    expect_result(eval_list(c.op, c.args), c.want);
  }
}

const Value kAbc = L({S("a"), S("b"), S("c")});
const Value kAbcde = L({S("a"), S("b"), S("c"), S("d"), S("e")});

// A null first argument returns null before any later argument is looked at. The second call
// passes a string and a struct where integers, lists or separators belong, to show they are not
// checked either.
TEST(ListEvalOperand, NullListGivesNullWhateverTheOtherArguments) {
  const std::vector<ListOp> ops = {
      P(K::Length),        P(K::Reverse),      P(K::DropNulls),     P(K::Slice),
      ListOp::get(false),  P(K::Shift),        P(K::GatherEvery),   ListOp::explode(true, true),
      ListOp::to_struct({"a"}), ListOp::sort(true, true), P(K::Unique),   P(K::NUnique),
      ListOp::contains(false), P(K::CountMatches), P(K::Sum),        P(K::Mean),
      P(K::Median),        P(K::Min),          P(K::Max),           P(K::ArgMin),
      P(K::ArgMax),        ListOp::all(false), ListOp::any(false),  ListOp::join(false),
      ListOp::set_operation(Set::Union),
  };
  for (const ListOp& op : ops) {
    SCOPED_TRACE(debug_string(op));
    expect_result(eval_list(op, ValueList{N()}), ok(N()));                      // further arguments not required
    expect_result(eval_list(op, ValueList{N(), S("x"), St({})}), ok(N()));     // nor type-checked
  }
}

// The list operand is checked first, and the "expected list" error names the offending value.
// Later arguments are then required in order, so the message names the first index that is
// missing.
TEST(ListEvalOperand, MissingAndWrongArguments) {
  run_cases({
      {P(K::Length), {}, fails("missing list op argument 0")},
      {P(K::Sum), {}, fails("missing list op argument 0")},
      {P(K::Length), {S("x")}, fails("expected list, got Str(\"x\")")},
      {P(K::Sum), {I(1), I(2)}, fails("expected list, got I64(1)")},
      {ListOp::get(false), {St({{"a", I(1)}})}, fails("expected list, got Struct([(\"a\", I64(1))])")},
      {ListOp::get(false), {kAbc}, fails("missing list op argument 1")},
      {P(K::Slice), {kAbc}, fails("missing list op argument 1")},
      {P(K::Slice), {kAbc, I(0)}, fails("missing list op argument 2")},
      {P(K::GatherEvery), {kAbc, I(1)}, fails("missing list op argument 2")},
      {P(K::Shift), {kAbc}, fails("missing list op argument 1")},
      {ListOp::contains(true), {kAbc}, fails("missing list op argument 1")},
      {P(K::CountMatches), {kAbc}, fails("missing list op argument 1")},
      {ListOp::join(true), {kAbc}, fails("missing list op argument 1")},
      {ListOp::set_operation(Set::Union), {kAbc}, fails("missing list op argument 1")},
      // Arguments beyond those an operator uses are ignored.
      {P(K::Length), {kAbc, S("extra"), N()}, ok(U(3))},
      {ListOp::get(false), {kAbc, I(0), S("extra")}, ok(S("a"))},
  });
}

// Eval and Filter need a per-item callback that eval_list cannot supply, so reaching them there is
// an internal error rather than a user error.
TEST(ListEvalOperand, ElementOperatorsNeedTheElementEntryPoint) {
  for (K kind : {K::Eval, K::Filter}) {
    const auto got = eval_list(P(kind), ValueList{L({I(1)}), I(2)});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::kInternal);
  }
}

// Concat has no list operand: each list argument is spliced in and anything else, null included,
// is appended as one item. With no arguments the result is an empty list.
TEST(ListEvalReshape, Concat) {
  run_cases({
      {P(K::Concat), {}, ok(L({}))},
      {P(K::Concat), {L({I(1), I(2)}), N(), I(3)}, ok(L({I(1), I(2), N(), I(3)}))},
      {P(K::Concat), {N()}, ok(L({N()}))},
      {P(K::Concat), {L({}), L({L({I(1)})}), S("x")}, ok(L({L({I(1)}), S("x")}))},  // one level only
  });
}

TEST(ListEvalReshape, LengthReverseDropNulls) {
  run_cases({
      {P(K::Length), {L({})}, ok(U(0))},
      {P(K::Length), {L({N(), N()})}, ok(U(2))},
      {P(K::Reverse), {kAbc}, ok(L({S("c"), S("b"), S("a")}))},
      {P(K::Reverse), {L({})}, ok(L({}))},
      {P(K::DropNulls), {L({N(), I(1), N(), L({N()}), N()})}, ok(L({I(1), L({N()})}))},
      {P(K::DropNulls), {L({N()})}, ok(L({}))},
  });
}

// A negative offset counts from the end and is clamped at 0, and the length is clamped to what
// remains. For example, -2 on length 3 starts at 1 and keeps b and c, and -5 starts at 0 and keeps
// a and b. Extreme signed and unsigned values neither overflow nor fail.
TEST(ListEvalReshape, Slice) {
  run_cases({
      {P(K::Slice), {kAbc, I(-2), I(10)}, ok(L({S("b"), S("c")}))},
      {P(K::Slice), {kAbc, I(1), U(1)}, ok(L({S("b")}))},
      {P(K::Slice), {kAbc, U(0), I(3)}, ok(kAbc)},
      {P(K::Slice), {kAbc, I(5), I(1)}, ok(L({}))},
      {P(K::Slice), {kAbc, I(-5), I(2)}, ok(L({S("a"), S("b")}))},  // clamped at the start
      {P(K::Slice), {kAbc, I(0), I(-1)}, ok(L({}))},                // negative length counts as 0
      {P(K::Slice), {kAbc, I(1), U(kU64Max)}, ok(L({S("b"), S("c")}))},
      {P(K::Slice), {kAbc, U(kU64Max), U(kU64Max)}, ok(L({}))},
      {P(K::Slice), {kAbc, I(kI64Min), I(kI64Max)}, ok(kAbc)},
      {P(K::Slice), {L({}), I(-1), I(1)}, ok(L({}))},
      {P(K::Slice), {kAbc, I(0), N()}, fails("expected integer")},
      {P(K::Slice), {kAbc, N(), I(1)}, fails("expected integer")},
      {P(K::Slice), {kAbc, F(1.0), I(1)}, fails("expected integer")},
      {P(K::Slice), {kAbc, I(0), B(true)}, fails("expected integer")},
  });
}

// A negative index has the length added to it, and the error reports the index after that
// adjustment: -5 + 3 = -2, and kI64Min + 3 = -9223372036854775805. The lenient form turns only
// out-of-bounds into null; a non-integer index still fails.
TEST(ListEvalReshape, Get) {
  const ListOp strict = ListOp::get(false);
  const ListOp lenient = ListOp::get(true);
  run_cases({
      {strict, {kAbc, I(0)}, ok(S("a"))},
      {strict, {kAbc, U(2)}, ok(S("c"))},
      {strict, {kAbc, I(-1)}, ok(S("c"))},
      {strict, {kAbc, I(-3)}, ok(S("a"))},
      {strict, {L({L({I(1)})}), I(0)}, ok(L({I(1)}))},
      {strict, {kAbc, I(5)}, fails("list index 5 is out of bounds for length 3")},
      {strict, {kAbc, I(3)}, fails("list index 3 is out of bounds for length 3")},
      {strict, {kAbc, I(-5)}, fails("list index -2 is out of bounds for length 3")},
      {strict, {kAbc, I(-4)}, fails("list index -1 is out of bounds for length 3")},
      {strict, {L({}), I(0)}, fails("list index 0 is out of bounds for length 0")},
      {strict, {kAbc, U(kU64Max)}, fails("list index 18446744073709551615 is out of bounds for length 3")},
      {strict, {kAbc, I(kI64Min)}, fails("list index -9223372036854775805 is out of bounds for length 3")},
      {lenient, {kAbc, I(5)}, ok(N())},
      {lenient, {kAbc, I(-4)}, ok(N())},
      {lenient, {L({}), I(0)}, ok(N())},
      {lenient, {kAbc, I(-1)}, ok(S("c"))},
      {strict, {kAbc, N()}, fails("expected integer")},
      {lenient, {kAbc, N()}, fails("expected integer")},
      {strict, {kAbc, F(0.0)}, fails("expected integer")},
      {strict, {kAbc, S("0")}, fails("expected integer")},
  });
}

// A positive amount moves items toward the end and fills the front with nulls, and a negative
// amount does the reverse. Any amount of at least the length, including both 64-bit extremes,
// gives all nulls of the same length.
TEST(ListEvalReshape, Shift) {
  run_cases({
      {P(K::Shift), {kAbc, I(1)}, ok(L({N(), S("a"), S("b")}))},
      {P(K::Shift), {kAbc, I(-1)}, ok(L({S("b"), S("c"), N()}))},
      {P(K::Shift), {kAbc, I(0)}, ok(kAbc)},
      {P(K::Shift), {kAbc, I(3)}, ok(L({N(), N(), N()}))},
      {P(K::Shift), {kAbc, I(-3)}, ok(L({N(), N(), N()}))},
      {P(K::Shift), {kAbc, U(kU64Max)}, ok(L({N(), N(), N()}))},
      {P(K::Shift), {kAbc, I(kI64Min)}, ok(L({N(), N(), N()}))},
      {P(K::Shift), {L({}), I(1)}, ok(L({}))},
      {P(K::Shift), {kAbc, N()}, fails("expected integer")},
      {P(K::Shift), {kAbc, F(1.0)}, fails("expected integer")},
  });
}

// The arguments are step then offset, and items at offset, offset + step and so on are taken. With
// step kU64Max and offset 4, only e is taken, and adding the step does not wrap back into range.
// The step is checked even on an empty list.
TEST(ListEvalReshape, GatherEvery) {
  run_cases({
      {P(K::GatherEvery), {kAbcde, I(2), I(1)}, ok(L({S("b"), S("d")}))},
      {P(K::GatherEvery), {kAbcde, U(2), U(0)}, ok(L({S("a"), S("c"), S("e")}))},
      {P(K::GatherEvery), {kAbcde, I(2), I(-3)}, ok(L({S("a"), S("c"), S("e")}))},  // negative offset counts as 0
      {P(K::GatherEvery), {kAbcde, I(1), I(5)}, ok(L({}))},
      {P(K::GatherEvery), {kAbcde, U(kU64Max), I(4)}, ok(L({S("e")}))},
      {P(K::GatherEvery), {kAbcde, I(1), U(kU64Max)}, ok(L({}))},
      {P(K::GatherEvery), {kAbcde, I(0), I(0)}, fails("gather_every step must be positive")},
      {P(K::GatherEvery), {kAbcde, I(-1), I(0)}, fails("gather_every step must be positive")},
      {P(K::GatherEvery), {L({}), I(0), I(0)}, fails("gather_every step must be positive")},
      {P(K::GatherEvery), {kAbcde, N(), I(0)}, fails("expected integer")},
      {P(K::GatherEvery), {kAbcde, I(1), N()}, fails("expected integer")},
  });
}

// Only the flag pairs differ across these cases. An empty outer list gives one null when the first
// flag is set. In mixed, the empty list and the null item each become a null with both flags set,
// one null stays with either flag alone, and neither stays with no flags.
TEST(ListEvalReshape, Explode) {
  const Value mixed = L({L({I(1), I(2)}), L({}), N(), I(3)});
  run_cases({
      {ListOp::explode(true, true), {mixed}, ok(L({I(1), I(2), N(), N(), I(3)}))},
      {ListOp::explode(false, false), {mixed}, ok(L({I(1), I(2), I(3)}))},
      {ListOp::explode(true, false), {mixed}, ok(L({I(1), I(2), N(), I(3)}))},
      {ListOp::explode(false, true), {mixed}, ok(L({I(1), I(2), N(), I(3)}))},
      {ListOp::explode(true, true), {L({})}, ok(L({N()}))},
      {ListOp::explode(true, false), {L({})}, ok(L({N()}))},
      {ListOp::explode(false, true), {L({})}, ok(L({}))},
      {ListOp::explode(true, true), {L({L({L({I(1)}), N()})})}, ok(L({L({I(1)}), N()}))},  // one level only
  });
}

// Names are paired with items by position. Names beyond the list give null fields, items beyond
// the names are dropped, and a repeated name gives repeated fields.
TEST(ListEvalReshape, ToStruct) {
  run_cases({
      {ListOp::to_struct({"a", "b", "c"}), {L({I(1), I(2)})}, ok(St({{"a", I(1)}, {"b", I(2)}, {"c", N()}}))},
      {ListOp::to_struct({"a"}), {L({I(1), I(2)})}, ok(St({{"a", I(1)}}))},
      {ListOp::to_struct({}), {L({I(1)})}, ok(St({}))},
      {ListOp::to_struct({"x", "x"}), {L({S("p"), S("q")})}, ok(St({{"x", S("p")}, {"x", S("q")}}))},
  });
}

// With the flag false a null needle gives null; with it true, null matches a null item. Numbers
// match across kinds by value, so 1.0 matches 1. NaN never matches itself, "1" is not 1, and
// nested lists compare item by item. CountMatches always lets null match null, as the count of 2
// shows.
TEST(ListEvalAggregate, ContainsAndCountMatches) {
  run_cases({
      {ListOp::contains(false), {L({I(1), N()}), N()}, ok(N())},
      {ListOp::contains(true), {L({I(1), N()}), N()}, ok(B(true))},
      {ListOp::contains(true), {L({I(1)}), N()}, ok(B(false))},
      {ListOp::contains(false), {L({}), N()}, ok(N())},
      {ListOp::contains(true), {L({}), N()}, ok(B(false))},
      {ListOp::contains(false), {L({}), I(1)}, ok(B(false))},
      {ListOp::contains(false), {L({F(1.0)}), I(1)}, ok(B(true))},
      {ListOp::contains(true), {L({N(), U(2)}), F(2.0)}, ok(B(true))},
      {ListOp::contains(false), {L({S("1")}), I(1)}, ok(B(false))},
      {ListOp::contains(false), {L({F(kNaN)}), F(kNaN)}, ok(B(false))},
      {ListOp::contains(false), {L({L({I(1)})}), L({F(1.0)})}, ok(B(true))},
      {P(K::CountMatches), {L({I(1), F(1.0), N(), N(), I(2)}), U(1)}, ok(U(2))},
      {P(K::CountMatches), {L({I(1), F(1.0), N(), N(), I(2)}), N()}, ok(U(2))},
      {P(K::CountMatches), {L({F(kNaN), F(kNaN)}), F(kNaN)}, ok(U(0))},
      {P(K::CountMatches), {L({}), I(1)}, ok(U(0))},
  });
}

// With only integers, a non-negative total is U64 and a negative one I64: 1 + 2 gives U(3), -5 + 2
// gives I(-3) and -5 + 5 gives U(0). Any float makes the result F64. Nulls are skipped, an empty
// or all-null list sums to U(0), and booleans, strings and lists fail. kI64Max + kI64Max is
// exactly 2^64 - 2, shown as U(kU64Max - 1).
TEST(ListEvalAggregate, Sum) {
  run_cases({
      {P(K::Sum), {L({I(1), I(2)})}, ok(U(3))},
      {P(K::Sum), {L({I(-5), I(2)})}, ok(I(-3))},
      {P(K::Sum), {L({I(-5), U(5)})}, ok(U(0))},
      {P(K::Sum), {L({I(1), F(2.5), N()})}, ok(F(3.5))},
      {P(K::Sum), {L({})}, ok(U(0))},
      {P(K::Sum), {L({N(), N()})}, ok(U(0))},
      {P(K::Sum), {L({S("x")})}, fails("list sum expected numbers")},
      {P(K::Sum), {L({I(1), B(true)})}, fails("list sum expected numbers")},
      {P(K::Sum), {L({F(1.0), L({})})}, fails("list sum expected numbers")},
      // Exact across the 64-bit limits, then wrapped to the low 64 bits.
      {P(K::Sum), {L({U(kU64Max), I(-1)})}, ok(U(kU64Max - 1))},
      {P(K::Sum), {L({I(kI64Max), I(kI64Max)})}, ok(U(kU64Max - 1))},
      {P(K::Sum), {L({U(kU64Max), U(1)})}, ok(U(0))},
      {P(K::Sum), {L({I(kI64Min), I(-1)})}, ok(I(kI64Max))},
      {P(K::Sum), {L({U(kU64Max), U(kU64Max), I(-1), F(0.0)})},
       ok(F(2.0 * 18446744073709551615.0 - 1.0))},
      // Integers before the first float are added exactly; 2^53 + 1 + 1 is representable.
      {P(K::Sum), {L({I(k2p53), I(1), I(1), F(0.0)})}, ok(F(9007199254740994.0))},
      // From the first float on, every item is added as a double: each + 1 rounds away.
      {P(K::Sum), {L({F(0.0), I(k2p53), I(1), I(1)})}, ok(F(9007199254740992.0))},
      {P(K::Sum), {L({F(kNaN), I(1)})}, ok(F(kNaN))},
  });
}

// Nulls are neither added nor counted: (1 + 2 + 3) / 3 = 2.0 over four items. No numbers at all
// gives null. In the kU64Max case the integer total is formed exactly before the division, and a
// boolean fails even beside a null.
TEST(ListEvalAggregate, Mean) {
  run_cases({
      {P(K::Mean), {L({})}, ok(N())},
      {P(K::Mean), {L({N()})}, ok(N())},
      {P(K::Mean), {L({I(1), N(), F(2.0), U(3)})}, ok(F(2.0))},
      {P(K::Mean), {L({I(1), I(2)})}, ok(F(1.5))},
      {P(K::Mean), {L({I(-1), U(kU64Max)})}, ok(F((18446744073709551615.0 - 1.0) / 2.0))},
      {P(K::Mean), {L({S("a")})}, fails("list mean expected numbers")},
      {P(K::Mean), {L({N(), B(false)})}, fails("list mean expected numbers")},
  });
}

// An item that cannot be ordered against the current candidate is skipped. Thus 3, "x", 1 gives
// min 1 at position 2, while a leading "x" stays the minimum. Among equal items the first is kept
// with its kind, so ArgMax of the two 7s is 2. A NaN later in the list loses to 0, but a leading
// NaN stays. Empty or all-null lists give null.
TEST(ListEvalAggregate, MinMaxAndPositions) {
  const Value skips = L({I(3), S("x"), I(1)});
  const Value ties = L({N(), I(5), I(7), I(7)});
  run_cases({
      {P(K::Min), {skips}, ok(I(1))},
      {P(K::Max), {skips}, ok(I(3))},
      {P(K::ArgMin), {skips}, ok(U(2))},
      {P(K::Min), {L({S("x"), I(3), I(1)})}, ok(S("x"))},  // nothing orders against the string candidate
      {P(K::ArgMax), {ties}, ok(U(2))},                    // ties keep the earlier item
      {P(K::ArgMin), {ties}, ok(U(1))},                    // positions count the nulls
      {P(K::Max), {ties}, ok(I(7))},
      {P(K::Min), {L({F(1.0), I(1), U(1)})}, ok(F(1.0))},  // kind of the kept item preserved
      {P(K::Max), {L({U(1), F(1.0), I(1)})}, ok(U(1))},
      {P(K::Min), {L({I(1), F(kNaN), I(0)})}, ok(I(0))},
      {P(K::Min), {L({F(kNaN), I(1)})}, ok(F(kNaN))},
      {P(K::Max), {L({S("b"), S("ab"), S("c")})}, ok(S("c"))},
      {P(K::Max), {L({B(false), B(true), B(false)})}, ok(B(true))},
      {P(K::Min), {L({})}, ok(N())},
      {P(K::Max), {L({N(), N()})}, ok(N())},
      {P(K::ArgMin), {L({N()})}, ok(N())},
      {P(K::ArgMax), {L({})}, ok(N())},
  });
}

// With the flag true, nulls are ignored; with it false, a null leaves the answer null unless a
// deciding false (for all) or true (for any) turns up. An empty list gives true for all and false
// for any. A non-boolean fails only if reached before the deciding item.
TEST(ListEvalAggregate, AllAny) {
  run_cases({
      {ListOp::all(false), {L({B(true), N()})}, ok(N())},
      {ListOp::all(true), {L({B(true), N()})}, ok(B(true))},
      {ListOp::all(false), {L({B(false), I(5)})}, ok(B(false))},  // stops at the first false
      {ListOp::all(false), {L({N(), B(false)})}, ok(B(false))},
      {ListOp::all(false), {L({})}, ok(B(true))},
      {ListOp::all(true), {L({N()})}, ok(B(true))},
      {ListOp::all(false), {L({B(true), I(5)})}, fails("list all expected booleans, got I64(5)")},
      {ListOp::all(true), {L({N(), S("t")})}, fails("list all expected booleans, got Str(\"t\")")},
      {ListOp::any(false), {L({I(5)})}, fails("list any expected booleans, got I64(5)")},
      {ListOp::any(false), {L({B(true), I(5)})}, ok(B(true))},  // stops at the first true
      {ListOp::any(false), {L({B(false), N()})}, ok(N())},
      {ListOp::any(true), {L({B(false), N()})}, ok(B(false))},
      {ListOp::any(false), {L({N(), B(true)})}, ok(B(true))},
      {ListOp::any(false), {L({})}, ok(B(false))},
  });
}

// With the flag true nulls are skipped; with it false any null item makes the result null. An
// empty list joins to "", and two empty strings joined by "/" give "/". A null separator gives
// null before the items are checked, while a non-string separator or item fails.
TEST(ListEvalAggregate, Join) {
  const Value with_null = L({S("a"), N(), S("b")});
  run_cases({
      {ListOp::join(true), {with_null, S("-")}, ok(S("a-b"))},
      {ListOp::join(false), {with_null, S("-")}, ok(N())},
      {ListOp::join(false), {L({}), S("-")}, ok(S(""))},
      {ListOp::join(false), {L({S("x")}), S(", ")}, ok(S("x"))},
      {ListOp::join(false), {L({S(""), S("")}), S("/")}, ok(S("/"))},
      {ListOp::join(true), {L({N(), N()}), S("-")}, ok(S(""))},
      {ListOp::join(false), {L({I(1)}), N()}, ok(N())},  // a Null separator wins over bad items
      {ListOp::join(false), {L({S("a")}), I(1)}, fails("list join separator must be a string, got I64(1)")},
      {ListOp::join(true), {L({S("a"), I(1)}), S("-")}, fails("list join expected strings, got I64(1)")},
      {ListOp::join(false), {L({S("a"), L({})}), S("-")}, fails("list join expected strings, got List([])")},
  });
}

// The first flag sorts descending and the second puts nulls last, as the four orderings of 3,
// null, 1 show. Strings order bytewise, so "\xff" sorts after "b". Numbers of different kinds
// order by value. Any pair that cannot be ordered fails, as do a lone NaN, lists, and a boolean
// beside an integer.
TEST(ListEvalOrder, Sort) {
  const Value three = L({I(3), N(), I(1)});
  run_cases({
      {ListOp::sort(false, false), {three}, ok(L({N(), I(1), I(3)}))},
      {ListOp::sort(false, true), {three}, ok(L({I(1), I(3), N()}))},
      {ListOp::sort(true, true), {three}, ok(L({I(3), I(1), N()}))},
      {ListOp::sort(true, false), {three}, ok(L({N(), I(3), I(1)}))},
      {ListOp::sort(false, false), {L({})}, ok(L({}))},
      {ListOp::sort(false, true), {L({N(), N()})}, ok(L({N(), N()}))},
      {ListOp::sort(false, false), {L({S("b"), S("ab"), S("a"), S("\xff")})},
       ok(L({S("a"), S("ab"), S("b"), S("\xff")}))},
      {ListOp::sort(true, false), {L({B(false), B(true), B(false)})}, ok(L({B(true), B(false), B(false)}))},
      {ListOp::sort(false, false), {L({U(kU64Max), I(-1), F(0.5)})}, ok(L({I(-1), F(0.5), U(kU64Max)}))},
      // Equal items keep their input order in both directions.
      {ListOp::sort(false, false), {L({F(1.0), I(0), I(1), N(), U(1)})}, ok(L({N(), I(0), F(1.0), I(1), U(1)}))},
      {ListOp::sort(true, true), {L({F(1.0), I(0), I(1), N(), U(1)})}, ok(L({F(1.0), I(1), U(1), I(0), N()}))},
      {ListOp::sort(false, false), {L({I(1), S("a")})}, fails("cannot compare values")},
      {ListOp::sort(false, false), {L({N(), S("a"), I(1)})}, fails("cannot compare values")},
      {ListOp::sort(false, false), {L({I(1), F(kNaN)})}, fails("cannot compare values")},
      {ListOp::sort(false, false), {L({F(kNaN)})}, fails("cannot compare values")},
      {ListOp::sort(false, false), {L({L({}), L({})})}, fails("cannot compare values")},
      {ListOp::sort(false, false), {L({B(true), I(1)})}, fails("cannot compare values")},
  });
}

// Nulls are dropped first. An odd count returns the middle item itself, keeping its kind, so
// strings and booleans are allowed. An even count averages the two middle items as a double and so
// needs numbers. For example, 0.5, -2, 7, 3.0 sorts to -2, 0.5, 3.0, 7, giving (0.5 + 3.0) / 2 =
// 1.75. In the last case, 0, U(2), F(2.0), I(2), 9 puts F(2.0) in the middle.
TEST(ListEvalOrder, Median) {
  run_cases({
      {P(K::Median), {L({I(3), I(1), I(2)})}, ok(I(2))},
      {P(K::Median), {L({I(4), I(1), I(3), I(2)})}, ok(F(2.5))},
      {P(K::Median), {L({I(1), I(2)})}, ok(F(1.5))},
      {P(K::Median), {L({N(), U(5), N()})}, ok(U(5))},
      {P(K::Median), {L({})}, ok(N())},
      {P(K::Median), {L({N()})}, ok(N())},
      {P(K::Median), {L({S("b"), S("a"), S("c")})}, ok(S("b"))},
      {P(K::Median), {L({S("a"), S("b")})}, fails("list median expected numbers")},
      {P(K::Median), {L({B(true), B(false)})}, fails("list median expected numbers")},
      {P(K::Median), {L({B(true), B(false), B(true)})}, ok(B(true))},
      {P(K::Median), {L({I(1), S("a"), I(2)})}, fails("cannot compare values")},
      {P(K::Median), {L({I(1), F(kNaN), I(2)})}, fails("cannot compare values")},
      {P(K::Median), {L({F(kNaN)})}, fails("cannot compare values")},
      {P(K::Median), {L({F(0.5), I(-2), U(7), F(3.0)})}, ok(F(1.75))},
      // Among equal items the one a stable sort puts in the middle is returned.
      {P(K::Median), {L({I(2), F(2.0), I(1)})}, ok(I(2))},
      {P(K::Median), {L({F(2.0), I(2), I(1)})}, ok(F(2.0))},
      {P(K::Median), {L({U(2), I(9), F(2.0), I(2), I(0)})}, ok(F(2.0))},
  });
}

// Selection must agree with a full sort on larger inputs with many repeats.
TEST(ListEvalOrder, MedianMatchesSortedMiddle) {
  // The fixed seed makes every run build the same lists. Values from -25 to 24 give many repeats,
  // and the roughly one-in-five nulls do not count toward n. An odd n expects the integer middle
  // item and an even n the double mean of the two middles, matching the Median rules above.
  std::mt19937_64 rng(17);
  for (size_t n : {1u, 2u, 7u, 64u, 1001u, 1000u}) {
    ValueList items;
    std::vector<int64_t> raw;
    for (size_t i = 0; i < n; ++i) {
      raw.push_back(static_cast<int64_t>(rng() % 50) - 25);
      items.push_back(I(raw.back()));
      if (rng() % 5 == 0) items.push_back(N());
    }
    std::sort(raw.begin(), raw.end());
    const Value want = n % 2 == 1 ? I(raw[n / 2])
                                  : F((static_cast<double>(raw[n / 2 - 1]) + static_cast<double>(raw[n / 2])) * 0.5);
    SCOPED_TRACE(n);
    expect_result(eval_list(P(K::Median), ValueList{L(items)}), ok(want));
  }
}

// The first item of each equal group is kept, in input order. Numbers are equal across kinds by
// value, and -0.0 equals 0. NaN never equals itself, so both NaNs stay. A boolean true is not the
// integer 1, and structs with the same fields in another order count as equal. NUnique counts by
// the same rule: NaN, NaN, 1, 1u gives 3.
TEST(ListEvalSets, UniqueAndNUnique) {
  run_cases({
      {P(K::Unique), {L({I(1), F(1.0), N(), N(), I(2)})}, ok(L({I(1), N(), I(2)}))},
      {P(K::Unique), {L({F(kNaN), F(kNaN)})}, ok(L({F(kNaN), F(kNaN)}))},
      {P(K::Unique), {L({F(-0.0), F(0.0), I(0)})}, ok(L({F(-0.0)}))},
      {P(K::Unique), {L({I(k2p53), I(k2p53 + 1)})}, ok(L({I(k2p53)}))},  // equal as doubles
      {P(K::Unique), {L({B(true), I(1), B(true), S("1")})}, ok(L({B(true), I(1), S("1")}))},
      {P(K::Unique), {L({S("b"), S("a"), S("b"), S("")})}, ok(L({S("b"), S("a"), S("")}))},
      {P(K::Unique), {L({})}, ok(L({}))},
      // One unkeyable item sends the whole list through pairwise equality.
      {P(K::Unique), {L({L({I(1)}), L({F(1.0)}), L({I(2)})})}, ok(L({L({I(1)}), L({I(2)})}))},
      {P(K::Unique), {L({U(1), L({I(1)}), F(1.0), N(), F(kNaN), N()})}, ok(L({U(1), L({I(1)}), N(), F(kNaN)}))},
      {P(K::Unique), {L({St({{"a", I(1)}, {"b", I(2)}}), St({{"b", I(2)}, {"a", I(1)}})})},
       ok(L({St({{"a", I(1)}, {"b", I(2)}})}))},
      {P(K::NUnique), {L({I(1), F(1.0), N(), N(), I(2)})}, ok(U(3))},
      {P(K::NUnique), {L({F(kNaN), F(kNaN), I(1), U(1)})}, ok(U(3))},
      {P(K::NUnique), {L({})}, ok(U(0))},
  });
}

// Each result is deduplicated. Union lists a's new items in a's order, then b's items not in a.
// When values match, a's item is kept with its kind, and null matches null. A null operand in
// either place gives null, but a non-list second operand fails.
TEST(ListEvalSets, SetOperations) {
  const Value a = L({I(1), I(2), I(2)});
  const Value b = L({I(2), I(3)});
  const auto op = ListOp::set_operation;
  run_cases({
      {op(Set::Union), {a, b}, ok(L({I(1), I(2), I(3)}))},
      {op(Set::Intersection), {a, b}, ok(L({I(2)}))},
      {op(Set::Difference), {a, b}, ok(L({I(1)}))},
      {op(Set::SymmetricDifference), {a, b}, ok(L({I(1), I(3)}))},
      {op(Set::Union), {L({N(), I(1), N()}), L({N(), I(2)})}, ok(L({N(), I(1), I(2)}))},
      {op(Set::Intersection), {L({N(), I(1)}), L({I(2), N()})}, ok(L({N()}))},
      {op(Set::Difference), {L({N(), I(1)}), L({I(2), N()})}, ok(L({I(1)}))},
      {op(Set::Intersection), {L({I(1)}), L({F(1.0)})}, ok(L({I(1)}))},  // the item of a is kept
      {op(Set::Union), {L({I(1)}), L({F(1.0), U(2)})}, ok(L({I(1), U(2)}))},
      {op(Set::Union), {L({}), L({S("x"), S("x")})}, ok(L({S("x")}))},
      {op(Set::Intersection), {L({}), b}, ok(L({}))},
      // Pairwise equality when some item has no key: NaN is never a member.
      {op(Set::Union), {L({F(kNaN), I(1)}), L({F(kNaN), I(1)})}, ok(L({F(kNaN), I(1), F(kNaN)}))},
      {op(Set::Intersection), {L({F(kNaN), I(1)}), L({F(kNaN), F(1.0)})}, ok(L({I(1)}))},
      {op(Set::SymmetricDifference), {L({L({I(1)}), I(2)}), L({L({F(1.0)}), I(3)})}, ok(L({I(2), I(3)}))},
      {op(Set::Union), {a, N()}, ok(N())},
      {op(Set::Union), {N(), I(1)}, ok(N())},
      {op(Set::Union), {a, I(1)}, fails("expected list, got I64(1)")},
      {op(Set::Difference), {a, S("x")}, fails("expected list, got Str(\"x\")")},
  });
}

// The definitions, written with pairwise equality only.
ValueList reference_unique(const ValueList& items) {
  ValueList out;
  for (const Value& v : items) {
    if (std::none_of(out.begin(), out.end(), [&](const Value& k) { return k.eq_value(v); })) out.push_back(v);
  }
  return out;
}

bool reference_member(const ValueList& list, const Value& v) {
  return std::any_of(list.begin(), list.end(), [&](const Value& k) { return k.eq_value(v); });
}

// Builds every kind from the deduplicated inputs: items of a first, then, for union and symmetric
// difference, the items of b missing from a.
ValueList reference_set(Set kind, const ValueList& a, const ValueList& b) {
  const ValueList ua = reference_unique(a);
  const ValueList ub = reference_unique(b);
  ValueList out;
  for (const Value& v : ua) {
    const bool in_b = reference_member(ub, v);
    // Union keeps every item of a. Intersection keeps those found in b, while difference and
    // symmetric difference keep those not found, since false == in_b holds exactly when the item
    // is absent from b.
    if (kind == Set::Union || (kind == Set::Intersection) == in_b) out.push_back(v);
  }
  if (kind == Set::Union || kind == Set::SymmetricDifference) {
    for (const Value& v : ub) {
      if (!reference_member(ua, v)) out.push_back(v);
    }
  }
  return out;
}

// Random lists over values that collide across kinds (1, 1u, 1.0; 0 and -0.0; 2^53 and
// 2^53 + 1): the hashed path and, with an unkeyable item added, the pairwise path must
// both give what the definitions give.
TEST(ListEvalSets, HashedAndPairwisePathsMatchTheDefinition) {
  // Each group of colliding values, such as 1, 1u and 1.0, must collapse to its first member,
  // while near misses such as true, "1" and 0.5 must stay apart.
  const ValueList pool = {N(),        B(true),        B(false),          I(1),    U(1),   F(1.0),
                          I(0),       F(-0.0),        F(0.0),            I(-1),   F(-1.0), S("1"),
                          S("a"),     S(""),          I(k2p53),          I(k2p53 + 1), U(kU64Max), F(0.5)};
  const Value unkeyable = L({I(1)});
  std::mt19937_64 rng(5);
  auto random_list = [&](bool with_unkeyable) {
    ValueList out;
    // Lists hold 0 to 8 items, so empty inputs come up too.
    const size_t n = rng() % 9;
    for (size_t i = 0; i < n; ++i) out.push_back(pool[rng() % pool.size()]);
    if (with_unkeyable) out.insert(out.begin() + static_cast<std::ptrdiff_t>(rng() % (n + 1)), unkeyable);
    return out;
  };
  // Odd rounds put the unkeyable list into a, forcing the pairwise path. b gets it only on rounds
  // with a remainder of 1 mod 4, so the pairwise path also runs with a keyable b.
  for (int round = 0; round < 400; ++round) {
    const bool pairwise = round % 2 == 1;
    const ValueList a = random_list(pairwise);
    const ValueList b = random_list(pairwise && round % 4 == 1);
    SCOPED_TRACE(L(a).debug_string() + " and " + L(b).debug_string());
    expect_result(eval_list(P(K::Unique), ValueList{L(a)}), ok(L(reference_unique(a))));
    expect_result(eval_list(P(K::NUnique), ValueList{L(a)}), ok(U(reference_unique(a).size())));
    for (Set kind : {Set::Union, Set::Intersection, Set::Difference, Set::SymmetricDifference}) {
      SCOPED_TRACE(set_operation_name(kind));
      expect_result(eval_list(ListOp::set_operation(kind), ValueList{L(a), L(b)}), ok(L(reference_set(kind, a, b))));
    }
  }
}

// The callback sees each item once, nulls included, in list order, and its results form the output
// list in the same positions. An empty list gives an empty result.
TEST(ListEvalElements, EvalAppliesTheFunctionToEveryItemInOrder) {
  std::vector<std::string> seen;
  auto twice = [&](const Value& e) -> Result<Value> {
    seen.push_back(e.debug_string());
    if (e.is_null()) return Value::null();
    return U(2 * e.u64_value());
  };
  expect_result(eval_list_elements(P(K::Eval), L({U(1), N(), U(2)}), twice), ok(L({U(2), N(), U(4)})));
  EXPECT_EQ(seen, (std::vector<std::string>{"U64(1)", "Null", "U64(2)"}));
  expect_result(eval_list_elements(P(K::Eval), L({}), twice), ok(L({})));
}

// The item itself is kept, not the callback's result. A true result keeps the item, while false or
// null drops it, and any non-boolean result fails with the value in the message.
TEST(ListEvalElements, FilterKeepsTrueAndDropsFalseAndNull) {
  auto verdict = [](const Value& e) -> Result<Value> { return e.items()[1]; };
  const Value keep = L({S("keep"), B(true)});
  const Value drop = L({S("drop"), B(false)});
  const Value null = L({S("null"), N()});
  expect_result(eval_list_elements(P(K::Filter), L({keep, drop, null, keep}), verdict), ok(L({keep, keep})));
  expect_result(eval_list_elements(P(K::Filter), L({drop, L({S("int"), I(1)})}), verdict),
                fails("expected boolean expression, got I64(1)"));
}

// A null operand gives null and a non-list operand fails, both before any callback call. The
// callback's own error is returned as is, so processing stops at item 2 after two calls. Any kind
// other than Eval or Filter is an internal error.
TEST(ListEvalElements, OperandAndErrors) {
  int calls = 0;
  auto fail_on_two = [&](const Value& e) -> Result<Value> {
    ++calls;
    if (e.eq_value(I(2))) return make_error("boom {}", e);
    return B(true);
  };
  for (K kind : {K::Eval, K::Filter}) {
    SCOPED_TRACE(list_op_name(kind));
    calls = 0;
    expect_result(eval_list_elements(P(kind), N(), fail_on_two), ok(N()));
    EXPECT_EQ(calls, 0);
    expect_result(eval_list_elements(P(kind), S("x"), fail_on_two), fails("expected list, got Str(\"x\")"));
    EXPECT_EQ(calls, 0);
    expect_result(eval_list_elements(P(kind), L({I(1), I(2), I(3)}), fail_on_two), fails("boom I64(2)"));
    EXPECT_EQ(calls, 2);  // the first error ends the operation
  }
  const auto other = eval_list_elements(P(K::Sum), L({I(1)}), fail_on_two);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind(), ErrorKind::kInternal);
}

// Exactly two inputs are accepted, and any other count fails with that count in the message.
TEST(ListEvalElements, ExpressionInputCount) {
  EXPECT_TRUE(check_list_expression_inputs(2).has_value());
  for (size_t count : {0u, 1u, 3u}) {
    const Status got = check_list_expression_inputs(count);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "expected 2 list expression inputs, got " + std::to_string(count));
  }
}

}  // namespace
}  // namespace quorvin::dsl
