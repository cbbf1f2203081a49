/*
 * Draws a waiting line from a thread of its own while the owner works, and removes it when the
 * owner is done. The text, the shown length and done_ are shared under one mutex; the functions
 * ending in Locked expect it to be held. When standard error is no terminal there is no thread,
 * and Emit simply writes its line.
 */
#include "cli/progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#endif

namespace orb::cli {

namespace {
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
}  // namespace

Progress::Progress(std::string text) : text_(std::move(text)), start_(std::chrono::steady_clock::now()) {
#ifdef _WIN32
    enabled_ = ::_isatty(::_fileno(stderr)) != 0;
    if (enabled_) thread_ = std::thread([this] { Run(); });
#else
    enabled_ = ::isatty(STDERR_FILENO) == 1;
    if (!enabled_) return;
    // The stop signals must reach the main thread, whose handler stops the
    // session it runs; this thread only draws.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // A new thread inherits its creator's signal mask, so the block must be in place before this
    // and be lifted after it.
    thread_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
}

Progress::~Progress() {
    // No thread was started, so there is none to join.
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so Run cannot miss it between testing done_ and going to sleep.
        done_ = true;
        WipeLocked();
    }
    cv_.notify_all();
    thread_.join();
}

void Progress::SetText(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void Progress::Emit(std::FILE* out, const std::string& line) {
    std::lock_guard lock(mutex_);
    WipeLocked();
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

void Progress::Run() {
    std::unique_lock lock(mutex_);
    // True means the work ended within the first second, and nothing is ever drawn.
    if (cv_.wait_until(lock, start_ + kShowAfter, [this] { return done_; })) return;
    while (!done_) {
        DrawLocked();
        cv_.wait_for(lock, kRedrawEvery, [this] { return done_; });
    }
}

// Plain carriage returns and spaces rather than terminal escapes, so that
// every console shows it the same.
void Progress::DrawLocked() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    std::string line = text_ + " (" + std::to_string(seconds.count()) + " s)";
    const std::size_t length = line.size();
    // Spaces cover the tail of a longer line before it: 30 characters after 34 get 4 spaces.
    if (line.size() < shownLength_) line.append(shownLength_ - line.size(), ' ');
    std::fputs(("\r" + line).c_str(), stderr);
    std::fflush(stderr);
    shownLength_ = length;
}

void Progress::WipeLocked() {
    if (shownLength_ == 0) return;
    std::fputs(("\r" + std::string(shownLength_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    shownLength_ = 0;
}

}  // namespace orb::cli
