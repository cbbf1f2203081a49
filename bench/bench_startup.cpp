// Start-up of the window against a bare Qt dialog, on the X display given
// (Xvfb; see scripts/bench-startup.sh): for each program the time from
// fork to the map of its first top-level window, and the peak resident
// memory of the process once it has been shown for a settle period. Runs
// alternate between the two programs; medians are printed with the ratios
// (and the median of the run-by-run time ratios, which machine drift spoils
// less), then where the window's extra resident memory lies (per mapping,
// from the last run of each).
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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using Mappings = std::map<std::string, long>;  // resident KiB per mapped file or kind

struct Sample {
    double ms = -1;
    long peakKb = 0;
    Mappings resident;
};

// Resident memory by mapping: a file's path, or [heap], [stack], [anon].
Mappings residentByMapping(pid_t pid) {
    Mappings out;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, current = "[anon]";
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "Rss:") {
            long kb = 0;
            in >> kb;
            out[current] += kb;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, dev, inode, path;
            in >> perms >> offset >> dev >> inode;
            std::getline(in >> std::ws, path);
            current = path.empty() ? "[anon]" : path;
        }
    }
    return out;
}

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
    s.resident = residentByMapping(pid);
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
    Mappings windowMaps, bareMaps;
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
            (isWindow ? windowMaps : bareMaps) = s.resident;
        }
    }
    const double wMs = median(windowMs), bMs = median(bareMs), wKb = median(windowKb), bKb = median(bareKb);
    std::printf("Start-up under Xvfb, medians of %d alternating runs each\n", runs);
    std::printf("  window      : %7.1f ms to shown, peak RSS %7.0f KiB\n", wMs, wKb);
    std::printf("  bare dialog : %7.1f ms to shown, peak RSS %7.0f KiB\n", bMs, bKb);
    std::printf("  ratio       : time %.2fx, memory %.2fx (goal: time <= 1.30x, memory <= 1.35x)\n", wMs / bMs,
                wKb / bKb);
    // The machine's speed drifts between runs; each window run against the
    // bare run beside it cancels most of that drift.
    std::vector<double> pairedMs;
    for (std::size_t i = 0; i < windowMs.size(); ++i) pairedMs.push_back(windowMs[i] / bareMs[i]);
    std::printf("  run by run  : time %.2fx (median of each window run over the bare run beside it)\n",
                median(pairedMs));

    std::vector<std::pair<long, std::string>> extra;
    for (const auto& [name, kb] : windowMaps) {
        const auto bare = bareMaps.find(name);
        extra.emplace_back(kb - (bare == bareMaps.end() ? 0 : bare->second), name);
    }
    std::sort(extra.rbegin(), extra.rend());
    std::printf("Resident beyond the bare dialog's, largest first (KiB):\n");
    for (std::size_t i = 0; i < extra.size() && i < 8 && extra[i].first > 0; ++i)
        std::printf("  %7ld  %s\n", extra[i].first, extra[i].second.c_str());
    return 0;
}
