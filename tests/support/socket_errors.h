// The numbers a socket error message carries: errno on Linux, Winsock's own
// codes on Windows. Tests compare messages, so they need the platform's number.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace orb::test_support {

#ifdef _WIN32
inline constexpr int kErrInvalid = WSAEINVAL;
inline constexpr int kErrAddrNotAvail = WSAEADDRNOTAVAIL;
inline constexpr int kErrAddrInUse = WSAEADDRINUSE;
#else
inline constexpr int kErrInvalid = EINVAL;
inline constexpr int kErrAddrNotAvail = EADDRNOTAVAIL;
inline constexpr int kErrAddrInUse = EADDRINUSE;
#endif

// Wine binds any address (it emulates the Windows bind with the wildcard
// address and the device); only a real Windows refuses a foreign one.
inline bool BindsForeignAddresses() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace orb::test_support
