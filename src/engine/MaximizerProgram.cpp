/*
 * Starts a program with every value 0 and an empty name; names are copied both ways through
 * copyText, bounded by the buffer's size.
 */
#include "engine/MaximizerProgram.h"

#include "host/TextCopy.h"

MaximizerProgram::MaximizerProgram() noexcept : values(), name() {
    for (auto& v : values) {
        v.store(0.0f, std::memory_order_relaxed);
    }
}

void MaximizerProgram::setName(const char* text) noexcept { copyText(name, text, sizeof name); }

void MaximizerProgram::getName(char* text) const noexcept { copyText(text, name, sizeof name); }
