// Every sound of the game, synthesised. Each file is written at the sample rate the game plays it
// at, so the pitch heard is the pitch designed: the saucer hum at 10000 Hz (the round start plays
// it at that rate; the question loop at 7000 Hz plays it 0.7 times as fast, a deeper, slower hum),
// the game-over voice at 40000 Hz, the menu music at 30000 Hz and the rest at 22050 Hz.
// The three looping sounds are built so that their last sample runs into their first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assetgen.h"
#include "audio.h"

namespace korvo::assetgen {
namespace {

constexpr double TwoPi = 6.283185307179586;

// ---- 1: the saucers' hum, a seamless one-second loop at 10000 Hz -----------------------------

Audio SaucerLoop() {
    // Every component completes a whole number of cycles in the loop: a 520 Hz carrier whose pitch
    // swings +-140 Hz seven times a second (the swing integrates to zero over whole swings), a
    // 130 Hz undertone with a twice-a-second throb. The loop is then turned to start at its gentlest
    // rising zero crossing.
    Audio a(10000, 1.0);
    const double fc = 520, dev = 140, fl = 7;
    const float harm[] = {1.0f, 0.55f, 0.32f, 0.2f, 0.12f, 0.07f};
    for (size_t i = 0; i < a.Size(); i++) {
        double t = double(i) / a.rate;
        double cycles = fc * t + dev / (TwoPi * fl) * (1 - std::cos(TwoPi * fl * t));
        double phase = TwoPi * cycles;
        double s = 0;
        for (int k = 0; k < 6; k++) s += harm[k] * std::sin((k + 1) * phase);
        s *= 0.55 + 0.12 * std::sin(TwoPi * 14 * t);
        double under = std::sin(TwoPi * 130 * t) * (0.55 + 0.45 * std::sin(TwoPi * 2 * t));
        double shimmer = 0.12 * std::sin(TwoPi * 1560 * t) * std::sin(TwoPi * 7 * t);
        a.samples[i] = float(0.5 * s + 0.35 * under + shimmer);
    }
    StartLoopAtZeroCrossing(a, 1.0);
    Normalize(a, 0.8f);
    return a;
}

// ---- 2: the bolt's laser shot -----------------------------------------------------------------

Audio LaserShot() {
    Audio a(22050, 0.34);
    Random rnd(2);
    double phase = 0, sub = 0;
    Biquad zap = Biquad::BandPass(22050, 3000, 2.0f);
    for (size_t i = 0; i < a.Size(); i++) {
        double t = double(i) / a.rate;
        double f = 300 + 2300 * std::exp(-t / 0.045);
        phase += f / a.rate;
        float env = float(std::min(1.0, t / 0.003) * std::exp(-t / 0.09));
        float tone = BandLimitedSquare(phase, f / a.rate, 0.3f);
        zap.SetBandPass(22050, float(800 + 5000 * std::exp(-t / 0.03)), 3.0f);
        float noise = zap.Run(rnd.Range(-1, 1)) * float(std::exp(-t / 0.025));
        double fs = 50 + 90 * std::exp(-t / 0.03);
        sub += fs / a.rate;
        float thump = float(std::sin(TwoPi * sub) * std::exp(-t / 0.05));
        a.samples[i] = 0.55f * tone * env + 0.5f * noise + 0.45f * thump;
    }
    FadeEdges(a, 1, 20);
    Normalize(a, 0.85f);
    return a;
}

// ---- 3: explosions, several bangs overlapping ---------------------------------------------------

Audio ExplosionChorus() {
    Audio a(22050, 1.7);
    struct Bang {
        double start, decay, cutoff, gain;
    };
    const Bang bangs[] = {
        {0.0, 0.42, 3200, 1.0}, {0.085, 0.32, 2200, 0.7}, {0.2, 0.5, 1500, 0.65}, {0.33, 0.3, 2600, 0.4}};
    Random rnd(3);
    for (const Bang& b : bangs) {
        Biquad lp = Biquad::LowPass(22050, float(b.cutoff), 0.9f);
        Biquad lp2 = Biquad::LowPass(22050, float(b.cutoff), 0.7f);
        double sub = 0;
        long start = long(b.start * a.rate);
        for (long i = 0; start + i < long(a.Size()); i++) {
            double t = double(i) / a.rate;
            float cut = float(180 + b.cutoff * std::exp(-t / (b.decay * 0.6)));
            lp.SetLowPass(22050, cut, 0.9f);
            lp2.SetLowPass(22050, cut, 0.7f);
            float noise = lp2.Run(lp.Run(rnd.Range(-1, 1)));
            float env = float(std::min(1.0, t / 0.004) * std::exp(-t / b.decay));
            double fs = 32 + 60 * std::exp(-t / 0.12);
            sub += fs / a.rate;
            float boom = float(std::sin(TwoPi * sub) * std::exp(-t / (b.decay * 0.8)));
            // Crackle: sparse bright clicks while the fire burns.
            float crackle = rnd.Uniform() < 0.004 * std::exp(-t / 0.4) ? rnd.Range(-1, 1) : 0.0f;
            a.samples[size_t(start + i)] +=
                float(b.gain) * (1.8f * noise * env + 0.8f * boom + 0.35f * crackle);
        }
    }
    for (float& s : a.samples) s = std::tanh(1.6f * s);
    FadeEdges(a, 0.5f, 120);
    Normalize(a, 0.9f);
    return a;
}

// ---- 4: a button is hit -------------------------------------------------------------------------

Audio Activate() {
    Audio a(22050, 0.55);
    struct Note {
        double start, freq;
    };
    const Note notes[] = {{0.0, MidiHz(76)}, {0.06, MidiHz(83)}, {0.12, MidiHz(88)}};
    for (const Note& n : notes) {
        double ph = 0;
        long start = long(n.start * a.rate);
        for (long i = 0; start + i < long(a.Size()); i++) {
            double t = double(i) / a.rate;
            ph += n.freq / a.rate;
            // A bell: a sine with a decaying frequency-modulated overtone, plus a soft pulse.
            double bell = std::sin(TwoPi * ph + 2.0 * std::exp(-t / 0.08) * std::sin(TwoPi * ph * 3.5));
            float pulse = BandLimitedSquare(ph, n.freq / a.rate, 0.25f);
            float env = float(std::min(1.0, t / 0.002) * std::exp(-t / 0.16));
            a.samples[size_t(start + i)] += env * float(0.6 * bell + 0.25 * pulse);
        }
    }
    // A rising shimmer underneath.
    double ph = 0;
    for (size_t i = 0; i < a.Size(); i++) {
        double t = double(i) / a.rate;
        double f = 900 + 2400 * t / 0.55;
        ph += f / a.rate;
        a.samples[i] += float(0.12 * std::sin(TwoPi * ph) * std::sin(Pi * t / 0.55) *
                              (0.5 + 0.5 * std::sin(TwoPi * 30 * t)));
    }
    FadeEdges(a, 1, 60);
    Normalize(a, 0.8f);
    return a;
}

// ---- 5: "GAME OVER" in a robot voice, then the power dies ---------------------------------------

struct Formants {
    double t, f1, f2, f3, voice, noise, fric;
};

// A cascade formant synthesiser: a buzzing source through three vocal-tract resonances, with a
// noise branch for the consonants.
struct Resonator {
    double a = 0, b = 0, c = 0, y1 = 0, y2 = 0;
    void Set(double f, double bw, double rate) {
        double r = std::exp(-Pi * bw / rate);
        c = -r * r;
        b = 2 * r * std::cos(TwoPi * f / rate);
        a = 1 - b - c;
    }
    double Run(double x) {
        double y = a * x + b * y1 + c * y2;
        y2 = y1, y1 = y;
        return y;
    }
};

Audio RobotGameOver() {
    const int rate = 40000;
    Audio a(rate, 3.2);
    // Key frames of "GAME OVER", spoken slowly: g, ei, m, (pause), ou, v, er.
    const Formants keys[] = {
        {0.00, 250, 1900, 2300, 0.0, 0.0, 2000},  {0.06, 250, 1900, 2300, 0.12, 0.0, 2000},
        {0.075, 300, 1900, 2400, 0.1, 0.9, 2200}, {0.10, 420, 1900, 2450, 1.0, 0.05, 2200},
        {0.22, 500, 1850, 2500, 1.0, 0.0, 2200},  {0.40, 320, 2200, 2850, 1.0, 0.0, 2200},
        {0.46, 270, 1250, 2300, 0.55, 0.0, 2200}, {0.60, 260, 1150, 2250, 0.5, 0.0, 2200},
        {0.66, 260, 1100, 2250, 0.0, 0.0, 2200},  {0.74, 450, 900, 2400, 0.0, 0.0, 2200},
        {0.78, 540, 920, 2400, 1.0, 0.0, 2200},   {0.98, 420, 820, 2350, 1.0, 0.0, 2200},
        {1.08, 330, 800, 2300, 0.9, 0.0, 2200},   {1.14, 260, 1300, 2300, 0.5, 0.12, 3800},
        {1.22, 260, 1300, 2300, 0.5, 0.12, 3800}, {1.30, 470, 1300, 1700, 1.0, 0.0, 2200},
        {1.65, 480, 1320, 1650, 0.9, 0.0, 2200},  {1.85, 470, 1320, 1650, 0.0, 0.0, 2200},
    };
    const int keyCount = int(sizeof(keys) / sizeof(keys[0]));
    Resonator r1, r2, r3, r4, fric;
    r4.Set(3300, 250, rate);
    Random rnd(5);
    double phase = 0;
    Biquad tilt = Biquad::LowPass(float(rate), 1800, 0.6f);
    std::vector<float> voice(a.Size(), 0.0f);
    for (size_t i = 0; i < a.Size(); i++) {
        double t = double(i) / rate;
        int k = 0;
        while (k < keyCount - 2 && keys[k + 1].t <= t) k++;
        const Formants &p = keys[k], &q = keys[k + 1];
        double u = std::clamp((t - p.t) / (q.t - p.t), 0.0, 1.0);
        auto L = [&](double x, double y) { return x + (y - x) * u; };
        if (t > keys[keyCount - 1].t) break;
        r1.Set(L(p.f1, q.f1), 90, rate);
        r2.Set(L(p.f2, q.f2), 110, rate);
        r3.Set(L(p.f3, q.f3), 160, rate);
        fric.Set(L(p.fric, q.fric), 1400, rate);
        // A robot speaks on one low pitch that sags at the end of the phrase.
        double f0 = t < 1.3 ? 82 : 82 - 14 * (t - 1.3) / 0.55;
        phase += f0 / rate;
        double buzz = tilt.Run(BandLimitedSaw(phase, f0 / rate)) * 2.0;
        double noise = rnd.Range(-1, 1);
        double src = L(p.voice, q.voice) * buzz + 0.04 * L(p.voice, q.voice) * noise;
        double tract = r4.Run(r3.Run(r2.Run(r1.Run(src))));
        double frication = fric.Run(noise) * L(p.noise, q.noise) * 4.0;
        voice[i] = float(tract + frication);
    }
    // Metallic colour: a short comb (a voice in a tin can) and a hint of ring modulation.
    const size_t delay = size_t(rate * 0.0035);
    for (size_t i = delay; i < voice.size(); i++) voice[i] += 0.55f * voice[i - delay];
    for (size_t i = 0; i < voice.size(); i++) {
        double t = double(i) / rate;
        a.samples[i] = voice[i] * float(0.8 + 0.2 * std::sin(TwoPi * 41 * t));
    }
    Normalize(a, 0.75f);
    // The power-down: a falling buzz after the words.
    double ph = 0;
    Biquad lp = Biquad::LowPass(float(rate), 1200, 1.5f);
    for (size_t i = size_t(1.8 * rate); i < a.Size(); i++) {
        double t = double(i) / rate - 1.8;
        double f = 40 + 260 * std::exp(-t / 0.45);
        ph += f / rate;
        lp.SetLowPass(float(rate), float(300 + 2200 * std::exp(-t / 0.4)), 2.0f);
        float env = float(std::min(1.0, t / 0.03) * std::exp(-t / 0.5));
        a.samples[i] += 0.22f * env * lp.Run(BandLimitedSaw(ph, f / rate));
    }
    FadeEdges(a, 1, 150);
    Normalize(a, 0.85f);
    return a;
}

// ---- 6: the menu music, an eight-bar loop at 30000 Hz ---------------------------------------------

struct Song {
    static constexpr int Rate = 30000;
    static constexpr int Step = 3200;  // samples per sixteenth note (about 141 beats a minute)
    static constexpr int Steps = 128;  // eight bars
    Audio out{Rate, double(Step) * Steps / Rate};
    Random rnd{6};

    // Adds a rendered note at a step; the ring wraps tails past the end to the start.
    void Put(double step, const std::vector<float>& note, float gain) {
        long start = long(step * Step);
        for (size_t i = 0; i < note.size(); i++) out.Add(start + long(i), note[i] * gain, true);
    }
    static float Env(double t, double attack, double hold, double release) {
        if (t < attack) return float(t / attack);
        if (t < attack + hold) return 1.0f;
        return float(std::exp(-(t - attack - hold) / release));
    }
    std::vector<float> Bass(float freq, double lengthSteps) {
        size_t n = size_t((lengthSteps * Step) + Rate * 0.15);
        std::vector<float> v(n);
        Biquad lp;
        double ph = 0;
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            ph += freq / Rate;
            lp.SetLowPass(Rate, float(250 + 1600 * std::exp(-t / 0.07)), 1.8f);
            float s = BandLimitedSaw(ph, freq / Rate) + 0.5f * float(std::sin(TwoPi * ph));
            v[i] = lp.Run(s) * Env(t, 0.004, lengthSteps * Step / double(Rate) * 0.8, 0.05);
        }
        return v;
    }
    std::vector<float> Pluck(float freq, double lengthSeconds, float duty) {
        size_t n = size_t(lengthSeconds * Rate);
        std::vector<float> v(n);
        double ph = 0;
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            ph += freq / Rate;
            v[i] = BandLimitedSquare(ph, freq / Rate, duty) *
                   float(std::min(1.0, t / 0.002) * std::exp(-t / 0.07));
        }
        return v;
    }
    std::vector<float> Pad(const std::vector<float>& freqs, double lengthSteps) {
        double len = lengthSteps * Step / double(Rate);
        size_t n = size_t((len + 0.6) * Rate);
        std::vector<float> v(n, 0.0f);
        for (float f : freqs)
            for (double detune : {-0.006, 0.0, 0.007}) {
                Biquad lp = Biquad::LowPass(Rate, 1400, 0.7f);
                double ph = rnd.Uniform();
                double fr = f * (1 + detune);
                for (size_t i = 0; i < n; i++) {
                    ph += fr / Rate;
                    v[i] += lp.Run(BandLimitedSaw(ph, fr / Rate));
                }
            }
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            float env = t < 0.25 ? float(t / 0.25) : (t < len ? 1.0f : float(std::exp(-(t - len) / 0.18)));
            v[i] *= env / float(freqs.size() * 3);
        }
        return v;
    }
    std::vector<float> Lead(float freq, double lengthSteps) {
        double len = lengthSteps * Step / double(Rate);
        size_t n = size_t((len + 0.15) * Rate);
        std::vector<float> v(n);
        double ph = 0;
        Biquad lp = Biquad::LowPass(Rate, 3800, 0.8f);
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            double vib =
                t > 0.12 ? 0.006 * std::sin(TwoPi * 5.5 * (t - 0.12)) * std::min(1.0, (t - 0.12) / 0.2) : 0;
            double f = freq * (1 + vib);
            ph += f / Rate;
            float s = 0.6f * BandLimitedSquare(ph, f / Rate, 0.5f) + 0.5f * float(std::sin(TwoPi * ph));
            float env = t < 0.008 ? float(t / 0.008)
                                  : (t < len ? float(0.75 + 0.25 * std::exp(-(t - 0.008) / 0.1))
                                             : float(0.75 * std::exp(-(t - len) / 0.04)));
            v[i] = lp.Run(s) * env;
        }
        return v;
    }
    std::vector<float> Kick() {
        size_t n = size_t(0.3 * Rate);
        std::vector<float> v(n);
        double ph = 0;
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            double f = 45 + 110 * std::exp(-t / 0.03);
            ph += f / Rate;
            v[i] = float(std::sin(TwoPi * ph) * std::exp(-t / 0.12) +
                         0.3 * std::exp(-t / 0.003) * rnd.Range(-1, 1));
        }
        return v;
    }
    std::vector<float> Snare() {
        size_t n = size_t(0.25 * Rate);
        std::vector<float> v(n);
        Biquad bp = Biquad::BandPass(Rate, 2200, 0.8f);
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / Rate;
            v[i] = float(bp.Run(rnd.Range(-1, 1)) * 1.6 * std::exp(-t / 0.07) +
                         0.5 * std::sin(TwoPi * 190 * t) * std::exp(-t / 0.04));
        }
        return v;
    }
    std::vector<float> Hat(double decay) {
        size_t n = size_t((decay * 5) * Rate);
        std::vector<float> v(n);
        Biquad hp = Biquad::HighPass(Rate, 7000, 0.7f);
        for (size_t i = 0; i < n; i++)
            v[i] = float(hp.Run(rnd.Range(-1, 1)) * std::exp(-(double(i) / Rate) / decay));
        return v;
    }
};

Audio MenuMusic() {
    Song s;
    // A minor: Am F C G | Am F G E, the E leading back round to the top.
    const int roots[8] = {45, 41, 48, 43, 45, 41, 43, 40};
    const int chords[8][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62},
                              {57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {56, 59, 64}};
    struct N {
        int bar, step, len, note;
    };
    const N melody[] = {
        {0, 0, 4, 76}, {0, 4, 4, 81},  {0, 8, 2, 84},  {0, 10, 2, 83}, {0, 12, 4, 81}, {1, 0, 4, 77},
        {1, 4, 2, 81}, {1, 6, 2, 84},  {1, 8, 6, 84},  {1, 14, 2, 81}, {2, 0, 4, 79},  {2, 4, 4, 76},
        {2, 8, 2, 79}, {2, 10, 2, 84}, {2, 12, 4, 88}, {3, 0, 6, 86},  {3, 6, 2, 83},  {3, 8, 8, 79},
        {4, 0, 4, 88}, {4, 4, 2, 86},  {4, 6, 2, 84},  {4, 8, 2, 83},  {4, 10, 2, 84}, {4, 12, 4, 81},
        {5, 0, 4, 84}, {5, 4, 4, 81},  {5, 8, 4, 77},  {5, 12, 4, 81}, {6, 0, 4, 83},  {6, 4, 4, 86},
        {6, 8, 4, 91}, {6, 12, 2, 89}, {6, 14, 2, 86}, {7, 0, 8, 88},  {7, 8, 4, 80},  {7, 12, 4, 83},
    };
    auto kick = s.Kick();
    auto snare = s.Snare();
    auto hat = s.Hat(0.012), openHat = s.Hat(0.05);
    for (int bar = 0; bar < 8; bar++) {
        double b = bar * 16.0;
        // Bass in eighths, jumping the octave on the off-beats of beats two and four.
        for (int e = 0; e < 8; e++) {
            int note = roots[bar] + ((e == 3 || e == 7) ? 12 : 0);
            s.Put(b + e * 2, s.Bass(MidiHz(float(note)), 1.6), 0.34f);
        }
        // Arpeggio in sixteenths with two echoes.
        const int pattern[8] = {0, 1, 2, 1, 0, 2, 1, 2};
        for (int st = 0; st < 16; st++) {
            int note = chords[bar][pattern[st % 8]] + 12 + (st >= 8 && st % 4 == 2 ? 12 : 0);
            auto p = s.Pluck(MidiHz(float(note)), 0.25, 0.25f);
            s.Put(b + st, p, 0.075f);
            s.Put(b + st + 3, p, 0.03f);
            s.Put(b + st + 6, p, 0.012f);
        }
        std::vector<float> padNotes;
        for (int k = 0; k < 3; k++) padNotes.push_back(MidiHz(float(chords[bar][k])));
        s.Put(b, s.Pad(padNotes, 16), 0.16f);
        // Drums.
        for (int st : {0, 8, 11}) s.Put(b + st, kick, 0.55f);
        if (bar % 2 == 1) s.Put(b + 14, kick, 0.35f);
        for (int st : {4, 12}) s.Put(b + st, snare, 0.3f);
        for (int st = 0; st < 16; st += 2)
            s.Put(b + st, st == 14 ? openHat : hat, st % 4 == 2 ? 0.09f : 0.06f);
    }
    for (const N& m : melody) {
        auto v = s.Lead(MidiHz(float(m.note)), m.len * 0.9);
        s.Put(m.bar * 16.0 + m.step, v, 0.2f);
        s.Put(m.bar * 16.0 + m.step + 3, v, 0.06f);
    }
    for (float& x : s.out.samples) x = std::tanh(x * 1.2f);
    Normalize(s.out, 0.85f);
    StartLoopAtZeroCrossing(s.out, 1.0 / 64);  // within the first sixteenth note
    return std::move(s.out);
}

// ---- 7: right answer ------------------------------------------------------------------------------

Audio GainLife() {
    Audio a(22050, 0.8);
    const int notes[] = {72, 76, 79, 84, 88};
    for (int k = 0; k < 5; k++) {
        double f = MidiHz(float(notes[k]));
        long start = long(k * 0.055 * a.rate);
        double ph = 0;
        double decay = k == 4 ? 0.3 : 0.12;
        for (long i = 0; start + i < long(a.Size()); i++) {
            double t = double(i) / a.rate;
            ph += f / a.rate;
            float env = float(std::min(1.0, t / 0.002) * std::exp(-t / decay));
            float v =
                0.45f * BandLimitedSquare(ph, f / a.rate, 0.5f) + 0.5f * float(std::sin(TwoPi * ph * 2));
            a.samples[size_t(start + i)] += v * env;
        }
    }
    // Sparkles: quick high blips after the chord.
    Random rnd(7);
    for (int k = 0; k < 9; k++) {
        double f = 2500 + rnd.Range(0, 2500);
        long start = long((0.22 + k * 0.045) * a.rate);
        for (long i = 0; i < long(0.06 * a.rate) && start + i < long(a.Size()); i++) {
            double t = double(i) / a.rate;
            a.samples[size_t(start + i)] +=
                float(0.12 * std::sin(TwoPi * f * t) * std::exp(-t / 0.015) * (1 - k / 10.0));
        }
    }
    FadeEdges(a, 1, 80);
    Normalize(a, 0.8f);
    return a;
}

// ---- 8: wrong answer or time up: a saucer's mocking fall --------------------------------------------

Audio WrongAnswer() {
    Audio a(22050, 1.25);
    struct Step {
        double start, length, from, to;
    };
    const Step steps[] = {{0.0, 0.22, MidiHz(67), MidiHz(66)},
                          {0.25, 0.22, MidiHz(65), MidiHz(64)},
                          {0.5, 0.7, MidiHz(63), MidiHz(55)}};
    for (const Step& s : steps) {
        double ph = 0;
        Biquad lp = Biquad::LowPass(22050, 1800, 2.5f);
        long start = long(s.start * a.rate);
        for (long i = 0; start + i < long(a.Size()); i++) {
            double t = double(i) / a.rate;
            if (t > s.length + 0.1) break;
            double u = std::min(1.0, t / s.length);
            double f = s.from * std::pow(s.to / s.from, u) * (1 + 0.025 * std::sin(TwoPi * 9 * t));
            ph += f / a.rate;
            // The "wah": the filter opens and closes over each step.
            lp.SetLowPass(22050, float(500 + 2200 * std::sin(Pi * std::min(1.0, t / (s.length + 0.1)))),
                          3.0f);
            float env =
                t < 0.01 ? float(t / 0.01) : (t < s.length ? 1.0f : float(std::exp(-(t - s.length) / 0.03)));
            float v =
                BandLimitedSaw(ph, f / a.rate) + 0.6f * BandLimitedSquare(ph * 0.5, f * 0.5 / a.rate, 0.5f);
            a.samples[size_t(start + i)] += lp.Run(v) * env;
        }
    }
    FadeEdges(a, 1, 60);
    Normalize(a, 0.8f);
    return a;
}

// ---- 9: the time bomb's ticking, a seamless one-second loop -----------------------------------------

Audio TimeBomb() {
    Audio a(22050, 1.0);
    Random rnd(9);
    // Tick and tock: a click of filtered noise and a ringing metal ping, half a second apart. They
    // are rendered round the ring, and start after sample 0 so the loop opens on the hum's zero.
    auto strike = [&](double at, double ping, double gain) {
        long start = long(at * a.rate);
        Biquad bp = Biquad::BandPass(22050, float(ping * 1.3), 4.0f);
        for (long i = 0; i < long(0.2 * a.rate); i++) {
            double t = double(i) / a.rate;
            double click = bp.Run(rnd.Range(-1, 1)) * std::exp(-t / 0.004) * 3.0;
            double ring = std::sin(TwoPi * ping * t) * std::exp(-t / 0.025) +
                          0.5 * std::sin(TwoPi * ping * 2.76 * t) * std::exp(-t / 0.012);
            double wood = std::sin(TwoPi * 700 * t) * std::exp(-t / 0.01);
            a.Add(start + i, float(gain * (click + 0.6 * ring + 0.5 * wood)), true);
        }
    };
    strike(0.02, 3100, 1.0);
    strike(0.52, 2300, 0.85);
    // A faint, uneasy hum with a heartbeat throb: 55 Hz and the beat twice a second, both whole
    // cycles in the loop.
    for (size_t i = 0; i < a.Size(); i++) {
        double t = double(i) / a.rate;
        double throb = 0.5 + 0.5 * std::cos(TwoPi * 2 * t + Pi);
        a.samples[i] +=
            float(0.07 * std::sin(TwoPi * 55 * t) * (0.4 + 0.6 * throb) + 0.03 * std::sin(TwoPi * 110 * t));
    }
    StartLoopAtZeroCrossing(a, 0.02);
    Normalize(a, 0.8f);
    return a;
}

}  // namespace

bool MakeSounds(const std::string& dir) {
    struct Entry {
        const char* name;
        Audio (*make)();
    };
    const Entry entries[] = {
        {"InvaderSaucerLoop.wav", SaucerLoop},
        {"SmartBomb.wav", LaserShot},
        {"ExplosionChorus.wav", ExplosionChorus},
        {"Activate.wav", Activate},
        {"GameOverRobot.wav", RobotGameOver},
        {"open.wav", MenuMusic},
        {"GainLife.wav", GainLife},
        {"InvaderSaucerLoop2.wav", WrongAnswer},
        {"ClockworkTimebomb.wav", TimeBomb},
    };
    bool ok = true;
    for (const Entry& e : entries) {
        Audio a = e.make();
        std::string path = dir + "/" + e.name;
        if (!WriteWav(path, a)) {
            std::fprintf(stderr, "korvo-assetgen: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    std::printf("korvo-assetgen: %zu sounds in %s\n", sizeof(entries) / sizeof(entries[0]), dir.c_str());
    return ok;
}

}  // namespace korvo::assetgen
