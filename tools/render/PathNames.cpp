/*
 * Splits a path at its last '/' into directory, file name and extension using string searches
 * alone.
 */
#include "PathNames.h"

namespace PathNames {

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // There is no extension when the dot is absent, lies in a directory part, ends the path or
    // opens the name: "a.b/c", "x." and "d/.rc" all give empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return {};
    }
    return path.substr(dot + 1);
}

} // namespace PathNames
