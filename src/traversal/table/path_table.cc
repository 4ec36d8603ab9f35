#include "traversal/table/path_table.h"

#include <algorithm>

#include <arrow/builder.h>
#include <arrow/table.h>

#include "common/arrow_status.h"
#include "common/quoted.h"
#include "traversal/table/value_append.h"

namespace quorvin {

namespace {

using Path = GraphPath<StateFields>;
using Ids = std::vector<GraphId> Path::*;

std::shared_ptr<arrow::DataType> id_type(IdKind ids) { return ids == IdKind::kInt ? arrow::uint64() : arrow::utf8(); }

// One list of IDs per path, every buffer sized once.
template <class ItemBuilder>
Result<std::shared_ptr<arrow::Array>> id_lists(std::span<const Path> paths, Ids member) {
  auto items = std::make_shared<ItemBuilder>();
  arrow::ListBuilder lists(arrow::default_memory_pool(), items);
  size_t count = 0;
  size_t bytes = 0;
  for (const Path& path : paths) {
    count += (path.*member).size();
    if constexpr (std::is_same_v<ItemBuilder, arrow::StringBuilder>) {
      for (const GraphId& id : path.*member) bytes += id.text_value().size();
    }
  }
  QV_RETURN_IF_ERROR(from_arrow(lists.Reserve(static_cast<int64_t>(paths.size()))));
  QV_RETURN_IF_ERROR(from_arrow(items->Reserve(static_cast<int64_t>(count))));
  if constexpr (std::is_same_v<ItemBuilder, arrow::StringBuilder>) {
    QV_RETURN_IF_ERROR(from_arrow(items->ReserveData(static_cast<int64_t>(bytes))));
  }
  // Integer IDs go in one copy per path, which sets their validity bits in bulk.
  std::vector<uint64_t> ints;
  for (const Path& path : paths) {
    QV_RETURN_IF_ERROR(from_arrow(lists.Append()));
    if constexpr (std::is_same_v<ItemBuilder, arrow::StringBuilder>) {
      for (const GraphId& id : path.*member) items->UnsafeAppend(id.text_value());
    } else {
      ints.clear();
      for (const GraphId& id : path.*member) ints.push_back(id.int_value());
      QV_RETURN_IF_ERROR(from_arrow(items->AppendValues(ints.data(), static_cast<int64_t>(ints.size()))));
    }
  }
  return from_arrow(lists.Finish());
}

Result<std::shared_ptr<arrow::Array>> id_column(std::span<const Path> paths, Ids member, IdKind ids) {
  return ids == IdKind::kInt ? id_lists<arrow::UInt64Builder>(paths, member)
                             : id_lists<arrow::StringBuilder>(paths, member);
}

Result<std::unique_ptr<arrow::ArrayBuilder>> builder_for(const std::shared_ptr<arrow::DataType>& type) {
  return from_arrow(arrow::MakeBuilder(type));
}

// Appends one row: the field of each column's key, or a null where the state lacks it.
// `keys` are sorted and so are the fields of every state.
Status append_row(const std::vector<std::string>& keys, const std::vector<ValueShape>& shapes,
                  std::span<arrow::ArrayBuilder* const> builders, const StateFields& fields) {
  static const Value kAbsent;
  auto field = fields.begin();
  for (size_t column = 0; column < keys.size(); ++column) {
    while (field != fields.end() && field->first < keys[column]) ++field;
    const bool present = field != fields.end() && field->first == keys[column];
    QV_RETURN_IF_ERROR(append_value(*builders[column], shapes[column], present ? field->second : kAbsent));
  }
  return {};
}

}  // namespace

ValueShape& PathTable::state_column(const std::string& key) {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  const auto at = it - keys_.begin();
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
      QV_RETURN_IF_ERROR(with_context(table.state_column(key).merge(value), "state key " + quoted(key)));
    }
    return {};
  };
  for (const Path& path : paths) {
    QV_RETURN_IF_ERROR(learn(path.state));
    if (!path.intermediate_states) continue;
    table.columns_.intermediate_states = true;
    for (const StateFields& state : *path.intermediate_states) QV_RETURN_IF_ERROR(learn(state));
  }
  arrow::FieldVector states;
  for (size_t i = 0; i < table.keys_.size(); ++i) states.push_back(arrow::field(table.keys_[i], table.shapes_[i].type()));
  arrow::FieldVector fields{arrow::field("nodes", arrow::list(id_type(columns.ids))),
                            arrow::field("edges", arrow::list(id_type(columns.ids)))};
  fields.insert(fields.end(), states.begin(), states.end());
  if (table.columns_.intermediate_states) {
    fields.push_back(arrow::field("intermediate_states", arrow::list(arrow::struct_(states))));
  }
  table.schema_ = arrow::schema(std::move(fields));
  for (const std::string& reserved : {"nodes", "edges", "intermediate_states"}) {
    if (table.schema_->GetAllFieldIndices(reserved).size() > 1) {
      return make_error("state key {} has the name of a path column", quoted(reserved));
    }
  }
  return table;
}

Result<std::shared_ptr<arrow::Table>> PathTable::build(std::span<const Path> paths) const {
  arrow::ArrayVector columns;
  QV_ASSIGN_OR_RETURN(auto nodes, id_column(paths, &Path::nodes, columns_.ids));
  QV_ASSIGN_OR_RETURN(auto edges, id_column(paths, &Path::edges, columns_.ids));
  columns.push_back(std::move(nodes));
  columns.push_back(std::move(edges));

  std::vector<std::unique_ptr<arrow::ArrayBuilder>> states;
  std::vector<arrow::ArrayBuilder*> state_builders;
  for (const ValueShape& shape : shapes_) {
    QV_ASSIGN_OR_RETURN(auto builder, builder_for(shape.type()));
    QV_RETURN_IF_ERROR(from_arrow(builder->Reserve(static_cast<int64_t>(paths.size()))));
    state_builders.push_back(builder.get());
    states.push_back(std::move(builder));
  }
  std::unique_ptr<arrow::ArrayBuilder> intermediate;
  std::vector<arrow::ArrayBuilder*> intermediate_builders;
  if (columns_.intermediate_states) {
    QV_ASSIGN_OR_RETURN(intermediate, builder_for(schema_->fields().back()->type()));
    auto* record = static_cast<arrow::StructBuilder*>(static_cast<arrow::ListBuilder&>(*intermediate).value_builder());
    for (int i = 0; i < record->num_fields(); ++i) intermediate_builders.push_back(record->field_builder(i));
  }

  for (const Path& path : paths) {
    QV_RETURN_IF_ERROR(append_row(keys_, shapes_, state_builders, path.state));
    if (!intermediate) continue;
    auto& lists = static_cast<arrow::ListBuilder&>(*intermediate);
    if (!path.intermediate_states) {
      QV_RETURN_IF_ERROR(from_arrow(lists.AppendNull()));
      continue;
    }
    QV_RETURN_IF_ERROR(from_arrow(lists.Append()));
    auto& record = static_cast<arrow::StructBuilder&>(*lists.value_builder());
    for (const StateFields& state : *path.intermediate_states) {
      QV_RETURN_IF_ERROR(from_arrow(record.Append()));
      QV_RETURN_IF_ERROR(append_row(keys_, shapes_, intermediate_builders, state));
    }
  }
  for (auto& builder : states) {
    QV_ASSIGN_OR_RETURN(auto column, from_arrow(builder->Finish()));
    columns.push_back(std::move(column));
  }
  if (intermediate) {
    QV_ASSIGN_OR_RETURN(auto column, from_arrow(intermediate->Finish()));
    columns.push_back(std::move(column));
  }
  return arrow::Table::Make(schema_, std::move(columns), static_cast<int64_t>(paths.size()));
}

}  // namespace quorvin
