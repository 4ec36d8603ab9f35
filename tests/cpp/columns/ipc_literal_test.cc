/*
 * Checks ipc_list_literal_to_value, which takes the bytes of an Arrow IPC stream holding one
 * column and returns that column's rows as one List value. ipc_stream writes batches through
 * Arrow's stream writer into a byte vector, and ipc_of wraps a single batch, so every case starts
 * from bytes Arrow itself produced. text_of folds the Result into one string, prefixing failures
 * with "error: ", so each expectation is a single string comparison. The tests cover decoding, the
 * exact message for each kind of bad input, refusal of columns whose elements occupy no bytes, and
 * truncated, corrupted and random input.
 */
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/writer.h>
#include <gtest/gtest.h>

#include "columns/column_reader.h"
#include "test_util/arrow_batches.h"

namespace quorvin::dsl {
namespace {

using namespace quorvin::testing;  // NOLINT(google-build-using-namespace)

// Writes the schema, then each batch in order, then closes the writer so the stream is terminated;
// with no batches the result is a schema-only stream.
std::vector<uint8_t> ipc_stream(const std::shared_ptr<arrow::Schema>& schema,
                                const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches) {
  auto sink = unwrap(arrow::io::BufferOutputStream::Create());
  auto options = arrow::ipc::IpcWriteOptions::Defaults();
  options.allow_64bit = true;  // lengths beyond 2^31, which a reader must take as well
  auto writer = unwrap(arrow::ipc::MakeStreamWriter(sink, schema, options));
  for (const auto& b : batches) check(writer->WriteRecordBatch(*b));
  check(writer->Close());
  auto buffer = unwrap(sink->Finish());
  // Copies the finished buffer into a vector the caller owns, so tests can cut, edit or append to
  // the bytes.
  return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
}

std::vector<uint8_t> ipc_of(const std::shared_ptr<arrow::RecordBatch>& batch) {
  return ipc_stream(batch->schema(), {batch});
}

// A successful Value renders through debug_string; a failure renders as "error: " followed by the
// full context chain of its Error.
std::string text_of(const Result<Value>& r) { return r ? r->debug_string() : "error: " + r.error().to_string(); }

// rfind starting at position 0 can only match at the start, so this is a prefix test; an empty
// prefix always matches.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(IpcListLiteral, DecodesEveryRowOfTheOneColumn) {
  // Each row becomes one element of the result and a null row becomes Null: 1, null, 3 gives
  // I64(1), Null, I64(3).
  auto ints = numbers<arrow::Int64Type>({1, std::nullopt, 3});
  EXPECT_EQ(text_of(ipc_list_literal_to_value(ipc_of(batch({{"", ints}})))),
            "List([I64(1), Null, I64(3)])");
  // Offsets 0, 2, 3 split the three strings into two rows, [0, 2) and [2, 3), so the literal is a
  // list of two lists. The empty validity vector leaves every row valid, and the last string is
  // longer than the 12 bytes an Arrow string view keeps inline, so the out-of-line path is read
  // too.
  auto nested = lists({0, 2, 3}, {}, strings<arrow::StringViewBuilder>({"a", "b", "a string longer than twelve"}));
  EXPECT_EQ(text_of(ipc_list_literal_to_value(ipc_of(batch({{"x", nested}})))),
            "List([List([Str(\"a\"), Str(\"b\")]), List([Str(\"a string longer than twelve\")])])");
  // A zero-length column still decodes, to an empty list rather than an error.
  auto empty = numbers<arrow::Int64Type>({});
  EXPECT_EQ(text_of(ipc_list_literal_to_value(ipc_of(batch({{"x", empty}})))), "List([])");
}

TEST(IpcListLiteral, Messages) {
  auto ints = numbers<arrow::Int64Type>({1});
  // Two columns are refused even when both are valid and of one type.
  auto two = batch({{"a", ints}, {"b", ints}});
  // Binary cells are not a value type the decoder accepts, and its message names the Arrow type.
  auto binary = batch({{"a", strings<arrow::BinaryBuilder>({"raw"})}});
  // A stream with a schema but no record batch, which the decoder reports as empty rather than
  // invalid.
  auto schema_only = ipc_stream(arrow::schema({arrow::field("a", arrow::int64())}), {});
  auto valid = ipc_of(batch({{"a", ints}}));
  // Reading the schema succeeds on this input and the next message fails, so the error carries the
  // batch-specific prefix.
  std::vector<uint8_t> schema_then_garbage = schema_only;
  schema_then_garbage.resize(schema_only.size() - 8);  // drop the end-of-stream marker
  for (uint8_t b : {0xff, 0xff, 0xff, 0xff, 0x10, 0, 0, 0, 1, 2, 3}) schema_then_garbage.push_back(b);
  struct Case {
    std::string label;
    std::vector<uint8_t> bytes;
    std::string want;  // a prefix when it ends in ": "
  };
  // No bytes, twelve bytes that are not an IPC stream, and the first 20 bytes of a valid stream
  // all fail before a schema is read; only the prefix of their message is fixed.
  const std::vector<Case> cases = {
      {"two columns", ipc_of(two), "Polars Arrow IPC list literal expected one column, got 2 columns"},
      {"schema and no batch", schema_only, "Polars Arrow IPC list literal is empty"},
      {"unsupported column", ipc_of(binary), "unsupported list/struct value type: Binary"},
      {"no bytes", {}, "invalid Polars Arrow IPC list literal: "},
      {"not a stream", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "invalid Polars Arrow IPC list literal: "},
      {"schema cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + 20),
       "invalid Polars Arrow IPC list literal: "},
      {"garbage after the schema", schema_then_garbage, "invalid Polars Arrow IPC list literal batch: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string got = text_of(ipc_list_literal_to_value(c.bytes));
    // Expectations ending in ": " are checked as a prefix of the error text, because the text
    // after the colon is not fixed by this test.
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(starts_with(got, "error: " + c.want)) << got;
    } else {
      EXPECT_EQ(got, "error: " + c.want);
    }
  }
}

// Elements that take no bytes in the stream (null-typed arrays, structs without fields)
// must not turn a few bytes into a huge allocation or a long loop.
TEST(IpcListLiteral, RefusesElementsThatCostNoBytes) {
  // 2^40 elements: a null array and a fieldless struct of this length hold no buffers, so the
  // written stream stays small while the declared length is huge.
  constexpr int64_t kHuge = int64_t{1} << 40;
  auto nulls = std::make_shared<arrow::NullArray>(kHuge);
  // Offsets 0 and 2^40, as 64-bit values for a large list, make a single row that spans every null
  // element.
  auto offsets = std::make_shared<arrow::Int64Array>(2, arrow::Buffer::FromVector(std::vector<int64_t>{0, kHuge}));
  auto list_of_nulls = unwrap(arrow::LargeListArray::FromArrays(*offsets, *nulls));
  auto fieldless = std::make_shared<arrow::StructArray>(arrow::struct_({}), kHuge, arrow::ArrayVector{});
  // Wraps the fieldless struct as the child "inner" of another struct, so the refusal has to be
  // found below the top-level type.
  auto nested_fieldless = unwrap(arrow::StructArray::Make({fieldless}, std::vector<std::string>{"inner"}));
  struct Case {
    std::string label;
    ArrayPtr column;
    std::string want;
  };
  // Null values are refused as an unsupported type, also when nested in a list, while fieldless
  // structs get their own message; each message is compared in full.
  const std::vector<Case> cases = {
      {"null column", nulls, "unsupported list/struct value type: Null"},
      {"list over nulls", list_of_nulls, "unsupported list/struct value type: Null"},
      {"struct without fields", fieldless, "Polars Arrow IPC list literal holds a struct without fields"},
      {"struct of a struct without fields", nested_fieldless,
       "Polars Arrow IPC list literal holds a struct without fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text_of(ipc_list_literal_to_value(ipc_of(batch({{"x", c.column}})))), "error: " + c.want);
  }
}

// Untrusted bytes: every prefix, every single-byte corruption and random input must end
// in a value or one of the decoder's errors, never a crash or a read out of bounds.
TEST(IpcListLiteral, SurvivesMalformedBytes) {
  auto words = strings<arrow::StringBuilder>({"alpha", std::nullopt, "gamma"});
  // Rows are ["alpha", null], ["gamma"] and a null row spanning offsets 3 to 3, so the stream
  // carries list offsets, a validity bitmap and string data for the corruptions below to hit.
  auto column = lists({0, 2, 3, 3}, {true, true, false}, words);
  const std::vector<uint8_t> valid = ipc_of(batch({{"x", column}}));
  // A result passes if it is a list value, or an error whose text starts with one of the decoder's
  // three message prefixes; any other outcome, including a non-list value, fails the case.
  const auto acceptable = [](const Result<Value>& r) {
    if (r) return r->is_list();
    const std::string text = r.error().to_string();
    return starts_with(text, "invalid Polars Arrow IPC list literal") ||
           starts_with(text, "Polars Arrow IPC list literal") ||
           starts_with(text, "unsupported list/struct value type");
  };
  // Every proper prefix, from zero bytes up to one byte short of the full stream.
  for (size_t n = 0; n < valid.size(); ++n) {
    SCOPED_TRACE("prefix " + std::to_string(n));
    EXPECT_TRUE(acceptable(ipc_list_literal_to_value(std::span(valid.data(), n))));
  }
  // A fixed seed makes the corrupted and random inputs the same on every run, so a failure can be
  // reproduced from its trace.
  std::mt19937 rng(12345);
  for (size_t at = 0; at < valid.size(); ++at) {
    // Each position is tried with 0, 0xff and one random byte, one change at a time on a fresh
    // copy of the valid stream.
    for (uint8_t value : {uint8_t{0}, uint8_t{0xff}, static_cast<uint8_t>(rng())}) {
      std::vector<uint8_t> bytes = valid;
      bytes[at] = value;
      SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
      EXPECT_TRUE(acceptable(ipc_list_literal_to_value(bytes)));
    }
  }
  for (int i = 0; i < 500; ++i) {
    // Lengths fall between 0 and 511 bytes.
    std::vector<uint8_t> bytes(rng() % 512);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    if (i % 2 == 0 && bytes.size() >= 8) {  // a plausible continuation marker and length
      bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xff;
    }
    EXPECT_TRUE(acceptable(ipc_list_literal_to_value(bytes)));
  }
}

}  // namespace
}  // namespace quorvin::dsl
