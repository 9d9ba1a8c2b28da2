// orvanta3-democlip OUTPUT [SECONDS]: writes a demo clip for the maximizer, a
// drum and bass groove synthesised from scratch (kick, snare, hi-hats and a
// saw bass at 120 bpm, stereo 44.1 kHz 24-bit WAV, peaks at -1 dBFS). Always
// the same clip: the noise comes from a fixed-seed generator.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sndfile.h>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5; // 120 bpm
constexpr double kPeakDbfs = -1.0;

class Noise {
  public:
    double next() {
        // Linear congruential step modulo 2^64 through unsigned wrap-around, starting from the
        // fixed state below, so every run gives the same sequence.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits divided by 2^52 lie from 0 to just under 2, so the result runs from -1
        // to just under 1.
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0; // -1 .. 1
    }

  private:
    // Each instance restarts the same sequence. main shares one instance between snares and hats,
    // so the order of their calls fixes which noise each hit gets.
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
};

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(std::size_t frames) : left(frames, 0.0), right(frames, 0.0) {}
    // Equal-power pan: the squares of the two gains sum to 1, so pan 0 gives about 0.707 on each
    // side and pan -1 gives 1 left, 0 right. Samples past the end are dropped, so a hit that
    // starts near the end is simply cut off.
    void add(std::size_t at, double sample, double pan) { // pan -1 left .. 1 right
        if (at < left.size()) {
            left[at] += sample * std::sqrt(0.5 * (1.0 - pan));
            right[at] += sample * std::sqrt(0.5 * (1.0 + pan));
        }
    }
};

void kick(Stereo& mix, std::size_t at) {
    double phase = 0.0;
    // Lasts 0.4 s, 17640 samples. The pitch glides from 155 Hz down toward 45 Hz with a 30 ms time
    // constant, and accumulating phase keeps the glide free of jumps. The click is a 40-sample
    // ramp falling from 0.5 to 0.
    for (int i = 0; i < kSampleRate * 4 / 10; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double frequency = 45.0 + 110.0 * std::exp(-t / 0.03);
        phase += 2.0 * kPi * frequency / kSampleRate;
        const double click = i < 40 ? 0.5 * (1.0 - i / 40.0) : 0.0;
        mix.add(at + i, 1.0 * std::sin(phase) * std::exp(-t / 0.22) + click, 0.0);
    }
}

void snare(Stereo& mix, std::size_t at, Noise& noise) {
    double lowpassed = 0.0;
    for (int i = 0; i < kSampleRate / 4; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double white = noise.next();
        // One-pole low-pass. Subtracting it from the white noise leaves the high part as the
        // rattle, which decays over 90 ms on top of a 190 Hz body that decays over 50 ms.
        lowpassed += 0.3 * (white - lowpassed);
        const double rattle = (white - lowpassed) * std::exp(-t / 0.09);
        const double body = std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.05);
        mix.add(at + i, 0.55 * rattle + 0.45 * body, 0.1);
    }
}

void hat(Stereo& mix, std::size_t at, Noise& noise, double level, double pan) {
    double previous = 0.0;
    // A 50 ms burst of 2205 samples, decaying with a 15 ms time constant.
    for (int i = 0; i < kSampleRate / 20; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double white = noise.next();
        const double bright = white - previous; // first difference: a high-pass
        previous = white;
        mix.add(at + i, level * bright * std::exp(-t / 0.015), pan);
    }
}

void bassNote(Stereo& mix, std::size_t at, double frequency, double seconds) {
    const int length = static_cast<int>(seconds * kSampleRate);
    double phase = 0.0;
    double lowpassed = 0.0;
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Phase is counted in cycles and wrapped to 0..1, so the saw spans -1 to 1 at any
        // frequency.
        phase += frequency / kSampleRate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        lowpassed += 0.08 * (saw - lowpassed);
        // A 5 ms attack, a 0.4 s decay and a 200-sample fade to zero at the note's end, so the
        // note stops without a click. For example, 0.225 s gives 9922 samples, and the fade starts
        // 200 before the last.
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-t / 0.4) * std::min(1.0, (length - i) / 200.0);
        mix.add(at + i, 0.7 * lowpassed * envelope, -0.05);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: orvanta3-democlip OUTPUT.wav [SECONDS]\n"
                              "Writes the demo clip: a drum and bass groove, stereo 44.1 kHz 24-bit,\n"
                              "8 seconds unless SECONDS says otherwise.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // An option would otherwise become the name of the file written.
    for (int i = 1; i < argc; ++i) {
        // Rejects any argument that starts with '-' and has more after it. The exception is a
        // second argument whose next character is a digit: "-5" is left for the length check and
        // gets that message. A lone "-" passes as a file name.
        if (argv[i][0] == '-' && argv[i][1] != '\0' &&
            !(i == 2 && std::isdigit(static_cast<unsigned char>(argv[i][1])))) {
            std::fprintf(stderr, "orvanta3-democlip: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
    }
    if (argc < 2 || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    // atof answers 0 for text that is not a number, and the negated test also rejects NaN, so both
    // end in the length message.
    const double seconds = argc == 3 ? std::atof(argv[2]) : 8.0;
    if (!(seconds > 0.0 && seconds <= 3600.0)) {
        std::fprintf(stderr, "orvanta3-democlip: %s: length must be from 0 to 3600 seconds\n", argv[2]);
        return 2;
    }
    const std::size_t frames = static_cast<std::size_t>(seconds * kSampleRate);
    Stereo mix(frames);
    Noise noise;

    // E minor riff, one note per eighth: E1 E1 G1 E1 A1 E1 D2 B1.
    const double riff[8] = {41.20, 41.20, 49.00, 41.20, 55.00, 41.20, 73.42, 61.74};
    // One beat more than fits, so a length that is not a multiple of half a second still gets its
    // last partial beat. For example, 7.3 s gives 15 beats, the last at 7.0 s. Whatever falls past
    // the end is dropped by Stereo::add.
    const std::size_t beats = static_cast<std::size_t>(seconds / kBeatSeconds) + 1;
    for (std::size_t beat = 0; beat < beats; ++beat) {
        const std::size_t at = static_cast<std::size_t>(beat * kBeatSeconds * kSampleRate);
        const std::size_t half = static_cast<std::size_t>(kBeatSeconds * 0.5 * kSampleRate);
        const int inBar = static_cast<int>(beat % 4);
        // Kick on beats 1 and 3 of each four-beat bar, plus an extra kick half a beat after beat 3
        // of every second bar; snare on beats 2 and 4.
        if (inBar == 0 || inBar == 2) {
            kick(mix, at);
        }
        if (inBar == 2 && beat % 8 == 6) {
            kick(mix, at + half);
        }
        if (inBar == 1 || inBar == 3) {
            snare(mix, at, noise);
        }
        // Hats fall on every beat (louder, panned left) and on every off-beat (quieter, panned
        // right).
        hat(mix, at, noise, 0.35, -0.4);
        hat(mix, at + half, noise, 0.2, 0.4);
        // Two riff notes per beat, so the eight-note riff repeats every bar. Each note lasts 0.225
        // s of its 0.25 s slot, leaving a short gap.
        bassNote(mix, at, riff[(beat * 2) % 8], kBeatSeconds * 0.45);
        bassNote(mix, at + half, riff[(beat * 2 + 1) % 8], kBeatSeconds * 0.45);
    }

    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    }
    // Brings the highest sample of either channel to -1 dBFS, a factor of about 0.891 over the
    // peak. A silent or empty mix is left unscaled.
    const double scale = peak > 0.0 ? std::pow(10.0, kPeakDbfs / 20.0) / peak : 1.0;
    std::vector<float> interleaved(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = static_cast<float>(mix.left[i] * scale);
        interleaved[2 * i + 1] = static_cast<float>(mix.right[i] * scale);
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // libsndfile converts the floats to 24-bit PCM as it writes.
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "orvanta3-democlip: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    // A short write and a failed close are both reported as a write error.
    const bool written =
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
    if (sf_close(file) != 0 || !written) {
        std::fprintf(stderr, "orvanta3-democlip: %s: write error\n", argv[1]);
        return 1;
    }
    return 0;
}
