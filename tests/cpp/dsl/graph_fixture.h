#pragma once

// Small graphs with payload columns for the binding and evaluation tests.

#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "dsl/bind.h"
#include "dsl/polars_json.h"
#include "graph/repo.h"
#include "test_util/arrow_batches.h"

namespace quorvin::dsl::testing {

using namespace quorvin::testing;  // NOLINT(google-build-using-namespace)

// Nodes 10, 20, 30 (or "a", "b", "c") with payload `name` (Utf8) and `rank` (Int32, null
// on the last node); edges 100: 10->20 and 101: 20->30 (or "e0", "e1") with payload `w`
// (Int64), `kind` (Utf8), `tags` (List<Int64>) and `label` (Utf8View).
inline std::unique_ptr<Repo> small_graph(bool text_ids = false) {
  std::shared_ptr<arrow::Array> node_ids, edge_ids, src, dest;
  if (text_ids) {
    node_ids = strings<arrow::StringBuilder>({"a", "b", "c"});
    edge_ids = strings<arrow::StringBuilder>({"e0", "e1"});
    src = strings<arrow::StringBuilder>({"a", "b"});
    dest = strings<arrow::StringBuilder>({"b", "c"});
  } else {
    node_ids = numbers<arrow::UInt64Type>({10, 20, 30});
    edge_ids = numbers<arrow::UInt64Type>({100, 101});
    src = numbers<arrow::UInt64Type>({10, 20});
    dest = numbers<arrow::UInt64Type>({20, 30});
  }
  auto nodes = batch({{"id", node_ids},
                      {"name", strings<arrow::StringBuilder>({"n0", "n1", "n2"})},
                      {"rank", numbers<arrow::Int32Type>({1, -2, std::nullopt})}});
  auto edges = batch({{"id", edge_ids},
                      {"src", src},
                      {"dest", dest},
                      {"w", numbers<arrow::Int64Type>({3, 7})},
                      {"kind", strings<arrow::StringBuilder>({"road", "x"})},
                      {"tags", lists({0, 2, 2}, {}, numbers<arrow::Int64Type>({1, 2}))},
                      {"label", strings<arrow::StringViewBuilder>({"a label longer than twelve bytes", "l"})}});
  auto repo = Repo::from_tables(nodes, edges);
  EXPECT_TRUE(repo) << repo.error().to_string();
  return std::move(*repo);
}

inline Expr<ColumnRef> parse(std::string_view json) {
  auto expr = parse_polars_json(json);
  EXPECT_TRUE(expr) << json << ": " << expr.error().to_string();
  return expr ? std::move(*expr) : Expr<ColumnRef>::literal(Value());
}

inline Expr<ColumnRef> col(std::string_view text) {
  return parse("{\"Column\":\"" + std::string(text) + "\"}");
}

}  // namespace quorvin::dsl::testing
