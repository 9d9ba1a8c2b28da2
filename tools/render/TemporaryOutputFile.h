// The file an output is written to before it is complete: created in the
// destination's directory (so that the final rename stays on one file
// system) as "NAME.orvanta3-partial-XXXXXX", where a person finds it beside
// the output it stands for, registered for removal when a signal stops the
// run, and moved to its destination only by commit(). The writer holds an
// exclusive lock on it until then, which tells a later run whether a
// leftover is still being written.
#pragma once

#include <string>
#include <vector>

class TemporaryOutputFile {
  public:
    // Why a commit failed.
    enum class Refusal {
        none,
        exists,         // the destination exists and was not to be replaced
        notRegularFile, // the destination is a link, a device or a pipe: never replaced
        failed,         // the system refused; error() says why
    };

    TemporaryOutputFile() = default;
    ~TemporaryOutputFile(); // removes the file unless committed
    TemporaryOutputFile(const TemporaryOutputFile&) = delete;
    TemporaryOutputFile& operator=(const TemporaryOutputFile&) = delete;

    // Creates the file with the process's creation mask applied; answers its
    // descriptor (owned by the caller) or -1 with the cause in error().
    int create(const std::string& destination);
    // Renames the file to the destination; an existing destination is
    // replaced only when replace is true and it is a regular file. On
    // refusal the file is removed.
    Refusal commit(bool replace);
    // Removes the file.
    void abandon();

    // Finds the partial outputs earlier runs left for destination (a run
    // killed outright cannot remove its file): each one no run is writing
    // any longer is removed. Answers one line for each found.
    static std::vector<std::string> clearLeftovers(const std::string& destination);

    const std::string& path() const { return temporaryPath; }
    const std::string& error() const { return lastError; }

  private:
    void unlock();

    int lockFd = -1; // the open file the lock is held through
    std::string temporaryPath;
    std::string destinationPath;
    std::string lastError;
};
