/*
 * Tests the DSL Value type. compare orders booleans, numbers across kinds and strings, and fails
 * on null, NaN, lists, structs and pairs of unlike kinds. eq_value compares structurally. The
 * tests also check the truthy and as_list results with their error texts, the debug and JSON text
 * forms, and how copies share string buffers while owning list items. Each table case runs under
 * SCOPED_TRACE with the debug text of its values, so a failure names the pair.
 */
#include "test_util/value_builders.h"
#include "value/value.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvin::dsl {
namespace {

using namespace test;


// Fails marks a comparison that returned an error, so expected failures sit in the same table as
// orderings.
enum class Ord { Less, Equal, Greater, Fails };

// An error maps to Fails; otherwise the sign of the weak_ordering picks Less, Greater or Equal.
Ord ord_of(const Result<std::weak_ordering>& r) {
  if (!r) return Ord::Fails;
  if (*r < 0) return Ord::Less;
  if (*r > 0) return Ord::Greater;
  return Ord::Equal;
}

TEST(ValueCompare, OrdersByKindPair) {
  struct Case {
    Value a, b;
    Ord want;
  };
  // Numbers compare by value across I64, U64 and F64, so I(3) equals F(3.0) and U(7) ranks above
  // I(-7). The uint64 maximum equals 2^64 as a double, and -inf ranks below the int64 minimum.
  // Strings order by unsigned bytes, with a prefix first. Some comparisons fail even against their
  // own kind: any NaN, any null, a bool against a number, a string against a number, and lists or
  // structs.
  const std::vector<Case> cases = {
      {B(false), B(true), Ord::Less},
      {B(true), B(true), Ord::Equal},
      {I(-1), U(0), Ord::Less},
      {I(3), F(3.0), Ord::Equal},
      {U(7), I(-7), Ord::Greater},
      {F(2.5), U(2), Ord::Greater},
      {I(int64_t{1} << 53), I((int64_t{1} << 53) + 1), Ord::Equal},  // both round to one double
      {U(std::numeric_limits<uint64_t>::max()), F(18446744073709551616.0), Ord::Equal},
      {F(-kInf), I(std::numeric_limits<int64_t>::min()), Ord::Less},
      {S("ab"), S("abc"), Ord::Less},
      {S("b"), S("abc"), Ord::Greater},
      {S(""), S(""), Ord::Equal},
      {S("\xff"), S("a"), Ord::Greater},  // bytes compare unsigned
      {F(kNaN), I(1), Ord::Fails},
      {I(1), F(kNaN), Ord::Fails},
      {Value(), Value(), Ord::Fails},
      {Value(), I(1), Ord::Fails},
      {B(true), I(1), Ord::Fails},
      {S("1"), I(1), Ord::Fails},
      {L({}), L({}), Ord::Fails},
      {St({}), St({}), Ord::Fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.debug_string() + " vs " + c.b.debug_string());
    const auto r = c.a.compare(c.b);
    EXPECT_EQ(ord_of(r), c.want);
    if (!r) {
      // Every failing comparison must give this one message, whatever kinds were involved.
      EXPECT_EQ(r.error().to_string(), "cannot compare values");
    }
  }
}

TEST(ValueEq, ComparesStructurally) {
  struct Case {
    Value a, b;
    bool want;
  };
  // Numbers of different kinds are equal when their values match, but -1 and the uint64 maximum
  // differ. NaN never equals itself, not even inside lists. Unlike compare, unlike kinds give
  // false rather than an error. Structs match when they have the same field count and each left
  // field, looked up by name, finds an equal value in the first field of that name on the right,
  // in any order.
  const std::vector<Case> cases = {
      {Value(), Value(), true},
      {Value(), B(false), false},
      {B(false), Value(), false},
      {B(true), B(true), true},
      {B(true), I(1), false},
      {I(2), F(2.0), true},
      {I(1), U(1), true},
      {U(1), F(1.0), true},
      {I(-1), U(std::numeric_limits<uint64_t>::max()), false},
      {F(kNaN), F(kNaN), false},
      {S("1"), I(1), false},
      {S("abc"), S("abc"), true},
      {S("abc"), S("abd"), false},
      {S(""), S(""), true},
      {L({I(1), Value()}), L({F(1.0), Value()}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {L({F(kNaN)}), L({F(kNaN)}), false},
      {L({}), Value(), false},
      {St({{"a", I(1)}, {"b", I(2)}}), St({{"b", I(2)}, {"a", I(1)}}), true},
      {St({{"a", I(1)}, {"b", I(2)}}), St({{"b", I(2)}, {"a", I(1)}, {"c", I(3)}}), false},
      {St({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}}), St({{"b", I(2)}, {"a", I(1)}}), false},
      {St({{"a", I(1)}}), St({{"b", I(1)}}), false},
      // The first of two equal names on the right is the one matched.
      {St({{"a", I(1)}, {"b", I(2)}}), St({{"a", I(1)}, {"a", I(2)}}), false},
      {St({{"a", I(1)}, {"a", I(1)}}), St({{"a", I(1)}, {"a", I(2)}}), true},
      {St({}), St({}), true},
      {St({}), L({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.debug_string() + " vs " + c.b.debug_string());
    EXPECT_EQ(c.a.eq_value(c.b), c.want);
  }
}

// Names fields f0..f{n-1} with values first+k. With reversed set the highest k comes first, so
// n=3, first=1, reversed gives f2:3, f1:2, f0:1.
StructFields numbered_fields(int n, int first, bool reversed) {
  StructFields out;
  for (int i = 0; i < n; ++i) {
    const int k = reversed ? n - 1 - i : i;
    std::string name = "f";
    name += std::to_string(k);
    out.push_back({std::move(name), I(first + k)});
  }
  return out;
}

// From 8 fields on equality goes through an index; both sides of the threshold must
// agree with the linear rule, duplicates included.
TEST(ValueEq, WideStructsMatchLikeNarrowOnes) {
  for (int n : {7, 8, 9, 20}) {
    SCOPED_TRACE(n);
    const Value a = St(numbered_fields(n, 0, false));
    // The same fields in reverse order still match, while shifting every value by one does not.
    EXPECT_TRUE(a.eq_value(St(numbered_fields(n, 0, true))));
    EXPECT_FALSE(a.eq_value(St(numbered_fields(n, 1, true))));
    StructFields dup = numbered_fields(n, 0, true);
    // In the reversed list the front is f{n-1} and the back is f0, so f0 appears twice and f{n-1}
    // is gone.
    dup.front().name = dup.back().name;  // one name twice, one missing
    EXPECT_FALSE(a.eq_value(St(dup)));
    // Both sides end in a second "f0", one holding 99 and one 0. They still match because the
    // left's trailing f0:0 is checked against the right's first f0, which also holds 0.
    StructFields first_wins = numbered_fields(n, 0, false);
    first_wins.back() = {"f0", I(99)};
    StructFields left = numbered_fields(n, 0, false);
    left.back() = {"f0", I(0)};
    EXPECT_TRUE(St(left).eq_value(St(first_wins)));
  }
}

// Null counts as false; any kind other than Bool or Null yields an error that quotes its debug
// form.
TEST(ValueTruthy, AcceptsOnlyBoolAndNull) {
  EXPECT_EQ(B(true).truthy(), true);
  EXPECT_EQ(B(false).truthy(), false);
  EXPECT_EQ(Value().truthy(), false);
  const auto r = I(1).truthy();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "expected boolean expression, got I64(1)");
  EXPECT_EQ(S("x").truthy().error().to_string(), "expected boolean expression, got Str(\"x\")");
}

// as_list has three outcomes: Null gives an empty optional, a list gives its items, and anything
// else gives an error.
TEST(ValueAsList, GivesItemsNothingOrError) {
  const auto none = Value().as_list();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  const Value list = L({I(1), S("a")});
  const auto items = list.as_list();
  ASSERT_TRUE(items && items->has_value());
  ASSERT_EQ((*items)->size(), 2u);
  EXPECT_EQ((**items)[1].str_value(), "a");
  const auto bad = S("x").as_list();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "expected list, got Str(\"x\")");
}

TEST(ValueText, DebugForm) {
  struct Case {
    Value v;
    std::string want;
  };
  const std::vector<Case> cases = {
      {Value(), "Null"},
      {B(true), "Bool(true)"},
      {B(false), "Bool(false)"},
      {I(-3), "I64(-3)"},
      {I(std::numeric_limits<int64_t>::min()), "I64(-9223372036854775808)"},
      {U(7), "U64(7)"},
      {U(std::numeric_limits<uint64_t>::max()), "U64(18446744073709551615)"},
      {F(2.5), "F64(2.5)"},
      {F(1.0), "F64(1.0)"},
      {F(0.25), "F64(0.25)"},
      {F(0.1), "F64(0.1)"},
      {F(-0.0), "F64(-0.0)"},
      {F(0.0), "F64(0.0)"},
      {F(100.0), "F64(100.0)"},
      {F(123.456), "F64(123.456)"},
      {F(1e15), "F64(1000000000000000.0)"},
      {F(1e16), "F64(1e16)"},
      {F(1e21), "F64(1e21)"},
      {F(1.5e300), "F64(1.5e300)"},
      {F(0.0001), "F64(0.0001)"},
      {F(0.00001), "F64(1e-5)"},
      {F(-2.5e-7), "F64(-2.5e-7)"},
      {F(5e-324), "F64(5e-324)"},
      {F(std::numeric_limits<double>::max()), "F64(1.7976931348623157e308)"},
      {F(kNaN), "F64(NaN)"},
      {F(kInf), "F64(inf)"},
      {F(-kInf), "F64(-inf)"},
      {S("a\"b"), "Str(\"a\\\"b\")"},
      {S("back\\slash"), "Str(\"back\\\\slash\")"},
      {S("l1\nl2\t\r"), "Str(\"l1\\nl2\\t\\r\")"},
      {S(std::string_view("\0\x1b\x7f", 3)), "Str(\"\\0\\u{1b}\\u{7f}\")"},
      {S("héllo"), "Str(\"héllo\")"},
      {L({}), "List([])"},
      {L({I(1), Value()}), "List([I64(1), Null])"},
      {L({L({S("x")})}), "List([List([Str(\"x\")])])"},
      {St({}), "Struct([])"},
      {St({{"w", F(1.0)}, {"tag", S("x")}}), "Struct([(\"w\", F64(1.0)), (\"tag\", Str(\"x\"))])"},
      {St({{"q\"", L({})}}), "Struct([(\"q\\\"\", List([]))])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.v.debug_string(), c.want);
  }
}

// Every finite double's debug text must read back as the same double.
TEST(ValueText, DebugFloatsRoundTrip) {
  const std::vector<double> samples = {1.0 / 3,  2.0 / 3 * 1e10, 9007199254740993.0, 1e-4 * 0.999,
                                       123456789012345.6, 1e16 - 2, 4.9406564584124654e-324, 0.3};
  for (double d : samples) {
    for (double v : {d, -d}) {
      std::string text = F(v).debug_string();
      // Strips the "F64(" prefix and the closing ")", so "F64(0.3)" becomes "0.3".
      text = text.substr(4, text.size() - 5);
      SCOPED_TRACE(text);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), v);
    }
  }
}

TEST(ValueText, JsonForm) {
  struct Case {
    Value v;
    std::string want;
  };
  // Non-finite floats become null. Struct keys come out sorted by their bytes, with the last
  // duplicate winning, so {a:1,b:2,a:3} prints a as 3.
  const std::vector<Case> cases = {
      {Value(), "null"},
      {B(true), "true"},
      {I(-5), "-5"},
      {I(5), "5"},
      {U(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {F(2.5), "2.5"},
      {F(kInf), "null"},
      {F(-kInf), "null"},
      {F(kNaN), "null"},
      {S("a\"b"), "\"a\\\"b\""},
      {L({I(1), Value(), L({})}), "[1,null,[]]"},
      {St({}), "{}"},
      {St({{"b", I(1)}, {"a", I(2)}}), "{\"a\":2,\"b\":1}"},
      {St({{"a", I(1)}, {"b", I(2)}, {"a", I(3)}}), "{\"a\":3,\"b\":2}"},
      {St({{"B", I(1)}, {"a", I(2)}, {"\xc3\xa9", I(3)}}), "{\"B\":1,\"a\":2,\"\xc3\xa9\":3}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.debug_string());
    EXPECT_EQ(c.v.to_value().dump(), c.want);
  }
  // Each number kind keeps its JSON type: signed, unsigned and float map to nlohmann's integer,
  // unsigned and float number kinds.
  EXPECT_TRUE(I(-5).to_value().is_number_integer());
  EXPECT_TRUE(U(5).to_value().is_number_unsigned());
  EXPECT_TRUE(F(3.0).to_value().is_number_float());
}

TEST(ValueLifetime, CopiesShareStringsAndOwnLists) {
  const Value s = S("shared text");
  const Value s2 = s;
  // Copying a string Value shares its buffer instead of copying the bytes, raising the count to 2.
  EXPECT_TRUE(s.str_buffer().same_buffer(s2.str_buffer()));
  EXPECT_EQ(s.str_buffer().use_count(), 2u);

  Value list = L({s, I(1)});
  Value copy = list;
  // A copied list gets its own item storage, yet the string inside still shares the original
  // buffer.
  EXPECT_NE(&list.items()[0], &copy.items()[0]);
  EXPECT_TRUE(copy.items()[0].str_buffer().same_buffer(s.str_buffer()));

  Value moved = std::move(list);
  EXPECT_TRUE(list.is_null());  // NOLINT(bugprone-use-after-move): moved-from is Null by contract
  EXPECT_EQ(moved.items().size(), 2u);

  moved = s;  // list to string: the old items go, the buffer is shared once more
  // The four holders are s, s2, the item in copy and moved itself. Clearing copy and overwriting
  // moved brings the count back to 2.
  EXPECT_EQ(s.str_buffer().use_count(), 4u);
  copy = Value();
  moved = I(1);
  EXPECT_EQ(s.str_buffer().use_count(), 2u);

  Value self = L({I(1)});
  self = self;  // self-assignment keeps the value
  EXPECT_EQ(self.debug_string(), "List([I64(1)])");
  // take_items on an rvalue hands over the items and leaves self Null.
  EXPECT_EQ(std::move(self).take_items().size(), 1u);
  EXPECT_TRUE(self.is_null());  // NOLINT(bugprone-use-after-move)
}

TEST(ValueLifetime, EmptyStringNeedsNoBuffer) {
  const Value e = S("");
  EXPECT_TRUE(e.is_str());
  EXPECT_EQ(e.str_value(), "");
  // An empty string is held without any buffer, so its use count is 0.
  EXPECT_EQ(e.str_buffer().use_count(), 0u);
}

}  // namespace
}  // namespace quorvin::dsl
