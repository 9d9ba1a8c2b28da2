// Deterministic test audio that keeps changing: segments of 50 ms to 8 s of
// sines, sweeps, chords, noise, drum-like bursts, clicks above full scale,
// square waves with DC, DC steps, digital silence and near-silence below the
// effect's silence threshold, at levels from -80 to +20 dBFS. The same seed
// gives the same samples on every run of one build.
#pragma once

#include <cmath>
#include <cstdint>

// Pseudo-random numbers (xorshift64*), the same sequence for the same seed.
class TestRandom {
  public:
    // Multiplying the seed and forcing the low bit on keeps the state nonzero, which xorshift
    // needs because a zero state would stay zero; seed 0 therefore starts from state 1.
    explicit TestRandom(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull | 1) {}
    // Three shift-xor steps advance the state, and only the returned copy is multiplied, so the
    // stored state stays a plain xorshift sequence.
    std::uint64_t nextBits() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(nextBits() >> 11) * (1.0 / 9007199254740992.0); }
    // Scales uniform() into [low, high); for example uniform(0.5, 1.0) with a draw of 0.2 gives
    // 0.6.
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // True with the given probability.
    bool chance(double probability) { return uniform() < probability; }

  private:
    std::uint64_t state;
};

class VariedSignal {
  public:
    // The first segment is drawn here, so its random draws happen at construction rather than
    // inside the first generate call.
    explicit VariedSignal(std::uint64_t seed, double sampleRate = 44100.0) : random(seed), rate(sampleRate) {
        startSegment();
    }

    // Fills frames stereo samples.
    void generate(float* left, float* right, std::int32_t frames) {
        for (std::int32_t n = 0; n < frames; ++n) {
            // Segments end per sample, not per block, so for one seed the samples depend only on
            // how many frames were asked for in total, not on how they were split into blocks.
            if (remaining == 0) {
                startSegment();
            }
            --remaining;
            double l = 0.0;
            double r = 0.0;
            sample(l, r);
            left[n] = static_cast<float>(l);
            right[n] = static_cast<float>(r);
        }
    }

  private:
    // KindCount stays last so that nextBits() % KindCount picks one of the ten real kinds.
    enum Kind { Sine, Sweep, Chord, Noise, Drums, Clicks, Square, DcStep, Silence, NearSilence, KindCount };

    // db * 0.05 is db / 20, so decibels(20) is 10 and decibels(-80) is 0.0001.
    static double decibels(double db) { return std::pow(10.0, db * 0.05); }

    void startSegment() {
        kind = static_cast<Kind>(nextBits() % KindCount);
        // Segment length in samples; at 48000 Hz the shortest, 0.05 s, is 2400 samples.
        remaining = static_cast<std::int64_t>(uniform(0.05, 8.0) * rate);
        amplitude = decibels(uniform(-80.0, 20.0));
        // Half the segments replace the first level with one in -12 to +12 dB; the first draw is
        // still consumed, so the sequence stays fixed.
        if (uniform() < 0.5) {
            amplitude = decibels(uniform(-12.0, 12.0)); // mostly where limiting happens
        }
        for (int i = 0; i < 3; ++i) {
            // 20 * 1000^u with u in [0, 1) spreads frequencies logarithmically; u = 0.5 gives
            // about 632 Hz.
            frequency[i] = 20.0 * std::pow(1000.0, uniform()); // 20 Hz to 20 kHz
            phase[i] = uniform(0.0, 6.283185307179586);
        }
        // Raising sweepFactor to remaining + 1 gives back the drawn ratio, so a sweep changes
        // frequency by 0.25 to 4 times overall unless it reaches the 0.45 * rate cap.
        sweepFactor = std::pow(uniform(0.25, 4.0), 1.0 / static_cast<double>(remaining + 1));
        offset = uniform(-0.5, 0.5);
        burstPeriod = static_cast<std::int64_t>(uniform(0.08, 0.6) * rate);
        position = 0;
    }

    std::uint64_t nextBits() { return random.nextBits(); }
    double uniform() { return random.uniform(); }
    double uniform(double low, double high) { return random.uniform(low, high); }
    double noise() { return uniform(-1.0, 1.0); }

    // Advances by 2π·f/rate per sample and wraps once past 2π, keeping the phase small over long
    // segments.
    double oscillator(int i) {
        phase[i] += 6.283185307179586 * frequency[i] / rate;
        if (phase[i] > 6.283185307179586) {
            phase[i] -= 6.283185307179586;
        }
        return std::sin(phase[i]);
    }

    void sample(double& l, double& r) {
        ++position;
        switch (kind) {
        case Sine:
            l = amplitude * oscillator(0);
            // phase[1] is never advanced for Sine, so the right channel is the left one shifted by
            // a fixed random phase.
            r = amplitude * std::sin(phase[0] + phase[1]);
            break;
        case Sweep:
            frequency[0] = std::fmin(frequency[0] * sweepFactor, rate * 0.45);
            l = r = amplitude * oscillator(0);
            break;
        case Chord:
            l = amplitude * (oscillator(0) + oscillator(1) + oscillator(2)) / 3.0;
            r = -l;
            break;
        case Noise:
            l = amplitude * noise();
            r = amplitude * noise();
            break;
        case Drums: {
            // t restarts every burstPeriod samples; exp(-40 t) falls to about 1.8 % after 0.1 s,
            // giving a decaying hit mixed with a 60 Hz thump.
            const double t = static_cast<double>(position % burstPeriod) / rate;
            const double envelope = amplitude * std::exp(-t * 40.0);
            l = envelope * noise() + envelope * std::sin(6.283185307179586 * 60.0 * t);
            r = 0.7 * l + 0.3 * envelope * noise();
            break;
        }
        case Clicks:
            // Only every burstPeriod-th sample is nonzero, at ±10 (+20 dB) whatever the segment
            // amplitude, so these clicks always exceed full scale.
            l = r = (position % burstPeriod) == 0 ? decibels(20.0) * (uniform() < 0.5 ? -1.0 : 1.0) : 0.0;
            break;
        case Square:
            l = amplitude * (oscillator(0) >= 0.0 ? 1.0 : -1.0) + offset;
            r = l;
            break;
        case DcStep:
            l = offset;
            r = -offset;
            break;
        case Silence:
            l = r = 0.0;
            break;
        case NearSilence:
            // A fixed tiny noise level, independent of amplitude.
            l = 5e-6 * noise();
            r = 5e-6 * noise();
            break;
        default:
            break;
        }
    }

    TestRandom random;
    double rate;
    Kind kind = Silence;
    std::int64_t remaining = 0;
    std::int64_t position = 0;
    std::int64_t burstPeriod = 1;
    double amplitude = 0.0;
    double frequency[3] = {};
    double phase[3] = {};
    double sweepFactor = 1.0;
    double offset = 0.0;
};
