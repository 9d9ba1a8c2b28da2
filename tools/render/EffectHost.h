// One instance of a VST 2 effect, driven as a host drives it: instantiated
// through the library's entry, told the sample rate and block size, resumed,
// fed blocks through processReplacing and closed again. Each instance answers
// its own host callback (version 2400, its sample rate and block size, 0 for
// everything else). One thread uses an instance at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/VstInterface.h"

class PluginLibrary;

class EffectHost {
  public:
    EffectHost(double sampleRate, int blockSize);
    ~EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // Instantiates the effect and sets it up (effOpen, sample rate, block
    // size). On failure answers false with a one-line reason in error().
    bool open(const PluginLibrary& library);
    const std::string& error() const { return lastError; }

    int latencySamples() const { return effect->initialDelay; }
    int parameterCount() const { return effect->numParams; }
    int programCount() const { return effect->numPrograms; }
    std::int32_t uniqueId() const { return effect->uniqueID; }

    std::string parameterName(int index) const;
    std::string parameterDisplay(int index) const;
    std::string parameterLabel(int index) const;
    float parameter(int index) const;
    void setParameter(int index, float value);
    // Index of the parameter whose name matches (ignoring case), or -1.
    int findParameter(const std::string& name) const;

    void setProgram(int index);
    int program() const;
    std::string programName() const;

    // Orvanta3's true-peak mode, through its vendor-specific call (no host
    // sends it, so no host's view of the effect changes): the latency the
    // mode leaves, or 0 where the effect has no such mode.
    int setTruePeakMode(bool on) const;

    void resume();
    void suspend();
    // Runs frames (at most the block size) through the effect: two input
    // channels in, two output channels out. Mono effects get the left one.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);
    // The same for interleaved frames of one or two channels; mono runs as
    // dual mono and keeps the left output.
    void processInterleaved(const float* in, float* out, int frames, int channels);

    double sampleRate() const { return rate; }
    int blockSize() const { return maxFrames; }

  private:
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                              void* ptr, float opt);
    VstIntPtr answer(std::int32_t opcode) const;
    VstIntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    std::string text(std::int32_t opcode, int index) const;
    void close();

    double rate;
    int maxFrames;
    AEffect* effect = nullptr;
    bool resumed = false;
    std::string lastError;
    // Channel buffers for effects with other than two inputs or outputs.
    std::vector<std::vector<float>> spareBuffers;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    // Planar copies of the interleaved frames (left, right in; left, right out).
    std::vector<float> planar;
};
