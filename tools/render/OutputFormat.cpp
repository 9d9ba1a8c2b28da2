/*
 * Picks the libsndfile format an output is written in. check validates a request before any input
 * is known. The container comes from --format, or else from the output path's extension. Streaming
 * to "-" needs a streamable container. A requested sample format must fit the container at stereo
 * 48 kHz or mono 44.1 kHz. choose runs check, then fills in the input's container where none was
 * named. It keeps a requested sample format only if it fits the real channels and rate, otherwise
 * keeps the input's own sample format, and otherwise takes the first fitting fallback.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include "ContainerTable.h"
#include "PathNames.h"

namespace {

bool valid(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    // sf_format_check answers nonzero when libsndfile can write this combination.
    return sf_format_check(&info) != 0;
}

// The sample format --bits (or --float) asks for; 0 for the input's own.
int requestedSubtype(const FormatRequest& request) {
    // A negative bit count is taken as a float request like --float.
    if (request.asFloat || request.bits < 0) {
        return SF_FORMAT_FLOAT;
    }
    switch (request.bits) {
    case 16:
        return SF_FORMAT_PCM_16;
    case 24:
        return SF_FORMAT_PCM_24;
    case 32:
        return SF_FORMAT_PCM_32;
    default:
        // Any other count, e.g. 8 or 20, leaves the input's own sample format.
        return 0;
    }
}

std::string subtypeText(int subtype) {
    switch (subtype) {
    case SF_FORMAT_FLOAT:
        return "32-bit float samples";
    case SF_FORMAT_PCM_16:
        return "16-bit samples";
    case SF_FORMAT_PCM_24:
        return "24-bit samples";
    default:
        // Only PCM_32 reaches this case among the values requestedSubtype gives.
        return "32-bit samples";
    }
}

// The container the request names, 0 when it names none.
int requestedContainer(const FormatRequest& request) {
    // An explicit --format takes precedence over the output's extension.
    if (!request.formatName.empty()) {
        return ContainerTable::typeFromName(request.formatName);
    }
    // Standard output and an absent path name no container, so the input's container is used
    // later.
    if (!request.outputPath.empty() && request.outputPath != "-") {
        const std::string extension = PathNames::extensionOf(request.outputPath);
        if (!extension.empty()) {
            return ContainerTable::typeFromName(extension);
        }
    }
    return 0;
}

} // namespace

namespace OutputFormat {

std::string check(const FormatRequest& request) {
    const int container = requestedContainer(request);
    if (!request.formatName.empty() && container == 0) {
        return "--format " + request.formatName + ": unknown format (see --help for the list)";
    }
    // Only an extension the table does not know is an error; a path without an extension falls
    // back to the input's container.
    if (request.formatName.empty() && container == 0 && !request.outputPath.empty() && request.outputPath != "-") {
        const std::string extension = PathNames::extensionOf(request.outputPath);
        if (!extension.empty()) {
            return "-o " + request.outputPath + ": unknown extension ." + extension +
                   " (give --format, see --help for the list)";
        }
    }
    const Container* record = ContainerTable::find(container);
    // A container missing from the table is treated as not streamable.
    if (request.outputPath == "-" && container != 0 && (record == nullptr || !record->streamable)) {
        return "-o -: " + ContainerTable::displayName(container) +
               " cannot be streamed (it needs to seek back); use wav, au, flac, ogg or raw";
    }
    const int subtype = requestedSubtype(request);
    // The real channels and rate are unknown here, so two common layouts are tried and either one
    // suffices; choose checks again with the actual ones.
    if (container != 0 && subtype != 0 && !valid(container | subtype, 2, 48000) &&
        !valid(container | subtype, 1, 44100)) {
        return ContainerTable::displayName(container) + " cannot hold " + subtypeText(subtype);
    }
    return {};
}

FormatChoice choose(int inputFormat, const FormatRequest& request, int channels, int sampleRate) {
    FormatChoice choice;
    choice.error = check(request);
    if (!choice.error.empty()) {
        return choice;
    }
    int container = requestedContainer(request);
    if (container == 0) {
        container = inputFormat & SF_FORMAT_TYPEMASK;
    }
    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
    const int requested = requestedSubtype(request);
    // An explicit sample format is never replaced; if it does not fit, the output fails.
    if (requested != 0) {
        const int format = container | requested;
        if (!valid(format, channels, sampleRate)) {
            choice.error = ContainerTable::displayName(container) + " cannot hold " + subtypeText(requested);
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
    // The first candidate follows the input's width: float, double, 32-bit and 24-bit input try
    // 24-bit first, everything else tries 16-bit first. The coded Vorbis and MPEG layer III
    // entries come last, for containers that hold only those.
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
    // No candidate fits, so the error names the channel count and rate.
    choice.error = ContainerTable::displayName(container) + " cannot hold " + std::to_string(channels) +
                   " channels at " + std::to_string(sampleRate) + " Hz";
    return choice;
}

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
        // 0 for any other sample format, such as coded ones.
        return 0;
    }
}

int ditherBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    // 0 for 24-bit, 32-bit, float and every other sample format.
    default:
        return 0;
    }
}

bool isLossy(int format) {
    // Decided by the sample format alone, whatever the container.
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

} // namespace OutputFormat
