// Table import: the input chooses a nodes and an edges table (ID columns of several types,
// payload columns of random, possibly nested types with nulls, offsets and slices, string
// and list views, dictionaries, repeated names). Each goes through the Arrow C stream
// interface, as from Python, to the graph constructor; a graph that builds is walked and
// searched by a kernel that reads every payload column. Only valid Arrow data is handed
// over: arrays that Arrow itself rejects are not the engine's input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>

#include "support.h"

namespace {

using namespace quorvin;
using fuzz::Choices;
using ArrayPtr = std::shared_ptr<arrow::Array>;
using TypePtr = std::shared_ptr<arrow::DataType>;

// Dictionaries only at the top: the builders cannot nest them.
TypePtr random_type(Choices& c, int depth) {
  // With 24 kinds at depth 0, case 23 reaches the dictionary default. With 23 kinds at depth 1,
  // the top case is 22, so lists and structs remain but dictionaries do not. From depth 2 there
  // are 17 kinds, so only cases 0 to 16 (leaf types) remain, which ends the recursion. For
  // example, at depth 2 `below(17)` can never reach a list.
  const size_t kinds = depth == 0 ? 24 : depth < 2 ? 23 : 17;
  switch (c.below(kinds)) {
    case 0: return arrow::uint64();
    case 1: return arrow::int64();
    case 2: return arrow::int32();
    case 3: return arrow::int8();
    case 4: return arrow::uint32();
    case 5: return arrow::float64();
    case 6: return arrow::float32();
    case 7: return arrow::boolean();
    case 8: return arrow::utf8();
    case 9: return arrow::large_utf8();
    case 10: return arrow::utf8_view();
    case 11: return arrow::binary();
    case 12: return arrow::binary_view();
    case 13: return arrow::null();
    case 14: return arrow::date32();
    case 15: return arrow::timestamp(arrow::TimeUnit::MICRO);
    case 16: return arrow::uint16();
    case 17: return arrow::list(random_type(c, depth + 1));
    case 18: return arrow::large_list(random_type(c, depth + 1));
    case 19: return arrow::list_view(random_type(c, depth + 1));
    case 20: return arrow::large_list_view(random_type(c, depth + 1));
    // The fixed size is 0, 1 or 2; a size of 0 is allowed.
    case 21: return arrow::fixed_size_list(random_type(c, depth + 1), static_cast<int32_t>(c.below(3)));
    case 22: {
      arrow::FieldVector fields;
      // A struct gets 0 to 2 fields, named x and then y. With at most two fields, names never
      // repeat.
      const size_t n = c.below(3);
      for (size_t i = 0; i < n; ++i) fields.push_back(arrow::field(i == 0 ? "x" : "y", random_type(c, depth + 1)));
      return arrow::struct_(fields);
    }
    default: return arrow::dictionary(arrow::int32(), arrow::utf8());
  }
}

// Small values most of the time, so that IDs collide and references resolve.
std::string small_text(Choices& c) {
  // One draw in eight gives up to 20 arbitrary bytes. Otherwise the result is one of six
  // one-character strings "0" to "5", so IDs collide often and edge ends match node IDs.
  if (c.below(8) == 0) return c.text(20);
  return std::string(1, static_cast<char>('0' + c.below(6)));
}
// Like `small_text`, one draw in eight gives a full 64-bit value; otherwise the value is 0 to 5.
uint64_t small_int(Choices& c) { return c.below(8) == 0 ? c.u64() : c.below(6); }

arrow::Status append(arrow::ArrayBuilder& b, Choices& c);

template <class Builder>
arrow::Status append_children(Builder& b, Choices& c, size_t n) {
  // Every child goes to the one value builder. The list slot was opened by the caller's `Append`
  // just before, so these values belong to that slot.
  for (size_t i = 0; i < n; ++i) ARROW_RETURN_NOT_OK(append(*b.value_builder(), c));
  return arrow::Status::OK();
}

arrow::Status append(arrow::ArrayBuilder& b, Choices& c) {
  using arrow::Type;
  // The null draw happens before any type check, so each cell consumes the same leading byte
  // whatever its type. About one cell in five is null.
  const bool null = c.below(5) == 0;
  const Type::type id = b.type()->id();
  if (id == Type::NA) return b.AppendNull();
  // Structs take their null through `Append(false)` below, because their field builders still need
  // one value each.
  if (null && id != Type::STRUCT) return b.AppendNull();
  switch (id) {
    case Type::UINT64: return static_cast<arrow::UInt64Builder&>(b).Append(small_int(c));
    case Type::INT64: return static_cast<arrow::Int64Builder&>(b).Append(static_cast<int64_t>(small_int(c)));
    case Type::INT32: return static_cast<arrow::Int32Builder&>(b).Append(static_cast<int32_t>(small_int(c)));
    case Type::INT8: return static_cast<arrow::Int8Builder&>(b).Append(static_cast<int8_t>(c.byte()));
    case Type::UINT32: return static_cast<arrow::UInt32Builder&>(b).Append(static_cast<uint32_t>(small_int(c)));
    case Type::UINT16: return static_cast<arrow::UInt16Builder&>(b).Append(static_cast<uint16_t>(small_int(c)));
    // `u64() % 7 / 2` gives only the values 0, 0.5, 1, ..., 3.
    case Type::FLOAT: return static_cast<arrow::FloatBuilder&>(b).Append(static_cast<float>(c.u64() % 7) / 2);
    case Type::DOUBLE: {
      const uint64_t bits = c.u64();
      double v;
      std::memcpy(&v, &bits, sizeof v);  // any bit pattern: NaN, infinities, denormals
      // `bits` is drawn before `flip`. A set flip bit uses the raw pattern; otherwise the value is
      // `bits % 5`, one of 0 to 4.
      return static_cast<arrow::DoubleBuilder&>(b).Append(c.flip() ? v : static_cast<double>(bits % 5));
    }
    case Type::BOOL: return static_cast<arrow::BooleanBuilder&>(b).Append(c.flip());
    case Type::STRING: return static_cast<arrow::StringBuilder&>(b).Append(small_text(c));
    case Type::LARGE_STRING: return static_cast<arrow::LargeStringBuilder&>(b).Append(small_text(c));
    case Type::STRING_VIEW: {
      // Past twelve bytes a view points into a data buffer instead of holding the bytes.
      std::string text = small_text(c);
      // The 21-character suffix always takes the text past the twelve-byte inline limit.
      if (c.flip()) text += "-padded-beyond-twelve";
      return static_cast<arrow::StringViewBuilder&>(b).Append(text);
    }
    case Type::BINARY: return static_cast<arrow::BinaryBuilder&>(b).Append(small_text(c));
    // Up to 30 arbitrary bytes, so binary views land both inline and out of line.
    case Type::BINARY_VIEW: return static_cast<arrow::BinaryViewBuilder&>(b).Append(c.text(30));
    // The truncated 64-bit draws can produce any value, including dates and times far outside
    // ordinary ranges.
    case Type::DATE32: return static_cast<arrow::Date32Builder&>(b).Append(static_cast<int32_t>(c.u64()));
    case Type::TIMESTAMP: return static_cast<arrow::TimestampBuilder&>(b).Append(static_cast<int64_t>(c.u64()));
    case Type::LIST: {
      auto& lb = static_cast<arrow::ListBuilder&>(b);
      // `Append()` opens a valid slot; the 0 to 3 children appended next make up its contents.
      ARROW_RETURN_NOT_OK(lb.Append());
      return append_children(lb, c, c.below(4));
    }
    case Type::LARGE_LIST: {
      auto& lb = static_cast<arrow::LargeListBuilder&>(b);
      ARROW_RETURN_NOT_OK(lb.Append());
      return append_children(lb, c, c.below(4));
    }
    case Type::LIST_VIEW: {
      auto& lb = static_cast<arrow::ListViewBuilder&>(b);
      const size_t n = c.below(4);
      // A list view declares its size up front, so exactly `n` children must follow to keep sizes
      // and child lengths in step.
      ARROW_RETURN_NOT_OK(lb.Append(true, static_cast<int64_t>(n)));
      return append_children(lb, c, n);
    }
    case Type::LARGE_LIST_VIEW: {
      auto& lb = static_cast<arrow::LargeListViewBuilder&>(b);
      const size_t n = c.below(4);
      ARROW_RETURN_NOT_OK(lb.Append(true, static_cast<int64_t>(n)));
      return append_children(lb, c, n);
    }
    case Type::FIXED_SIZE_LIST: {
      auto& lb = static_cast<arrow::FixedSizeListBuilder&>(b);
      ARROW_RETURN_NOT_OK(lb.Append());
      // A fixed-size list needs exactly `list_size` children per slot, which is read from the
      // type. Any other count would make the child length disagree with the list.
      return append_children(lb, c, static_cast<const arrow::FixedSizeListType&>(*lb.type()).list_size());
    }
    case Type::STRUCT: {
      auto& sb = static_cast<arrow::StructBuilder&>(b);
      // For a null struct, `Append(false)` only marks the slot invalid. The loop still adds one
      // value to every field, so each field array keeps the struct's length.
      ARROW_RETURN_NOT_OK(sb.Append(!null));
      for (int i = 0; i < sb.num_fields(); ++i) ARROW_RETURN_NOT_OK(append(*sb.field_builder(i), c));
      return arrow::Status::OK();
    }
    // `random_type` never yields a type without a case here, since dictionaries are built in
    // `random_array`. The error would make `random_table` fail and the target return early.
    default: return arrow::Status::NotImplemented("no generator for ", b.type()->ToString());
  }
}

// `rows` values of `type`, cut out of a longer array at a random offset.
arrow::Result<ArrayPtr> random_array(const TypePtr& type, size_t rows, Choices& c) {
  // The builder produces `before + rows + after` values, and the slice keeps the middle ones. For
  // example, before 2, rows 3 and after 1 build six values and keep `Slice(2, 3)`. The result has
  // a nonzero offset and buffers that extend past it.
  const size_t before = c.below(4);
  const size_t after = c.below(3);
  if (type->id() == arrow::Type::DICTIONARY) {
    // The dictionary has 1 to 4 words, built by the same routine, so it is sliced too and may
    // repeat words. Each index is null one time in six, and otherwise lies in [0, words), so every
    // index points into the dictionary.
    const size_t words = 1 + c.below(4);
    ARROW_ASSIGN_OR_RAISE(ArrayPtr dictionary, random_array(arrow::utf8(), words, c));
    arrow::Int32Builder indices;
    for (size_t i = 0; i < before + rows + after; ++i) {
      ARROW_RETURN_NOT_OK(c.below(6) == 0 ? indices.AppendNull()
                                          : indices.Append(static_cast<int32_t>(c.below(words))));
    }
    ARROW_ASSIGN_OR_RAISE(ArrayPtr index_array, indices.Finish());
    ARROW_ASSIGN_OR_RAISE(ArrayPtr all, arrow::DictionaryArray::FromArrays(type, index_array, dictionary));
    return all->Slice(static_cast<int64_t>(before), static_cast<int64_t>(rows));
  }
  ARROW_ASSIGN_OR_RAISE(auto builder, arrow::MakeBuilder(type));
  for (size_t i = 0; i < before + rows + after; ++i) ARROW_RETURN_NOT_OK(append(*builder, c));
  ARROW_ASSIGN_OR_RAISE(ArrayPtr all, builder->Finish());
  return all->Slice(static_cast<int64_t>(before), static_cast<int64_t>(rows));
}

TypePtr id_type(Choices& c) {
  // `uint64` is listed twice, so it is picked in 2 of 6 cases. One draw in twelve instead takes a
  // random non-dictionary type, which may be nested.
  static const TypePtr kTypes[] = {arrow::uint64(), arrow::utf8(),  arrow::large_utf8(),
                                   arrow::utf8_view(), arrow::int64(), arrow::uint64()};
  return c.below(12) == 0 ? random_type(c, 1) : kTypes[c.below(6)];
}

// Names include "id", "src" and "", so payload columns can repeat one another or clash with ID
// columns; a schema accepts duplicate names.
const char* const kPayloadNames[] = {"w", "p", "q", "id", "src", ""};

// A table of the named ID columns and up to three payload columns.
arrow::Result<std::shared_ptr<arrow::RecordBatch>> random_table(const std::vector<std::string>& id_names,
                                                                const TypePtr& ids, size_t rows, Choices& c) {
  arrow::FieldVector fields;
  arrow::ArrayVector columns;
  for (const std::string& name : id_names) {
    // One ID column in six gets its own type instead of the shared one. Three fields in four are
    // declared nullable.
    const TypePtr type = c.below(6) == 0 ? id_type(c) : ids;
    fields.push_back(arrow::field(name, type, c.below(4) != 0));
    ARROW_ASSIGN_OR_RAISE(ArrayPtr column, random_array(type, rows, c));
    columns.push_back(std::move(column));
  }
  const size_t payloads = c.below(4);
  for (size_t i = 0; i < payloads; ++i) {
    const TypePtr type = random_type(c, 0);
    fields.push_back(arrow::field(kPayloadNames[c.below(6)], type));
    ARROW_ASSIGN_OR_RAISE(ArrayPtr column, random_array(type, rows, c));
    columns.push_back(std::move(column));
  }
  // `Make` does not check the columns against the schema. `ValidateFull` on the next line rejects
  // inconsistent data, and the error makes the target skip the input.
  auto batch = arrow::RecordBatch::Make(arrow::schema(fields), static_cast<int64_t>(rows), columns);
  ARROW_RETURN_NOT_OK(batch->ValidateFull());
  return batch;
}

// The batch as a consumer of `__arrow_c_stream__` receives it: exported to the C stream
// structs and imported back, split in two batches when asked.
arrow::Result<std::shared_ptr<arrow::RecordBatch>> through_c_stream(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                                    bool split) {
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  // The split gives a one-row batch and then the rest; it needs at least two rows. A table with no
  // rows yields no batches at all.
  if (split && batch->num_rows() > 1) {
    batches = {batch->Slice(0, 1), batch->Slice(1)};
  } else if (batch->num_rows() > 0) {
    batches = {batch};
  }
  // The schema is passed explicitly so that an empty batch list still has one.
  ARROW_ASSIGN_OR_RAISE(auto reader, arrow::RecordBatchReader::Make(batches, batch->schema()));
  ArrowArrayStream stream;
  // Export hands the reader to the C stream struct; import takes ownership of that struct, as a
  // foreign consumer would.
  ARROW_RETURN_NOT_OK(arrow::ExportRecordBatchReader(reader, &stream));
  ARROW_ASSIGN_OR_RAISE(auto imported, arrow::ImportRecordBatchReader(&stream));
  ARROW_ASSIGN_OR_RAISE(auto received, imported->ToRecordBatches());
  // An empty stream still becomes a zero-row batch with the imported schema, so the graph
  // constructor always gets a table.
  if (received.empty()) return arrow::RecordBatch::MakeEmpty(imported->schema());
  // The bindings refuse several batches; combining them is what a caller does instead.
  if (received.size() > 1) {
    ARROW_ASSIGN_OR_RAISE(auto table, arrow::Table::FromRecordBatches(received));
    // `CombineChunksToBatch` concatenates the chunks into one batch of contiguous arrays.
    ARROW_ASSIGN_OR_RAISE(auto combined, table->CombineChunksToBatch());
    return combined;
  }
  return received.front();
}

// Builds the expression JSON `{"Column":"<name>"}` by plain concatenation.
std::string column(const std::string& name) { return R"({"Column":")" + name + R"("})"; }

void exercise(const Graph& graph, const arrow::RecordBatch& nodes, const arrow::RecordBatch& edges) {
  // Integer and text forms of 0 and 1 match the values `small_int` and `small_text` produce most
  // often, so the start nodes usually exist in either ID type.
  const std::vector<OwnedGraphId> starts = {OwnedGraphId::Int(0), OwnedGraphId::Text("0"), OwnedGraphId::Int(1),
                                            OwnedGraphId::Text("1")};
  for (const OwnedGraphId& start : starts) {
    (void)graph.bfs(start, 3);
    (void)graph.dfs(start, std::nullopt);
  }
  (void)graph.shortest_path(starts[0], starts[2]);
  (void)graph.shortest_path(starts[1], starts[3]);
  (void)graph.weakly_connected_components();
  // One next-state key per payload column, so that every column is read.
  std::vector<std::pair<std::string, std::string>> next_state;
  std::vector<std::pair<std::string, Value>> initial;
  // Keys are numbered by position (k0, k1, ...), so duplicate column names still get distinct
  // keys. Each key starts as null.
  auto add = [&](const std::string& ref) {
    const std::string key = "k" + std::to_string(next_state.size());
    next_state.emplace_back(key, column(ref));
    initial.emplace_back(key, Value::null());
  };
  // Edge columns are read through the `edge.` prefix and node columns through `dest.`, so every
  // payload column of both tables is referenced.
  for (int i = 0; i < edges.num_columns(); ++i) add("edge." + edges.schema()->field(i)->name());
  for (int i = 0; i < nodes.num_columns(); ++i) add("dest." + nodes.schema()->field(i)->name());
  // The same always-true literal is passed for both boolean expression arguments.
  const std::string always = R"({"Literal":{"Scalar":{"Boolean":true}}})";
  auto kernel = dsl::DslKernel::from_polars_json(always, next_state, always, std::move(initial));
  // If the kernel cannot be built from these columns, no search is run.
  if (kernel) fuzz::short_searches(graph, *kernel, starts);
}

}  // namespace

// The order of the draws is fixed. It goes: ID type, node rows (0 to 6), edge rows (0 to 8), the
// two tables, then the two split flags. Any Arrow-level failure returns 0 and the input is
// dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices c(data, size);
  const TypePtr ids = id_type(c);
  const size_t node_rows = c.below(7);
  const size_t edge_rows = c.below(9);
  auto nodes = random_table({"id"}, ids, node_rows, c);
  if (!nodes.ok()) return 0;
  std::vector<std::string> edge_ids = {"id", "src", "dest"};
  // One edge table in eight has no `dest` column.
  if (c.below(8) == 0) edge_ids = {"id", "src"};
  // One edge table in eight uses an ID type that differs from the nodes'.
  auto edges = random_table(edge_ids, c.below(8) == 0 ? id_type(c) : ids, edge_rows, c);
  if (!edges.ok()) return 0;
  auto node_batch = through_c_stream(*nodes, c.flip());
  auto edge_batch = through_c_stream(*edges, c.flip());
  if (!node_batch.ok() || !edge_batch.ok()) return 0;
  auto graph = Graph::from_tables(*node_batch, *edge_batch);
  // A rejected table is an accepted outcome; only a graph that builds is exercised.
  if (graph) exercise(**graph, **node_batch, **edge_batch);
  return 0;
}
