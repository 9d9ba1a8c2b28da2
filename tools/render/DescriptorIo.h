// libsndfile's virtual I/O over a POSIX descriptor, keeping the first system
// error: some of its encoders ignore short writes, and its own messages do
// not say which system call failed.
#pragma once

#include <sndfile.h>

struct DescriptorIo {
    int fd = -1;
    int firstErrno = 0; // the first failed system call's errno

    // The callbacks; their user data is a DescriptorIo.
    static SF_VIRTUAL_IO& callbacks();
    // Writes all of data, retrying interrupted and short writes; answers the
    // bytes written (fewer only after a failure, which firstErrno keeps).
    sf_count_t writeAll(const void* data, sf_count_t count);
};
