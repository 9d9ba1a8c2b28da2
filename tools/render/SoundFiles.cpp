/*
 * Reads and writes sound files through libsndfile for the renderer and picks the output format.
 * AudioInput opens a path or standard input, reads float frames, and afterwards reports truncation
 * from the header's frame count or libsndfile's log. Standard input that is a pipe is first copied
 * once to an unnamed temporary file, then reopened for each reader. AudioOutput writes either to
 * standard output or to a hidden temporary file beside the destination, through virtual I/O that
 * records the first system error; close flushes and syncs, commit renames into place, and abandon
 * removes what is left. checkRequestedFormat and chooseOutputFormat turn --format names, output
 * extensions and bit depths into a libsndfile format checked with sf_format_check.
 */
#include "SoundFiles.h"

#include "TemporaryFileRegistry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// libsndfile's messages end with a full stop; ours are one line without.
std::string tidy(const char* message) {
    // E.g. "Bad header.\n" loses its newline and full stop and becomes "bad header"; null gives
    // "unknown error".
    std::string text = message != nullptr ? message : "unknown error";
    while (!text.empty() && (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back())))) {
        text.pop_back();
    }
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// "out/mix.wav" gives "out", "/mix.wav" gives "/", and a bare "mix.wav" gives ".", so a temporary
// file always lands in the destination's directory.
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Everything after the last slash, or the whole path when there is none.
std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread while it is read).
mode_t creationMask() {
    // The Umask line's value is read as octal; 022 is assumed when the file or the line is
    // missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

// A name accepted by --format or as an output extension: name is what is typed, type the
// libsndfile major format, extension the one written for it. Several names share one type, and
// lookups by type take the first entry.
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

// Every major format of the linked libsndfile, with the name --format takes
// for it: its usual extension, or where two formats share one (NIST Sphere
// and WAV, MAT4 and MAT5), the first word of its description.
struct MajorFormat {
    int type;
    // Starts as the extension and is replaced only for a format that shares its extension with
    // another.
    std::string key;
    std::string extension;
    std::string name;
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Built once, on first use, from libsndfile's major-format list; a format libsndfile fails to
// describe is skipped.
const std::vector<MajorFormat>& majorFormats() {
    static const std::vector<MajorFormat> formats = [] {
        std::vector<MajorFormat> list;
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info{};
            info.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0) {
                const std::string extension = info.extension != nullptr ? info.extension : "";
                const std::string name = info.name != nullptr ? info.name : "";
                list.push_back({info.format, extension, extension, name});
            }
        }
        // A format keeps its extension as key unless another format shares that extension and
        // kContainers does not list this type under that name.
        for (MajorFormat& f : list) {
            const bool shared = std::count_if(list.begin(), list.end(), [&](const MajorFormat& other) {
                                    return other.extension == f.extension;
                                }) > 1;
            const bool owner = std::any_of(std::begin(kContainers), std::end(kContainers), [&](const Container& c) {
                return c.type == f.type && f.extension == c.name;
            });
            if (shared && !owner) {
                std::string word = lowerCase(f.name.substr(0, f.name.find(' ')));
                word.erase(std::remove_if(word.begin(), word.end(), [](unsigned char c) { return !std::isalnum(c); }),
                           word.end());
                // "WAV (NIST Sphere)": the word in brackets tells it apart.
                if (word == f.extension) {
                    // For "WAV (NIST Sphere)" the first word "wav" equals the extension, so the
                    // text from after the bracket to the next space, "NIST", gives the key "nist".
                    const auto open = f.name.find('(');
                    word = lowerCase(f.name.substr(open + 1, f.name.find(' ', open) - open - 1));
                }
                f.key = word;
            }
        }
        return list;
    }();
    return formats;
}

// Bytes per stored sample for fixed-size PCM and float subtypes; 0 for every other subtype, which
// callers take as no fixed size, so no RF64 switch and no streamed WAV header.
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Bytes of audio data at which a RIFF or AIFF size field would overflow,
// less room for the header and metadata chunks. ORVANTA3_RENDER_RIFF_LIMIT
// lowers it, so that the tests can take the large-file path with small files.
std::int64_t riffLimitBytes() {
    // Computed once; without the variable the limit is 4294967295 − 1048576 = 4293918719 bytes.
    // The variable's value is parsed as decimal.
    static const std::int64_t limit = [] {
        const char* text = std::getenv("ORVANTA3_RENDER_RIFF_LIMIT");
        if (text != nullptr && *text != '\0') {
            return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
        }
        return static_cast<std::int64_t>(0xFFFFFFFFLL) - (std::int64_t{1} << 20);
    }();
    return limit;
}

// libsndfile's virtual I/O over a descriptor, keeping the first system
// error: some of its encoders ignore short writes, and its own messages do
// not say which system call failed.
using Descriptor = AudioOutput::Descriptor;
// user is the Descriptor handed to sf_open_virtual, which is the output's target.
Descriptor& descriptorOf(void* user) { return *static_cast<Descriptor*>(user); }

// The file's size from fstat, or -1 when fstat fails.
sf_count_t vioLength(void* user) {
    struct stat status {};
    if (fstat(descriptorOf(user).fd, &status) != 0) {
        return -1;
    }
    return status.st_size;
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    Descriptor& d = descriptorOf(user);
    const off_t position = lseek(d.fd, offset, whence);
    // Only the first failure is kept, so a later one cannot hide the cause.
    if (position < 0 && d.firstErrno == 0) {
        d.firstErrno = errno;
    }
    return position;
}

// Loops until count bytes are read, retrying on EINTR; end of file or an error stops early, and
// the short count tells libsndfile.
sf_count_t vioRead(void* data, sf_count_t count, void* user) {
    Descriptor& d = descriptorOf(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(d.fd, static_cast<char*>(data) + done, static_cast<size_t>(count - done));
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

sf_count_t vioWrite(const void* data, sf_count_t count, void* user) {
    Descriptor& d = descriptorOf(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(d.fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (d.firstErrno == 0) {
                // A write of zero bytes sets no errno, so it is recorded as ENOSPC to keep a
                // cause.
                d.firstErrno = put < 0 ? errno : ENOSPC;
            }
            break;
        }
        done += put;
    }
    return done;
}

sf_count_t vioTell(void* user) { return lseek(descriptorOf(user).fd, 0, SEEK_CUR); }

// Copies standard input into an unnamed file in $TMPDIR (or /tmp); answers
// its descriptor at the start, or -1 with the cause in error.
int spoolStandardInput(std::string& error) {
    // Called only when standard input is not a regular file.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // O_TMPFILE makes a file with no name; where that is refused, mkstemp makes a named one that
    // is unlinked at once, so either way nothing stays behind once the descriptor closes.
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
    // Copies in 64 KiB reads, each written out in full, with EINTR retried on both sides.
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
            if (put <= 0) {
                error = "cannot keep standard input in " + dir + ": " + std::strerror(put < 0 ? errno : ENOSPC);
                ::close(fd);
                return -1;
            }
            done += put;
        }
    }
    // Rewound so that the first reader starts at the beginning.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The header of a WAV streamed to a pipe, where libsndfile cannot go back to
// fill in the sizes: they are written first, exact when the frame count is
// known, and the largest values (the convention of streaming writers) when
// it is not. Answers an empty header for sample formats a plain WAV header
// does not describe.
std::vector<unsigned char> wavStreamHeader(int format, int channels, int sampleRate, std::int64_t frames) {
    // 8-bit WAV data is unsigned, so PCM_S8 gets an empty header and PCM_U8 one byte per sample;
    // subtypes with no fixed size also give an empty header.
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    const int bytes = subtype == SF_FORMAT_PCM_U8 ? 1 : bytesPerSample(format);
    if (bytes == 0 || subtype == SF_FORMAT_PCM_S8) {
        return {};
    }
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * channels * bytes;
    // Frames of 0 or less, or a RIFF size (data + 36) beyond 32 bits, put 0xFFFFFFFF in both size
    // fields. E.g. 48000 stereo 16-bit frames give data 192000 and RIFF 192036.
    const bool known = frames > 0 && dataBytes + 36 <= 0xFFFFFFFFULL;
    const std::uint32_t dataSize = known ? static_cast<std::uint32_t>(dataBytes) : 0xFFFFFFFFu;
    const std::uint32_t riffSize = known ? static_cast<std::uint32_t>(dataBytes + 36) : 0xFFFFFFFFu;
    std::vector<unsigned char> header;
    auto text = [&](const char* four) { header.insert(header.end(), four, four + 4); };
    // Appends the low size bytes of value, least significant first.
    auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            header.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    text("RIFF");
    le(riffSize, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(isFloat ? 3 : 1, 2); // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    le(static_cast<std::uint32_t>(channels), 2);
    le(static_cast<std::uint32_t>(sampleRate), 4);
    // Byte rate, then block align: 48000 Hz stereo 16-bit gives 192000 and 4. The whole header is
    // 44 bytes.
    le(static_cast<std::uint32_t>(sampleRate * channels * bytes), 4);
    le(static_cast<std::uint32_t>(channels * bytes), 2);
    le(static_cast<std::uint32_t>(bytes * 8), 2);
    text("data");
    le(dataSize, 4);
    return header;
}

bool isMpeg(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

// Whether an MP3 carries its length (a Xing, Info or VBRI header in its first
// frame, after any ID3v2 tag): without one, libsndfile estimates the frame
// count from the file's size, and a shortfall says nothing.
bool mpegLengthIsExact(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char id3[10] = {};
    if (!file.read(reinterpret_cast<char*>(id3), sizeof id3)) {
        return false;
    }
    std::streamoff start = 0;
    // E.g. size bytes 00 00 02 01 give 2 × 128 + 1 = 257, so the search starts at byte 267.
    if (std::memcmp(id3, "ID3", 3) == 0) {
        // Syncsafe size: 7 bits per byte; a footer adds 10 bytes.
        start = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F)) +
                ((id3[5] & 0x10) != 0 ? 10 : 0);
    }
    // Only the first 4096 bytes after the tag are searched; a shorter read still searches what it
    // got.
    std::string frame(4096, '\0');
    file.seekg(start);
    file.read(&frame[0], static_cast<std::streamsize>(frame.size()));
    frame.resize(static_cast<std::size_t>(file.gcount()));
    return frame.find("Xing") != std::string::npos || frame.find("Info") != std::string::npos ||
           frame.find("VBRI") != std::string::npos;
}

// Whether a size in a chunk header means "unknown length", as streaming
// writers put it, rather than a promise of that much data.
bool streamedSize(long long size) { return size == 0 || size >= 0x7FFFF000LL; }

// Asks libsndfile whether it can write this format with this channel count and rate.
bool valid(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// The upper-case extension, from kContainers first and then libsndfile's list, e.g. "AIFF" for
// SF_FORMAT_AIFF; "this container" when neither knows the type.
std::string containerName(int type) {
    for (const Container& c : kContainers) {
        if (c.type == type) {
            std::string name = c.extension;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
            return name;
        }
    }
    for (const MajorFormat& f : majorFormats()) {
        if (f.type == type) {
            std::string name = f.extension;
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
    // Zeroed so that libsndfile detects the format itself.
    info = SF_INFO{};
    if (path == "-") {
        // libsndfile reads few formats from a pipe (not FLAC, nor AIFF's
        // frame count), so a pipe is first copied, once, to an unnamed
        // temporary file; a file given with < is read where it is. Each
        // open gets a reading position of its own, so that standard input
        // can be read more than once (the target search does).
        static std::mutex spoolMutex;
        // source and spoolError are shared by every AudioInput; under the mutex the first caller
        // decides once, and a failure is kept so that later opens report it without reading
        // standard input again.
        static int source = -1;
        static std::string spoolError;
        {
            std::lock_guard<std::mutex> lock(spoolMutex);
            if (source < 0 && spoolError.empty()) {
                struct stat status {};
                // A regular file on standard input is reopened directly; anything else is spooled.
                source = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) ? STDIN_FILENO
                                                                                      : spoolStandardInput(spoolError);
            }
        }
        if (source < 0) {
            lastError = spoolError;
            return false;
        }
        // Opening /proc/self/fd/N makes a new open file with its own offset, unlike dup, so
        // readers do not move one another's position.
        const int descriptor = ::open(("/proc/self/fd/" + std::to_string(source)).c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            lastError = std::string("cannot read standard input again: ") + std::strerror(errno);
            return false;
        }
        sourcePath = "/proc/self/fd/" + std::to_string(source);
        // SF_TRUE lets sf_close close this descriptor; source itself stays open for later opens.
        file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
        if (file == nullptr) {
            lastError = "cannot read standard input as audio (a WAV, AU or FLAC stream): " + tidy(sf_strerror(nullptr));
            return false;
        }
        return true;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        lastError = std::strerror(errno);
        // strerror's leading capital is lowered to match the other messages.
        lastError[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lastError[0])));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        lastError = "is a directory";
        return false;
    }
    sourcePath = path;
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError = "cannot read as audio: " + tidy(sf_strerror(nullptr));
        return false;
    }
    return true;
}

std::int64_t AudioInput::read(float* interleaved, std::int64_t frames) {
    // A short count without a libsndfile error is the end of the data, not a failure.
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
        lastError = "read error: " + tidy(sf_strerror(file));
        return -1;
    }
    framesRead += got;
    // Set only after a call returns zero frames, and damage() compares counts only then.
    ended = ended || got == 0;
    return got;
}

std::string AudioInput::damage() const {
    const std::string prefix = "truncated or damaged: ";
    // Compares counts only when the header's frame count is known (above 0, below SF_COUNT_MAX)
    // and, for MP3, exact. E.g. 1000 announced and 600 read gives "its header announces 1000
    // frames, 600 could be read".
    if (ended && info.frames > 0 && info.frames < SF_COUNT_MAX && framesRead < info.frames &&
        (!isMpeg(info.format) || mpegLengthIsExact(sourcePath))) {
        return prefix + "its header announces " + std::to_string(info.frames) + " frames, " +
               std::to_string(framesRead) + " could be read";
    }
    // libsndfile repairs what it can (a data size beyond the end of the file
    // is cut to what is there) and says so only in its log.
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        long long announced = 0;
        long long present = 0;
        char chunk[8] = {};
        // Matches lines such as "data : 2000 (should be 1500)": a data or SSND chunk announcing
        // more bytes than are present, unless the announced size is a streaming placeholder.
        if (std::sscanf(line.c_str(), "%4s : %lld (should be %lld)", chunk, &announced, &present) == 3 &&
            (std::strcmp(chunk, "data") == 0 || std::strcmp(chunk, "SSND") == 0) && present < announced &&
            !streamedSize(announced)) {
            return prefix + "its " + chunk + " chunk announces " + std::to_string(announced) +
                   " bytes, the file holds " + std::to_string(present);
        }
        // libsndfile's Ogg reader says this of some complete files too; it
        // means damage only where the stream's end position was not found.
        if (line.find("ended unexpectedly") != std::string::npos && info.frames == SF_COUNT_MAX) {
            return prefix + "the stream ends without its end mark";
        }
        // Any log line beginning with ERROR is reported as decoder damage.
        if (line.rfind("ERROR", 0) == 0) {
            return prefix + "decoder error (" + tidy(line.c_str()) + ")";
        }
    }
    // Empty means no sign of damage was found.
    return {};
}

AudioOutput::~AudioOutput() { abandon(); }

bool AudioOutput::create(const std::string& destination, int format, int channels, int sampleRate,
                         std::int64_t expectedFrames) {
    destinationPath = destination;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    bool downgrade = false;
    const int type = format & SF_FORMAT_TYPEMASK;
    // Expected data bytes; 0 when the length is unknown or the subtype has no fixed size. E.g.
    // 28.8 million stereo 24-bit frames make 172800000 bytes, below the limit, so the file stays
    // plain WAV.
    const std::int64_t bytes = expectedFrames * channels * bytesPerSample(format);
    // A WAV written to a file switches to RF64 when the data would pass the limit, or when the
    // length is unknown and samples have a fixed size; it stays WAV if libsndfile rejects RF64
    // with this subtype.
    if ((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && destination != "-" &&
        (bytes > riffLimitBytes() || (expectedFrames <= 0 && bytesPerSample(format) > 0))) {
        SF_INFO large = info;
        large.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        if (sf_format_check(&large) != 0) {
            info = large;
            // Ends as a plain WAV when the data stayed below 4 GiB after all.
            downgrade = bytes <= riffLimitBytes();
        }
    } else if (type == SF_FORMAT_AIFF && bytes > riffLimitBytes()) {
        lastError = destination + ": AIFF cannot describe more than 4 GiB of audio; use --format caf, w64 or rf64";
        return false;
    }
    // The format on disk, after any RF64 switch and before the raw-stream rewrite below.
    fileFormat = info.format;

    if (destination == "-") {
        streaming = true;
        if (type == SF_FORMAT_WAV) {
            // The header by hand, then the samples as headerless data.
            const std::vector<unsigned char> header = wavStreamHeader(format, channels, sampleRate, expectedFrames);
            if (header.empty()) {
                lastError = "standard output: a streamed WAV holds 8-, 16-, 24- or 32-bit or float samples";
                return false;
            }
            // The header goes through vioWrite so that a short write records firstErrno; fd goes
            // back to -1 afterwards so that abandon never closes standard output.
            target.fd = STDOUT_FILENO;
            if (vioWrite(header.data(), static_cast<sf_count_t>(header.size()), &target) !=
                static_cast<sf_count_t>(header.size())) {
                target.fd = -1;
                return failWrite("cannot write the header");
            }
            target.fd = -1;
            // libsndfile then writes bare little-endian samples after the header; unsigned 8-bit
            // gets no endian flag.
            info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
            if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8) {
                info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
            }
        }
        // Cleared so that an errno set during sf_open_fd can be told apart from a failure
        // libsndfile reports only itself.
        errno = 0;
        // SF_FALSE keeps standard output open when sf_close runs. Other streamed containers skip
        // the hand-made header and are opened with their own format.
        file = sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            lastError = errno != 0 ? std::string("standard output: ") + std::strerror(errno)
                                   : "cannot write standard output: " + tidy(sf_strerror(nullptr));
            return false;
        }
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }

    // A hidden sibling, e.g. "out/mix.wav" gives "out/.mix.wav.XXXXXX", so that commit's rename
    // stays within one directory.
    std::string pattern = directoryOf(destination) + "/." + baseNameOf(destination) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    target.fd = mkstemp(name.data());
    if (target.fd < 0) {
        lastError = std::string("cannot create a file in ") + directoryOf(destination) + ": " + std::strerror(errno);
        return false;
    }
    temporaryPath = name.data();
    // Stays recorded in TemporaryFileRegistry until commit or abandon removes it.
    TemporaryFileRegistry::add(temporaryPath);
    static const mode_t mask = creationMask();
    // mkstemp creates the file with mode 0600; it is widened to what the process mask gives a new
    // file, e.g. 0644 under mask 022.
    fchmod(target.fd, 0666 & ~mask);

    // One table serves every output; which file each call touches comes from the &target pointer.
    static SF_VIRTUAL_IO io = {vioLength, vioSeek, vioRead, vioWrite, vioTell};
    file = sf_open_virtual(&io, SFM_WRITE, &info, &target);
    if (file == nullptr) {
        lastError = "cannot write: " + tidy(sf_strerror(nullptr));
        abandon();
        return false;
    }
    if (downgrade) {
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // Floats beyond full scale are clipped, not wrapped, in integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioOutput::failWrite(const std::string& fallback) {
    // The first error recorded by the callbacks wins over errno, and the fallback text is used
    // only when neither holds a code; every failure abandons the output.
    const int code = target.firstErrno != 0 ? target.firstErrno : errno;
    const std::string where = streaming ? std::string("standard output") : destinationPath;
    lastError = code != 0 ? where + ": " + std::strerror(code) : where + ": write error: " + fallback;
    abandon();
    return false;
}

bool AudioOutput::write(const float* interleaved, std::int64_t frames) {
    errno = 0;
    // errno is cleared so that failWrite does not report a stale value; target.firstErrno is
    // checked even when every frame was accepted.
    if (sf_writef_float(file, interleaved, frames) != frames || target.firstErrno != 0) {
        return failWrite(tidy(sf_strerror(file)));
    }
    return true;
}

// Same as write, for int samples.
bool AudioOutput::writeInt(const int* interleaved, std::int64_t frames) {
    errno = 0;
    if (sf_writef_int(file, interleaved, frames) != frames || target.firstErrno != 0) {
        return failWrite(tidy(sf_strerror(file)));
    }
    return true;
}

bool AudioOutput::close() {
    if (file == nullptr) {
        // Already closed or abandoned: succeeds only if no error was recorded.
        return lastError.empty();
    }
    errno = 0;
    // With virtual I/O sf_close leaves target.fd open, so it is synced and closed below; file is
    // cleared first so that abandon will not close it twice.
    const int closeStatus = sf_close(file);
    file = nullptr;
    if (closeStatus != 0 || target.firstErrno != 0) {
        return failWrite(tidy(sf_error_number(closeStatus)));
    }
    if (streaming) {
        // Standard output is neither synced nor closed.
        return true;
    }
    // Synced before commit renames it, so that the destination name never points at data not yet
    // on disk.
    if (fsync(target.fd) != 0 || ::close(target.fd) != 0) {
        target.fd = -1;
        return failWrite("cannot sync");
    }
    target.fd = -1;
    return true;
}

bool AudioOutput::commit(bool replace) {
    // close must succeed before the temporary file may take the destination's name.
    if (!close()) {
        return false;
    }
    if (streaming) {
        return true;
    }
    int status = 0;
    if (replace) {
        // Only a regular file is replaced: never a link, a device or a pipe
        // that happens to carry the name.
        struct stat existing {};
        if (lstat(destinationPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            lastError = "is not a regular file; not replaced";
            abandon();
            return false;
        }
        // rename replaces an existing regular file in one step.
        status = rename(temporaryPath.c_str(), destinationPath.c_str());
    } else {
        // RENAME_NOREPLACE fails with EEXIST when the destination exists.
        status = renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, destinationPath.c_str(), RENAME_NOREPLACE);
        if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the no-replace rename: a hard link also
            // refuses to replace an existing name.
            status = link(temporaryPath.c_str(), destinationPath.c_str());
            if (status == 0) {
                // Once linked, the temporary name is removed; the data stays under the
                // destination.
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
    // Cleared so that the destructor's abandon unlinks nothing.
    TemporaryFileRegistry::remove(temporaryPath);
    temporaryPath.clear();
    return true;
}

// Can run any number of times: each resource is released once and then marked gone. Unlinking the
// temporary file means a failed output leaves no file behind.
void AudioOutput::abandon() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (target.fd >= 0) {
        ::close(target.fd);
        target.fd = -1;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        TemporaryFileRegistry::remove(temporaryPath);
        temporaryPath.clear();
    }
}

// Case-insensitive: kContainers names first, then the libsndfile keys; 0 when neither matches,
// e.g. "WAV" gives SF_FORMAT_WAV.
int containerFromName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Container& c : kContainers) {
        if (lower == c.name) {
            return c.type;
        }
    }
    for (const MajorFormat& f : majorFormats()) {
        if (lower == f.key) {
            return f.type;
        }
    }
    return 0;
}

namespace {

// The sample format --bits (or --float) asks for; 0 for the input's own.
int requestedSubtype(bool asFloat, int bits) {
    // Negative bits also mean float; bits other than 16, 24 or 32 give 0.
    if (asFloat || bits < 0) {
        return SF_FORMAT_FLOAT;
    }
    switch (bits) {
    case 16:
        return SF_FORMAT_PCM_16;
    case 24:
        return SF_FORMAT_PCM_24;
    case 32:
        return SF_FORMAT_PCM_32;
    default:
        return 0;
    }
}

// Texts for the subtypes requestedSubtype returns; any other value reads as 32-bit.
std::string subtypeText(int subtype) {
    switch (subtype) {
    case SF_FORMAT_FLOAT:
        return "32-bit float samples";
    case SF_FORMAT_PCM_16:
        return "16-bit samples";
    case SF_FORMAT_PCM_24:
        return "24-bit samples";
    default:
        return "32-bit samples";
    }
}

// The extension of a path's last component, or empty.
std::string extensionOfPath(const std::string& path) {
    // "x.flac" gives "flac"; "a.b/c", "song." and "dir/.hidden" give empty, as a dot that leads
    // the last component is not an extension.
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return {};
    }
    return path.substr(dot + 1);
}

} // namespace

std::string checkRequestedFormat(const std::string& formatName, const std::string& outputPath, bool asFloat, int bits) {
    int container = 0;
    // --format wins; otherwise the output's extension decides, and with neither (or -o -)
    // container stays 0, meaning the input's container.
    if (!formatName.empty()) {
        container = containerFromName(formatName);
        if (container == 0) {
            return "--format " + formatName + ": unknown format (see --help for the list)";
        }
    } else if (!outputPath.empty() && outputPath != "-") {
        const std::string extension = extensionOfPath(outputPath);
        if (!extension.empty()) {
            container = containerFromName(extension);
            if (container == 0) {
                return "-o " + outputPath + ": unknown extension ." + extension +
                       " (give --format, see --help for the list)";
            }
        }
    }
    // Only these containers are written without seeking back; any other is refused when streaming.
    if (outputPath == "-" && container != 0 && container != SF_FORMAT_WAV && container != SF_FORMAT_AU &&
        container != SF_FORMAT_FLAC && container != SF_FORMAT_OGG && container != SF_FORMAT_RAW) {
        return "-o -: " + containerName(container) +
               " cannot be streamed (it needs to seek back); use wav, au, flac, ogg or raw";
    }
    const int subtype = requestedSubtype(asFloat, bits);
    // Channels and rate are not known here, so the format is tried at stereo 48000 Hz and at mono
    // 44100 Hz and refused only if both fail.
    if (container != 0 && subtype != 0 && !valid(container | subtype, 2, 48000) &&
        !valid(container | subtype, 1, 44100)) {
        return containerName(container) + " cannot hold " + subtypeText(subtype);
    }
    return {};
}

// One line per libsndfile major format: its key with any kContainers aliases, padded to 18 columns
// (at least one space), then the description and, when the key differs, the real extension. E.g.
// "wav, wave" is 9 characters, so 9 spaces follow.
std::string supportedContainers() {
    std::string text;
    for (const MajorFormat& f : majorFormats()) {
        std::string names = f.key;
        for (const Container& c : kContainers) {
            if (c.type == f.type && c.name != f.key) {
                names += ", " + std::string(c.name);
            }
        }
        text += "  " + names + std::string(names.size() < 18 ? 18 - names.size() : 1, ' ') + f.name +
                (f.key != f.extension ? " (." + f.extension + ")" : "") + "\n";
    }
    return text;
}

// Word length to dither to: 8 or 16 for those integer subtypes, 0 for every other sample format.
int ditherBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    default:
        return 0;
    }
}

bool isLossy(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// kContainers first, then libsndfile's own extension for the type, else "wav".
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
                                bool asFloat, int channels, int sampleRate, int bits) {
    // Starts as the input's container and is replaced by --format or the output extension.
    FormatChoice choice;
    int container = inputFormat & SF_FORMAT_TYPEMASK;
    // The request is checked first, so the lookups below cannot give 0.
    const std::string requestError = checkRequestedFormat(formatName, outputPath, asFloat, bits);
    if (!requestError.empty()) {
        choice.error = requestError;
        return choice;
    }
    if (!formatName.empty()) {
        container = containerFromName(formatName);
    } else if (!outputPath.empty() && outputPath != "-" && !extensionOfPath(outputPath).empty()) {
        container = containerFromName(extensionOfPath(outputPath));
    }

    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
    const int requested = requestedSubtype(asFloat, bits);
    if (requested != 0) {
        const int format = container | requested;
        // Here the real channel count and rate are checked, which checkRequestedFormat could only
        // probe.
        if (!valid(format, channels, sampleRate)) {
            choice.error = containerName(container) + " cannot hold " + subtypeText(requested);
            return choice;
        }
        choice.format = format;
        return choice;
    }
    // With no explicit request the input's subtype is kept when it fits.
    if (valid(container | inputSubtype, channels, sampleRate)) {
        choice.format = container | inputSubtype;
        return choice;
    }
    // The input's sample format does not fit: the closest one that does.
    const bool wide = inputSubtype == SF_FORMAT_FLOAT || inputSubtype == SF_FORMAT_DOUBLE ||
                      inputSubtype == SF_FORMAT_PCM_32 || inputSubtype == SF_FORMAT_PCM_24;
    // Wide inputs (24-bit, 32-bit, float) try 24-bit first, others 16-bit, then the rest in order
    // down to compressed subtypes. E.g. float input into a container that takes only 16- and
    // 24-bit gives PCM_24.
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
    // No candidate fits, so the channel count or rate is what the container refuses.
    choice.error = containerName(container) + " cannot hold " + std::to_string(channels) + " channels at " +
                   std::to_string(sampleRate) + " Hz";
    return choice;
}
