#include "config/text_codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "protocol/text.h"

namespace orb::config {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// ASCII is the same in both: no conversion needed.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

#ifndef _WIN32
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`. A sequence that the source code page does not
    // allow (or that ends the input unfinished) is handed to onBad, which
    // either appends a stand-in and returns true (skip one byte, go on) or
    // returns false (give up).
    template <typename OnBad>
    bool run(std::string_view in, std::string& out, OnBad onBad) {
        char* src = const_cast<char*>(in.data());  // iconv's signature; the input is not written
        std::size_t srcLeft = in.size();
        std::string buf(in.size() * 4 + 16, '\0');
        while (srcLeft > 0) {
            char* dst = buf.data();
            std::size_t dstLeft = buf.size();
            const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf.data(), buf.size() - dstLeft);
            if (r != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;  // output flushed above; go on with the rest
            if (!onBad(out)) return false;
            ++src;
            --srcLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        }
        return true;
    }

private:
    iconv_t cd_;
};
#endif

}  // namespace

#ifdef _WIN32

// MinGW has no iconv: the system's GB18030 code page does the same work.
// Wine lacks that code page; there its GBK subset (936) stands in, so the
// four-byte characters are only converted on a real Windows.
namespace {

const UINT kGb18030 = ::IsValidCodePage(54936) ? 54936 : 936;

// Strict conversions: false when `in` holds anything the code page forbids.
bool Widen(UINT codePage, std::string_view in, std::wstring& out) {
    out.clear();
    if (in.empty()) return true;
    const int size = static_cast<int>(in.size());
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, out.data(), n) == n;
}

bool Narrow(UINT codePage, const std::wstring& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    const int size = static_cast<int>(in.size());
    const int n = ::WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, in.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, in.data(), size, out.data(), n, nullptr, nullptr) == n;
}

}  // namespace

std::string DecodeModuleText(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string out, piece;
    std::wstring wide;
    // GB18030 characters are 1, 2 or 4 bytes long: take the shortest that
    // decodes; a byte that starts none becomes U+FFFD, as with iconv.
    for (std::size_t i = 0; i < bytes.size();) {
        bool done = false;
        for (std::size_t len : {1u, 2u, 4u}) {
            if (i + len > bytes.size()) break;
            const auto lead = static_cast<std::uint8_t>(bytes[i]);
            if (len == 1 && lead >= 0x80) continue;               // single bytes are ASCII only
            if (len > 1 && (lead < 0x81 || lead == 0xFF)) break;  // no lead byte of a pair or quad
            if (Widen(kGb18030, bytes.substr(i, len), wide) && Narrow(CP_UTF8, wide, piece)) {
                out += piece;
                i += len;
                done = true;
                break;
            }
        }
        if (!done) {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

Result<std::string> EncodeModuleText(std::string_view utf8) {
    if (!proto::IsValidUtf8(utf8)) return InvalidError("text is not valid UTF-8");
    if (IsAscii(utf8)) return std::string(utf8);
    std::wstring wide;
    std::string out;
    if (!Widen(CP_UTF8, utf8, wide)) return InvalidError("text is not valid UTF-8");
    if (!Narrow(kGb18030, wide, out)) return InvalidError("text has a character that GB18030 cannot write");
    return out;
}

#else

std::string DecodeModuleText(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string out;
    Converter conv("UTF-8", "GB18030");
    if (!conv.ok()) {
        // No converter on this system: keep ASCII, mark the rest.
        for (char c : bytes) {
            if (static_cast<std::uint8_t>(c) < 0x80) {
                out.push_back(c);
            } else {
                out.append(kReplacement);
            }
        }
        return out;
    }
    conv.run(bytes, out, [](std::string& o) {
        o.append(kReplacement);
        return true;
    });
    return out;
}

Result<std::string> EncodeModuleText(std::string_view utf8) {
    if (!proto::IsValidUtf8(utf8)) return InvalidError("text is not valid UTF-8");
    if (IsAscii(utf8)) return std::string(utf8);
    Converter conv("GB18030", "UTF-8");
    if (!conv.ok()) return InvalidError("no GB18030 converter on this system (glibc iconv)");
    std::string out;
    if (!conv.run(utf8, out, [](std::string&) { return false; })) {
        return InvalidError("text has a character that GB18030 cannot write");
    }
    return out;
}

#endif

}  // namespace orb::config
