/*
 * Turns a RenderReport, or an AlbumReport for --album, into three renderings: a text block kept
 * within 80 columns, a JSON object and a CSV row whose columns follow csvHeader. Linear peaks are
 * converted with toDb only when they are formatted. A level with no finite value reads "-inf" in
 * text, null in JSON and an empty field in CSV. The anonymous-namespace helpers also round values
 * that would print as zero to a true 0, so no "-0.00" appears. They escape strings for JSON and
 * CSV. In JSON and CSV, a failed or skipped report ends right after the input and output.
 */
#include "RenderReport.h"

#include <cmath>
#include <cstdio>

namespace {

// The 0.005 threshold matches two decimals: -0.004 with "%.2f" prints "0.00", not "-0.00". The
// clamp applies whatever the format is, so "%g" and "%6.0f" also see 0 for any value within 0.005.
// The format must take exactly one double.
std::string printf1(const char* format, double value) {
    // No "-0.00" for values that round to zero.
    if (std::fabs(value) < 0.005) {
        value = 0.0;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A level in dB for the text report; "-inf" for silence.
std::string dbText(double db, const char* format) {
    // Silence reaches here as -HUGE_VAL from toDb, so it reads "-inf" rather than a huge negative
    // number.
    if (std::isfinite(db)) {
        return printf1(format, db);
    }
    return db > 0 ? "inf" : "-inf";
}

// Length of the valid UTF-8 sequence at text[at], or 0 when it is not one
// (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t utf8Length(const std::string& text, std::size_t at) {
    // The caller must keep at below text.size(); only the lead byte is read before the length
    // check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // C0, C1 (overlong two-byte leads) and F5 to FF fall to the else branch and are rejected. For
    // the other leads, low and high narrow the second byte. E0 needs A0..BF and F0 needs 90..BF,
    // which excludes overlong forms. ED needs 80..9F, which excludes surrogates. F4 needs 80..8F,
    // which stops at U+10FFFF. Example: C3 A9 gives 2, while ED A0 80 gives 0 because A0 is above
    // 9F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The sequence must fit in the string before its second byte is read, so a lead near the end
    // never reads past it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    // From the third byte on, only the plain continuation range 80..BF is allowed; the second byte
    // was already checked against its narrowed range.
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// A JSON string: valid UTF-8 is kept, control characters are escaped, and
// bytes that are not UTF-8 (file names may hold any) become U+FFFD.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (const std::size_t length = utf8Length(text, i)) {
                out.append(text, i, length);
                // This skips the rest of the sequence; the loop's ++i steps past its last byte.
                i += length - 1;
            } else {
                out += "\\ufffd";
            }
        }
    }
    return out + "\"";
}

// Finite numbers with the given precision; null for infinities and NaN.
std::string jsonNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "null";
    }
    // The threshold is half a unit in the last printed digit: 0.005 for 2 decimals and 0.00005 for
    // 4. This stops "-0.00" from appearing.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) {
        value = 0.0;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Minutes are truncated and the remainder is zero-padded to six characters, so 125.5 s reads
// "2:05.500".
std::string duration(double seconds) {
    const int minutes = static_cast<int>(seconds / 60.0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%06.3f", minutes, seconds - minutes * 60.0);
    return buffer;
}

// At most two channel peaks are listed, whatever the channel count. pad is the indent of the line
// holding the key, so the closing brace lines up with it.
std::string levelsJson(const LoudnessFigures& figures, int channels, const std::string& pad) {
    std::string peaks;
    for (int c = 0; c < channels && c < 2; ++c) {
        peaks += (c > 0 ? ", " : "") + jsonNumber(toDb(figures.channelSamplePeak[c]), 2);
    }
    return "{\n" + pad + "  \"samplePeakDbfs\": " + jsonNumber(toDb(figures.samplePeak), 2) + ",\n" + pad +
           "  \"truePeakDbtp\": " + jsonNumber(toDb(figures.truePeak), 2) + ",\n" + pad +
           "  \"integratedLufs\": " + jsonNumber(figures.integratedLufs, 2) + ",\n" + pad +
           "  \"loudnessRangeLu\": " + jsonNumber(figures.loudnessRangeLu, 2) + ",\n" + pad +
           "  \"maxMomentaryLufs\": " + jsonNumber(figures.maxMomentaryLufs, 2) + ",\n" + pad +
           "  \"maxShortTermLufs\": " + jsonNumber(figures.maxShortTermLufs, 2) + ",\n" + pad +
           "  \"channelSamplePeaksDbfs\": [" + peaks + "],\n" + pad +
           "  \"clippedSamples\": " + std::to_string(figures.clippedSamples) + "\n" + pad + "}";
}

// "-1.00 / -1.20" for stereo, "-1.00" for mono, in a column 13 wide.
std::string channelPeaksText(const LoudnessFigures& figures, int channels) {
    // The second channel is joined with "/". The text is right-aligned in 13 columns:
    // "-1.00/-1.20" is 11 characters and gets 2 spaces. Longer text still gets one space to
    // separate it from the label before it.
    std::string text = dbText(toDb(figures.channelSamplePeak[0]), "%.2f");
    if (channels > 1) {
        text += "/" + dbText(toDb(figures.channelSamplePeak[1]), "%.2f");
    }
    return std::string(text.size() < 13 ? 13 - text.size() : 1, ' ') + text;
}

} // namespace

// Zero and negative levels give -HUGE_VAL. For example, 0.5 gives about -6.02.
double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL; }

// The header line renders "-" as standard input or output. An empty output marks an analysis-only
// run.
std::string formatTextReport(const RenderReport& report, bool withTimings) {
    const std::string output = report.output == "-" ? std::string("standard output") : report.output;
    std::string text = (report.input == "-" ? std::string("standard input") : report.input) +
                       (output.empty() ? " (analysis only)" : " -> " + output) + "\n";
    // The conversion is mentioned only when an input rate was recorded and it differs from the
    // processing rate.
    const bool converted = report.inputSampleRate != 0 && report.inputSampleRate != report.sampleRate;
    // When latency is not compensated, the extra length is shown as outputFrames minus frames.
    text += "  " + (converted ? std::to_string(report.inputSampleRate) + " Hz converted to " : std::string()) +
            std::to_string(report.sampleRate) + " Hz, " +
            (report.channels == 1 ? std::string("mono") : std::to_string(report.channels) + " channels") + ", " +
            duration(report.durationSeconds()) + ", latency " + std::to_string(report.latencySamples) +
            (report.compensated ? " samples compensated"
                                : " samples kept (output " + std::to_string(report.outputFrames - report.frames) +
                                      " samples longer)") +
            "\n";
    if (!report.inputDamage.empty()) {
        text += "  warning      input " + report.inputDamage + "\n";
    }
    for (const std::string& warning : report.warnings) {
        text += "  warning      " + warning + "\n";
    }
    // Each parameter except the last ends with a comma. The program name, when present, comes
    // first in quotes with a colon.
    if (!report.parameters.empty() || !report.programName.empty()) {
        // Wrapped to 80 columns, continued under its first item.
        std::string line = "  settings     ";
        const std::size_t indent = line.size();
        std::vector<std::string> items;
        if (!report.programName.empty()) {
            items.push_back("\"" + report.programName + "\":");
        }
        for (std::size_t i = 0; i < report.parameters.size(); ++i) {
            const ParameterSetting& p = report.parameters[i];
            items.push_back(p.name + " " + p.display + (p.label.empty() ? "" : " " + p.label) +
                            (i + 1 < report.parameters.size() ? "," : ""));
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            // A line breaks when the next space and item would take it past 79 columns. The first
            // item never breaks, so an item longer than the line still stays on it. Continuation
            // lines are indented by the width of "  settings     " (15).
            if (i > 0 && line.size() + 1 + items[i].size() > 79) {
                text += line + "\n";
                line = std::string(indent, ' ') + items[i];
            } else {
                line += (i > 0 ? " " : "") + items[i];
            }
        }
        text += line + "\n";
    }
    // The line appears if either gain was applied; a missing one prints as 0.00.
    if (report.appliedCeilingDb || report.appliedMakeUpDb) {
        auto gain = [](const char* name, const std::optional<double>& applied, const std::optional<double>& asked) {
            std::string part = std::string(name) + " " + printf1("%.2f", applied.value_or(0.0)) + " dB";
            // The asked value is shown only when it differs from the applied one at two decimals.
            // "%g" keeps it short, so -1 rather than -1.00.
            if (asked && std::fabs(*asked - applied.value_or(0.0)) >= 0.005) {
                part += " (asked " + printf1("%g", *asked) + ")";
            }
            return part;
        };
        text += "  applied      " + gain("ceiling", report.appliedCeilingDb, report.askedCeilingDb) + ", " +
                gain("make-up", report.appliedMakeUpDb, report.askedMakeUpDb) + "\n";
    }
    // The output column header names what the figures were measured on, unless that was the
    // written samples.
    text += std::string("               input        output") +
            (report.afterMeasured == "written samples" ? "" : " (" + report.afterMeasured + ")") + "\n";
    text += "  sample peak  " + dbText(toDb(report.before.samplePeak), "%6.2f") + " dBFS  " +
            dbText(toDb(report.after.samplePeak), "%6.2f") + " dBFS\n";
    text += "  true peak    " + dbText(toDb(report.before.truePeak), "%6.2f") + " dBTP  " +
            dbText(toDb(report.after.truePeak), "%6.2f") + " dBTP\n";
    text += "  loudness     " + dbText(report.before.integratedLufs, "%6.2f") + " LUFS  " +
            dbText(report.after.integratedLufs, "%6.2f") + " LUFS\n";
    text += "  range        " + dbText(report.before.loudnessRangeLu, "%6.2f") + " LU    " +
            dbText(report.after.loudnessRangeLu, "%6.2f") + " LU\n";
    text += "  momentary    " + dbText(report.before.maxMomentaryLufs, "%6.2f") + " LUFS  " +
            dbText(report.after.maxMomentaryLufs, "%6.2f") + " LUFS (largest)\n";
    text += "  short-term   " + dbText(report.before.maxShortTermLufs, "%6.2f") + " LUFS  " +
            dbText(report.after.maxShortTermLufs, "%6.2f") + " LUFS (largest)\n";
    // Per-channel peaks appear only for two or more channels; with one, they would repeat the
    // sample peak.
    if (report.channels > 1) {
        text += "  channel peaks" + channelPeaksText(report.before, report.channels) + " " +
                channelPeaksText(report.after, report.channels) + " dBFS (left/right)\n";
    }
    // The clip counts go through printf1 as doubles, which gives them the same right-aligned width
    // as the dB columns.
    text += "  clipped      " + printf1("%6.0f", static_cast<double>(report.before.clippedSamples)) + "       " +
            printf1("%6.0f", static_cast<double>(report.after.clippedSamples)) + "      samples at full scale\n";
    // The targets line shows whichever of LUFS and dBTP was asked, and the method when a true peak
    // was asked. It then shows the gains found and the pass count.
    if (report.targets.used()) {
        const TargetReport& t = report.targets;
        text += "  targets      ";
        text += t.lufs ? dbText(*t.lufs, "%.2f") + " LUFS" : std::string();
        text += t.lufs && t.truePeakDbtp ? ", " : "";
        text += t.truePeakDbtp ? dbText(*t.truePeakDbtp, "%.2f") + " dBTP" : std::string();
        text += t.truePeakDbtp ? (t.truePeakLimiter ? " (true-peak limiter)" : " (lowered ceiling)") : "";
        text += ": make-up " + dbText(t.makeUpDb, "%.2f") + " dB, ceiling " + dbText(t.ceilingDb, "%.2f") + " dB;";
        const std::string passes = std::to_string(t.searchPasses + t.writtenPasses) + " passes (" +
                                   std::to_string(t.searchPasses) + (t.inMemory ? " in memory, " : " from the file, ") +
                                   std::to_string(t.writtenPasses) +
                                   (report.output.empty() ? " measured in full)" : " written)");
        // Within 80 columns: the passes go on a line of their own when they must.
        const std::size_t lineStart = text.rfind('\n', text.size() - 1) + 1;
        text += (text.size() - lineStart + 1 + passes.size() > 79 ? "\n               " : " ") + passes + "\n";
    }
    text += "  limited      " + printf1("%.2f", report.limiting.limitedPercent()) +
            " % of samples, largest reduction " + dbText(report.limiting.largestReductionDb(), "%.2f") + " dB\n";
    if (withTimings) {
        const RenderTimings& t = report.timings;
        // This guards against a zero wall time. For example, 180 s of audio in 2 s reads as 90x
        // real time.
        const double realTime = t.wallSeconds > 0.0 ? report.durationSeconds() / t.wallSeconds : 0.0;
        // snprintf truncates the line if the figures ever needed more than 256 bytes.
        char line[256];
        std::snprintf(line, sizeof line,
                      "  timings      %.1f ms (%.0fx real time); CPU ms: decode %.1f, process %.1f, "
                      "analysis %.1f, encode %.1f; waited %.1f ms for the analysis, %.1f ms for the disk\n",
                      t.wallSeconds * 1e3, realTime, t.decodeSeconds * 1e3, t.processSeconds * 1e3,
                      t.analysisSeconds * 1e3, t.encodeSeconds * 1e3, t.analysisWaitSeconds * 1e3,
                      t.commitWaitSeconds * 1e3);
        text += line;
    }
    return text;
}

// The opening and closing braces take indent spaces, and the keys take two more. This lets the
// caller nest the object in an array. Error and skipped reports close the object early.
std::string formatJsonReport(const RenderReport& report, bool withTimings, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const std::string in = pad + "  ";
    std::string json = pad + "{\n";
    json += in + "\"input\": " + jsonString(report.input) + ",\n";
    json += in + "\"output\": " + jsonString(report.output) + ",\n";
    // Error is checked before skipped: a failed file reports only its input, output and error.
    if (!report.error.empty()) {
        json += in + "\"error\": " + jsonString(report.error) + "\n" + pad + "}";
        return json;
    }
    if (report.skipped) {
        json += in + "\"skipped\": true\n" + pad + "}";
        return json;
    }
    json += in + "\"sampleRate\": " + std::to_string(report.sampleRate) + ",\n";
    json += in + "\"inputSampleRate\": " + std::to_string(report.inputSampleRate) + ",\n";
    json += in + "\"channels\": " + std::to_string(report.channels) + ",\n";
    json += in + "\"frames\": " + std::to_string(report.frames) + ",\n";
    json += in + "\"latencySamples\": " + std::to_string(report.latencySamples) + ",\n";
    json += in + "\"compensated\": " + (report.compensated ? "true" : "false") + ",\n";
    json += in + "\"outputFrames\": " + std::to_string(report.outputFrames) + ",\n";
    json += in + "\"dithered\": " + (report.dithered ? "true" : "false") + ",\n";
    if (!report.inputDamage.empty()) {
        json += in + "\"inputDamage\": " + jsonString(report.inputDamage) + ",\n";
    }
    // All warnings go on one line as a JSON array of strings.
    if (!report.warnings.empty()) {
        json += in + "\"warnings\": [";
        for (std::size_t i = 0; i < report.warnings.size(); ++i) {
            json += (i > 0 ? ", " : "") + jsonString(report.warnings[i]);
        }
        json += "],\n";
    }
    // Gains that were not applied are left out rather than written as null.
    if (report.appliedCeilingDb) {
        json += in + "\"appliedCeilingDb\": " + jsonNumber(*report.appliedCeilingDb, 4) + ",\n";
    }
    if (report.appliedMakeUpDb) {
        json += in + "\"appliedMakeUpDb\": " + jsonNumber(*report.appliedMakeUpDb, 4) + ",\n";
    }
    json += in + "\"afterMeasured\": " + jsonString(report.afterMeasured) + ",\n";
    json += in + "\"program\": " + jsonString(report.programName) + ",\n";
    json += in + "\"parameters\": [";
    // The index is the position in the parameters list. Each parameter object goes on its own
    // line, one level deeper than the keys.
    for (std::size_t i = 0; i < report.parameters.size(); ++i) {
        const ParameterSetting& p = report.parameters[i];
        json += (i > 0 ? ",\n" : "\n") + in + "  {\"index\": " + std::to_string(i) +
                ", \"name\": " + jsonString(p.name) + ", \"value\": " + jsonNumber(p.value, 6) +
                ", \"display\": " + jsonString(p.display) + ", \"label\": " + jsonString(p.label) + "}";
    }
    // An empty list closes right after its bracket, as "[]".
    json += report.parameters.empty() ? "],\n" : "\n" + in + "],\n";
    json += in + "\"before\": " + levelsJson(report.before, report.channels, in) + ",\n";
    json += in + "\"after\": " + levelsJson(report.after, report.channels, in) + ",\n";
    json += in + "\"limitedPercent\": " + jsonNumber(report.limiting.limitedPercent(), 4) + ",\n";
    // This key has no trailing comma. The optional blocks after it each begin with ",\n", so the
    // object never ends with a dangling comma.
    json += in + "\"largestReductionDb\": " + jsonNumber(report.limiting.largestReductionDb(), 3);
    if (report.targets.used()) {
        const TargetReport& t = report.targets;
        // The true-peak method is null unless a true peak was asked. Otherwise it is "limiter" or
        // "ceiling", matching the --true-peak-method words.
        json +=
            ",\n" + in + "\"targets\": {\"lufs\": " + (t.lufs ? jsonNumber(*t.lufs, 2) : "null") +
            ", \"truePeakDbtp\": " + (t.truePeakDbtp ? jsonNumber(*t.truePeakDbtp, 2) : "null") +
            ", \"truePeakMethod\": " + (t.truePeakDbtp ? (t.truePeakLimiter ? "\"limiter\"" : "\"ceiling\"") : "null") +
            ", \"makeUpDb\": " + jsonNumber(t.makeUpDb, 3) + ", \"ceilingDb\": " + jsonNumber(t.ceilingDb, 3) +
            ", \"searchPasses\": " + std::to_string(t.searchPasses) +
            ", \"writtenPasses\": " + std::to_string(t.writtenPasses) +
            ", \"inMemory\": " + (t.inMemory ? "true" : "false") +
            ", \"searchSeconds\": " + jsonNumber(t.searchSeconds, 3) + "}";
    }
    // Timings are printed with six decimals, so microsecond values still show.
    if (withTimings) {
        const RenderTimings& t = report.timings;
        json += ",\n" + in + "\"timings\": {\"wallSeconds\": " + jsonNumber(t.wallSeconds, 6) +
                ", \"decodeSeconds\": " + jsonNumber(t.decodeSeconds, 6) +
                ", \"processSeconds\": " + jsonNumber(t.processSeconds, 6) +
                ", \"analysisSeconds\": " + jsonNumber(t.analysisSeconds, 6) +
                ", \"analysisWaitSeconds\": " + jsonNumber(t.analysisWaitSeconds, 6) +
                ", \"encodeSeconds\": " + jsonNumber(t.encodeSeconds, 6) +
                ", \"commitWaitSeconds\": " + jsonNumber(t.commitWaitSeconds, 6) + "}";
    }
    json += "\n" + pad + "}";
    return json;
}

// Exposes the string escaping to other files, for building JSON around these objects.
std::string jsonText(const std::string& text) { return jsonString(text); }

// There are 21 columns. The status is "written", "analysed", "failed" or "skipped". For rendered
// files the message column holds the input damage, if any.
std::string csvHeader() {
    return "input,output,status,sample rate,channels,seconds,input sample peak dBFS,input true peak dBTP,"
           "input LUFS,input LRA LU,output sample peak dBFS,output true peak dBTP,output LUFS,output LRA LU,"
           "output max momentary LUFS,output max short-term LUFS,limited %,largest reduction dB,ceiling dB,"
           "make-up dB,message\n";
}

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
    // A field without a separator, quote or line end is written as is. Otherwise it is quoted with
    // quotes doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Non-finite values, such as the dB of silence, become an empty field.
std::string csvNumber(double value, int decimals) {
    const std::string text = jsonNumber(value, decimals);
    return text == "null" ? std::string() : text;
}

} // namespace

std::string formatCsvRow(const RenderReport& report) {
    std::string row = csvField(report.input) + "," + csvField(report.output) + ",";
    if (!report.error.empty()) {
        // After the first three fields, the 18 commas leave the figure columns empty and put the
        // error in the 21st, message column.
        return row + "failed" + std::string(18, ',') + csvField(report.error) + "\n";
    }
    if (report.skipped) {
        return row + "skipped" + std::string(18, ',') + "\n";
    }
    // A report without an output is counted as analysed.
    row += std::string(report.output.empty() ? "analysed" : "written") + "," + std::to_string(report.sampleRate) + "," +
           std::to_string(report.channels) + "," + csvNumber(report.durationSeconds(), 3);
    // This fills four columns each for input and output, in the header's order: sample peak, true
    // peak, LUFS and LRA.
    for (const LoudnessFigures* f : {&report.before, &report.after}) {
        row += "," + csvNumber(toDb(f->samplePeak), 2) + "," + csvNumber(toDb(f->truePeak), 2) + "," +
               csvNumber(f->integratedLufs, 2) + "," + csvNumber(f->loudnessRangeLu, 2);
    }
    row += "," + csvNumber(report.after.maxMomentaryLufs, 2) + "," + csvNumber(report.after.maxShortTermLufs, 2) + "," +
           csvNumber(report.limiting.limitedPercent(), 4) + "," + csvNumber(report.limiting.largestReductionDb(), 3) +
           "," + (report.appliedCeilingDb ? csvNumber(*report.appliedCeilingDb, 2) : std::string()) + "," +
           (report.appliedMakeUpDb ? csvNumber(*report.appliedMakeUpDb, 2) : std::string()) + "," +
           csvField(report.inputDamage) + "\n";
    return row;
}

// Shows the one make-up and ceiling applied to every song and the set's figures measured as one
// stream. It gives the same four level rows as the per-file report, without momentary and
// short-term maxima.
std::string formatAlbumText(const AlbumReport& album) {
    std::string text = "album (" + std::to_string(album.songs) + " songs, measured as one stream)\n";
    text += "  gains        make-up " + dbText(album.makeUpDb, "%.2f") + " dB, ceiling " +
            dbText(album.ceilingDb, "%.2f") + " dB, every song; " + std::to_string(album.searchPasses) + " passes\n";
    text += "               input        output\n";
    text += "  sample peak  " + dbText(toDb(album.before.samplePeak), "%6.2f") + " dBFS  " +
            dbText(toDb(album.after.samplePeak), "%6.2f") + " dBFS\n";
    text += "  true peak    " + dbText(toDb(album.before.truePeak), "%6.2f") + " dBTP  " +
            dbText(toDb(album.after.truePeak), "%6.2f") + " dBTP\n";
    text += "  loudness     " + dbText(album.before.integratedLufs, "%6.2f") + " LUFS  " +
            dbText(album.after.integratedLufs, "%6.2f") + " LUFS\n";
    text += "  range        " + dbText(album.before.loudnessRangeLu, "%6.2f") + " LU    " +
            dbText(album.after.loudnessRangeLu, "%6.2f") + " LU\n";
    return text;
}

// Unlike formatJsonReport, the opening brace has no leading pad, so the caller places it, for
// instance after a key. The channel count is fixed at 2, so both channel peaks are always listed.
std::string formatAlbumJson(const AlbumReport& album, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const std::string in = pad + "  ";
    return "{\n" + in + "\"songs\": " + std::to_string(album.songs) + ",\n" + in +
           "\"makeUpDb\": " + jsonNumber(album.makeUpDb, 3) + ",\n" + in +
           "\"ceilingDb\": " + jsonNumber(album.ceilingDb, 3) + ",\n" + in +
           "\"searchPasses\": " + std::to_string(album.searchPasses) + ",\n" + in +
           "\"before\": " + levelsJson(album.before, 2, in) + ",\n" + in +
           "\"after\": " + levelsJson(album.after, 2, in) + "\n" + pad + "}";
}
