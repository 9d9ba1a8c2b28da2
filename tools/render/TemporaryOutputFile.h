// The file an output is written to before it is complete: created in the
// destination's directory (so that the final rename stays on one file
// system), registered for removal when a signal stops the run, and moved to
// its destination only by commit().
#pragma once

#include <string>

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

    const std::string& path() const { return temporaryPath; }
    const std::string& error() const { return lastError; }

  private:
    std::string temporaryPath;
    std::string destinationPath;
    std::string lastError;
};
