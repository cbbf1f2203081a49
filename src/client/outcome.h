// What an operation gives back: a value, or an error that says why. Plain
// values, so that every front end (window, command line, batches) can show
// them in its own way.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "protocol/module_config.h"

namespace orb::client {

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
};

struct Error {
    ErrorKind kind = ErrorKind::NoAnswer;
    int sysError = 0;     // errno, for Socket
    std::string message;  // one line, e.g. "bind error : 98", "no answer"
    bool unsent = false;  // Stopped: the stop came before the request went out

    friend bool operator==(const Error&, const Error&) = default;
};

Error MakeError(ErrorKind kind, int sysError = 0);
// "socket error : %d" and its kin: the texts the window shows, kept for all.
Error SocketError(const char* format, int sysError);

template <class T>
class Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const Error& error() const { return *error_; }

private:
    std::optional<T> value_;
    std::optional<Error> error_;
};

}  // namespace orb::client
