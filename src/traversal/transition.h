#pragma once

#include <utility>

namespace quorvin {

// A kernel's answer for one candidate edge: not taken, taken and growing on, or taken
// and ending the path there as a result. Reject carries no meaningful state.
template <class S>
struct Transition {
  enum class Kind : unsigned char { kReject, kContinue, kStop };

  Kind kind = Kind::kReject;
  S state{};

  static Transition reject() { return Transition{}; }
  static Transition proceed(S next) { return Transition{Kind::kContinue, std::move(next)}; }
  static Transition stop(S next) { return Transition{Kind::kStop, std::move(next)}; }

  bool rejected() const noexcept { return kind == Kind::kReject; }
  bool stops() const noexcept { return kind == Kind::kStop; }
};

}  // namespace quorvin
