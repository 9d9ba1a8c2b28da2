/*
 * Null becomes "unknown error"; trailing dots and whitespace are stripped and the first letter
 * lowered, so "Bad file. " gives "bad file".
 */
#include "SndfileMessage.h"

#include <cctype>

std::string sndfileMessage(const char* message) {
    std::string text = message != nullptr ? message : "unknown error";
    while (!text.empty() && (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back())))) {
        text.pop_back();
    }
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}
