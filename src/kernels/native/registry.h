#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "kernels/native/runner.h"

namespace quorvin {

using KernelBuilder = Result<std::unique_ptr<RunKernel>> (*)(const nlohmann::json& params);
using TypedKernelBuilder = Result<std::unique_ptr<RunTypedKernel>> (*)(const nlohmann::json& params);

// One registration of a native kernel under a name that lives as long as the process.
struct KernelEntry {
  std::string_view name;
  KernelBuilder build;
};
struct TypedKernelEntry {
  std::string_view name;
  TypedKernelBuilder build;
};

// Adds its entry in front of its kind's registration list when constructed. Declared as
// a static object beside the kernel's code (QUORVIN_REGISTER_KERNEL), so every kernel
// linked into the module is registered when the shared object is loaded, before any
// search; the lists never change afterwards and are read without a lock.
template <class Entry>
class KernelRegistration {
 public:
  explicit KernelRegistration(Entry entry);
  KernelRegistration(const KernelRegistration&) = delete;
  KernelRegistration& operator=(const KernelRegistration&) = delete;

  const Entry& entry() const { return entry_; }
  const KernelRegistration* next() const { return next_; }

 private:
  Entry entry_;
  const KernelRegistration* next_;
};

// The head of each list: the newest registration.
const KernelRegistration<KernelEntry>* legacy_kernel_registrations();
const KernelRegistration<TypedKernelEntry>* typed_kernel_registrations();

// The newest typed registration whose name equals `name` byte for byte, or null.
const TypedKernelEntry* find_typed_kernel(std::string_view name);

// Legacy builders added at run time, looked up before the registration list. A failure
// while the table is being changed poisons it for good.
class RuntimeRegistry {
 public:
  // Calls `change` on the table under the lock.
  void update(const std::function<void(std::unordered_map<std::string, KernelBuilder>&)>& change);
  void add(std::string name, KernelBuilder build);
  // The builder registered under `name`; nothing when there is none; an error when the
  // table is poisoned.
  Result<std::optional<KernelBuilder>> find(std::string_view name) const;
  bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::unordered_map<std::string, KernelBuilder> builders_;
};

RuntimeRegistry& runtime_registry();

// The runner of the legacy kernel `name` built from `params`: the run-time table first,
// then the registration list. Nothing (no runner, no error) when no legacy builder has
// that name; a builder's error unchanged.
Result<std::unique_ptr<RunKernel>> try_build_kernel(std::string_view name, const nlohmann::json& params);

}  // namespace quorvin

// Registers a legacy (KernelEntry) or typed (TypedKernelEntry) builder under `name`:
//   QUORVIN_REGISTER_KERNEL(KernelEntry, "weighted_budget", &build_weighted_budget);
#define QUORVIN_REGISTER_KERNEL(kind, name, builder)                                           \
  [[maybe_unused]] static const ::quorvin::KernelRegistration<::quorvin::kind> QV_CONCAT( \
      qv_kernel_registration_, __LINE__)(::quorvin::kind{name, builder})
