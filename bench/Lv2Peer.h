// A minimal in-process LV2 host for timing peer limiters on the same buffers
// as ours: one instance with its control ports set by symbol, stereo audio in
// and out, empty event ports, and the URID map and options most plug-ins need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct LilvInstanceImpl;
struct LilvWorldImpl;

class Lv2Peer {
  public:
    using Settings = std::vector<std::pair<std::string, float>>;

    // Benchmark thread: instantiates uri at the given rate; null (and a reason
    // in error) when the plug-in is missing or needs what this host lacks.
    static std::unique_ptr<Lv2Peer> load(LilvWorldImpl* world, const std::string& uri, double sampleRate,
                                         std::int32_t maxBlock, const Settings& settings, std::string& error);
    ~Lv2Peer();
    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    // Benchmark thread: one run over n frames.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t n);

  private:
    struct Port;
    Lv2Peer();

    LilvInstanceImpl* instance = nullptr;
    std::vector<Port> ports;
    std::vector<std::uint32_t> audioIn;
    std::vector<std::uint32_t> audioOut;
    std::vector<std::uint32_t> eventOut;
    std::uint32_t chunkUrid = 0;
    // Storage the features point to for the instance's lifetime.
    struct Host;
    std::unique_ptr<Host> host;
};
