#include "SoundFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// libsndfile's messages end with a full stop; ours are one line without.
std::string tidy(const char* message) {
    std::string text = message != nullptr ? message : "unknown error";
    while (!text.empty() && (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back())))) {
        text.pop_back();
    }
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

struct Container {
    const char* name;
    int type;
    const char* extension;
};

const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, "wav"},   {"wave", SF_FORMAT_WAV, "wav"},   {"aiff", SF_FORMAT_AIFF, "aiff"},
    {"aif", SF_FORMAT_AIFF, "aiff"}, {"aifc", SF_FORMAT_AIFF, "aiff"}, {"flac", SF_FORMAT_FLAC, "flac"},
    {"ogg", SF_FORMAT_OGG, "ogg"},   {"oga", SF_FORMAT_OGG, "ogg"},    {"caf", SF_FORMAT_CAF, "caf"},
    {"w64", SF_FORMAT_W64, "w64"},   {"rf64", SF_FORMAT_RF64, "rf64"}, {"au", SF_FORMAT_AU, "au"},
    {"snd", SF_FORMAT_AU, "au"},     {"mp3", SF_FORMAT_MPEG, "mp3"},
};

bool valid(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

std::string containerName(int type) {
    for (const Container& c : kContainers) {
        if (c.type == type) {
            std::string name = c.extension;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
            return name;
        }
    }
    return "this container";
}

} // namespace

AudioInput::~AudioInput() {
    if (file != nullptr) {
        sf_close(file);
    }
}

bool AudioInput::open(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        lastError = std::strerror(errno);
        lastError[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lastError[0])));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        lastError = "is a directory";
        return false;
    }
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError = "cannot read as audio: " + tidy(sf_strerror(nullptr));
        return false;
    }
    return true;
}

std::int64_t AudioInput::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
        lastError = "read error: " + tidy(sf_strerror(file));
        return -1;
    }
    return got;
}

AudioOutput::~AudioOutput() { abandon(); }

bool AudioOutput::create(const std::string& destination, int format, int channels, int sampleRate) {
    destinationPath = destination;
    std::string pattern = directoryOf(destination) + "/." + baseNameOf(destination) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        lastError = std::string("cannot create a file in ") + directoryOf(destination) + ": " + std::strerror(errno);
        return false;
    }
    temporaryPath = name.data();
    static const mode_t mask = creationMask();
    fchmod(descriptor, 0666 & ~mask);

    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        lastError = "cannot write: " + tidy(sf_strerror(nullptr));
        abandon();
        return false;
    }
    // Floats beyond full scale are clipped, not wrapped, in integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioOutput::write(const float* interleaved, std::int64_t frames) {
    if (sf_writef_float(file, interleaved, frames) != frames) {
        lastError = "write error: " + tidy(sf_strerror(file));
        return false;
    }
    return true;
}

bool AudioOutput::commit(bool replace) {
    const int closeStatus = sf_close(file);
    file = nullptr;
    if (closeStatus != 0) {
        lastError = "write error: " + tidy(sf_error_number(closeStatus));
        abandon();
        return false;
    }
    if (fsync(descriptor) != 0 || close(descriptor) != 0) {
        descriptor = -1;
        lastError = std::string("write error: ") + std::strerror(errno);
        abandon();
        return false;
    }
    descriptor = -1;

    int status = 0;
    if (replace) {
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
        lastError = errno == EEXIST ? std::string("exists (use --force to overwrite)")
                                    : std::string("cannot move into place: ") + std::strerror(errno);
        abandon();
        return false;
    }
    temporaryPath.clear();
    return true;
}

void AudioOutput::abandon() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

int containerFromName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Container& c : kContainers) {
        if (lower == c.name) {
            return c.type;
        }
    }
    return 0;
}

std::string extensionOf(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    for (const Container& c : kContainers) {
        if (c.type == type) {
            return c.extension;
        }
    }
    SF_FORMAT_INFO formatInfo{};
    formatInfo.format = type;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof formatInfo) == 0 &&
        formatInfo.extension != nullptr) {
        return formatInfo.extension;
    }
    return "wav";
}

FormatChoice chooseOutputFormat(int inputFormat, const std::string& formatName, const std::string& outputPath,
                                bool asFloat, int channels, int sampleRate) {
    FormatChoice choice;
    int container = inputFormat & SF_FORMAT_TYPEMASK;
    if (!formatName.empty()) {
        container = containerFromName(formatName);
        if (container == 0) {
            choice.error = "unknown format " + formatName + " (wav, aiff, flac, ogg, caf, w64, rf64, au, mp3)";
            return choice;
        }
    } else if (!outputPath.empty()) {
        const auto slash = outputPath.rfind('/');
        const auto dot = outputPath.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            const int named = containerFromName(outputPath.substr(dot + 1));
            if (named != 0) {
                container = named;
            }
        }
    }

    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
    if (asFloat) {
        const int format = container | SF_FORMAT_FLOAT;
        if (!valid(format, channels, sampleRate)) {
            choice.error = containerName(container) + " cannot hold 32-bit float samples";
            return choice;
        }
        choice.format = format;
        return choice;
    }
    if (valid(container | inputSubtype, channels, sampleRate)) {
        choice.format = container | inputSubtype;
        return choice;
    }
    // The input's sample format does not fit: the closest one that does.
    const bool wide = inputSubtype == SF_FORMAT_FLOAT || inputSubtype == SF_FORMAT_DOUBLE ||
                      inputSubtype == SF_FORMAT_PCM_32 || inputSubtype == SF_FORMAT_PCM_24;
    const int candidates[] = {wide ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16,
                              SF_FORMAT_PCM_24,
                              SF_FORMAT_PCM_16,
                              SF_FORMAT_FLOAT,
                              SF_FORMAT_VORBIS,
                              SF_FORMAT_MPEG_LAYER_III};
    for (int subtype : candidates) {
        if (valid(container | subtype, channels, sampleRate)) {
            choice.format = container | subtype;
            return choice;
        }
    }
    choice.error = containerName(container) + " cannot hold " + std::to_string(channels) + " channels at " +
                   std::to_string(sampleRate) + " Hz";
    return choice;
}
