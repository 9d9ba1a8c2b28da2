#include "TemporaryOutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PathNames.h"
#include "TemporaryFileRegistry.h"

namespace {

const char* const kPartialMark = ".orvanta3-partial-";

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
    std::string pattern = dir + "/" + PathNames::fileNameOf(destination) + kPartialMark + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        lastError = "cannot create a file in " + dir + ": " + std::strerror(errno);
        return -1;
    }
    temporaryPath = name.data();
    TemporaryFileRegistry::add(temporaryPath);
    // Through a descriptor of its own, so that closing the writer's keeps it.
    lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        lastError = "cannot lock " + temporaryPath + ": " + std::strerror(errno);
        ::close(fd);
        abandon();
        return -1;
    }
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
    unlock();
    return Refusal::none;
}

void TemporaryOutputFile::unlock() {
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
}

std::vector<std::string> TemporaryOutputFile::clearLeftovers(const std::string& destination) {
    std::vector<std::string> found;
    const std::string dir = PathNames::directoryOf(destination);
    const std::string prefix = PathNames::fileNameOf(destination) + kPartialMark;
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) {
        return found;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    closedir(handle);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        if (regular && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: its writer has ended without removing it.
            const bool removed = unlink(path.c_str()) == 0;
            found.push_back(removed ? "removed " + path + " (" + std::to_string(status.st_size) +
                                          " bytes), the partial output of a run that was killed"
                                    : "cannot remove " + path +
                                          ", the partial output of a run that was killed: " + std::strerror(errno));
        } else if (regular) {
            found.push_back(path + " is being written by another run; left alone");
        }
        ::close(fd);
    }
    return found;
}

void TemporaryOutputFile::abandon() {
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        TemporaryFileRegistry::remove(temporaryPath);
        temporaryPath.clear();
    }
    unlock();
}
