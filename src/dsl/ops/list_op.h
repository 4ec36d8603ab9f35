#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::dsl {

enum class SetOperationKind : uint8_t { Union, Intersection, Difference, SymmetricDifference };

// A list operator with its parameters. Each parameter belongs to the kinds named beside
// it and keeps its default for every other kind, so two equal operators compare equal
// field by field. Build them with the factories, which set exactly the kind's own fields.
struct ListOp {
  enum class Kind : uint8_t {
    Concat,
    Length,
    Contains,
    Get,
    Slice,
    Reverse,
    Sort,
    Unique,
    DropNulls,
    Sum,
    Min,
    Max,
    ArgMin,
    ArgMax,
    Mean,
    Median,
    Any,
    All,
    CountMatches,
    NUnique,
    Join,
    Shift,
    GatherEvery,
    SetOperation,
    Eval,
    Filter,
    Explode,
    ToStruct,
  };

  Kind kind = Kind::Concat;
  bool nulls_equal = false;                        // Contains
  bool null_on_oob = false;                        // Get
  bool descending = false;                         // Sort
  bool nulls_last = false;                         // Sort
  bool ignore_nulls = false;                       // Any, All, Join
  bool empty_as_null = false;                      // Explode
  bool keep_nulls = false;                         // Explode
  SetOperationKind set_kind = SetOperationKind::Union;  // SetOperation
  std::vector<std::string> names;                  // ToStruct

  // An operator without parameters; for the kinds that carry some, their defaults.
  static ListOp plain(Kind kind) {
    ListOp op;
    op.kind = kind;
    return op;
  }
  static ListOp contains(bool nulls_equal) {
    ListOp op = plain(Kind::Contains);
    op.nulls_equal = nulls_equal;
    return op;
  }
  static ListOp get(bool null_on_oob) {
    ListOp op = plain(Kind::Get);
    op.null_on_oob = null_on_oob;
    return op;
  }
  static ListOp sort(bool descending, bool nulls_last) {
    ListOp op = plain(Kind::Sort);
    op.descending = descending;
    op.nulls_last = nulls_last;
    return op;
  }
  static ListOp any(bool ignore_nulls) {
    ListOp op = plain(Kind::Any);
    op.ignore_nulls = ignore_nulls;
    return op;
  }
  static ListOp all(bool ignore_nulls) {
    ListOp op = plain(Kind::All);
    op.ignore_nulls = ignore_nulls;
    return op;
  }
  static ListOp join(bool ignore_nulls) {
    ListOp op = plain(Kind::Join);
    op.ignore_nulls = ignore_nulls;
    return op;
  }
  static ListOp set_operation(SetOperationKind kind) {
    ListOp op = plain(Kind::SetOperation);
    op.set_kind = kind;
    return op;
  }
  static ListOp explode(bool empty_as_null, bool keep_nulls) {
    ListOp op = plain(Kind::Explode);
    op.empty_as_null = empty_as_null;
    op.keep_nulls = keep_nulls;
    return op;
  }
  static ListOp to_struct(std::vector<std::string> names) {
    ListOp op = plain(Kind::ToStruct);
    op.names = std::move(names);
    return op;
  }

  friend bool operator==(const ListOp&, const ListOp&) = default;
};

std::string_view list_op_name(ListOp::Kind kind) noexcept;
std::string_view set_operation_name(SetOperationKind kind) noexcept;
// The kind with the parameters it carries, e.g. Sort(descending=true, nulls_last=false),
// SetOperation(Union), ToStruct(["a", "b"]) or Sum.
std::string debug_string(const ListOp& op);

}  // namespace quorvin::dsl
