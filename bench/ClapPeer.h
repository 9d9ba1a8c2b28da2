// Our CLAP build hosted in-process for timing beside the VST 2 build (the
// effect called directly) and the LV2 build: the module loaded by path, one
// instance activated at a rate with its parameter values (ids and units)
// sent through flush, stereo audio processed with no events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct clap_plugin;

class ClapPeer {
  public:
    using Settings = std::vector<std::pair<std::uint32_t, double>>;

    // Benchmark thread: null (and a reason in error) when the module or its
    // plug-in cannot be had.
    static std::unique_ptr<ClapPeer> load(const std::string& path, double sampleRate, std::uint32_t maxBlock,
                                          const Settings& settings, std::string& error);
    ~ClapPeer();
    ClapPeer(const ClapPeer&) = delete;
    ClapPeer& operator=(const ClapPeer&) = delete;

    // Benchmark thread: one process call over n frames.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t n);

  private:
    ClapPeer() = default;
    void* module = nullptr;
    const clap_plugin* plugin = nullptr;
};
