// Start-up of the window against a bare Qt dialog, on the X display given
// (Xvfb; see scripts/bench-startup.sh): for each program the time from
// fork to the map of its first top-level window, and the peak resident
// memory of the process once it has been shown for a settle period. Runs
// alternate between the two programs; medians are printed with the ratios.
//
//   bench_startup WINDOW_PROGRAM BARE_PROGRAM [RUNS]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms = -1;
    long peakKb = 0;
};

// The settle period after the map: the window paints and goes idle.
constexpr auto kSettle = std::chrono::milliseconds(700);

Sample runOnce(const char* program) {
    Sample s;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return s;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        free(e);
        if (mapped) {
            s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    std::this_thread::sleep_for(kSettle);  // a measurement window, not a wait for a condition
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.peakKb = usage.ru_maxrss;
    xcb_disconnect(c);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup WINDOW_PROGRAM BARE_PROGRAM [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    std::vector<double> windowMs, bareMs, windowKb, bareKb;
    runOnce(argv[1]);  // warms the font and library caches for both
    runOnce(argv[2]);
    for (int i = 0; i < runs; ++i) {
        const bool windowFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isWindow = (k == 0) == windowFirst;
            const Sample s = runOnce(isWindow ? argv[1] : argv[2]);
            if (s.ms < 0) {
                std::fprintf(stderr, "bench_startup: no window from %s\n", isWindow ? argv[1] : argv[2]);
                return 1;
            }
            (isWindow ? windowMs : bareMs).push_back(s.ms);
            (isWindow ? windowKb : bareKb).push_back(static_cast<double>(s.peakKb));
        }
    }
    const double wMs = median(windowMs), bMs = median(bareMs), wKb = median(windowKb), bKb = median(bareKb);
    std::printf("Start-up under Xvfb, medians of %d alternating runs each\n", runs);
    std::printf("  window      : %7.1f ms to shown, peak RSS %7.0f KiB\n", wMs, wKb);
    std::printf("  bare dialog : %7.1f ms to shown, peak RSS %7.0f KiB\n", bMs, bKb);
    std::printf("  ratio       : time %.2fx, memory %.2fx (goal: both <= 1.30x)\n", wMs / bMs, wKb / bKb);
    return 0;
}
