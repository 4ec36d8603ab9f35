// Interpreter cost per row against hand-written C++ over the same Arrow buffers.
//
//   1. edge.w < 5 over a 1M-row Int64 column (the payload-versus-literal fast path);
//   2. (state.cost + edge.w) <= 100 & (edge.kind != "x"), a nine-node visit tree.
//
// Every global allocation is counted, so the report shows heap allocations per row as
// well as the median time of several runs and the ratio to the hand-written loop. The
// first expression is set against two loops: the plain one, which the compiler
// vectorises, and the same loop kept to one row at a time, as a search tests edges.
// eval_truthy is how visit and stop trees are read; eval, which returns the Value, is
// shown beside it.
//
//   dsl_eval_bench [rows [runs [1|2]]]   (the third argument runs one loop, for profilers)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/api.h>

#include "dsl/bind.h"
#include "dsl/eval.h"
#include "dsl/polars_json.h"
#include "value/state_value.h"

#include "alloc_counter.h"


namespace {

using namespace quorvin;       // NOLINT(google-build-using-namespace)
using namespace quorvin::dsl;  // NOLINT(google-build-using-namespace)

// Rows and runs may be lowered from the command line for profiling runs.
int64_t kRows = 1'000'000;
int kRuns = 9;

template <class T>
T check(arrow::Result<T> r) {
  if (!r.ok()) {
    std::fprintf(stderr, "arrow: %s\n", r.status().ToString().c_str());
    std::exit(1);
  }
  return std::move(r).ValueOrDie();
}

template <class T>
T check(Result<T> r) {
  if (!r) {
    std::fprintf(stderr, "error: %s\n", r.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

std::shared_ptr<arrow::RecordBatch> make_edges() {
  arrow::Int64Builder w;
  arrow::StringBuilder kind;
  const char* kinds[] = {"x", "road", "rail", "ferry"};
  uint64_t seed = 42;
  for (int64_t i = 0; i < kRows; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    if (!w.Append(static_cast<int64_t>((seed >> 33) % 120)).ok()) std::exit(1);
    if (!kind.Append(kinds[(seed >> 20) % 4]).ok()) std::exit(1);
  }
  auto schema = arrow::schema({arrow::field("w", arrow::int64()), arrow::field("kind", arrow::utf8())});
  return arrow::RecordBatch::Make(schema, kRows, {check(w.Finish()), check(kind.Finish())});
}

struct Timing {
  double seconds;
  uint64_t allocations;
  int64_t hits;
};

template <class F>
Timing measure(F&& body) {
  const uint64_t before = g_allocations;
  const auto start = std::chrono::steady_clock::now();
  const int64_t hits = body();
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(stop - start).count(), g_allocations - before, hits};
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

struct Report {
  double interp_ns;
  double hand_ns;
  double allocs_per_row;
};

// Runs both sides kRuns times, interleaved so that noise from other processes hits
// both alike, and checks that they agree on every run.
template <class Interp, class Hand>
Report compare(const char* label, Interp&& interp, Hand&& hand) {
  std::vector<double> ti, th;
  uint64_t allocs = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Timing a = measure(interp);
    const Timing b = measure(hand);
    if (a.hits != b.hits) {
      std::fprintf(stderr, "%s: interpreter found %lld rows, hand-written %lld\n", label,
                   static_cast<long long>(a.hits), static_cast<long long>(b.hits));
      std::exit(1);
    }
    ti.push_back(a.seconds);
    th.push_back(b.seconds);
    allocs = std::max(allocs, a.allocations);
  }
  const Report r{median(ti) * 1e9 / kRows, median(th) * 1e9 / kRows, static_cast<double>(allocs) / kRows};
  std::printf("%-44s interpreter %7.2f ns/row  hand-written %6.2f ns/row  ratio %6.2fx  allocations/row %.3f\n",
              label, r.interp_ns, r.hand_ns, r.interp_ns / r.hand_ns, r.allocs_per_row);
  return r;
}

bool is_true(const Result<Value>& r) { return r && r->is_bool() && r->bool_value(); }

// The hand-written side. Out of line so that the compiler sees them as it would see a
// native kernel's loop, not specialised to the benchmark's constants.
[[gnu::noinline]] int64_t count_below_5(const int64_t* raw, int64_t rows) {
  int64_t hits = 0;
  for (int64_t i = 0; i < rows; ++i) hits += raw[i] < 5;
  return hits;
}

// The same loop kept to one row at a time, as a search visits edges: it cannot be
// vectorised there, since each accepted edge is appended before the next is tested.
[[gnu::noinline, gnu::optimize("no-tree-vectorize")]] int64_t count_below_5_scalar(const int64_t* raw,
                                                                                   int64_t rows) {
  int64_t hits = 0;
  for (int64_t i = 0; i < rows; ++i) hits += raw[i] < 5;
  return hits;
}

[[gnu::noinline]] int64_t count_visit(const int64_t* raw_w, const arrow::StringArray& kind, const StateValue& cost,
                                      int64_t rows) {
  int64_t hits = 0;
  for (int64_t i = 0; i < rows; ++i) {
    if (cost.kind() != Value::Kind::I64) continue;
    hits += (cost.i64_value() + raw_w[i] <= 100) && kind.GetView(i) != std::string_view("x");
  }
  return hits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kRows = std::atoll(argv[1]);
  if (argc > 2) kRuns = std::atoi(argv[2]);
  // A third argument, 1 or 2, runs only that expression's eval_truthy loop once (for
  // instruction counts under a profiler).
  const int only = argc > 3 ? std::atoi(argv[3]) : 0;
  const auto edges = make_edges();
  const auto nodes = arrow::RecordBatch::Make(arrow::schema({}), 0, arrow::ArrayVector{});
  const std::vector<std::string> keys = {"cost"};
  const BindTarget target{nodes.get(), edges.get(), keys};

  const BoundExpr lt = check(bind(
      check(parse_polars_json(R"({"BinaryExpr":{"left":{"Column":"edge.w"},"op":"Lt",)"
                              R"("right":{"Literal":{"Dyn":{"Int":5}}}}})")),
      target));
  const BoundExpr visit = check(bind(
      check(parse_polars_json(
          R"({"BinaryExpr":{"op":"And",)"
          R"("left":{"BinaryExpr":{"op":"LtEq",)"
          R"("left":{"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}},)"
          R"("right":{"Literal":{"Dyn":{"Int":100}}}}},)"
          R"("right":{"BinaryExpr":{"left":{"Column":"edge.kind"},"op":"NotEq",)"
          R"("right":{"Literal":{"Dyn":{"String":"x"}}}}}}})")),
      target));

  const auto w = std::static_pointer_cast<arrow::Int64Array>(edges->column(0));
  const auto kind = std::static_pointer_cast<arrow::StringArray>(edges->column(1));
  const std::vector<StateValue> state = {StateValue(Value::i64(30))};

  std::printf("dsl_eval_bench: %lld rows, median of %d runs\n", static_cast<long long>(kRows), kRuns);

  // The visit tree, as the kernel reads it: a condition, without building a Value.
  const auto run_truthy = [&](const BoundExpr& tree) {
    EvalContext ctx;
    ctx.state = state;
    int64_t hits = 0;
    for (int64_t i = 0; i < kRows; ++i) {
      ctx.edge_row = static_cast<uint32_t>(i);
      const Result<bool> r = eval_truthy(tree, ctx);
      hits += r && *r;
    }
    return hits;
  };
  // The same through eval(), which returns the Value.
  const auto run_value = [&](const BoundExpr& tree) {
    EvalContext ctx;
    ctx.state = state;
    int64_t hits = 0;
    for (int64_t i = 0; i < kRows; ++i) {
      ctx.edge_row = static_cast<uint32_t>(i);
      hits += is_true(eval(tree, ctx));
    }
    return hits;
  };
  const int64_t* raw_w = w->raw_values();
  const auto hand_lt = [&] { return count_below_5(raw_w, kRows); };
  const auto hand_lt_scalar = [&] { return count_below_5_scalar(raw_w, kRows); };
  const auto hand_visit = [&] { return count_visit(raw_w, *kind, state[0], kRows); };

  if (only != 0) {
    const int64_t hits = run_truthy(only == 1 ? lt : visit);
    std::printf("expression %d: %lld rows accepted\n", only, static_cast<long long>(hits));
    return 0;
  }

  std::printf("-- edge.w < 5\n");
  const Report r1 = compare("eval_truthy vs vectorized loop", [&] { return run_truthy(lt); }, hand_lt);
  const Report r1s = compare("eval_truthy vs per-row loop", [&] { return run_truthy(lt); }, hand_lt_scalar);
  compare("eval (Value result) vs per-row loop", [&] { return run_value(lt); }, hand_lt_scalar);
  std::printf("-- (state.cost + edge.w) <= 100 & (edge.kind != \"x\")\n");
  const Report r2 = compare("eval_truthy vs hand-written", [&] { return run_truthy(visit); }, hand_visit);
  compare("eval (Value result) vs hand-written", [&] { return run_value(visit); }, hand_visit);

  // The counter itself: a string cell turned into a Value copies its bytes, one
  // allocation per row.
  const BoundExpr kind_value = check(bind(check(parse_polars_json(R"({"Column":"edge.kind"})")), target));
  const Timing copies = measure([&] {
    EvalContext ctx;
    int64_t rows = 0;
    for (int64_t i = 0; i < kRows; ++i) {
      ctx.edge_row = static_cast<uint32_t>(i);
      rows += eval(kind_value, ctx).has_value();
    }
    return rows;
  });
  std::printf("check: eval(edge.kind) allocations/row %.3f (a string Value owns a copy of its bytes)\n",
              static_cast<double>(copies.allocations) / kRows);

  const auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
  std::printf("targets: edge.w < 5 allocations/row 0 (%s), ratio <= 5x (vectorized loop %s, per-row loop %s); "
              "visit tree ratio <= 10x (%s)\n",
              verdict(r1.allocs_per_row == 0), verdict(r1.interp_ns <= 5 * r1.hand_ns),
              verdict(r1s.interp_ns <= 5 * r1s.hand_ns), verdict(r2.interp_ns <= 10 * r2.hand_ns));
  return 0;
}
