#pragma once

// Parquet files written from record batches into a per-test directory that is removed
// afterwards.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <arrow/io/file.h>
#include <arrow/record_batch.h>
#include <arrow/table.h>
#include <gtest/gtest.h>
#include <parquet/arrow/writer.h>

#include "test_util/arrow_batches.h"

namespace quorvin::testing {

class ParquetDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("quorvin_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes `batch` as `name` in row groups of at most `row_group_rows` rows.
  std::string write(const std::string& name, const BatchPtr& batch, int64_t row_group_rows = 1 << 20) const {
    const std::string file = path(name);
    auto table = unwrap(arrow::Table::FromRecordBatches(batch->schema(), {batch}));
    auto sink = unwrap(arrow::io::FileOutputStream::Open(file));
    // As pyarrow writes by default: the Arrow schema goes into the footer too.
    const auto arrow_properties = parquet::ArrowWriterProperties::Builder().store_schema()->build();
    const auto status = parquet::arrow::WriteTable(*table, arrow::default_memory_pool(), sink, row_group_rows,
                                                   parquet::default_writer_properties(), arrow_properties);
    EXPECT_TRUE(status.ok()) << status.ToString();
    EXPECT_TRUE(sink->Close().ok());
    return file;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace quorvin::testing
