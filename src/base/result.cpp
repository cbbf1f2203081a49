/*
 * Builds the errors the core returns, pairing each kind with a fixed text and dropping the
 * system's error number for kinds that have none. MakeError leaves socket errors to SocketError,
 * which puts the number into the text as well.
 */
#include "base/result.h"

#include <cstdio>

namespace orb {

Error MakeError(ErrorKind kind, int sysError) {
    switch (kind) {
        case ErrorKind::NoAnswer: return {kind, 0, "no answer"};
        case ErrorKind::WrongLength: return {kind, 0, "answer of the wrong length"};
        case ErrorKind::OtherGeneration: return {kind, 0, "answer in the other generation's signature"};
        case ErrorKind::TwoGenerations: return {kind, 0, "answers in both generations' signatures"};
        case ErrorKind::Inconsistent: return {kind, 0, "different answers to one request"};
        case ErrorKind::EchoMismatch: return {kind, 0, "the acknowledgement does not echo what was sent"};
        case ErrorKind::NotAcknowledged: return {kind, 0, "not acknowledged"};
        case ErrorKind::Socket: return SocketError("socket error : %d", sysError);
        case ErrorKind::Stopped: return {kind, 0, "interrupted"};
        case ErrorKind::Invalid: return {kind, 0, "invalid"};
        case ErrorKind::File: return {kind, sysError, "file error"};
        case ErrorKind::Busy: return {kind, 0, "busy"};
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a text; only a value
    // outside the list gets here.
    return {kind, sysError, "error"};
}

Error SocketError(const char* format, int sysError) {
    char text[64];
    // The format must take exactly one int; text beyond 63 characters is cut.
    std::snprintf(text, sizeof text, format, sysError);
    return {ErrorKind::Socket, sysError, text};
}

Error InvalidError(std::string message) { return {ErrorKind::Invalid, 0, std::move(message)}; }

Error FileError(std::string message, int sysError) { return {ErrorKind::File, sysError, std::move(message)}; }

}  // namespace orb
