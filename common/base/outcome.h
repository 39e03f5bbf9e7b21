// Outcome and Result<T>: how an operation above the database layer says whether it worked.
//
// The project reports failures in one shape per layer:
// - the database layer gives CDbStatus (the engine's code and message);
// - everything above it gives Outcome (or Result<T> when it also yields a value): success, or a
//   failure with a reason a person can read (Chinese where staff or visitors see it, the engine's
//   or the OS's own text appended where there is one);
// - the transport gives boost::system::error_code / std::error_code, as Asio does.
// Both types are [[nodiscard]]: a caller handles the outcome or discards it with `(void)` and a
// comment saying why that is safe.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qms {

class [[nodiscard]] Outcome {
 public:
  static Outcome Ok() { return Outcome(); }
  static Outcome Fail(std::string reason) { return Outcome(std::move(reason)); }

  bool ok() const { return !reason_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty on success.
  const std::string& reason() const {
    static const std::string kNone;
    return reason_ ? *reason_ : kNone;
  }

 private:
  Outcome() = default;
  explicit Outcome(std::string reason) : reason_(std::move(reason)) {}

  std::optional<std::string> reason_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value converts to its successful result.
  Result(T value) : state_(std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): so is a failed outcome, the usual early return.
  // Only a failed one: Outcome::Ok() here would make a failure without a reason.
  Result(Outcome failure) : state_(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  // The value; only on success.
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  // Why it failed; empty on success.
  const std::string& reason() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<Outcome>(state_).reason();
  }
  // The failure as an Outcome (Ok on success), to pass it up.
  Outcome outcome() const { return ok() ? Outcome::Ok() : std::get<Outcome>(state_); }

 private:
  std::variant<T, Outcome> state_;
};

}  // namespace qms
