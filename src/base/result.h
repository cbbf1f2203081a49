// What the core gives back: a value, or an error that says why. One type for
// every layer, so a fault travels from the socket or a file to the window or
// the command line without being rewrapped. Plain values; nothing in the core
// lets an exception escape, callers test ok().
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orb {

enum class ErrorKind {
    NoAnswer,         // the quiet period ran out with no answer that passed the checks
    WrongLength,      // a read answer in the request's signature but not that generation's length
    OtherGeneration,  // a read answer from the module in the other generation's signature
    TwoGenerations,   // the module answered in both generations' signatures: neither is believed
    Inconsistent,     // the module's answers to one request differ: none is believed
    EchoMismatch,     // a write acknowledgement that does not echo what was sent
    NotAcknowledged,  // a reset answered by something other than its acknowledgement
    Socket,           // socket, bind, sendto or recvfrom failed: see sysError
    Stopped,          // interrupted (the program is ending)
    Invalid,          // a configuration, plan, argument or file content that cannot be used
    File,             // the file system refused (open, read, write, replace)
    Busy,             // refused: another job of this program holds the modules' port
};

struct Error {
    ErrorKind kind = ErrorKind::NoAnswer;
    int sysError = 0;     // errno (or the platform's socket error), for Socket and File
    std::string message;  // one line (or lines, one per problem), e.g. "bind error : 98", "no answer"
    bool unsent = false;  // Stopped: the stop came before the request went out

    friend bool operator==(const Error&, const Error&) = default;
};

// An exchange's error with its usual text ("no answer", "socket error : 98").
Error MakeError(ErrorKind kind, int sysError = 0);
// "socket error : %d" and its kin: the texts the window shows, kept for all.
Error SocketError(const char* format, int sysError);
// A message that says what was wrong and where (the field's name, the file).
Error InvalidError(std::string message);
Error FileError(std::string message, int sysError = 0);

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
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// The value of a result that carries nothing but success.
struct Done {
    friend bool operator==(Done, Done) = default;
};
using Status = Result<Done>;

inline Status Success() { return Done{}; }

}  // namespace orb
