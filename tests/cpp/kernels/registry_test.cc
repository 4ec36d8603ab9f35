// Kernel registration: names compared byte for byte, the newest registration first,
// typed and legacy kinds apart, builder errors passed through, the run-time table.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kernels/native/registry.h"

namespace quorvin {
namespace {

using json = nlohmann::json;
using namespace std::literals;

// Every builder below fails with its own message, so the error text tells which registration a
// lookup chose.
template <class Runner>
Result<std::unique_ptr<Runner>> fail_with(const char* message) {
  return make_error(message);
}

Result<std::unique_ptr<RunKernel>> legacy_first(const json&) { return fail_with<RunKernel>("legacy first"); }
Result<std::unique_ptr<RunKernel>> legacy_second(const json&) { return fail_with<RunKernel>("legacy second"); }
Result<std::unique_ptr<RunKernel>> legacy_runtime(const json&) { return fail_with<RunKernel>("legacy runtime"); }
Result<std::unique_ptr<RunTypedKernel>> typed_first(const json&) { return fail_with<RunTypedKernel>("typed first"); }
Result<std::unique_ptr<RunTypedKernel>> typed_second(const json&) { return fail_with<RunTypedKernel>("typed second"); }

// Two legacy and two typed builders share one name, registered in that order.
QUORVIN_REGISTER_KERNEL(KernelEntry, "registry_test_twice", &legacy_first);
QUORVIN_REGISTER_KERNEL(KernelEntry, "registry_test_twice", &legacy_second);
QUORVIN_REGISTER_KERNEL(TypedKernelEntry, "registry_test_twice", &typed_first);
QUORVIN_REGISTER_KERNEL(TypedKernelEntry, "registry_test_twice", &typed_second);
QUORVIN_REGISTER_KERNEL(TypedKernelEntry, "registry_test_typed_only", &typed_first);
// Statically registered, then shadowed at run time in RuntimeBuildersComeFirst.
QUORVIN_REGISTER_KERNEL(KernelEntry, "registry_test_shadowed", &legacy_first);

// Maps a lookup to the builder's error text, "nothing" for a success with no runner, and "runner"
// for one.
std::string build_error(std::string_view name) {
  auto runner = try_build_kernel(name, json::object());
  if (runner) return *runner ? "runner" : "nothing";
  return runner.error().to_string();
}

TEST(RegistryTest, NamesAreComparedByteForByte) {
  const json params{{"weight_col", "w"}, {"budget", 1}, {"target", 1}};
  auto runner = try_build_kernel("weighted_budget", params);
  ASSERT_TRUE(runner) << runner.error().to_string();
  EXPECT_NE(*runner, nullptr);
  // Case, a trailing space, a missing letter and an embedded NUL kept by the sv literal each miss
  // the name.
  for (std::string_view name : {"Weighted_Budget"sv, "weighted_budget "sv, "weighted_budge"sv, "weighted_budget\0x"sv}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(build_error(name), "nothing");
    EXPECT_EQ(find_typed_kernel(name), nullptr);
  }
  EXPECT_NE(find_typed_kernel("weighted_budget"), nullptr);
}

TEST(RegistryTest, NewestRegistrationWinsWithinEachKind) {
  EXPECT_EQ(build_error("registry_test_twice"), "legacy second");
  const TypedKernelEntry* typed = find_typed_kernel("registry_test_twice");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->build(json::object()).error().to_string(), "typed second");
}

TEST(RegistryTest, TypedOnlyNamesAreInvisibleToTheLegacyLookup) {
  // The legacy lookup reports no builder even though a typed one exists under this name.
  EXPECT_EQ(build_error("registry_test_typed_only"), "nothing");
  EXPECT_NE(find_typed_kernel("registry_test_typed_only"), nullptr);
}

TEST(RegistryTest, BuilderErrorsPassThrough) {
  auto runner = try_build_kernel("weighted_budget", json{{"weight_col", "w"}});
  ASSERT_FALSE(runner);
  // The builder's own error comes back unchanged.
  EXPECT_EQ(runner.error().to_string(), "weighted_budget: missing u64 param 'budget'");
}

TEST(RegistryTest, RuntimeBuildersComeFirst) {
  EXPECT_EQ(build_error("registry_test_shadowed"), "legacy first");
  // The table is process-wide, so this entry stays for any later test in the run.
  runtime_registry().add("registry_test_shadowed", &legacy_runtime);
  EXPECT_EQ(build_error("registry_test_shadowed"), "legacy runtime");
  // A name with no run-time entry still finds its newest static legacy builder.
  EXPECT_EQ(build_error("registry_test_twice"), "legacy second");
}

TEST(RegistryTest, AFailureWhileChangingTheTablePoisonsIt) {
  RuntimeRegistry registry;
  registry.add("k", &legacy_runtime);
  // The update callback throws midway; the exception propagates and the table is marked poisoned.
  EXPECT_THROW(registry.update([](auto&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(registry.poisoned());
  // Once poisoned, even an entry added before the failure can't be found.
  auto found = registry.find("k");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().to_string(), "kernel registry poisoned");
}

}  // namespace
}  // namespace quorvin
