// libsndfile's messages as the renderer prints its own: one line, starting
// in lower case, without the closing full stop.
#pragma once

#include <string>

std::string sndfileMessage(const char* message);
