/*
 * Returns a column reader from a per-cache map, binding and storing it on a miss. A busy flag on
 * the map rejects a second call while one is still running on the same map.
 */
#include "traversal/payload_cache.h"

namespace quorvin {

namespace {

class BusyGuard {
 public:
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag on every return, including early error returns.
  ~BusyGuard() { flag_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

Result<ColumnReader> PayloadCache::reader(Map& map, const arrow::RecordBatch& table,
                                               std::string_view column) {
  if (map.busy_) return internal_error("payload cache already in use");
  BusyGuard guard(map.busy_);
  // A hit returns a copy of the stored reader; only successful bindings are inserted.
  if (auto found = map.readers_.find(column); found != map.readers_.end()) return found->second;
  QV_ASSIGN_OR_RETURN(ColumnReader bound, ColumnReader::bind(table, column));
  map.readers_.insert_or_assign(std::string(column), bound);
  return bound;
}

}  // namespace quorvin
