// Results of the configuration layer: a value or a message that says what
// was wrong and where (the field's name, or the file and the system's reason).
// Nothing in src/config lets an exception escape; callers test ok().
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orb::config {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose, `return value;`
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T* operator->() const { return &std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }

    // Only when !ok().
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

// The value of a result that carries nothing but success.
struct Done {
    friend bool operator==(Done, Done) = default;
};
using Status = Result<Done>;

inline Status Success() { return Done{}; }

}  // namespace orb::config
