/*
 * Turns result paths into an Arrow table. infer walks every final and intermediate state to learn
 * a sorted list of state keys with their value shapes, then fixes the schema: nodes, edges, one
 * column per key, and an optional list of structs. build reads the keys_, shapes_ and schema_ that
 * infer set and fills columns in schema order. ID columns are written straight into buffers sized
 * once and copied on the pool for large inputs. They fall back to Arrow's list builders when a
 * count would pass 32-bit offsets.
 */
#include "traversal/table/path_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include <arrow/array.h>
#include <arrow/buffer.h>
#include <arrow/builder.h>
#include <arrow/table.h>

#include "common/arrow_status.h"
#include "common/parallel_map.h"
#include "common/quoted.h"
#include "traversal/table/value_append.h"

namespace quorvin {

namespace {

using Path = GraphPath<StateFields>;
using Ids = IdList (Path::*)() const;

// Integer IDs map to uint64 and every other kind to utf8.
std::shared_ptr<arrow::DataType> id_type(IdKind ids) { return ids == IdKind::kInt ? arrow::uint64() : arrow::utf8(); }

// The list offsets of one ID column, written straight into a buffer sized once, with the
// number of IDs. Nothing past Arrow's 32-bit offsets: the builders report what does not fit.
struct ListOffsets {
  // Holds paths + 1 int32 offsets; entry i + 1 is where path i's IDs end.
  std::shared_ptr<arrow::Buffer> buffer;
  // The total number of IDs, which equals the last offset.
  size_t count = 0;
};

// A running total above this makes list_offsets give up, so the fast buffers are skipped.
constexpr size_t kMaxOffset = std::numeric_limits<int32_t>::max() - 1;

Result<std::shared_ptr<arrow::Buffer>> allocate(size_t bytes) {
  // Arrow returns a unique_ptr; it is converted to shared_ptr because array constructors take
  // shared buffers.
  QV_ASSIGN_OR_RETURN(std::unique_ptr<arrow::Buffer> buffer,
                      from_arrow(arrow::AllocateBuffer(static_cast<int64_t>(bytes))));
  return std::shared_ptr<arrow::Buffer>(std::move(buffer));
}

// Too many IDs yields nullopt rather than an error, so id_column can fall back to builders. Only
// allocation failures are errors. Paths with 3, 1 and 2 IDs give offsets 0, 3, 4, 6 and count 6.
Result<std::optional<ListOffsets>> list_offsets(std::span<const Path> paths, Ids member) {
  ListOffsets out;
  QV_ASSIGN_OR_RETURN(out.buffer, allocate((paths.size() + 1) * sizeof(int32_t)));
  auto* offsets = out.buffer->mutable_data_as<int32_t>();
  offsets[0] = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    // member is &Path::nodes or &Path::edges, called once per path.
    out.count += (paths[i].*member)().size();
    if (out.count > kMaxOffset) return std::nullopt;
    offsets[i + 1] = static_cast<int32_t>(out.count);
  }
  return out;
}

// Paths per task when ID values are copied on the pool: enough that a task outweighs
// scheduling it, few enough that the tasks balance.
constexpr size_t kPathsPerTask = 8192;

// Ceiling division: 8193 paths give 2 tasks, and 0 paths give 0.
size_t task_count(size_t paths) { return (paths + kPathsPerTask - 1) / kPathsPerTask; }

// Calls fn(task, first path, end path) for consecutive ranges of paths, on the pool when
// there is more than one. Every task writes only its own part of the output.
template <class F>
void for_each_task(size_t paths, F&& fn) {
  const size_t tasks = task_count(paths);
  // The last range is clipped: with 10000 paths, task 1 covers paths 8192 to 10000.
  auto run = [&](size_t task) { fn(task, task * kPathsPerTask, std::min(paths, (task + 1) * kPathsPerTask)); };
  // Zero or one task runs inline without touching the pool, and zero paths run nothing.
  if (tasks <= 1) {
    if (tasks == 1) run(0);
    return;
  }
  parallel_for_each_index(current_pool(), tasks, run);
}

// The IDs of every path, one after the other; `offsets` says where each path's IDs go.
Result<std::shared_ptr<arrow::Array>> int_id_values(std::span<const Path> paths, Ids member,
                                                    const ListOffsets& offsets) {
  // One uint64 per ID, offsets.count in all.
  QV_ASSIGN_OR_RETURN(auto values, allocate(offsets.count * sizeof(uint64_t)));
  uint64_t* const out = values->mutable_data_as<uint64_t>();
  const int32_t* const starts = offsets.buffer->data_as<int32_t>();
  for_each_task(paths.size(), [&](size_t, size_t first, size_t end) {
    // Each task starts writing at its first path's list offset, so tasks need no coordination.
    // With offsets 0, 3, 4, 6, a task starting at path 2 writes from value 4.
    uint64_t* value = out + starts[first];
    for (size_t i = first; i < end; ++i) {
      (paths[i].*member)().for_each([&](GraphId id) { *value++ = id.int_value(); });
    }
  });
  return std::make_shared<arrow::UInt64Array>(static_cast<int64_t>(offsets.count), std::move(values));
}

// A string column holds the IDs of a graph of string IDs, which are all text.
std::string_view text_of(GraphId id) { return id.is_text() ? id.text_value() : std::string_view(); }

// The same for string IDs; nothing when their bytes need more than 32-bit offsets.
Result<std::shared_ptr<arrow::Array>> text_id_values(std::span<const Path> paths, Ids member,
                                                     const ListOffsets& offsets) {
  // Each task's first byte: the bytes of the tasks before it.
  std::vector<size_t> task_bytes(task_count(paths.size()) + 1, 0);
  // First pass: each task's byte total is stored at slot task + 1, so the prefix sum below turns
  // each slot into that task's first byte. Totals 5, 7 and 2 become 0, 5, 12, 14.
  for_each_task(paths.size(), [&](size_t task, size_t first, size_t end) {
    size_t bytes = 0;
    for (size_t i = first; i < end; ++i) {
      (paths[i].*member)().for_each([&](GraphId id) { bytes += text_of(id).size(); });
    }
    task_bytes[task + 1] = bytes;
  });
  for (size_t task = 1; task < task_bytes.size(); ++task) task_bytes[task] += task_bytes[task - 1];
  // A null array rather than an error, which id_column treats as the signal to use the builders.
  if (task_bytes.back() > kMaxOffset) return nullptr;
  // One end offset per string plus the leading zero.
  QV_ASSIGN_OR_RETURN(auto value_offsets, allocate((offsets.count + 1) * sizeof(int32_t)));
  QV_ASSIGN_OR_RETURN(auto data, allocate(task_bytes.back()));
  int32_t* const out_offsets = value_offsets->mutable_data_as<int32_t>();
  char* const text = data->mutable_data_as<char>();
  const int32_t* const starts = offsets.buffer->data_as<int32_t>();
  out_offsets[0] = 0;
  for_each_task(paths.size(), [&](size_t task, size_t first, size_t end) {
    // Fits in int32 because the overall byte total was checked against kMaxOffset above.
    int32_t at = static_cast<int32_t>(task_bytes[task]);
    // The + 1 is there because entry k + 1 holds the end of string k, and entry 0 was set above.
    int32_t* offset = out_offsets + starts[first] + 1;
    for (size_t i = first; i < end; ++i) {
      (paths[i].*member)().for_each([&](GraphId id) {
        // A non-text ID contributes an empty string, so its offset repeats the previous one.
        const std::string_view view = text_of(id);
        std::memcpy(text + at, view.data(), view.size());
        at += static_cast<int32_t>(view.size());
        *offset++ = at;
      });
    }
  });
  return std::make_shared<arrow::StringArray>(static_cast<int64_t>(offsets.count), std::move(value_offsets),
                                              std::move(data));
}

// One list of IDs per path through Arrow's builders; only for columns too large for the
// buffers above, where the builders fail with Arrow's own message.
template <class ItemBuilder>
Result<std::shared_ptr<arrow::Array>> id_lists(std::span<const Path> paths, Ids member) {
  // The list builder appends into items, and this typed pointer lets the loop append item values.
  auto items = std::make_shared<ItemBuilder>();
  arrow::ListBuilder lists(arrow::default_memory_pool(), items);
  for (const Path& path : paths) {
    // Append opens a new list, and the item appends that follow belong to it.
    QV_RETURN_IF_ERROR(from_arrow(lists.Append()));
    for (const GraphId id : (path.*member)()) {
      if constexpr (std::is_same_v<ItemBuilder, arrow::StringBuilder>) {
        // This path calls text_value directly rather than going through text_of.
        QV_RETURN_IF_ERROR(from_arrow(items->Append(id.text_value())));
      } else {
        QV_RETURN_IF_ERROR(from_arrow(items->Append(id.int_value())));
      }
    }
  }
  return from_arrow(lists.Finish());
}

Result<std::shared_ptr<arrow::Array>> id_column(std::span<const Path> paths, Ids member, IdKind ids) {
  // An allocation failure returns here; nullopt only means the IDs do not fit the fast buffers.
  QV_ASSIGN_OR_RETURN(auto offsets, list_offsets(paths, member));
  std::shared_ptr<arrow::Array> values;
  if (offsets) {
    QV_ASSIGN_OR_RETURN(values, ids == IdKind::kInt ? int_id_values(paths, member, *offsets)
                                                    : text_id_values(paths, member, *offsets));
  }
  // values is still null when the offsets overflowed or the text bytes did, and the builders then
  // rebuild the whole column.
  if (!values) {
    return ids == IdKind::kInt ? id_lists<arrow::UInt64Builder>(paths, member)
                               : id_lists<arrow::StringBuilder>(paths, member);
  }
  // The offsets buffer becomes the list array's offsets; the values length equals the last offset.
  return std::make_shared<arrow::ListArray>(arrow::list(id_type(ids)), static_cast<int64_t>(paths.size()),
                                            std::move(offsets->buffer), std::move(values));
}

Result<std::unique_ptr<arrow::ArrayBuilder>> builder_for(const std::shared_ptr<arrow::DataType>& type) {
  return from_arrow(arrow::MakeBuilder(type));
}

// Appends one row: the field of each column's key, or a null where the state lacks it.
// `keys` are sorted and so are the fields of every state.
Status append_row(const std::vector<std::string>& keys, const std::vector<ValueShape>& shapes,
                  std::span<arrow::ArrayBuilder* const> builders, const StateFields& fields) {
  // One shared empty Value stands for every column a state lacks.
  static const Value kAbsent;
  auto field = fields.begin();
  for (size_t column = 0; column < keys.size(); ++column) {
    while (field != fields.end() && field->first < keys[column]) ++field;
    const bool present = field != fields.end() && field->first == keys[column];
    // builders, shapes and keys share one index per column.
    QV_RETURN_IF_ERROR(append_value(*builders[column], shapes[column], present ? field->second : kAbsent));
  }
  return {};
}

}  // namespace

ValueShape& PathTable::state_column(const std::string& key) {
  // The lower_bound position is used for both vectors, so keys_ stays sorted and shapes_ stays
  // parallel to it.
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  const auto at = it - keys_.begin();
  // A new key gets a fresh ValueShape. The returned reference points into shapes_ and becomes
  // invalid at the next insertion.
  if (it == keys_.end() || *it != key) {
    keys_.insert(it, key);
    shapes_.insert(shapes_.begin() + at, ValueShape());
  }
  return shapes_[static_cast<size_t>(at)];
}

Result<PathTable> PathTable::infer(std::span<const Path> paths, PathColumns columns) {
  PathTable table;
  table.columns_ = columns;
  auto learn = [&](const StateFields& state) -> Status {
    for (const auto& [key, value] : state) {
      // The context is built only for a failure: this runs once per state field.
      if (Status merged = table.state_column(key).merge(value); !merged) {
        return with_context(std::move(merged), "state key " + quoted(key));
      }
    }
    return {};
  };
  for (const Path& path : paths) {
    QV_RETURN_IF_ERROR(learn(path.state));
    if (!path.intermediate_states) continue;
    // One path with intermediate states turns the column on for all paths; paths without them get
    // a null list in build.
    table.columns_.intermediate_states = true;
    for (const StateFields& state : *path.intermediate_states) QV_RETURN_IF_ERROR(learn(state));
  }
  arrow::FieldVector states;
  // Fields follow the sorted key order, and the same list forms the struct of each intermediate
  // state.
  for (size_t i = 0; i < table.keys_.size(); ++i) states.push_back(arrow::field(table.keys_[i], table.shapes_[i].type()));
  arrow::FieldVector fields{arrow::field("nodes", arrow::list(id_type(columns.ids))),
                            arrow::field("edges", arrow::list(id_type(columns.ids)))};
  fields.insert(fields.end(), states.begin(), states.end());
  if (table.columns_.intermediate_states) {
    fields.push_back(arrow::field("intermediate_states", arrow::list(arrow::struct_(states))));
  }
  table.schema_ = arrow::schema(std::move(fields));
  // Checked after the schema is built: a state key named "edges" produces two fields with that
  // name.
  for (const std::string& reserved : {"nodes", "edges", "intermediate_states"}) {
    if (table.schema_->GetAllFieldIndices(reserved).size() > 1) {
      return make_error("state key {} has the name of a path column", quoted(reserved));
    }
  }
  return table;
}

Result<std::shared_ptr<arrow::Table>> PathTable::build(std::span<const Path> paths) const {
  arrow::ArrayVector columns;
  // ID columns come first, matching the schema order.
  QV_ASSIGN_OR_RETURN(auto nodes, id_column(paths, &Path::nodes, columns_.ids));
  QV_ASSIGN_OR_RETURN(auto edges, id_column(paths, &Path::edges, columns_.ids));
  columns.push_back(std::move(nodes));
  columns.push_back(std::move(edges));

  std::vector<std::unique_ptr<arrow::ArrayBuilder>> states;
  std::vector<arrow::ArrayBuilder*> state_builders;
  for (const ValueShape& shape : shapes_) {
    QV_ASSIGN_OR_RETURN(auto builder, builder_for(shape.type()));
    // Reserves one slot per path, since each path appends exactly one row.
    QV_RETURN_IF_ERROR(from_arrow(builder->Reserve(static_cast<int64_t>(paths.size()))));
    state_builders.push_back(builder.get());
    states.push_back(std::move(builder));
  }
  std::unique_ptr<arrow::ArrayBuilder> intermediate;
  std::vector<arrow::ArrayBuilder*> intermediate_builders;
  if (columns_.intermediate_states) {
    // When enabled, the intermediate column is the schema's last field.
    QV_ASSIGN_OR_RETURN(intermediate, builder_for(schema_->fields().back()->type()));
    // Its value builder is a struct builder; the child builders are collected so append_row can
    // fill them in key order.
    auto* record = static_cast<arrow::StructBuilder*>(static_cast<arrow::ListBuilder&>(*intermediate).value_builder());
    for (int i = 0; i < record->num_fields(); ++i) intermediate_builders.push_back(record->field_builder(i));
  }

  for (const Path& path : paths) {
    QV_RETURN_IF_ERROR(append_row(keys_, shapes_, state_builders, path.state));
    if (!intermediate) continue;
    auto& lists = static_cast<arrow::ListBuilder&>(*intermediate);
    if (!path.intermediate_states) {
      // A path without intermediate states gets a null list, not an empty one.
      QV_RETURN_IF_ERROR(from_arrow(lists.AppendNull()));
      continue;
    }
    QV_RETURN_IF_ERROR(from_arrow(lists.Append()));
    auto& record = static_cast<arrow::StructBuilder&>(*lists.value_builder());
    for (const StateFields& state : *path.intermediate_states) {
      // Opens a struct slot before its fields are appended.
      QV_RETURN_IF_ERROR(from_arrow(record.Append()));
      QV_RETURN_IF_ERROR(append_row(keys_, shapes_, intermediate_builders, state));
    }
  }
  // Finishing in shapes_ order keeps the state columns in schema order after nodes and edges.
  for (auto& builder : states) {
    QV_ASSIGN_OR_RETURN(auto column, from_arrow(builder->Finish()));
    columns.push_back(std::move(column));
  }
  if (intermediate) {
    QV_ASSIGN_OR_RETURN(auto column, from_arrow(intermediate->Finish()));
    columns.push_back(std::move(column));
  }
  // The row count is the number of paths, matching every column built above.
  return arrow::Table::Make(schema_, std::move(columns), static_cast<int64_t>(paths.size()));
}

}  // namespace quorvin
