// The temporary files being written, kept where a signal handler can reach
// them: a second terminating signal ends the program at once, and removes
// them first. Slots are fixed arrays, so the handler neither allocates nor
// locks; a file that finds no free slot is only removed the ordinary way.
#pragma once

#include <string>

class TemporaryFileRegistry {
  public:
    // Any thread.
    static void add(const std::string& path);
    static void remove(const std::string& path);
    // Signal handler: unlinks every registered file. Async-signal-safe.
    static void removeAllNow();
};
