#include "server/web_assets.h"

#include "config/ui_texts.h"

namespace orb::server {
namespace {

std::string_view Extension(std::string_view path) {
    const auto dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

// Only the kinds the page is made of; with nosniff a browser runs a module
// only under a script type, and applies a style sheet only as text/css.
std::string_view ContentTypeOf(std::string_view path) {
    const std::string_view ext = Extension(path);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".json") return "application/json";
    return "application/octet-stream";
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<WebFile> FindWebFile(std::string_view path) {
    // The table's names are the only paths answered: nothing is looked up
    // on disk, so ".." or an absolute path finds nothing.
    for (std::size_t i = 0; i < kWebFileCount; ++i) {
        const EmbeddedFile& f = kWebFiles[i];
        if (path == f.path) return WebFile{{reinterpret_cast<const char*>(f.bytes), f.size}, ContentTypeOf(f.path)};
    }
    return std::nullopt;
}

WebFile WebPage() { return FindWebFile("index.html").value_or(WebFile{"", "text/html; charset=utf-8"}); }

std::string SignInPage(bool wrongToken) {
    using config::Language;
    using config::UiText;
    const auto line = [&](Language language, const char* tag) {
        std::string out = "<p lang=\"" + std::string(tag) + "\">";
        if (wrongToken) out += Escaped(config::UiTextIn(UiText::TokenWrong, language)) + " ";
        return out + Escaped(config::UiTextIn(UiText::SignInHint, language)) + "</p>\n";
    };
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           Escaped(config::UiTextIn(UiText::WindowTitle, Language::English)) + "</title></head>\n<body><h1>" +
           Escaped(config::UiTextIn(UiText::WindowTitle, Language::English)) + "</h1>\n" +
           line(Language::English, "en") + line(Language::Chinese, "zh-CN") + "</body></html>\n";
}

}  // namespace orb::server
