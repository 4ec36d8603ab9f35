#pragma once

#include <string>
#include <utility>

namespace quorvin {

// A column to read from a Parquet file: its name in the file and the name it gets in the
// batch read.
struct PayloadField {
  std::string column;
  std::string alias;

  static PayloadField plain(std::string name) {
    std::string alias = name;
    return {std::move(name), std::move(alias)};
  }
  static PayloadField aliased(std::string column, std::string alias) {
    return {std::move(column), std::move(alias)};
  }

  bool operator==(const PayloadField&) const = default;
};

// The two files of a graph opened from Parquet, as the caller gave them.
struct ParquetPaths {
  std::string nodes;
  std::string edges;
};

}  // namespace quorvin
