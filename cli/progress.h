// A progress line on standard error for work that takes longer than a
// second, only when standard error is a terminal: "searching... 12 modules
// (3 s)", rewritten in place and wiped when the work ends, so that the
// output of scripts and pipes stays clean.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace orb::cli {

class Progress {
public:
    explicit Progress(std::string text);
    ~Progress();  // wipes the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void SetText(std::string text);
    // Writes a line of output (with its newline) to `out` without mixing it
    // into the progress line.
    void Emit(std::FILE* out, const std::string& line);

private:
    void Run();
    void DrawLocked();
    void WipeLocked();

    bool enabled_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string text_;
    std::size_t shownLength_ = 0;  // columns of the line on screen; 0: none
    bool done_ = false;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

}  // namespace orb::cli
