// The two text forms of a Value: the debug form shown in messages and the JSON form.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/quoted.h"
#include "value/value.h"

namespace quorvin {

namespace {

// Magnitudes outside [1e-4, 1e16) print in exponent form; that keeps both tiny and huge
// numbers short while ordinary ones read as plain decimals.
constexpr int kMinPlainExponent = -4;
constexpr int kMaxPlainExponent = 15;

// Shortest round-trip digits come from to_chars in scientific form ("d.ddde+XX"); the
// layout (plain with a trailing .0, or exponent form) is ours.
void append_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  const int exp = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const bool zero = digits == "0";
  if (!zero && (exp < kMinPlainExponent || exp > kMaxPlainExponent)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exp);
    return;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return;
  }
  const size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
    return;
  }
  out.append(digits, 0, int_len);
  out += '.';
  out.append(digits, int_len);
}

void append_debug(std::string& out, const Value& v) {
  if (v.is_null()) {
    out += "Null";
    return;
  }
  out += kind_name(v.kind());
  out += '(';
  switch (v.kind()) {
    case Value::Kind::Bool: out += v.bool_value() ? "true" : "false"; break;
    case Value::Kind::I64: out += std::to_string(v.i64_value()); break;
    case Value::Kind::U64: out += std::to_string(v.u64_value()); break;
    case Value::Kind::F64: append_double(out, v.f64_value()); break;
    case Value::Kind::Str: append_quoted(out, v.str_value()); break;
    case Value::Kind::List: {
      out += '[';
      const char* sep = "";
      for (const Value& item : v.items()) {
        out += sep;
        append_debug(out, item);
        sep = ", ";
      }
      out += ']';
      break;
    }
    case Value::Kind::Struct: {
      out += '[';
      const char* sep = "";
      for (const StructField& f : v.fields()) {
        out += sep;
        out += '(';
        append_quoted(out, f.name);
        out += ", ";
        append_debug(out, f.value);
        out += ')';
        sep = ", ";
      }
      out += ']';
      break;
    }
    case Value::Kind::Null: break;
  }
  out += ')';
}

}  // namespace

std::string f64_plain_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Fixed notation of the shortest round-trip digits: the longest case, the smallest
  // subnormal, needs "0." and 323 zeros before its digit.
  char buf[512];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string_view kind_name(Value::Kind kind) noexcept {
  switch (kind) {
    case Value::Kind::Null: return "Null";
    case Value::Kind::Bool: return "Bool";
    case Value::Kind::I64: return "I64";
    case Value::Kind::U64: return "U64";
    case Value::Kind::F64: return "F64";
    case Value::Kind::Str: return "Str";
    case Value::Kind::List: return "List";
    case Value::Kind::Struct: return "Struct";
  }
  return "Null";
}

std::string Value::debug_string() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.debug_string(); }

nlohmann::json Value::to_value() const {
  switch (kind_) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return bool_;
    case Kind::I64: return i64_;
    case Kind::U64: return u64_;
    case Kind::F64: return std::isfinite(f64_) ? nlohmann::json(f64_) : nlohmann::json(nullptr);
    case Kind::Str: return std::string(str_.view());
    case Kind::List: {
      nlohmann::json arr = nlohmann::json::array();
      for (const Value& item : list_) arr.push_back(item.to_value());
      return arr;
    }
    case Kind::Struct: {
      // The object keeps members sorted by key; assigning in field order lets the
      // later of two equal names win.
      nlohmann::json obj = nlohmann::json::object();
      for (const StructField& f : fields_) obj[f.name] = f.value.to_value();
      return obj;
    }
  }
  return nullptr;
}

}  // namespace quorvin
