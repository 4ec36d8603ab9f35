// docs/expressions.md is the users' reference of the kernel language: every operator the
// reader can produce must have a row there, named in the Operator column, so that the
// page cannot fall behind the code. (tests/python/test_expression_reference.py checks that
// the page's examples build kernels.)

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "dsl/ops/list_op.h"
#include "dsl/ops/scalar_op.h"
#include "dsl/ops/string_op.h"
#include "dsl/ops/struct_op.h"

namespace quorvin::dsl {
namespace {

const std::filesystem::path kPage =
    std::filesystem::path(QUORVIN_TEST_DATA_DIR).parent_path().parent_path() / "docs" / "expressions.md";

// The second cell of every table row, without its backticks.
std::set<std::string> operator_cells() {
  std::ifstream in(kPage);
  std::set<std::string> cells;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("| `")) continue;
    // The first cell may hold an escaped pipe (\|) but never a bare one.
    size_t first = line.find(" | ", 2);
    while (first != std::string::npos && line[first - 1] == '\\') first = line.find(" | ", first + 1);
    if (first == std::string::npos) continue;
    const size_t second = line.find(" | ", first + 3);
    if (second == std::string::npos) continue;
    std::string cell = line.substr(first + 3, second - first - 3);
    if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`') cells.insert(cell.substr(1, cell.size() - 2));
  }
  return cells;
}

// Every enumerator's name, from the first up to the one whose name is the "?" of an
// out-of-range value, so that an operator added later is included.
template <class Enum, class NameFn>
std::set<std::string> every_name(NameFn name_of) {
  std::set<std::string> names;
  for (unsigned i = 0; i < 256; ++i) {
    const std::string_view name = name_of(static_cast<Enum>(i));
    if (name == "?") break;
    names.emplace(name);
  }
  return names;
}

TEST(ExpressionsPage, NamesEveryOperator) {
  ASSERT_TRUE(std::filesystem::exists(kPage)) << kPage;
  const std::set<std::string> documented = operator_cells();
  std::set<std::string> operators = every_name<ScalarOp>(scalar_op_name);
  operators.merge(every_name<ListOp::Kind>(list_op_name));
  operators.merge(every_name<StringOp>(string_op_name));
  operators.merge(every_name<StructOp::Kind>(struct_op_name));
  ASSERT_FALSE(operators.empty());
  for (const std::string& op : operators) EXPECT_TRUE(documented.contains(op)) << op << " has no row in " << kPage;
}

}  // namespace
}  // namespace quorvin::dsl
