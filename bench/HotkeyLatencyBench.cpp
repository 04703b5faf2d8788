// Dictation key latency on X11: from an XTest key press to the hotkey service's press
// callback, through the X server, the XInput2 raw event and the main event loop.
// Run inside the test desktop: scripts/test-desktop.sh build/bench/HotkeyLatencyBench
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

#include "Devices/HotkeyService.h"
#include "Platform/Keys/X11KeySource.h"
#include "QtBenchmarkMain.h"
#include "harness/desktop/XTestKeyboard.h"

namespace {

// Runs the event loop until `done` or a second has passed.
template <typename Done>
void spin(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void pressToCallback(benchmark::State& state) {
    HotkeyService::Dependencies dependencies{
        [](KeySource::Chord) { return std::make_unique<X11KeySource>(); },
        [] { return true; },
        [] { return false; },
        [] { return true; },
        [] { return false; },
    };
    HotkeyService service(Clock::system(), dependencies);
    int presses = 0;
    int releases = 0;
    service.onPress = [&] { ++presses; };
    service.onRelease = [&] { ++releases; };
    service.setHotkey(SettingsStore::HotkeyChoice::rightAlt);
    XTestKeyboard keyboard;
    if (!keyboard.isOpen() || !service.start()) {
        state.SkipWithError("no X display with XInput 2");
        return;
    }
    std::vector<double> latencies;
    QElapsedTimer timer;
    for (auto _ : state) {
        const int before = presses;
        timer.start();
        keyboard.press(XTestKeyboard::altR);
        spin([&] { return presses > before; });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
        const int releasedBefore = releases;
        keyboard.release(XTestKeyboard::altR);
        spin([&] { return releases > releasedBefore; });
    }
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}
BENCHMARK(pressToCallback)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksIn<QCoreApplication>(argc, argv);
}
