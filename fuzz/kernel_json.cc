// Kernel JSON: the input is up to five expression texts separated by the byte 0x1e, read as
// visit, stop and up to three next-state expressions (keys cost, acc, path). A kernel that
// parses is bound to the fixture graph and searched a few edges deep. Any error is an
// acceptable answer; a crash, a hang or a sanitizer report is not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvin;
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1e) {
      if (texts.size() == 5) break;
      texts.emplace_back();
    } else {
      texts.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::string always = R"({"Literal":{"Scalar":{"Boolean":true}}})";
  const std::string& visit = texts[0];
  const std::string& stop = texts.size() > 1 ? texts[1] : always;
  static const char* const kKeys[] = {"cost", "acc", "path"};
  std::vector<std::pair<std::string, std::string>> next_state;
  for (size_t i = 2; i < texts.size(); ++i) next_state.emplace_back(kKeys[i - 2], texts[i]);
  std::vector<std::pair<std::string, Value>> initial = {
      {"acc", Value::list({})}, {"cost", Value::i64(0)}, {"depth", Value::i64(0)}, {"budget", Value::f64(10)}};
  auto kernel = dsl::DslKernel::from_polars_json(visit, next_state, stop, std::move(initial));
  if (kernel) fuzz::short_searches(fuzz::fixture_graph(), *kernel, {OwnedGraphId::Text("a"), OwnedGraphId::Text("zz")});
  return 0;
}
