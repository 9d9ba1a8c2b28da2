// The containers the renderer names and what it must know of each: the names
// --format and -o extensions choose it by, whether it can be written to a
// pipe, whether its header's sizes are 32-bit and what is written instead
// when the data may not fit. Containers of the linked libsndfile without a
// record here are chosen by the name --help lists and have none of these
// properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Container {
    int type = 0;                   // libsndfile major type
    std::vector<std::string> names; // the first is its usual extension
    bool streamable = false;        // written front to back, never seeking back
    bool sizes32 = false;           // the header's sizes cannot pass 4 GiB
    int largeFileType = 0;          // written instead when sizes32 may not hold; 0: refused
    bool lossy = false;             // every sample format it holds is a lossy encoding
    // The --tag keys libsndfile writes into it and reads back (empty: as
    // libsndfile says when it is set).
    std::vector<std::string> tags = {};
};

namespace ContainerTable {

// The record of a major type, or nullptr.
const Container* find(int type);
// Major type for a name or extension such as "wav" or "flac"; 0 if unknown.
int typeFromName(const std::string& name);
// Usual file extension of a format's container ("wav" for SF_FORMAT_WAV).
std::string extensionOf(int format);
// Upper-case name for messages ("AIFF").
std::string displayName(int type);
// Every container this build of libsndfile writes, one line each: the names
// that choose it and its description.
std::string listing();
// Bytes of audio data at which a 32-bit size field would overflow, less room
// for the header and metadata chunks. ORVANTA3_RENDER_RIFF_LIMIT lowers it,
// so that the tests can take the large-file path with small files.
std::int64_t sizes32LimitBytes();

} // namespace ContainerTable
