// The browser page's files (server/web/), built into the program, and the
// page a browser without a session gets instead. No HTTP library in here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orb::server {

struct EmbeddedFile {
    const char* path;  // under server/web/: "app.js", "editor/editor.js"
    const unsigned char* bytes;
    std::size_t size;
};
// Written by cmake/embed_files.cmake at build time.
extern const EmbeddedFile kWebFiles[];
extern const std::size_t kWebFileCount;

struct WebFile {
    std::string_view bytes;
    std::string_view contentType;
};
// A file of the page by its path under /web/; none for anything else (a
// path with "..", an unknown name).
std::optional<WebFile> FindWebFile(std::string_view path);
// The page itself (index.html).
WebFile WebPage();

// The page without script for a browser that holds no session: open the
// address printed at the start. `wrongToken`: that address's token was not
// this server's. Both languages, since the browser's is not known here.
std::string SignInPage(bool wrongToken);

}  // namespace orb::server
