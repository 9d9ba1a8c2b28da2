/*
 * Gathers the files a run renders. collect first records the output directory's device and inode,
 * but only when it names an existing directory. Each input that is a directory (never "-") is then
 * walked recursively, and every other input is kept as given with an empty subfolder. walk reads
 * the non-hidden entries of one directory and sorts them. It descends into real subdirectories
 * other than the output directory and keeps regular files with a known container extension,
 * together with their path relative to the directory given. The first failure stops everything and
 * leaves its message in lastError.
 */
#include "InputCollector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "ContainerTable.h"

namespace {

bool isAudioName(const std::string& name) {
    // The extension is what follows the last dot, so "a.b.flac" is judged by "flac"; dot > 0 keeps
    // a name that is only a dot and an extension from counting.
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && ContainerTable::typeFromName(name.substr(dot + 1)) != 0;
}

std::string joined(const std::string& dir, const std::string& name) {
    // Examples: ("in", "x") and ("in/", "x") both give "in/x", and ("", "x") gives "x".
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

bool InputCollector::collect(const std::vector<std::string>& inputs, const std::string& outputDir) {
    found.clear();
    struct stat output {};
    excluding = !outputDir.empty() && stat(outputDir.c_str(), &output) == 0 && S_ISDIR(output.st_mode);
    excludedDevice = output.st_dev;
    excludedInode = output.st_ino;
    for (const std::string& input : inputs) {
        struct stat status {};
        if (input != "-" && stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            directoryGiven = true;
            const std::size_t before = found.size();
            if (!walk(input, "")) {
                return false;
            }
            // A directory that yields no audio file fails the whole collection, even if earlier
            // inputs were found.
            if (found.size() == before) {
                lastError = input + ": no audio files in this directory";
                return false;
            }
        } else {
            // "-", plain files and paths that stat cannot read are kept unchecked; opening them
            // happens elsewhere.
            found.push_back({input, ""});
        }
    }
    return true;
}

bool InputCollector::walk(const std::string& root, const std::string& relative) {
    const std::string dir = joined(root, relative);
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) {
        lastError = dir + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(handle)) {
        // Skips ".", "..", and every hidden file or directory.
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(handle);
    // readdir gives no fixed order, so sorting by byte value makes runs reproducible ("B" sorts
    // before "a").
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(dir, name);
        // Links to directories are not followed (they may loop); links to
        // files are.
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) ||
            S_ISLNK(status.st_mode)) {
            continue;
        }
        struct stat own {};
        // status may describe a link's target, so the entry's own type is read again to tell
        // whether it is a link.
        lstat(path.c_str(), &own);
        const bool isOutputDir = excluding && status.st_dev == excludedDevice && status.st_ino == excludedInode;
        if (S_ISDIR(status.st_mode) && !S_ISLNK(own.st_mode) && !isOutputDir) {
            // root stays fixed while relative grows, e.g. "" to "sub/" to "sub/deeper/", which
            // becomes the subfolder of the files found there.
            if (!walk(root, relative + name + "/")) {
                return false;
            }
        } else if (S_ISREG(status.st_mode) && isAudioName(name)) {
            found.push_back({path, relative});
        }
    }
    return true;
}
