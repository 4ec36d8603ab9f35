/*
 * Keeps two singly linked lists of static kernel registrations, legacy and typed, each pushed in
 * front as its constructor runs. A mutex guards a run-time map of legacy builders, and an
 * exception thrown while the map is being changed marks it poisoned. try_build_kernel searches
 * that map first, then the legacy list, and treats a missing name as an empty runner rather than
 * an error.
 */
#include "kernels/native/registry.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace quorvin {

namespace {

// Zero before any constructor runs, so registrations in any order of static
// initialisation find a valid list.
constinit const KernelRegistration<KernelEntry>* legacy_head = nullptr;
constinit const KernelRegistration<TypedKernelEntry>* typed_head = nullptr;

// The pointer argument only selects the overload, which picks the list that matches the entry
// type.
const KernelRegistration<KernelEntry>*& head_of(const KernelEntry*) { return legacy_head; }
const KernelRegistration<TypedKernelEntry>*& head_of(const TypedKernelEntry*) { return typed_head; }

template <class Entry>
const Entry* find_entry(const KernelRegistration<Entry>* head, std::string_view name) {
  // Lists run newest first, so a later registration under the same name shadows an earlier one.
  for (const auto* r = head; r != nullptr; r = r->next()) {
    if (r->entry().name == name) return &r->entry();
  }
  return nullptr;
}

// Marks the table poisoned when the scope is left by an exception.
class PoisonOnUnwind {
 public:
  // Storing the current count lets the destructor detect unwinding out of this scope, even when
  // the update itself runs during another unwind.
  explicit PoisonOnUnwind(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }

 private:
  bool& poisoned_;
  int exceptions_;
};

}  // namespace

template <class Entry>
KernelRegistration<Entry>::KernelRegistration(Entry entry) : entry_(entry), next_(head_of(&entry_)) {
  head_of(&entry_) = this;
}

// The constructor is defined in this file, so both kinds are instantiated here explicitly.
template class KernelRegistration<KernelEntry>;
template class KernelRegistration<TypedKernelEntry>;

const KernelRegistration<KernelEntry>* legacy_kernel_registrations() { return legacy_head; }
const KernelRegistration<TypedKernelEntry>* typed_kernel_registrations() { return typed_head; }

const TypedKernelEntry* find_typed_kernel(std::string_view name) { return find_entry(typed_head, name); }

void RuntimeRegistry::update(const std::function<void(std::unordered_map<std::string, KernelBuilder>&)>& change) {
  std::lock_guard lock(mutex_);
  // Declared after the lock, so the poison flag is set before the mutex is released.
  PoisonOnUnwind poison(poisoned_);
  change(builders_);
}

void RuntimeRegistry::add(std::string name, KernelBuilder build) {
  // insert_or_assign replaces any builder already under the name.
  update([&](auto& builders) { builders.insert_or_assign(std::move(name), build); });
}

Result<std::optional<KernelBuilder>> RuntimeRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return make_error("kernel registry poisoned");
  if (builders_.empty()) return std::nullopt;
  // The map is keyed by std::string, so the lookup builds one from the view.
  const auto it = builders_.find(std::string(name));
  if (it == builders_.end()) return std::nullopt;
  return it->second;
}

bool RuntimeRegistry::poisoned() const {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

RuntimeRegistry& runtime_registry() {
  static RuntimeRegistry registry;
  return registry;
}

Result<std::unique_ptr<RunKernel>> try_build_kernel(std::string_view name, const nlohmann::json& params) {
  // The builder runs outside the lock: it may take locks of its own or run long.
  QV_ASSIGN_OR_RETURN(std::optional<KernelBuilder> runtime, runtime_registry().find(name));
  // A run-time builder shadows a list entry of the same name; the typed list is never consulted
  // here.
  if (runtime) return (*runtime)(params);
  if (const KernelEntry* entry = find_entry(legacy_head, name)) return entry->build(params);
  return std::unique_ptr<RunKernel>();
}

}  // namespace quorvin
