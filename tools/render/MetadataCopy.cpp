/*
 * Copies an input's metadata into an output through libsndfile's string and command interfaces.
 * Each kind is set on the output only when the input reports it. What the output refuses is
 * ignored.
 */
#include "MetadataCopy.h"

#include <vector>

void MetadataCopy::copy(SNDFILE* from, SNDFILE* to, int channels) {
    // Covers every libsndfile string kind; a kind the input lacks yields null and is skipped.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        if (const char* text = sf_get_string(from, kind)) {
            sf_set_string(to, kind, text);
        }
    }
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(from, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
        sf_command(to, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
    }
    SF_CART_INFO cart{};
    if (sf_command(from, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE) {
        sf_command(to, SFC_SET_CART_INFO, &cart, sizeof cart);
    }
    // libsndfile's cue list holds up to 100 points; it copies no more.
    static thread_local SF_CUES cues;
    // Cleared on each call so that points from an earlier file never reach this output. The static
    // storage keeps the large cue structure off the stack.
    cues = SF_CUES{};
    if (sf_command(from, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE && cues.cue_count > 0) {
        sf_command(to, SFC_SET_CUE, &cues, sizeof cues);
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(from, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        sf_command(to, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    // One int per channel, in the size libsndfile expects for the map.
    std::vector<int> map(static_cast<std::size_t>(channels));
    if (sf_command(from, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        sf_command(to, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    }
}
