#include "TemporaryOutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PathNames.h"
#include "TemporaryFileRegistry.h"

namespace {

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread while it is read).
mode_t creationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

} // namespace

TemporaryOutputFile::~TemporaryOutputFile() { abandon(); }

int TemporaryOutputFile::create(const std::string& destination) {
    destinationPath = destination;
    const std::string dir = PathNames::directoryOf(destination);
    std::string pattern = dir + "/." + PathNames::fileNameOf(destination) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        lastError = "cannot create a file in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    temporaryPath = name.data();
    TemporaryFileRegistry::add(temporaryPath);
    // mkstemp makes it private; the output gets the permissions any new file
    // would. File systems without permissions (FAT) refuse the change, and
    // their files need none.
    static const mode_t mask = creationMask();
    if (fchmod(fd, 0666 & ~mask) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
        lastError = "cannot set the permissions of " + temporaryPath + ": " + std::strerror(errno);
        ::close(fd);
        abandon();
        return -1;
    }
    return fd;
}

TemporaryOutputFile::Refusal TemporaryOutputFile::commit(bool replace) {
    int status = 0;
    if (replace) {
        // Only a regular file is replaced: never a link, a device or a pipe
        // that happens to carry the name.
        struct stat existing {};
        if (lstat(destinationPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            lastError = "is not a regular file; not replaced";
            abandon();
            return Refusal::notRegularFile;
        }
        status = rename(temporaryPath.c_str(), destinationPath.c_str());
    } else {
        status = renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, destinationPath.c_str(), RENAME_NOREPLACE);
        if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the no-replace rename: a hard link also
            // refuses to replace an existing name.
            status = link(temporaryPath.c_str(), destinationPath.c_str());
            if (status == 0) {
                unlink(temporaryPath.c_str());
            }
        }
    }
    if (status != 0) {
        const bool exists = errno == EEXIST;
        lastError = exists ? std::string("exists (use --force to overwrite)")
                           : std::string("cannot move into place: ") + std::strerror(errno);
        abandon();
        return exists ? Refusal::exists : Refusal::failed;
    }
    TemporaryFileRegistry::remove(temporaryPath);
    temporaryPath.clear();
    return Refusal::none;
}

void TemporaryOutputFile::abandon() {
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        TemporaryFileRegistry::remove(temporaryPath);
        temporaryPath.clear();
    }
}
