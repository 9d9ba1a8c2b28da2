// One instance of the CLAP plug-in: the VST 2 build's MaximizerPlugin (the
// effect with its editor, unchanged) driven through the CLAP calls. To the
// effect this object is its VST 2 host: the effect's host callback lands in
// hostRequest, which turns the editor's gestures (begin edit, automate, end
// edit) into CLAP parameter events for the host.
//
// Threads, as CLAP assigns them:
//  - main thread: creation, init, destroy, activate, deactivate, every
//    extension call except those named below, the timer and the editor
//    (the editor's GUI thread is the host's main thread);
//  - audio thread: start_processing, stop_processing, reset, process, and
//    params.flush while the plug-in is active;
//  - the effect's parameter setters are lock-free for any thread; the
//    editor follows a change made on the audio thread at its next idle.
// The audio thread never allocates, locks or makes a system call here.
//
// The true-peak switch changes the latency, which CLAP lets change only while
// the plug-in is deactivated: a change while active is remembered and the
// host asked for a restart; activate applies it.
#pragma once

#include <atomic>
#include <cstdint>

#include "clap/ClapEventQueue.h"
#include "clap/ClapInterface.h"
#include "host/VstInterface.h"

class MaximizerPlugin;

class ClapMaximizer {
  public:
    // Main thread (the factory): the instance, not yet initialised.
    ClapMaximizer(const clap_plugin_descriptor* descriptor, const clap_host* host);
    ~ClapMaximizer();
    ClapMaximizer(const ClapMaximizer&) = delete;
    ClapMaximizer& operator=(const ClapMaximizer&) = delete;

    const clap_plugin* record() const { return &plugin; }
    static ClapMaximizer* from(const clap_plugin* plugin) { return static_cast<ClapMaximizer*>(plugin->plugin_data); }

    // Main thread.
    bool init();
    bool activate(double sampleRate);
    void deactivate();
    // Audio thread.
    void reset();
    std::int32_t process(const clap_process* process) noexcept;
    // Active: audio thread; otherwise main thread.
    void flush(const clap_input_events* in, const clap_output_events* out) noexcept;

    // Main thread: the extensions' calls.
    bool parameterValue(clap_id id, double* out);
    bool parameterText(clap_id id, double value, char* out, std::uint32_t capacity);
    bool saveState(const clap_ostream* stream);
    bool loadState(const clap_istream* stream);
    // Main thread: the latency of the mode applied.
    std::uint32_t latency() const;
    bool guiCreate(const char* api, bool floating);
    void guiDestroy();
    bool guiSize(std::uint32_t* width, std::uint32_t* height);
    bool guiSetParent(const clap_window* window);
    void timer(clap_id id);

    // The window system this build's editor embeds in ("x11" or "win32").
    static const char* windowApi();

  private:
    // The effect's host callback: requests of the effect and its editor.
    static VstIntPtr VSTCALLBACK hostRequest(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                             void* ptr, float opt);
    // Main thread: an editor gesture for the host.
    void queueForHost(std::uint16_t type, std::int32_t index, float value);
    // Audio thread or flush: the host's parameter events, and processing up
    // to each one when there is audio.
    void takeEvents(const clap_input_events* in, const clap_process* audio) noexcept;
    void sendQueued(const clap_output_events* out) noexcept;
    void run(const clap_process* audio, std::uint32_t begin, std::uint32_t end) noexcept;
    // Audio thread (process, flush while active) or main thread (flush while
    // deactivated, state load): the host's true-peak switch.
    void switchTruePeak(bool on) noexcept;
    // Main thread, while deactivated or activating: the switch's mode into
    // the effect, and the host told when the latency moved.
    void applyTruePeak();

    clap_plugin plugin;
    const clap_host* host;
    // The host's extensions, asked for in init (main thread); null when absent.
    const clap_host_params* hostParams = nullptr;
    const clap_host_timer_support* hostTimers = nullptr;
    const clap_host_latency* hostLatency = nullptr;
    MaximizerPlugin* effect = nullptr;
    ClapEventQueue toHost;
    // Main thread writes, around activation; the audio thread reads it while active.
    bool active = false;
    // The switch as the host set it; the effect's mode follows at activation.
    std::atomic<bool> truePeakWanted{false};
    // Main thread: the latency the host last learnt (the extension's answer
    // before any change).
    std::uint32_t reportedLatency;
    bool guiCreated = false;
    bool guiOpen = false;
    clap_id timerId = CLAP_INVALID_ID;
};
