// The parts of a path the renderer builds names from. Plain string work: no
// file is looked at.
#pragma once

#include <string>

namespace PathNames {

// The directory part of path, "." when it has none.
std::string directoryOf(const std::string& path);
// The last component of path.
std::string fileNameOf(const std::string& path);
// The extension of path's last component without its dot, or empty (a
// leading dot starts a hidden name, not an extension).
std::string extensionOf(const std::string& path);

} // namespace PathNames
