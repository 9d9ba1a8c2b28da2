/*
 * Keeps the renderer's own record of each container it knows, and beside it the major formats the
 * linked libsndfile reports, each given a --format key. Name lookups try the records first and
 * then those keys, so a record's names win wherever both match. Extensions and display names
 * likewise fall back from the record to libsndfile's own details. Both tables are built once, on
 * first use.
 */
#include "ContainerTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <sndfile.h>

namespace {

const std::vector<Container>& records() {
    // The tags each keeps were read back from files libsndfile 1.2.0 wrote.
    static const std::vector<std::string> everyTag = {"title",     "artist", "album",       "date",    "comment",
                                                      "copyright", "genre",  "tracknumber", "license", "software"};
    static const std::vector<std::string> riffTags = {"title",     "artist", "album",       "date",    "comment",
                                                      "copyright", "genre",  "tracknumber", "software"};
    static const std::vector<std::string> aiffTags = {"title", "artist", "comment", "copyright", "software"};
    static const std::vector<std::string> mp3Tags = {"title",   "artist", "album",      "date",
                                                     "comment", "genre",  "tracknumber"};
    // The fields are in order: type, names, streamable, sizes32, large-file type, lossy and tags.
    // WAV and WAVEX switch to RF64 when the data may outgrow 32-bit sizes, while AIFF has no
    // large-file type and is refused. Records without tags get an empty list.
    static const std::vector<Container> table = {
        {SF_FORMAT_WAV, {"wav", "wave"}, true, true, SF_FORMAT_RF64, false, riffTags},
        {SF_FORMAT_WAVEX, {}, false, true, SF_FORMAT_RF64, false, riffTags},
        {SF_FORMAT_AIFF, {"aiff", "aif", "aifc"}, false, true, 0, false, aiffTags},
        {SF_FORMAT_FLAC, {"flac"}, true, false, 0, false, everyTag},
        {SF_FORMAT_OGG, {"ogg", "oga"}, true, false, 0, true, everyTag},
        {SF_FORMAT_CAF, {"caf"}, false, false, 0, false, everyTag},
        {SF_FORMAT_W64, {"w64"}, false, false, 0},
        {SF_FORMAT_RF64, {"rf64"}, false, false, 0, false, riffTags},
        {SF_FORMAT_AU, {"au", "snd"}, true, false, 0},
        {SF_FORMAT_RAW, {"raw"}, true, false, 0},
        {SF_FORMAT_MPEG, {"mp3"}, false, false, 0, true, mp3Tags},
    };
    return table;
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Every major format of the linked libsndfile, with the name --format takes
// for it: its usual extension, or where two formats share one (NIST Sphere
// and WAV, MAT4 and MAT5), the first word of its description.
struct MajorFormat {
    int type;
    std::string key;
    std::string extension;
    std::string name;
};

// Returns true when the renderer's record for type lists name, in which case that format keeps its
// extension as its key.
bool ownsName(int type, const std::string& name) {
    const Container* record = ContainerTable::find(type);
    return record != nullptr && std::find(record->names.begin(), record->names.end(), name) != record->names.end();
}

const std::vector<MajorFormat>& majorFormats() {
    static const std::vector<MajorFormat> formats = [] {
        std::vector<MajorFormat> list;
        int count = 0;
        // Each major format is queried by index. An entry libsndfile does not answer is left out,
        // and a null extension or name becomes empty.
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
        // The key starts as the extension and changes only where several formats share that
        // extension and this format's record does not list it. For "WAV (NIST Sphere)" the first
        // word, "wav", equals the extension, so the word after the bracket is taken instead.
        for (MajorFormat& f : list) {
            const bool shared = std::count_if(list.begin(), list.end(), [&](const MajorFormat& other) {
                                    return other.extension == f.extension;
                                }) > 1;
            if (shared && !ownsName(f.type, f.extension)) {
                std::string word = lowerCase(f.name.substr(0, f.name.find(' ')));
                word.erase(std::remove_if(word.begin(), word.end(), [](unsigned char c) { return !std::isalnum(c); }),
                           word.end());
                // "WAV (NIST Sphere)": the word in brackets tells it apart.
                if (word == f.extension) {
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

} // namespace

namespace ContainerTable {

// The pointer refers into the static table and stays valid for the life of the program.
const Container* find(int type) {
    for (const Container& c : records()) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

int typeFromName(const std::string& name) {
    const std::string lower = lowerCase(name);
    // Matching is case-insensitive. Records are searched before libsndfile's keys, so "wav" picks
    // SF_FORMAT_WAV even though another format shares that extension.
    for (const Container& c : records()) {
        if (std::find(c.names.begin(), c.names.end(), lower) != c.names.end()) {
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

std::string extensionOf(int format) {
    // The subtype and endianness bits are masked off, leaving the major type.
    const int type = format & SF_FORMAT_TYPEMASK;
    const Container* record = find(type);
    // A record with no names, such as WAVEX, falls through to libsndfile's own extension, with
    // "wav" as the last resort.
    if (record != nullptr && !record->names.empty()) {
        return record->names.front();
    }
    SF_FORMAT_INFO formatInfo{};
    formatInfo.format = type;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof formatInfo) == 0 &&
        formatInfo.extension != nullptr) {
        return formatInfo.extension;
    }
    return "wav";
}

std::string displayName(int type) {
    const Container* record = find(type);
    if (record != nullptr && !record->names.empty()) {
        return upperCase(record->names.front());
    }
    for (const MajorFormat& f : majorFormats()) {
        if (f.type == type) {
            return upperCase(f.extension);
        }
    }
    return "this container";
}

std::string listing() {
    std::string text;
    for (const MajorFormat& f : majorFormats()) {
        std::string names = f.key;
        if (const Container* record = find(f.type)) {
            for (const std::string& name : record->names) {
                if (name != f.key) {
                    names += ", " + name;
                }
            }
        }
        // Names are padded to column 18, with at least one space: "wav, wave" (9 characters) gets
        // 9 spaces. The extension is added in brackets when the key differs from it.
        text += "  " + names + std::string(names.size() < 18 ? 18 - names.size() : 1, ' ') + f.name +
                (f.key != f.extension ? " (." + f.extension + ")" : "") + "\n";
    }
    return text;
}

std::int64_t sizes32LimitBytes() {
    // The limit is computed once. A non-empty environment value replaces the default and is parsed
    // as a decimal byte count.
    static const std::int64_t limit = [] {
        const char* text = std::getenv("ORVANTA3_RENDER_RIFF_LIMIT");
        if (text != nullptr && *text != '\0') {
            return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
        }
        // The default is 4 GiB less one byte, less 1 MiB for the header and chunks: 4294967295 -
        // 1048576 = 4293918719.
        return static_cast<std::int64_t>(0xFFFFFFFFLL) - (std::int64_t{1} << 20);
    }();
    return limit;
}

} // namespace ContainerTable
