// One instance of the LV2 plug-in: the engine's MaximizerEffect driven
// through LV2 ports. Control ports are read at the start of each run() and a
// changed value is handed to the effect as a VST 2 host hands it a parameter
// changed between blocks, so that both formats compute the same samples.
//
// Threads: LV2's instantiation class (instantiate, activate, deactivate,
// cleanup) never runs beside run() for the same instance; connect and run
// (the audio class) come on the audio thread.
// An instance-access UI reads the effect's spectrum frames on its own thread
// through Lv2InstanceAccess (the triple buffer of MaximizerEffect makes that safe).
#pragma once

#include <cstdint>

#include "engine/MaximizerEffect.h"
#include "lv2/Lv2InstanceAccess.h"
#include "lv2/Lv2Ports.h"

class Lv2Maximizer : public Lv2InstanceAccess {
  public:
    // Instantiation thread.
    explicit Lv2Maximizer(double sampleRateHz);
    Lv2Maximizer(const Lv2Maximizer&) = delete;
    Lv2Maximizer& operator=(const Lv2Maximizer&) = delete;

    // Audio class: the host's buffer for a port (index beyond the ports: ignored).
    void connect(std::uint32_t port, void* data) noexcept;
    // Instantiation class, never during run(): back to the state of a fresh
    // instance (VST 2 resume, and suspend).
    void activate() noexcept;
    void deactivate() noexcept;
    // Audio thread: applies changed control values, processes the block in
    // place or not, writes latency and meter outputs. Never allocates, locks
    // or calls the system. Unconnected audio ports mean no processing.
    void run(std::uint32_t frames) noexcept;

  private:
    MaximizerEffect maximizer;
    float* ports[lv2port::count] = {};
    float applied[lv2port::parameterCount]; // last port values handed over; NaN before the first run
};
