// A host callback that records what the effect asks of its host, for the
// tests of every layer. A host callback has no context pointer, so there is
// one record per process: tests that use it run one at a time. Calls may
// arrive on any thread (an audio thread's automation); reset and calls() only
// while no other thread calls.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/VstInterface.h"

using CallLog = std::vector<std::string>;

// One request the effect made of its host.
struct HostCall {
    AEffect* effect;
    std::int32_t opcode;
    std::int32_t index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

class RecordingHost {
  public:
    static VstIntPtr VSTCALLBACK callback(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                          void* ptr, float opt) {
        State& s = state();
        std::function<void(std::int32_t)> hook;
        VstIntPtr answer = 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.calls.push_back({effect, opcode, index, value, ptr, opt});
            if (s.mirror != nullptr) {
                s.mirror->push_back("host " + std::to_string(opcode));
            }
            hook = s.onCall;
            answer = s.answer;
        }
        if (hook) {
            hook(opcode);
        }
        return answer;
    }

    // Forgets the calls and the hook; every call answers hostAnswer from now
    // on. With a mirror log, each call also appends "host <opcode>" to it, so
    // that a test sees the order of effect operations and host calls. Room is
    // kept for the calls of a test, so that recording does not allocate.
    static void reset(VstIntPtr hostAnswer = 0, CallLog* mirrorLog = nullptr) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.calls.clear();
        s.calls.reserve(64);
        s.answer = hostAnswer;
        s.mirror = mirrorLog;
        s.onCall = nullptr;
    }
    // Runs after each call is recorded (outside the lock), e.g. to call back
    // into the plug-in as hosts do.
    static void onCall(std::function<void(std::int32_t opcode)> hook) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.onCall = std::move(hook);
    }
    static std::vector<HostCall>& calls() { return state().calls; }
    // Any thread.
    static std::vector<HostCall> callsWith(std::int32_t opcode) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::vector<HostCall> found;
        for (const HostCall& call : s.calls) {
            if (call.opcode == opcode) {
                found.push_back(call);
            }
        }
        return found;
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<HostCall> calls;
        VstIntPtr answer = 0;
        CallLog* mirror = nullptr;
        std::function<void(std::int32_t)> onCall;
    };
    static State& state() {
        static State s;
        return s;
    }
};
