// orvanta3-snapshot <out.png>: opens the editor headless on the software
// backend, plays a few seconds of a synthetic mix through the effect so that
// the spectrum and the meters are live, runs the editor's idle along the way
// and saves the window as a PNG.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/MaximizerPlugin.h"
#include "gui/platform/headless/HeadlessPlatform.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sampleRateHz = 44100;
constexpr int blockFrames = 512;
constexpr double lengthSeconds = 3.0;

// Host callback: reports version 2400 for audioMasterVersion and answers 0 to every other request.
VstIntPtr VSTCALLBACK host(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// A two-bar groove at 120 BPM: kick, snare-like noise, hats, a bass line and
// a sustained chord with a few harmonics; left and right differ a little.
class TestMix {
  public:
    void next(float& left, float& right) {
        const double t = static_cast<double>(n++) / sampleRateHz;
        // At 120 BPM there are two beats a second, so beat runs 0 to 4 over each two-second bar;
        // e.g. t = 1.3 gives beat 2.6, inBeat 0.3 s and beatIndex 2.
        const double beat = std::fmod(t * 2.0, 4.0);      // beats within a bar
        const double inBeat = std::fmod(beat, 1.0) / 2.0; // seconds since the beat
        const int beatIndex = static_cast<int>(beat);

        // The phase's derivative is 45 + 60 * exp(-30 * inBeat) Hz, a sweep from 105 Hz down
        // toward 45 Hz.
        const double kickPhase = 2.0 * pi * (45.0 * inBeat + 60.0 * (1.0 - std::exp(-inBeat * 30.0)) / 30.0);
        // The kick sounds on beats 0 and 2 and the noise burst on beats 1 and 3, each decaying
        // from its beat.
        const double kick = (beatIndex % 2 == 0 ? 0.9 : 0.0) * std::sin(kickPhase) * std::exp(-inBeat * 9.0);
        const double snare = (beatIndex % 2 == 1 ? 0.35 : 0.0) * noise(random) * std::exp(-inBeat * 18.0);
        const double hatTime = std::fmod(t, 0.25);
        // The hats restart every 0.25 s, eighth notes at this tempo; the noise is
        // first-differenced to tilt it toward the highs.
        const double hat = 0.12 * highPass(noise(random)) * std::exp(-hatTime * 60.0);

        static const double bassNotes[] = {55.0, 55.0, 65.41, 49.0};
        // The bass note changes every two seconds (one bar), and the four notes repeat every eight
        // seconds.
        const double bassHz = bassNotes[static_cast<int>(t * 0.5) % 4];
        bassPhase += 2.0 * pi * bassHz / sampleRateHz;
        const double bass =
            0.35 * (std::sin(bassPhase) + 0.3 * std::sin(2.0 * bassPhase) + 0.1 * std::sin(3.0 * bassPhase));

        double chordLeft = 0.0, chordRight = 0.0;
        static const double chordHz[] = {220.0, 261.63, 329.63, 392.0};
        for (int v = 0; v < 4; ++v) {
            for (int h = 1; h <= 6; ++h) {
                const double a = 0.05 / h;
                // Each voice has six harmonics at 0.05 / h; the factors 1.0005 and 0.9995 and the
                // phase offset v set the channels apart.
                chordLeft += a * std::sin(2.0 * pi * chordHz[v] * h * t * 1.0005);
                chordRight += a * std::sin(2.0 * pi * chordHz[v] * h * t * 0.9995 + v);
            }
        }
        const double common = kick + snare + bass;
        left = static_cast<float>(common + hat + chordLeft);
        right = static_cast<float>(common + 0.8 * hat + chordRight);
    }

  private:
    double highPass(double x) {
        const double y = x - previous;
        previous = x;
        return y;
    }

    long n = 0;
    double bassPhase = 0.0;
    double previous = 0.0;
    // The fixed seed makes every run produce the same noise.
    std::mt19937 random{2026};
    std::uniform_real_distribution<double> noise{-1.0, 1.0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta3-snapshot <out.png>\n");
        return 2;
    }
    auto* plugin = new MaximizerPlugin(host);
    AEffect* effect = plugin->getRecord();
    // Set up in host order: open, sample rate, block size, then effMainsChanged 1 to resume
    // processing.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRateHz));
    effect->dispatcher(effect, effSetBlockSize, 0, blockFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    // +9 dB into a -0.5 dB ceiling: the limiter works.
    effect->setParameter(effect, 1, 9.0f / 24.0f);
    // The values 9/24 for +9 dB and 1 - 0.5/24 for -0.5 dB map a 24 dB span onto 0 to 1.
    effect->setParameter(effect, 0, 1.0f - 0.5f / 24.0f);

    WindowHandle hostWindow = headless::createHostWindow(Rect(0, 0, 411, 256));
    ERect* rect = nullptr;
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    effect->dispatcher(effect, effEditOpen, 0, 0, hostWindow, 0.0f);
    headless::paintPending();

    TestMix mix;
    std::vector<float> inLeft(blockFrames), inRight(blockFrames), outLeft(blockFrames), outRight(blockFrames);
    float* inputs[] = {inLeft.data(), inRight.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    // 44100 * 3 / 512 = 258.4, truncated to 258 blocks, about 2.995 s.
    const int blocks = static_cast<int>(lengthSeconds * sampleRateHz / blockFrames);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < blockFrames; ++i) {
            mix.next(inLeft[i], inRight[i]);
        }
        effect->processReplacing(effect, inputs, outputs, blockFrames);
        // Idle and paint after every block, so the meters and spectrum move as they would in a
        // running host.
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        headless::paintPending();
    }

    // The editor draws into a child of the host window; without one, the save counts as failed.
    WindowHandle window = headless::firstChild(hostWindow);
    const bool saved = window != nullptr && raster::savePng(headless::pixelsOf(window), argv[1]);
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); // deletes the plug-in
    headless::destroyHostWindow(hostWindow);
    if (!saved) {
        std::fprintf(stderr, "orvanta3-snapshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
