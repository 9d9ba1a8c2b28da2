/*
 * Implements libsndfile's five virtual I/O callbacks over the descriptor kept in a DescriptorIo,
 * which each callback receives as its user pointer. Reads and writes loop until the whole count
 * has moved, retrying calls interrupted by a signal. The first failing call's errno is kept in
 * firstErrno for the caller to report, and later failures do not overwrite it.
 */
#include "DescriptorIo.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DescriptorIo& descriptorOf(void* user) { return *static_cast<DescriptorIo*>(user); }

sf_count_t vioLength(void* user) {
    // The length is the file size that fstat reports, or -1 when fstat fails.
    struct stat status {};
    if (fstat(descriptorOf(user).fd, &status) != 0) {
        return -1;
    }
    return status.st_size;
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    DescriptorIo& d = descriptorOf(user);
    const off_t position = lseek(d.fd, offset, whence);
    if (position < 0 && d.firstErrno == 0) {
        d.firstErrno = errno;
    }
    return position;
}

sf_count_t vioRead(void* data, sf_count_t count, void* user) {
    DescriptorIo& d = descriptorOf(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(d.fd, static_cast<char*>(data) + done, static_cast<size_t>(count - done));
        // End of file (a read of 0) stops the loop without recording an error; the short count
        // returned is what tells libsndfile.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0 && d.firstErrno == 0) {
                d.firstErrno = errno;
            }
            break;
        }
        done += got;
    }
    return done;
}

sf_count_t vioWrite(const void* data, sf_count_t count, void* user) { return descriptorOf(user).writeAll(data, count); }

// A failing tell is not recorded in firstErrno.
sf_count_t vioTell(void* user) { return lseek(descriptorOf(user).fd, 0, SEEK_CUR); }

} // namespace

SF_VIRTUAL_IO& DescriptorIo::callbacks() {
    // One table is shared by every DescriptorIo, initialised once; each instance is reached
    // through the user pointer.
    static SF_VIRTUAL_IO io = {vioLength, vioSeek, vioRead, vioWrite, vioTell};
    return io;
}

sf_count_t DescriptorIo::writeAll(const void* data, sf_count_t count) {
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (firstErrno == 0) {
                // A write that moves nothing yet reports no error is recorded as ENOSPC, so the
                // caller still has a reason to print.
                firstErrno = put < 0 ? errno : ENOSPC;
            }
            break;
        }
        done += put;
    }
    return done;
}
