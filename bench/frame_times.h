// Clock readings in milliseconds, the median the benchmarks report, and a recorder of frames timed
// one by one (wall clock and CPU). Depends on nothing but the standard library and POSIX clocks,
// so that the comparison programs, which build without the engine, use it too.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace korvo::bench {

// The clock's reading in milliseconds: CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID (the calling
// thread's CPU time), CLOCK_PROCESS_CPUTIME_ID (every thread's, the rasteriser's included), ...
inline double ClockMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
inline double ThreadCpuMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessCpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }

// The middle value of `v` (of an even count, the upper of the two middle ones); 0 when empty.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Frames before this many are drawn untimed, so that shaders, buffers and caches are made before
// the clock starts.
constexpr int WarmUpFrames = 5;

// The wall-clock and CPU times of frames timed one by one, in milliseconds.
struct FrameTimes {
    explicit FrameTimes(clockid_t cpu = CLOCK_PROCESS_CPUTIME_ID) : cpuClock(cpu) {}

    // Runs `frame()` once and notes how long it took.
    template <class Frame>
    void Time(Frame&& frame) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ClockMs(cpuClock);
        frame();
        cpuMs.push_back(ClockMs(cpuClock) - cpuStart);
        wallMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double MedianWall() const { return Median(wallMs); }
    double MedianCpu() const { return Median(cpuMs); }

    clockid_t cpuClock;
    std::vector<double> wallMs, cpuMs;
};

}  // namespace korvo::bench
