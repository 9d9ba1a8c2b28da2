/*
 * Turns the command line into RenderOptions in one left-to-right pass, then checks how the options
 * combine. An argument is an input unless it starts with '-'; a lone '-' and anything after '--'
 * are inputs too. An option takes its value from '=' on a long name or from the next argument, and
 * kOnce refuses any single-value option given twice. A failure stores its message through fail()
 * and parse returns nullopt at once. Help and version skip all later checks, and format questions
 * go to OutputFormat::check and ContainerTable only once the options agree with each other.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "ContainerTable.h"
#include "engine/MaximizerContract.h"

namespace {

// Accepts only text that strtod reads whole and finite: "3" and "-1.5" pass, but "3dB", "nan" and
// "inf" fail, and errno catches values beyond double's range.
bool parseNumber(const std::string& text, double& number) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // errno is cleared first because strtod only sets it on error, and a leftover value would
    // refuse a good number.
    errno = 0;
    number = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(number);
}

std::string lowerCase(std::string text) {
    // Characters pass through unsigned char because tolower needs a value an unsigned char can
    // hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Base 10 only, and the whole text must be read: "12" passes while "12x" and "0x10" fail; errno
// flags values beyond long's range.
bool parseInteger(const std::string& text, long& number) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    number = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Ranges of the effect's two gains, in dB, as the user sets them.
constexpr double kCeilingMinDb = -maximizer::kGainRangeDb;
constexpr double kCeilingMaxDb = 0.0;
constexpr double kMakeUpMinDb = 0.0;
// The make-up range mirrors the ceiling's: both span kGainRangeDb, one below 0 dB and one above
// it.
constexpr double kMakeUpMaxDb = maximizer::kGainRangeDb;
constexpr int kMaxBlockSize = 65536;
// --target-lufs bounds, checked through dbInRange like the gains.
constexpr double kTargetMinLufs = -60.0;
constexpr double kTargetMaxLufs = 0.0;

} // namespace

// The container list is appended from ContainerTable, so the help text follows that table.
std::string RenderOptionsParser::usage() {
    return "usage: orvanta3-render [options] INPUT -o OUTPUT\n"
           "       orvanta3-render [options] INPUT... --output-dir DIR\n"
           "       orvanta3-render [options] INPUT... --analyze\n"
           "\n"
           "Runs the Orvanta3 maximizer (or another VST 2 effect) over audio files and\n"
           "reports levels, loudness and how much was limited. An INPUT may be a\n"
           "directory (its audio files, recursively) or - (a WAV, AU, FLAC or other\n"
           "stream on standard input).\n"
           "\n"
           "Effect settings:\n"
           "  --ceiling DB        output ceiling, -24 to 0 dB (\"Out Ceiling\")\n"
           "  --makeup DB         make-up gain, 0 to +24 dB (\"Make Up\")\n"
           "  --mode MODE         aggressive or smooth (\"Mode\")\n"
           "  --target-lufs L     find the make-up that brings the output to L LUFS\n"
           "                      integrated (-60 to 0; replaces --makeup)\n"
           "  --true-peak DBTP    keep the written file's true peak at or below DBTP\n"
           "                      (-24 to 0): Orvanta3 limits in its true-peak mode\n"
           "                      with the ceiling at DBTP\n"
           "  --true-peak-method METHOD  limiter (the true-peak mode, the default where\n"
           "                      the effect has one) or ceiling (the plug-in's own\n"
           "                      sound, its ceiling lowered for the whole file)\n"
           "  --album             the inputs are one album: one make-up and one ceiling\n"
           "                      for all, from their joint loudness and true peak\n"
           "  --tolerance LU      how far from --target-lufs the written file may land\n"
           "                      (0.01 to 1, default 0.1)\n"
           "  --program N         select stored program N first\n"
           "  --param INDEX=VALUE set a parameter to a raw value from 0 to 1\n"
           "  --plugin PATH       another VST 2 effect instead of Orvanta3\n"
           "Output:\n"
           "  -o, --output FILE   output file (single input; format from its extension);\n"
           "                      - writes a stream to standard output (needs --format)\n"
           "  -d, --output-dir DIR  write each output into DIR under the input's name\n"
           "                      (inputs from a directory keep their subfolders)\n"
           "  --suffix TEXT       add TEXT to each output name, before the extension\n"
           "  --format NAME       container, by the extension of one listed below\n"
           "  --rate HZ           convert to this sample rate before limiting and\n"
           "                      measuring (libsoxr, very high quality)\n"
           "  --bits N            sample format: 16, 24, 32 or float\n"
           "  --float             the same as --bits float\n"
           "  --no-dither         round to fewer bits without TPDF dither\n"
           "  --compression LEVEL 0 (fastest) to 1 (smallest) for FLAC, Ogg and MP3\n"
           "                      (Ogg Vorbis: 0 is quality 10, 0.5 quality 5, 1 quality 0)\n"
           "  --bitrate KBPS      MP3 at a constant bit rate: 64, 80, 96, 112, 128, 160,\n"
           "                      192, 224, 256 or 320 kb/s\n"
           "  --tag KEY=VALUE     a text field: title, artist, album, date, comment,\n"
           "                      copyright, genre, tracknumber, license or software\n"
           "                      (again for each; replaces the input's)\n"
           "  -f, --force         overwrite existing files, the input included\n"
           "  --skip-existing     leave outputs that exist alone (resumes a batch)\n"
           "  --no-compensate     keep the effect's latency: the output starts with it\n"
           "                      and is that much longer\n"
           "  --accept-damaged    render truncated or damaged inputs, with a warning\n"
           "  --analyze           report on the inputs as rendered, write nothing\n"
           "Running:\n"
           "  -j, --jobs N        files processed at once (default: number of cores)\n"
           "  --block-size N      frames per processing call (default 4096)\n"
           "Reports (each ends with the batch's summary):\n"
           "  --json [FILE.json]  machine-readable report on standard output, or in FILE\n"
           "                      (--json=FILE for any name; a file with -o -)\n"
           "  --report FILE       the text report, kept in FILE\n"
           "  --csv FILE          one row per file, for a spreadsheet\n"
           "  --timings           time spent decoding, processing, analysing, encoding\n"
           "  -q, --quiet         no progress display and no report on the terminal;\n"
           "                      failures and warnings only\n"
           "  -h, --help          this text\n"
           "  --version           version\n"
           "\n"
           "Containers (--format, or the extension of -o):\n" +
           ContainerTable::listing();
}

// Records the message for the caller and returns false, so a check can be written as ok =
// fail(...).
bool RenderOptionsParser::fail(const std::string& message) {
    lastError = message;
    return false;
}

// Each call starts from a default RenderOptions and clears lastError, so one parser can parse
// several command lines.
std::optional<RenderOptions> RenderOptionsParser::parse(int argc, const char* const* argv) {
    RenderOptions options;
    lastError.clear();
    // given holds the first name of each single-value option seen, so aliases such as -o and
    // --output count as one option.
    std::set<std::string> given;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
            continue;
        }
        // After '--' every argument is an input, even one starting with '-'.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::string inlineValue;
        bool hasInlineValue = false;
        // Only long names are split, at the first '=': "--tag=title=a=b" gives arg "--tag" and
        // value "title=a=b", while "-o=x" stays one word and is reported as unknown.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
                hasInlineValue = true;
            }
        }
        // An option that takes one value, given twice, would silently lose
        // the first.
        static const char* const kOnce[][2] = {
            {"-o", "--output"},        {"-d", "--output-dir"}, {"--plugin", ""},     {"--ceiling", ""},
            {"--makeup", "--make-up"}, {"--target-lufs", ""},  {"--true-peak", ""},  {"--mode", ""},
            {"--program", ""},         {"--format", ""},       {"--bits", ""},       {"--suffix", ""},
            {"--compression", ""},     {"-j", "--jobs"},       {"--block-size", ""}, {"--json", ""},
            {"--report", ""},          {"--csv", ""},          {"--tolerance", ""},  {"--bitrate", ""},
        };
        // -j may have its number glued on, as in -j8, so any argument beginning with -j counts as
        // -j here.
        for (const auto& names : kOnce) {
            const bool matches = arg == names[0] || arg == names[1] ||
                                 (std::string(names[0]) == "-j" && arg.size() > 2 && arg.rfind("-j", 0) == 0);
            // insert fails when the name was seen before. The message uses the long name where
            // there is one: "-o a -o b" reports "--output given twice".
            if (matches && !given.insert(names[0]).second) {
                fail(std::string(names[1][0] != '\0' ? names[1] : names[0]) + " given twice");
                return std::nullopt;
            }
        }
        std::string value;
        // An inline value wins. Otherwise the next argument is consumed by advancing i, even when
        // it starts with '-', so "--ceiling -3" works and that argument is never read again as an
        // input.
        auto takeValue = [&]() -> bool {
            if (hasInlineValue) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                return fail(arg + " needs a value");
            }
            value = argv[++i];
            return true;
        };
        // Parses value as dB and stores it only inside [low, high], both ends included; range is
        // only the text shown in the message.
        auto dbInRange = [&](double low, double high, const char* range, std::optional<double>& target) -> bool {
            double db = 0.0;
            if (!parseNumber(value, db)) {
                return fail(arg + " " + value + ": not a number of dB");
            }
            if (db < low || db > high) {
                return fail(arg + " " + value + ": out of range " + range);
            }
            target = db;
            return true;
        };

        bool ok = true;
        if (arg == "-h" || arg == "--help") {
            options.showHelp = true;
        } else if (arg == "--version") {
            options.showVersion = true;
        } else if (arg == "-o" || arg == "--output") {
            // The comma expression assigns and then yields true, so ok is false only when
            // takeValue failed.
            ok = takeValue() && (options.outputFile = value, true);
        } else if (arg == "-d" || arg == "--output-dir") {
            ok = takeValue() && (options.outputDir = value, true);
        } else if (arg == "--plugin") {
            ok = takeValue() && (options.pluginPath = value, true);
        } else if (arg == "--ceiling") {
            ok = takeValue() && dbInRange(kCeilingMinDb, kCeilingMaxDb, "-24 to 0 dB", options.ceilingDb);
        } else if (arg == "--makeup" || arg == "--make-up") {
            ok = takeValue() && dbInRange(kMakeUpMinDb, kMakeUpMaxDb, "0 to +24 dB", options.makeUpDb);
        } else if (arg == "--target-lufs") {
            ok = takeValue() && dbInRange(kTargetMinLufs, kTargetMaxLufs, "-60 to 0 LUFS", options.targetLufs);
        } else if (arg == "--true-peak") {
            // --true-peak is checked against the ceiling's bounds.
            ok = takeValue() && dbInRange(kCeilingMinDb, kCeilingMaxDb, "-24 to 0 dBTP", options.truePeakDbtp);
        } else if (arg == "--true-peak-method") {
            ok = takeValue();
            if (ok) {
                if (value == "limiter" || value == "ceiling") {
                    options.truePeakLimiter = value == "limiter";
                } else {
                    ok = fail("--true-peak-method " + value + ": must be limiter or ceiling");
                }
            }
        } else if (arg == "--mode") {
            ok = takeValue();
            if (ok) {
                if (value == "aggressive") {
                    options.smoothMode = false;
                } else if (value == "smooth") {
                    options.smoothMode = true;
                } else {
                    ok = fail("--mode " + value + ": must be aggressive or smooth");
                }
            }
        } else if (arg == "--program") {
            long number = 0;
            ok = takeValue();
            // Whole numbers from 0 to 1000000 only, so the cast to int keeps the value.
            if (ok && (!parseInteger(value, number) || number < 0 || number > 1000000)) {
                ok = fail("--program " + value + ": not a program number");
            }
            if (ok) {
                options.program = static_cast<int>(number);
            }
        } else if (arg == "--param") {
            ok = takeValue();
            if (ok) {
                // The split is at the first '=': "4=0.5" gives index 4 and raw 0.5, while "4="
                // fails because an empty number is refused.
                const auto eq = value.find('=');
                long index = 0;
                double raw = 0.0;
                if (eq == std::string::npos || !parseInteger(value.substr(0, eq), index) || index < 0 ||
                    index > 1000000 || !parseNumber(value.substr(eq + 1), raw)) {
                    ok = fail("--param " + value + ": expected INDEX=VALUE, for example 4=1");
                } else if (raw < 0.0 || raw > 1.0) {
                    ok = fail("--param " + value + ": value out of range 0 to 1");
                } else {
                    // Each --param adds an entry, so the option may be repeated; entries keep
                    // their command-line order.
                    options.rawParameters.push_back({static_cast<int>(index), static_cast<float>(raw)});
                }
            }
        } else if (arg == "--format") {
            ok = takeValue() && (options.formatName = value, true);
        } else if (arg == "--float") {
            options.floatOutput = true;
        } else if (arg == "--bits") {
            ok = takeValue();
            if (ok) {
                if (value == "float") {
                    options.floatOutput = true;
                } else if (value == "16" || value == "24" || value == "32") {
                    // atoi is enough here because value is one of the three strings just checked.
                    options.bits = std::atoi(value.c_str());
                } else {
                    ok = fail("--bits " + value + ": must be 16, 24, 32 or float");
                }
            }
        } else if (arg == "--no-dither") {
            options.dither = false;
        } else if (arg == "--accept-damaged") {
            options.acceptDamaged = true;
        } else if (arg == "--analyze" || arg == "--analyse") {
            options.analyzeOnly = true;
        } else if (arg == "--skip-existing") {
            options.skipExisting = true;
        } else if (arg == "--suffix") {
            ok = takeValue() && (options.suffix = value, true);
            // The suffix goes into a file name, where a '/' would start another path component.
            if (ok && options.suffix.find('/') != std::string::npos) {
                ok = fail("--suffix " + value + ": must not contain /");
            }
        } else if (arg == "--compression") {
            double level = 0.0;
            ok = takeValue();
            // Levels from 0 to 1 with both ends included; the option is left unset when the value
            // is refused.
            if (ok && (!parseNumber(value, level) || level < 0.0 || level > 1.0)) {
                ok = fail("--compression " + value + ": out of range 0 to 1");
            }
            if (ok) {
                options.compressionLevel = level;
            }
        } else if (arg == "--album") {
            options.album = true;
        } else if (arg == "--rate") {
            long hz = 0;
            ok = takeValue();
            // Whole numbers of Hz from 8000 to 768000, so "44.1k" fails.
            if (ok && (!parseInteger(value, hz) || hz < 8000 || hz > 768000)) {
                ok = fail("--rate " + value + ": out of range 8000 to 768000 Hz");
            }
            if (ok) {
                options.rate = static_cast<int>(hz);
            }
        } else if (arg == "--bitrate") {
            long kbps = 0;
            ok = takeValue();
            // MPEG-1 layer III's rates (32 to 48 kHz) from 64 kb/s: below, the
            // encoder halves the sample rate.
            static const long kRates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
            if (ok && (!parseInteger(value, kbps) ||
                       std::find(std::begin(kRates), std::end(kRates), kbps) == std::end(kRates))) {
                ok = fail("--bitrate " + value +
                          ": one of MP3's rates 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 kb/s");
            }
            if (ok) {
                options.bitrateKbps = static_cast<int>(kbps);
            }
        } else if (arg == "--tag") {
            ok = takeValue();
            const auto eq = value.find('=');
            // Only the key is lowered, so "Title=x" and "TITLE=x" both match title. Without '='
            // the whole text stands as the key and fails below.
            const std::string key = eq == std::string::npos ? value : lowerCase(value.substr(0, eq));
            static const char* const kKeys[] = {"title",     "artist", "album",       "date",    "comment",
                                                "copyright", "genre",  "tracknumber", "license", "software"};
            if (ok &&
                (eq == std::string::npos || std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))) {
                ok = fail("--tag " + value +
                          ": expected KEY=VALUE with KEY one of title, artist, album, date, comment, copyright, "
                          "genre, tracknumber, license, software");
            }
            if (ok) {
                // The value keeps its case and everything after the first '=', and may be empty.
                // Repeated keys are all kept, in order.
                options.tags.emplace_back(key, value.substr(eq + 1));
            }
        } else if (arg == "--no-compensate") {
            options.compensate = false;
        } else if (arg == "-f" || arg == "--force") {
            options.force = true;
        } else if (arg == "--json") {
            options.json = true;
            // A file named like JSON cannot be an audio input.
            const std::string next = hasInlineValue ? inlineValue : i + 1 < argc ? std::string(argv[i + 1]) : "";
            const bool namesFile = next.size() > 5 && lowerCase(next.substr(next.size() - 5)) == ".json";
            if (hasInlineValue || namesFile) {
                ok = takeValue() && (options.jsonFile = value, true);
                // An empty name is refused because an empty jsonFile is how the later -o - check
                // tells that no JSON file was given.
                if (ok && value.empty()) {
                    ok = fail("--json=: needs a file name");
                }
            }
        } else if (arg == "--report") {
            ok = takeValue() && (options.reportFile = value, true);
        } else if (arg == "--csv") {
            ok = takeValue() && (options.csvFile = value, true);
        } else if (arg == "--tolerance") {
            double lu = 0.0;
            ok = takeValue();
            if (ok && (!parseNumber(value, lu) || lu < 0.01 || lu > 1.0)) {
                ok = fail("--tolerance " + value + ": out of range 0.01 to 1 LU");
            }
            if (ok) {
                options.toleranceLu = lu;
            }
        } else if (arg == "--timings") {
            options.timings = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2 && arg[1] == 'j')) {
            if (arg.size() > 2 && arg[1] == 'j') {
                value = arg.substr(2);
            } else {
                ok = takeValue();
            }
            long number = 0;
            // The same message covers -j and --jobs, with 1 to 1024 files at once.
            if (ok && (!parseInteger(value, number) || number < 1 || number > 1024)) {
                ok = fail("-j " + value + ": out of range 1 to 1024");
            }
            if (ok) {
                options.jobs = static_cast<int>(number);
            }
        } else if (arg == "--block-size") {
            long number = 0;
            ok = takeValue();
            if (ok && (!parseInteger(value, number) || number < 1 || number > kMaxBlockSize)) {
                ok = fail("--block-size " + value + ": out of range 1 to " + std::to_string(kMaxBlockSize));
            }
            if (ok) {
                options.blockSize = static_cast<int>(number);
            }
        } else {
            // Single-letter flags cannot be combined: "-qf" is an unknown option.
            ok = fail("unknown option " + arg + " (see --help)");
        }
        if (!ok) {
            return std::nullopt;
        }
    }

    // Help and version need no input or output, so no other check applies to them.
    if (options.showHelp || options.showVersion) {
        return options;
    }
    if (options.inputs.empty()) {
        fail("no input file (see --help)");
        return std::nullopt;
    }
    // These dB fields are optionals, so this tests whether each option was given, even at 0 dB:
    // --makeup 0 with --target-lufs still fails.
    if (options.targetLufs && options.makeUpDb) {
        fail("--target-lufs finds the make-up itself; give it or --makeup, not both");
        return std::nullopt;
    }
    if (options.truePeakLimiter && !options.truePeakDbtp) {
        fail("--true-peak-method says how --true-peak is met; give --true-peak too");
        return std::nullopt;
    }
    if (!options.outputFile.empty() && !options.outputDir.empty()) {
        fail("give either -o or --output-dir, not both");
        return std::nullopt;
    }
    // This counts arguments, so one directory argument passes here however many files it holds.
    if (!options.outputFile.empty() && options.inputs.size() > 1) {
        fail("-o takes a single input; use --output-dir for several");
        return std::nullopt;
    }
    if (!options.suffix.empty() && !options.outputFile.empty()) {
        fail("--suffix names the outputs of --output-dir; -o gives the name itself");
        return std::nullopt;
    }
    // With -o - standard output carries the audio, so a JSON report needs its own file.
    if (options.outputFile == "-" && options.json && options.jsonFile.empty()) {
        fail("-o - sends the audio to standard output; give the JSON a file (--json FILE.json)");
        return std::nullopt;
    }
    if (options.bitrateKbps && options.compressionLevel) {
        fail("--bitrate sets MP3's rate itself; give it or --compression, not both");
        return std::nullopt;
    }
    if (options.force && options.skipExisting) {
        fail("give either --force or --skip-existing, not both");
        return std::nullopt;
    }
    // --analyze returns before the output and format checks, so it needs neither -o nor a format.
    if (options.analyzeOnly) {
        if (!options.outputFile.empty() || !options.outputDir.empty()) {
            fail("--analyze writes nothing; give no -o or --output-dir");
            return std::nullopt;
        }
        return options;
    }
    if (options.outputFile.empty() && options.outputDir.empty()) {
        fail(options.inputs.size() > 1 ? "no output directory (use --output-dir DIR)"
                                       : "no output (use -o FILE or --output-dir DIR)");
        return std::nullopt;
    }
    // A stream has no file extension to take the format from.
    if (options.outputFile == "-" && options.formatName.empty()) {
        fail("-o - needs --format (for example --format au, wav or flac)");
        return std::nullopt;
    }
    // Format questions come last, asked only once the command line is known to write something.
    const std::string formatError = OutputFormat::check(options.formatRequest());
    if (!formatError.empty()) {
        fail(formatError);
        return std::nullopt;
    }
    // A lossy stream cannot be read back, so its true peak after encoding
    // cannot be checked; the promise is not made.
    const Container* container = ContainerTable::find(ContainerTable::typeFromName(options.formatName));
    if (options.outputFile == "-" && options.truePeakDbtp && container != nullptr && container->lossy) {
        fail("--true-peak cannot be checked on a lossy stream (" + ContainerTable::displayName(container->type) +
             " to standard output cannot be read back); write a file, or stream wav, au or flac");
        return std::nullopt;
    }
    return options;
}
