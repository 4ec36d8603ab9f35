// Reads the JSON that real Polars releases wrote for a set of expressions (made by
// scripts/gen_polars_fixtures.py, one directory per release; each manifest names the
// release and the Python source of each expression) and checks the tree, or the error for
// the forms the reader rejects. Every release must read to the same trees, except where
// the release itself changed what an expression means.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsl/expr_debug.h"
#include "dsl/polars_json.h"

namespace quorvin::dsl {
namespace {

const std::filesystem::path kFixtureRoot = std::filesystem::path(QUORVIN_TEST_DATA_DIR) / "polars";

// Resolves to the polars directory under QUORVIN_TEST_DATA_DIR, a macro the build has to define;
// each subdirectory of it holds the fixtures of one release.
std::string read_file(const std::filesystem::path& path) {
  // The file is opened in binary mode so its bytes reach the parser unchanged. If it cannot be
  // opened, the function returns an empty string and raises no error, which is why the first test
  // asserts that the path exists before reading it.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fixture name -> the tree's printout, or "error: " and the message, for every release.
const std::map<std::string, std::string>& expected_outcomes() {
  // This is built once, on first call, and the returned reference stays valid for the rest of the
  // program. std::map keeps its keys sorted, so both tests walk the fixtures in alphabetical
  // order. Several fixtures share one printout: every signed integer cast or typed literal reads
  // as I64 and every unsigned one as U64, float32 and float64 both read as F64, list_head reads as
  // a Slice, and list_first and list_last read as Get with null_on_oob=true. Error strings must
  // match the reader's message exactly.
  static const std::map<std::string, std::string> expected = {
      {"column_src_field", R"(Column(Src("kind")))"},
      {"column_dotted_field", R"(Column(Src("a.b")))"},
      {"column_ids", "NotEq(Column(SrcId), Column(DestId))"},
      {"column_edge_id", "Eq(Column(EdgeId), Literal(I64(3)))"},
      {"column_state", R"(Column(State("cost")))"},
      {"compare_int", R"(Lt(Column(Edge("weight")), Literal(I64(5))))"},
      {"compare_negative_int", R"(GtEq(Column(Edge("weight")), Literal(I64(-3))))"},
      {"compare_float", R"(LtEq(Column(Edge("weight")), Literal(F64(2.5))))"},
      {"compare_str", R"(Eq(Column(Dest("kind")), Literal(Str("person"))))"},
      {"compare_bool", R"(Eq(Column(Edge("active")), Literal(Bool(true))))"},
      {"compare_null", R"(NotEq(Column(Edge("note")), Literal(Null)))"},
      {"compare_gt_column", R"(Gt(Column(Src("age")), Column(Dest("age"))))"},
      {"arith_plus", R"(Plus(Column(State("cost")), Column(Edge("weight"))))"},
      {"arith_minus", R"(Minus(Column(State("budget")), Literal(I64(1))))"},
      {"arith_multiply", R"(Multiply(Column(Edge("weight")), Literal(F64(2.0))))"},
      {"arith_modulus", R"(Modulus(Column(State("depth")), Literal(I64(2))))"},
      {"cast_int8", R"(CastI64(Column(Edge("w"))))"},
      {"cast_int64", R"(CastI64(Column(Edge("w"))))"},
      {"cast_uint32", R"(CastU64(Column(Edge("w"))))"},
      {"cast_float32", R"(CastF64(Column(Edge("w"))))"},
      {"cast_float64_non_strict", R"(CastF64(Column(Edge("w"))))"},
      {"cast_string", R"(CastStr(Column(Edge("w"))))"},
      {"cast_boolean", R"(CastBool(Column(Edge("w"))))"},
      {"is_null", R"(IsNull(Column(Dest("label"))))"},
      {"is_not_null", R"(IsNotNull(Column(Dest("label"))))"},
      {"not", R"(Not(Column(Edge("blocked"))))"},
      {"and", R"(And(Gt(Column(Edge("weight")), Literal(I64(1))), Column(Edge("active"))))"},
      {"or", R"(Or(Gt(Column(Edge("weight")), Literal(I64(1))), Column(Edge("active"))))"},
      {"when_then_otherwise",
       R"(Ternary(Gt(Column(Edge("weight")), Literal(I64(1))), Literal(Str("heavy")), Literal(Str("light"))))"},
      {"when_chain",
       R"(Ternary(Gt(Column(Edge("w")), Literal(I64(10))), Literal(I64(2)), )"
       R"(Ternary(Gt(Column(Edge("w")), Literal(I64(5))), Literal(I64(1)), Literal(I64(0)))))"},
      {"when_without_otherwise", R"(Ternary(Column(Edge("active")), Column(Edge("w")), Literal(Null)))"},
      {"alias", R"(Alias("cost", Plus(Column(State("cost")), Column(Edge("weight")))))"},
      {"str_contains", R"(str.Contains(Column(Dest("name")), Literal(Str("ab"))))"},
      {"str_contains_literal", R"(str.Contains(Column(Dest("name")), Literal(Str("a.b"))))"},
      {"str_starts_with", R"(str.StartsWith(Column(Dest("name")), Literal(Str("ab"))))"},
      {"str_ends_with", R"(str.EndsWith(Column(Dest("name")), Literal(Str("ab"))))"},
      {"list_sum", R"(list.Sum(Column(Src("tags"))))"},
      {"list_min", R"(list.Min(Column(Src("tags"))))"},
      {"list_max", R"(list.Max(Column(Src("tags"))))"},
      {"list_mean", R"(list.Mean(Column(Src("tags"))))"},
      {"list_median", R"(list.Median(Column(Src("tags"))))"},
      {"list_shift", R"(list.Shift(Column(Src("tags")), Literal(I64(1))))"},
      {"list_slice", R"(list.Slice(Column(Src("tags")), Literal(I64(1)), Literal(I64(2))))"},
      {"list_head", R"(list.Slice(Column(Src("tags")), Literal(I64(0)), Literal(I64(2))))"},
      {"list_concat", R"(list.Concat(Column(State("path")), Column(DestId)))"},
      {"list_len", R"(list.Length(Column(Src("tags"))))"},
      {"list_arg_min", R"(list.ArgMin(Column(Src("tags"))))"},
      {"list_arg_max", R"(list.ArgMax(Column(Src("tags"))))"},
      {"list_reverse", R"(list.Reverse(Column(Src("tags"))))"},
      {"list_n_unique", R"(list.NUnique(Column(Src("tags"))))"},
      {"list_drop_nulls", R"(list.DropNulls(Column(Src("tags"))))"},
      {"list_gather_every", R"(list.GatherEvery(Column(Src("tags")), Literal(I64(2)), Literal(I64(1))))"},
      {"list_count_matches", R"(list.CountMatches(Column(Src("tags")), Literal(Str("x"))))"},
      {"list_contains", R"(list.Contains(nulls_equal=true)(Column(State("path")), Column(DestId)))"},
      {"list_contains_nulls_not_equal", R"(list.Contains(nulls_equal=false)(Column(Src("tags")), Literal(Null)))"},
      {"list_get", R"(list.Get(null_on_oob=false)(Column(Src("tags")), Literal(I64(0))))"},
      {"list_get_null_on_oob", R"(list.Get(null_on_oob=true)(Column(Src("tags")), Literal(I64(-1))))"},
      {"list_first", R"(list.Get(null_on_oob=true)(Column(Src("tags")), Literal(I64(0))))"},
      {"list_last", R"(list.Get(null_on_oob=true)(Column(Src("tags")), Literal(I64(-1))))"},
      {"list_unique", R"(list.Unique(Column(Src("tags"))))"},
      {"list_unique_maintain_order", R"(list.Unique(Column(Src("tags"))))"},
      {"list_sort", R"(list.Sort(descending=false, nulls_last=false)(Column(Src("tags"))))"},
      {"list_sort_descending_nulls_last", R"(list.Sort(descending=true, nulls_last=true)(Column(Src("tags"))))"},
      {"list_set_union", R"(list.SetOperation(Union)(Column(Src("tags")), Column(Dest("tags"))))"},
      {"list_set_intersection", R"(list.SetOperation(Intersection)(Column(Src("tags")), Column(Dest("tags"))))"},
      {"list_set_difference", R"(list.SetOperation(Difference)(Column(Src("tags")), Column(Dest("tags"))))"},
      {"list_set_symmetric_difference",
       R"(list.SetOperation(SymmetricDifference)(Column(Src("tags")), Column(Dest("tags"))))"},
      {"list_join", R"(list.Join(ignore_nulls=true)(Column(Src("tags")), Literal(Str("-"))))"},
      {"list_join_keep_nulls", R"(list.Join(ignore_nulls=false)(Column(Src("tags")), Literal(Str("-"))))"},
      {"list_to_struct", R"(list.ToStruct(["a", "b"])(Column(Src("tags"))))"},
      {"list_eval", R"(list.Eval(Column(Src("tags")), Multiply(Element, Literal(I64(2)))))"},
      {"list_filter", R"(list.Filter(Column(Src("tags")), Gt(Element, Literal(I64(1)))))"},
      {"list_all", R"(list.All(ignore_nulls=true)(Column(Src("flags"))))"},
      {"list_any", R"(list.Any(ignore_nulls=true)(Column(Src("flags"))))"},
      {"explode", R"(list.Explode(empty_as_null=true, keep_nulls=true)(Column(Src("tags"))))"},
      {"explode_options", R"(list.Explode(empty_as_null=false, keep_nulls=false)(Column(Src("tags"))))"},
      {"struct_field", R"(struct.FieldByName("w")(Column(Edge("info"))))"},
      {"struct_rename_fields", R"(struct.RenameFields(["x", "y"])(Column(Edge("info"))))"},
      {"struct_with_fields",
       R"(struct.WithFields(["w", "tag"])(Column(State("acc")), Plus(Column(Edge("w")), Literal(I64(1))), Literal(Str("t"))))"},
      {"struct_json_encode", R"(struct.JsonEncode(Column(Edge("info"))))"},
      {"literal_int_list", "Literal(List([I64(1), I64(2), Null]))"},
      {"literal_str_list", R"(Literal(List([Str("a"), Str("b")])))"},
      {"literal_nested_list", "Literal(List([List([I64(1)]), List([I64(2), I64(3)])]))"},
      {"list_contains_literal_list",
       R"(list.Contains(nulls_equal=true)(Literal(List([Str("a"), Str("b")])), Column(Dest("kind"))))"},
      {"typed_int8_literal", "Literal(I64(-5))"},
      {"typed_int16_literal", "Literal(I64(-5))"},
      {"typed_int32_literal", "Literal(I64(-5))"},
      {"typed_int64_literal", "Literal(I64(-5))"},
      {"typed_uint8_literal", "Literal(U64(5))"},
      {"typed_uint16_literal", "Literal(U64(5))"},
      {"typed_uint32_literal", "Literal(U64(5))"},
      {"typed_uint64_literal", "Literal(U64(5))"},
      {"typed_uint64_max_literal", "Literal(U64(18446744073709551615))"},
      {"typed_float32_literal", "Literal(F64(1.5))"},
      {"typed_float64_literal", "Literal(F64(1.5))"},
      {"typed_string_literal", R"(Literal(Str("x")))"},
      {"typed_boolean_literal", "Literal(Bool(true))"},
      {"typed_null_literal", "Literal(Null)"},
      {"typed_int_compare", R"(Lt(Column(Edge("w")), Literal(U64(3))))"},
      {"true_divide", R"(Divide(Column(Edge("w")), Literal(I64(2))))"},
      {"rejected_floor_divide", R"(error: unsupported binary op "FloorDivide")"},
      {"rejected_xor", R"(error: unsupported binary op "Xor")"},
      {"rejected_int_beyond_i64", "error: Int literal must be i64"},
      {"rejected_nan_literal", "error: Float literal must be f64"},
      {"rejected_typed_inf_literal", "error: Float literal must be f64"},
      {"rejected_negate", R"(error: unsupported Polars function "Negate")"},
      {"rejected_is_in", R"(error: unsupported Polars function {"Boolean":{"IsIn":{"nulls_equal":false}}})"},
  };
  return expected;
}

// Where a release gave an expression another meaning, its outcome for the releases whose
// version starts with `since`: from 2.0 on explode() keeps an empty list empty instead of
// making it a null.
struct ReleaseOutcome {
  // This is a plain prefix compared with starts_with. "2." matches "2.0.1" but not "20.1" or
  // "12.0", so the trailing dot is what pins the major version.
  std::string_view since;
  // This must also be a key of expected_outcomes. Otherwise the manifest test, which checks only
  // that map, would not cover the fixture.
  std::string_view name;
  // This holds the full printout in the same format as the base map, not a difference from it.
  std::string_view outcome;
};
// The table is scanned in order and the first entry whose prefix and name both match wins. Its
// string_views point at string literals, so they stay valid for the whole program.
constexpr ReleaseOutcome kReleaseOutcomes[] = {
    {"2.", "explode", R"(list.Explode(empty_as_null=false, keep_nulls=true)(Column(Src("tags"))))"},
};

std::string expected_outcome(const std::string& release, const std::string& name) {
  // Release-specific overrides are checked before the common map. For example, release "2.1.0"
  // with name "explode" returns the override with empty_as_null=false, while "1.31.0" falls
  // through to the base map's empty_as_null=true.
  for (const ReleaseOutcome& changed : kReleaseOutcomes) {
    if (release.starts_with(changed.since) && changed.name == name) return std::string(changed.outcome);
  }
  // at() throws std::out_of_range for a name that has no expectation, rather than inserting an
  // empty one.
  return expected_outcomes().at(name);
}

std::vector<std::string> releases() {
  std::vector<std::string> found;
  // The directory_iterator constructor throws std::filesystem::filesystem_error if the fixture
  // root is missing. Because releases() runs when the suite is registered, that happens before any
  // test starts.
  for (const auto& entry : std::filesystem::directory_iterator(kFixtureRoot)) {
    // Only subdirectories count as releases, so stray files beside them are ignored.
    if (entry.is_directory()) found.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no defined order, so sorting keeps the list of test instances stable
  // from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

// Each instance gets one release directory name as its parameter. That name is used both to find
// the files and to pick release-specific expectations.
class PolarsFixtures : public ::testing::TestWithParam<std::string> {
 protected:
  std::filesystem::path dir() const { return kFixtureRoot / GetParam(); }
};

TEST_P(PolarsFixtures, EveryFixtureReadsAsExpected) {
  for (const auto& [name, outcome] : expected_outcomes()) {
    // Any failure inside this iteration carries the fixture name, since the loop body is the same
    // for all of them.
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir() / (name + ".json");
    // ASSERT ends the whole test on the first missing file, so later fixtures of the same release
    // go unchecked until it is added.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    Result<Expr<ColumnRef>> parsed = parse_polars_json(read_file(path));
    // Both outcomes collapse into one string. A fixture expected to fail passes only when parsing
    // fails with that exact message. An expression that is accepted by mistake shows up in the
    // failure diff as its printed tree.
    EXPECT_EQ(parsed ? debug_string(*parsed) : "error: " + parsed.error().to_string(),
              expected_outcome(GetParam(), name));
  }
}

// A fixture added to the generator must get an expectation here, and the manifest must
// name the release of its directory and list exactly the fixture files.
TEST_P(PolarsFixtures, ManifestAndExpectationsCoverEveryFixture) {
  // Malformed JSON, or a missing key read through at(), throws. googletest reports that as a
  // failure of this test.
  const nlohmann::json manifest = nlohmann::json::parse(read_file(dir() / "manifest.json"));
  // The JSON value is compared with the directory name, so the manifest must record exactly the
  // same version string the directory is named after.
  EXPECT_EQ(manifest.at("polars_version"), GetParam());
  std::set<std::string> listed;
  // Collecting the names into a set means a name listed twice in the manifest collapses into one
  // and is not reported.
  for (const auto& entry : manifest.at("fixtures")) listed.insert(entry.at("name").get<std::string>());

  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    const std::filesystem::path& path = entry.path();
    // Only .json files count as fixtures, compared by stem. The manifest itself is excluded so it
    // is not mistaken for an expression.
    if (path.extension() == ".json" && path.stem() != "manifest") files.insert(path.stem().string());
  }
  std::set<std::string> expected;
  // Only the keys are needed. Entries in kReleaseOutcomes are not checked here, which is why their
  // names must also appear in the base map.
  for (const auto& [name, outcome] : expected_outcomes()) expected.insert(name);

  // The manifest must list exactly the fixture files on disk.
  EXPECT_EQ(listed, files);
  // The expectation map must name exactly the fixture files on disk. Together with the previous
  // check, this makes all three sets equal.
  EXPECT_EQ(expected, files);
}

// ValuesIn runs releases() once, at registration, and creates one instance of both tests for each
// release directory.
INSTANTIATE_TEST_SUITE_P(Releases, PolarsFixtures, ::testing::ValuesIn(releases()),
                         [](const auto& info) {
                           std::string name = "polars_" + info.param;
                           // googletest parameter names may hold only letters, digits and
                           // underscores, so dots are replaced. For example, release "1.31.0"
                           // becomes "polars_1_31_0".
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace quorvin::dsl
