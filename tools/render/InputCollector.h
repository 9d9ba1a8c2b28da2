// The files a run renders: each input as given, and for a directory every
// audio file under it (by a container's extension, hidden files left out),
// in name order, with the subfolder it sits in so that the output directory
// can keep the same layout.
#pragma once

#include <string>
#include <vector>

struct InputFile {
    std::string path;
    std::string subfolder; // relative to the directory given, ending in '/'; empty otherwise
};

class InputCollector {
  public:
    // On failure (a directory that cannot be read or holds no audio file)
    // answers false with a one-line message in error().
    // Directories walked skip outputDir, where the run writes (so that a
    // run repeated or resumed never takes its earlier outputs as input).
    bool collect(const std::vector<std::string>& inputs, const std::string& outputDir = {});
    const std::vector<InputFile>& files() const { return found; }
    // Whether one of the inputs was a directory.
    bool hadDirectory() const { return directoryGiven; }
    const std::string& error() const { return lastError; }

  private:
    bool walk(const std::string& root, const std::string& relative);

    std::vector<InputFile> found;
    // The output directory's identity, when it exists.
    bool excluding = false;
    unsigned long long excludedDevice = 0, excludedInode = 0;
    bool directoryGiven = false;
    std::string lastError;
};
