// Native states leave the engine as field lists sorted by name.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernels/native/state_encoder.h"

namespace quorvin {
namespace {


// Smallest record: one u64 field, used alone and nested in Mixed.
struct Spent {
  uint64_t spent = 0;
  template <class Out>
  void encode_fields(Out& out) const {
    out.field("spent", spent);
  }
};

// Declared b before a; nested record, list, optional and map fields.
struct Mixed {
  int64_t b = -2;
  std::string a = "x";
  std::vector<uint32_t> hops{1, 2};
  std::optional<double> cost;
  std::map<std::string, bool> flags{{"z", true}, {"y", false}};
  // Aggregate initialization sets spent to 3.
  Spent inner{3};
  template <class Out>
  void encode_fields(Out& out) const {
    out.field("b", b);
    out.field("a", a);
    out.field("hops", hops);
    out.field("cost", cost);
    out.field("flags", flags);
    out.field("inner", inner);
    out.field("b", b + 1);  // a repeated name keeps the later value
  }
};

struct Tagged {
  uint64_t left = 1;
  template <class Out>
  void encode_fields(Out& out) const {
    // The variant name becomes the only top-level field, wrapping the record's fields.
    out.variant("Walking");
    out.field("left", left);
  }
};

// Joins each name=debug text pair with a trailing semicolon, in the order the encoder returns.
std::string text(const StateFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) out += name + "=" + value.debug_string() + ";";
  return out;
}

TEST(StateEncoderTest, RecordsBecomeSortedFieldLists) {
  auto spent = encode_state(Spent{7});
  ASSERT_TRUE(spent) << spent.error().to_string();
  ASSERT_EQ(spent->size(), 1u);
  EXPECT_EQ((*spent)[0].first, "spent");
  EXPECT_TRUE((*spent)[0].second.is_u64());
  EXPECT_EQ((*spent)[0].second.u64_value(), 7u);

  auto mixed = encode_state(Mixed{});
  ASSERT_TRUE(mixed) << mixed.error().to_string();
  // Fields come sorted by name whatever the call order; b is -2 + 1 = -1, the empty optional
  // prints Null, the map keeps its key order y, z, and the map and nested record become Structs.
  EXPECT_EQ(text(*mixed),
            "a=Str(\"x\");b=I64(-1);cost=Null;flags=Struct([(\"y\", Bool(false)), (\"z\", Bool(true))]);"
            "hops=List([U64(1), U64(2)]);inner=Struct([(\"spent\", U64(3))]);");
}

TEST(StateEncoderTest, VariantRecordIsWrappedUnderItsName) {
  auto tagged = encode_state(Tagged{});
  ASSERT_TRUE(tagged) << tagged.error().to_string();
  EXPECT_EQ(text(*tagged), "Walking=Struct([(\"left\", U64(1))]);");
}

TEST(StateEncoderTest, NonRecordStatesFail) {
  // None of these has encode_fields, and each fails with the same message.
  for (auto result : {encode_state(uint64_t{7}), encode_state(std::string("x")), encode_state(std::vector<int>{1})}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "kernel state must serialize as an object");
  }
}

}  // namespace
}  // namespace quorvin
