/*
 * Tests StateValue and StateSlots. Null, booleans, numbers and strings sit inline in a StateValue,
 * and strings share the source Value's buffer. Lists and structs live in one counted cell that
 * every copy shares. The StateSlots tests check three things: replacing slots in a copy leaves the
 * parent unchanged, up to eight slots stay inline, and copies made from several threads at once
 * bring the counts back to one.
 */
#include "value/state_value.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvin::dsl {
namespace {

TEST(StateValue, ScalarsAndStringsSitInline) {
  const std::vector<Value> values = {Value(),          Value::boolean(true), Value::i64(-4),
                                     Value::u64(9),    Value::f64(0.5),      Value::str("text")};
  for (const Value& v : values) {
    SCOPED_TRACE(v.debug_string());
    const StateValue slot(v);
    EXPECT_FALSE(slot.is_shared());
    EXPECT_EQ(slot.kind(), v.kind());
    EXPECT_EQ(slot.to_value().debug_string(), v.debug_string());
    const StateValue copy = slot;
    EXPECT_EQ(copy.to_value().debug_string(), v.debug_string());
  }
  const Value s = Value::str("shared");
  const StateValue slot(s);
  // The inline string slot references the original buffer rather than copying the bytes, and so
  // does the Value it gives back.
  EXPECT_TRUE(slot.str_buffer().same_buffer(s.str_buffer()));
  EXPECT_TRUE(slot.to_value().str_buffer().same_buffer(s.str_buffer()));
}

TEST(StateValue, ListsAndStructsShareOneCell) {
  for (Value v : {Value::list({Value::i64(1), Value::str("a")}),
                  Value::struct_({{"w", Value::f64(1.0)}})}) {
    SCOPED_TRACE(v.debug_string());
    const std::string text = v.debug_string();
    const StateValue slot(std::move(v));
    ASSERT_TRUE(slot.is_shared());
    // A count of 1 right after construction shows the slot took over the only reference.
    EXPECT_EQ(slot.cell_use_count(), 1u);
    {
      const StateValue copy = slot;
      EXPECT_TRUE(copy.same_cell(slot));
      EXPECT_EQ(slot.cell_use_count(), 2u);
      // Both copies expose the very same Value object, so copying a slot never duplicates the
      // cell.
      EXPECT_EQ(&copy.shared_value(), &slot.shared_value());
    }
    EXPECT_EQ(slot.cell_use_count(), 1u);
    const Value out = slot.to_value();  // an owned copy, not the cell
    EXPECT_EQ(out.debug_string(), text);
    EXPECT_NE(&out, &slot.shared_value());
  }
}

TEST(StateValue, AssignmentReleasesTheOldCell) {
  StateValue a(Value::list({Value::i64(1)}));
  StateValue b = a;
  EXPECT_EQ(a.cell_use_count(), 2u);
  // Replacing b's list cell with a string releases b's reference, dropping a's count from 2 to 1.
  b = StateValue(Value::str("x"));
  EXPECT_EQ(a.cell_use_count(), 1u);
  b = a;
  // Self-assignment leaves the count at 2, held by a and b.
  b = b;
  EXPECT_EQ(a.cell_use_count(), 2u);
  // Moving hands b's reference to c, so the count stays at 2.
  StateValue c = std::move(b);
  EXPECT_TRUE(b.is_null());  // NOLINT(bugprone-use-after-move): moved-from is Null by contract
  EXPECT_EQ(a.cell_use_count(), 2u);
  c = StateValue();
  EXPECT_EQ(a.cell_use_count(), 1u);
}

// A child state is the parent's copy with some slots replaced; the parent must not see it.
TEST(StateSlots, ChildCopyLeavesParentUnchanged) {
  StateSlots parent;
  parent.emplace_back(Value::i64(1));
  parent.emplace_back(Value::list({Value::i64(2)}));
  parent.emplace_back(Value::str("p"));
  StateSlots child = parent;
  EXPECT_TRUE(child[1].same_cell(parent[1]));
  // Replacing child[1] releases the child's share of the list cell, so parent[1] ends with a count
  // of 1.
  child[1] = StateValue(Value::list({Value::i64(3)}));
  child[0] = StateValue(Value::i64(10));
  child[2] = StateValue(Value::str("c"));
  EXPECT_EQ(parent[0].to_value().debug_string(), "I64(1)");
  EXPECT_EQ(parent[1].to_value().debug_string(), "List([I64(2)])");
  EXPECT_EQ(parent[2].to_value().debug_string(), "Str(\"p\")");
  EXPECT_EQ(parent[1].cell_use_count(), 1u);
  EXPECT_EQ(child[1].to_value().debug_string(), "List([I64(3)])");
}

TEST(StateSlots, StaysInlineUpToEightSlots) {
  StateSlots slots;
  for (int i = 0; i < 8; ++i) slots.emplace_back(Value::i64(i));
  EXPECT_TRUE(slots.is_inline());
  StateSlots copy = slots;
  EXPECT_TRUE(copy.is_inline());
  // The ninth slot moves storage out of the inline area, and the loop below checks that all nine
  // values survived.
  slots.emplace_back(Value::i64(8));
  EXPECT_FALSE(slots.is_inline());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(slots[i].i64_value(), i);
}

// Worker threads copy and drop states of one parent at once; the counts must come back.
TEST(StateSlots, ConcurrentCopiesKeepCountsExact) {
  StateSlots parent;
  parent.emplace_back(Value::list({Value::i64(1)}));
  parent.emplace_back(Value::str("shared"));
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&parent] {
      for (int i = 0; i < 20000; ++i) {
        StateSlots child = parent;
        // Each iteration adds references and drops them again from four threads at once. After the
        // joins, only the parent may still hold the list cell and the string buffer.
        child[0] = parent[0];
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(parent[0].cell_use_count(), 1u);
  EXPECT_EQ(parent[1].str_buffer().use_count(), 1u);
}

}  // namespace
}  // namespace quorvin::dsl
