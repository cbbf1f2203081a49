// Typing into the module list's filter with 5,000 modules listed: the real
// window (offscreen), its filter field, the sorting proxy and the view. One
// iteration is one keystroke, timed from the field's text change until the
// proxy and the view have taken it (the list's rows and its caption are
// updated synchronously). Typing runs through an address, a name and a MAC
// without separators, each followed by deleting it again, with the list
// unsorted and sorted by IP. Printed: the median per keystroke (goal <= 30 ms).
#include <benchmark/benchmark.h>
#include <net/if.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/widgets/module_list_view.h"

using namespace orb;

namespace {

constexpr int kRows = 5000;

std::vector<proto::SearchRow> Rows() {
    std::vector<proto::SearchRow> rows;
    for (int i = 0; i < kRows; ++i) {
        char name[24], ip[20], mac[20];
        std::snprintf(name, sizeof name, "Line-%04d", i);
        std::snprintf(ip, sizeof ip, "10.%d.%d.%d", i / 65536, i / 256 % 256, i % 256);
        std::snprintf(mac, sizeof mac, "02:42:00:00:%02X:%02X", i >> 8, i & 0xFF);
        rows.push_back({name, ip, mac, std::to_string(i % 40), {}});
    }
    return rows;
}

// Every prefix of each word typed, then deleted again letter by letter.
std::vector<QString> Keystrokes() {
    std::vector<QString> texts;
    for (const char* word : {"10.0.19.", "line-42", "0000130", "42:00:00:0a"}) {
        const QString w = QString::fromLatin1(word);
        for (int n = 1; n <= w.size(); ++n) texts.push_back(w.left(n));
        for (int n = w.size() - 1; n >= 0; --n) texts.push_back(w.left(n));
    }
    return texts;
}

double g_median[2] = {0, 0};  // unsorted, sorted by IP

void BM_FilterKeystroke(benchmark::State& state) {
    net::Adapter lo;
    lo.number = 1;
    lo.name = "lo";
    lo.ipv4 = "127.0.0.1";
    lo.ifindex = static_cast<int>(::if_nametoindex("lo"));
    gui::MainWindow window({}, [lo] { return std::vector{lo}; });
    window.modules().append(Rows());
    if (state.range(0) != 0) window.moduleList()->sortByColumn(gui::ModuleListModel::Ip, Qt::DescendingOrder);
    window.show();
    QApplication::processEvents();

    const std::vector<QString> keys = Keystrokes();
    std::vector<double> ms;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.filterField()->setText(keys[next]);
        benchmark::DoNotOptimize(window.moduleList()->model()->rowCount());
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        next = (next + 1) % keys.size();
        state.PauseTiming();
        QApplication::processEvents();  // the repaint the operator would see, outside the timing
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    g_median[state.range(0) != 0] = median;
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->ArgName("sorted")->Iterations(240)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("filter keystroke over %d rows: median %.2f ms unsorted, %.2f ms sorted by IP (goal <= 30 ms)\n", kRows,
                g_median[0], g_median[1]);
    return 0;
}
