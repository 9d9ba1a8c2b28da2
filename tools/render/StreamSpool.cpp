/*
 * Makes any stream readable more than once: standard input ("-") or a named path such as a pipe.
 * Each stream name gets one Spooled entry in a map guarded by a mutex. The first open() fills that
 * entry with a descriptor on the data or with the error that stopped it. Standard input that is a
 * regular file is used in place; every other stream, a named path included, is copied once into an
 * unnamed temporary file. Each open() then reopens that descriptor through /proc/self/fd for its
 * own reading position, and path() gives the same /proc name.
 */
#include "StreamSpool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An fd of 0 or more means copied, a non-empty error means failed, and both unset means not tried
// yet.
struct Spooled {
    int fd = -1;
    std::string error;
};
std::mutex spoolMutex;
// Keyed by the stream name as given; entries are never erased, so each copy stays open for the
// life of the process.
std::map<std::string, Spooled> spools;

// Names the stream in messages.
std::string nameOf(const std::string& stream) { return stream == "-" ? std::string("standard input") : stream; }

// Copies the stream read from input into an unnamed temporary file; answers
// its descriptor, or -1 with the cause in error.
int spool(int input, const std::string& stream, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // O_TMPFILE gives a nameless file; where it is refused, mkstemp plus an immediate unlink does
    // the same.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = dir + "/orvanta3-render-stdin.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkstemp(name.data());
        if (fd >= 0) {
            unlink(name.data());
        }
    }
    if (fd < 0) {
        error = "cannot keep " + nameOf(stream) + " in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read " + nameOf(stream) + ": " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                // A zero-byte write sets no errno, so it is reported as ENOSPC.
                error = "cannot keep " + nameOf(stream) + " in " + dir + ": " + std::strerror(put < 0 ? errno : ENOSPC);
                ::close(fd);
                return -1;
            }
            done += put;
        }
    }
    return fd;
}

} // namespace

int StreamSpool::open(const std::string& stream, std::string& error) {
    int source = -1;
    {
        std::lock_guard<std::mutex> lock(spoolMutex);
        // operator[] creates an empty entry on first use, which the test below treats as not tried
        // yet.
        Spooled& spooled = spools[stream];
        if (spooled.fd < 0 && spooled.error.empty()) {
            if (stream == "-") {
                struct stat status {};
                spooled.fd = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)
                                 ? STDIN_FILENO
                                 : spool(STDIN_FILENO, stream, spooled.error);
            } else {
                // The named stream is opened only to copy it; the copy outlives it, so input is
                // closed as soon as spool() returns.
                const int input = ::open(stream.c_str(), O_RDONLY | O_CLOEXEC);
                if (input < 0) {
                    spooled.error = "cannot read " + stream + ": " + std::strerror(errno);
                } else {
                    spooled.fd = spool(input, stream, spooled.error);
                    ::close(input);
                }
            }
        }
        // A stored error is given back on every later call, so a failed stream is never read a
        // second time.
        if (spooled.fd < 0) {
            error = spooled.error;
            return -1;
        }
        // Copied out so the reopen below runs outside the lock.
        source = spooled.fd;
    }
    // Opened anew through /proc, each reader starts at the beginning with a
    // position of its own.
    const int descriptor = ::open(("/proc/self/fd/" + std::to_string(source)).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot read " + nameOf(stream) + " again: " + std::strerror(errno);
        return -1;
    }
    return descriptor;
}

std::string StreamSpool::path(const std::string& stream) {
    std::lock_guard<std::mutex> lock(spoolMutex);
    // Takes the lock because open() may be adding entries from another thread.
    return "/proc/self/fd/" + std::to_string(spools[stream].fd);
}
