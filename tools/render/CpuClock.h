// CPU time of the calling thread, for the tool's timings: unlike wall time it
// does not count the time a thread waits or is preempted, so the shares of
// decoding, processing, analysis and encoding stay meaningful on a busy
// machine.
#pragma once

#include <ctime>

inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Adds the CPU time of a scope to a total.
class CpuTimer {
  public:
    explicit CpuTimer(double& total) : sum(total), start(threadCpuSeconds()) {}
    ~CpuTimer() { sum += threadCpuSeconds() - start; }
    CpuTimer(const CpuTimer&) = delete;
    CpuTimer& operator=(const CpuTimer&) = delete;

  private:
    double& sum;
    double start;
};
