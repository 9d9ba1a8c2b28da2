// Bounded copies into buffers the plug-in does not own.
#pragma once

#include <cstddef>

// Copies at most capacity - 1 characters of source and always terminates.
// A null destination or a zero capacity writes nothing; a null source writes "".
inline void copyText(char* destination, const char* source, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) {
        return;
    }
    std::size_t i = 0;
    if (source != nullptr) {
        for (; i + 1 < capacity && source[i] != '\0'; ++i) {
            destination[i] = source[i];
        }
    }
    destination[i] = '\0';
}
