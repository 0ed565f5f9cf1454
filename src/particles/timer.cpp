// The module's timing utility: a stoppable clock in seconds over the high-resolution counter
// (its frequency read once), or over the millisecond clock where there is no counter.
#include "particles/particles.h"
#include "particles/particles_internal.h"
#include "platform/os/os.h"

namespace korvo::particles {

namespace {

struct TimerState {
    bool started = false;       // the clock has been read once (base and previous set)
    bool milliseconds = false;  // read the millisecond clock instead of the counter
    double frequency = 0;       // counter ticks per second, read once
    double base = 0;            // "since the reset" counts from here
    double previous = 0;        // the time of the previous mode-6 call
    double stopTime = 0;
    bool stopped = false;
};

TimerState& Timer() {
    static TimerState timer;
    return timer;
}

double ReadClock(TimerState& t) {
    if (!t.milliseconds && t.frequency == 0) {
        t.frequency = double(os::HighResFrequency());
        if (!(t.frequency > 0)) t.milliseconds = true;
    }
    if (t.milliseconds) return double(os::Milliseconds()) * 0.001;
    return double(os::HighResCounter()) / t.frequency;
}

}  // namespace

void ResetParticleTimer(bool milliseconds) {
    Timer() = TimerState{};
    Timer().milliseconds = milliseconds;
}

float ParticleTimer(int mode) {
    TimerState& t = Timer();
    const double real = ReadClock(t);
    if (!t.started) {
        // The clock starts at its first use.
        t.started = true;
        t.base = t.previous = real;
    }
    // A stopped timer stands at its stop time, except for starting and the absolute time.
    const double now = t.stopped && mode != 1 && mode != 4 ? t.stopTime : real;
    switch (mode) {
        case 0:
            t.base = now;
            return 0.0f;
        case 1:
            if (t.stopped) t.base += real - t.stopTime;
            t.stopped = false;
            t.stopTime = 0;
            return 0.0f;
        case 2:
            t.stopTime = now;
            t.stopped = true;
            return 0.0f;
        case 3:
            // Only a stopped timer has a stop time to move on.
            if (t.stopped) t.stopTime += 0.1;
            return 0.0f;
        case 4:
            return float(real);
        case 5:
            return float(now - t.base);
        case 6: {
            const double elapsed = now - t.previous;
            t.previous = now;
            return float(elapsed);
        }
        default:
            return -1.0f;
    }
}

}  // namespace korvo::particles
