// Costs of the kernel-language values on the search's hot path:
//  1. copying a four-slot state (I64, F64, Str, List): must not allocate at all, the
//     slot array being inline and the string and list shared by reference count;
//  2. `edge.w < 5` answered by eval_scalar_literal over a 1M-row Int64 column, against a
//     hand-written loop over raw_values() and against the general path (value + compare).
// Allocations are counted by replacing the global allocation functions.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <arrow/api.h>

#include "columns/column_reader.h"
#include "value/compare_op.h"
#include "value/state_value.h"

#include "alloc_counter.h"


namespace {

using quorvin::ColumnReader;
using quorvin::CompareOp;
using quorvin::FastCompare;
using quorvin::StateSlots;
using quorvin::StateValue;
using quorvin::Value;
using Clock = std::chrono::steady_clock;

template <class T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double median_seconds(int runs, F&& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void bench_state_copy() {
  StateSlots parent;
  parent.emplace_back(Value::i64(42));
  parent.emplace_back(Value::f64(0.5));
  parent.emplace_back(Value::str("a label longer than any small-string buffer"));
  parent.emplace_back(Value::list({Value::i64(1), Value::i64(2), Value::i64(3)}));
  constexpr int kCopies = 5'000'000;
  uint64_t allocations = 0;
  const double secs = median_seconds(5, [&] {
    const uint64_t before = g_allocations.load();
    for (int i = 0; i < kCopies; ++i) {
      StateSlots child = parent;
      keep(child);
    }
    allocations = g_allocations.load() - before;
  });
  // The floor a copy cannot beat: the string and the list cell each take one atomic
  // increment on copy and one atomic decrement on release.
  std::atomic<uint64_t> counts[2] = {1, 1};
  const double floor = median_seconds(5, [&] {
    for (int i = 0; i < kCopies; ++i) {
      for (auto& c : counts) c.fetch_add(1, std::memory_order_relaxed);
      for (auto& c : counts) c.fetch_sub(1, std::memory_order_acq_rel);
    }
  });
  std::printf("state copy (4 slots: I64, F64, Str, List): %.2f ns/copy, %.4f allocations/copy\n",
              secs * 1e9 / kCopies, static_cast<double>(allocations) / kCopies);
  std::printf("  floor (2 atomic increments + 2 atomic decrements): %.2f ns, ratio %.2f\n",
              floor * 1e9 / kCopies, secs / floor);
}

void bench_scalar_literal() {
  constexpr int64_t kRows = 1'000'000;
  arrow::Int64Builder builder;
  if (!builder.Reserve(kRows).ok()) std::abort();
  for (int64_t i = 0; i < kRows; ++i) builder.UnsafeAppend((i * 7919) % 10);
  std::shared_ptr<arrow::Array> array = builder.Finish().ValueOrDie();
  auto batch = arrow::RecordBatch::Make(arrow::schema({arrow::field("w", arrow::int64())}), kRows, {array});
  const ColumnReader reader = ColumnReader::bind(*batch, "w").value();
  const Value five = Value::i64(5);
  const int64_t* raw = static_cast<const arrow::Int64Array&>(*array).raw_values();

  int64_t fast_hits = 0;
  uint64_t fast_allocations = 0;
  const double fast = median_seconds(7, [&] {
    const uint64_t before = g_allocations.load();
    int64_t hits = 0;
    for (int64_t row = 0; row < kRows; ++row) {
      const auto answer = reader.eval_scalar_literal(row, CompareOp::Lt, five, false);
      hits += answer && *answer == FastCompare::True;
    }
    fast_allocations = g_allocations.load() - before;
    fast_hits = hits;
  });

  int64_t raw_hits = 0;
  const double hand = median_seconds(7, [&] {
    int64_t hits = 0;
    for (int64_t row = 0; row < kRows; ++row) hits += raw[row] < 5;
    keep(hits);
    raw_hits = hits;
  });

  // The same loop kept to one row at a time, as a per-row evaluator must run it.
  int64_t scalar_hits = 0;
  const double scalar = median_seconds(7, [&] {
    int64_t hits = 0;
    for (int64_t row = 0; row < kRows; ++row) {
      hits += raw[row] < 5;
      keep(hits);
    }
    scalar_hits = hits;
  });

  int64_t general_hits = 0;
  uint64_t general_allocations = 0;
  const double general = median_seconds(7, [&] {
    const uint64_t before = g_allocations.load();
    int64_t hits = 0;
    for (int64_t row = 0; row < kRows; ++row) {
      const auto cell = reader.value(row);
      const auto answer = quorvin::compare_values(CompareOp::Lt, *cell, five);
      hits += answer && answer->is_bool() && answer->bool_value();
    }
    general_allocations = g_allocations.load() - before;
    general_hits = hits;
  });

  if (fast_hits != raw_hits || general_hits != raw_hits || scalar_hits != raw_hits) {
    std::printf("mismatch: fast %lld, raw %lld, general %lld\n", static_cast<long long>(fast_hits),
                static_cast<long long>(raw_hits), static_cast<long long>(general_hits));
    std::exit(1);
  }
  std::printf("edge.w < 5 over %lld Int64 rows (%lld hits):\n", static_cast<long long>(kRows),
              static_cast<long long>(raw_hits));
  std::printf("  eval_scalar_literal:     %7.3f ms  %.2f ns/row  %.4f allocations/row\n", fast * 1e3,
              fast * 1e9 / kRows, static_cast<double>(fast_allocations) / kRows);
  std::printf("  hand loop on raw_values: %7.3f ms  %.2f ns/row\n", hand * 1e3, hand * 1e9 / kRows);
  std::printf("  hand loop, row by row:   %7.3f ms  %.2f ns/row\n", scalar * 1e3, scalar * 1e9 / kRows);
  std::printf("  value() + compare:       %7.3f ms  %.2f ns/row  %.4f allocations/row\n", general * 1e3,
              general * 1e9 / kRows, static_cast<double>(general_allocations) / kRows);
  std::printf("  ratio fast / hand: %.2f   fast / row-by-row hand: %.2f   general / fast: %.2f\n", fast / hand,
              fast / scalar, general / fast);
}

}  // namespace

int main() {
  bench_state_copy();
  bench_scalar_literal();
  return 0;
}
