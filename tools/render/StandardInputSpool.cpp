/*
 * Makes standard input readable more than once. open() decides once, under a mutex, whether
 * standard input is a regular file that can be used where it is or must first be copied into an
 * unnamed temporary file. It then gives each caller a new descriptor, reopened through
 * /proc/self/fd, with its own reading position. The descriptor or the first failure stays in
 * file-scope state, so a failed copy is reported again and not retried. path() relies on open()
 * having set source.
 */
#include "StandardInputSpool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex spoolMutex;
// STDIN_FILENO when standard input is a regular file, the copy's descriptor otherwise, and -1
// before open() or after a failure.
int source = -1;
std::string spoolError;

// Copies standard input into an unnamed temporary file; answers its
// descriptor, or -1 with the cause in error.
int spool(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // O_TMPFILE makes a file with no name at all; where the file system refuses it, mkstemp
    // followed at once by unlink gives the same kind of nameless file.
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
        error = "cannot keep standard input in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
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
            // A write of zero bytes sets no errno, so it is reported as ENOSPC.
            if (put <= 0) {
                error = "cannot keep standard input in " + dir + ": " + std::strerror(put < 0 ? errno : ENOSPC);
                ::close(fd);
                return -1;
            }
            done += put;
        }
    }
    return fd;
}

} // namespace

int StandardInputSpool::open(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(spoolMutex);
        // Runs at most once: the copy consumes standard input, so a stored descriptor or a stored
        // error stops any later attempt.
        if (source < 0 && spoolError.empty()) {
            struct stat status {};
            source = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) ? STDIN_FILENO : spool(spoolError);
        }
    }
    if (source < 0) {
        error = spoolError;
        return -1;
    }
    // Opened anew through /proc, each reader starts at the beginning with a
    // position of its own.
    const int descriptor = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::string("cannot read standard input again: ") + std::strerror(errno);
        return -1;
    }
    return descriptor;
}

std::string StandardInputSpool::path() { return "/proc/self/fd/" + std::to_string(source); }
