// Helpers of the render tool's end-to-end tests: sound files written and read
// through libsndfile, the tool run as a separate program with its output and
// status captured, and a fixture with a private temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rendertest {

struct Sound {
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples; // interleaved
    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

inline void writeSound(const std::string& path, const Sound& sound) {
    SF_INFO info{};
    info.format = sound.format;
    info.channels = sound.channels;
    info.samplerate = sound.sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(file, sound.samples.data(), static_cast<sf_count_t>(sound.frames())),
              static_cast<sf_count_t>(sound.frames()));
    sf_close(file);
}

inline Sound readSound(const std::string& path) {
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.format = info.format;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    // Streams written to a pipe may not know their length: read to the end.
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t got = 0; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(file);
    return sound;
}

// Noise quiet enough to survive every sample format, with an exact integer
// value for 16-bit files (so that every format can compare exactly).
inline Sound noise(int format, int channels, int sampleRate, std::size_t frames, unsigned seed = 1) {
    Sound sound{format, channels, sampleRate, {}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-12000, 12000);
    sound.samples.resize(frames * channels);
    for (float& s : sound.samples) {
        s = static_cast<float>(value(random)) / 32768.0f;
    }
    return sound;
}

inline Sound sine(double amplitude, double frequency, int sampleRate, double seconds, int channels = 2) {
    Sound sound{SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, sampleRate, {}};
    const std::size_t frames = static_cast<std::size_t>(seconds * sampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c) {
            sound.samples.push_back(s);
        }
    }
    return sound;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Every value the JSON report gives for key, in order of appearance.
inline std::vector<double> jsonNumbers(const std::string& json, const std::string& key) {
    std::vector<double> values;
    const std::string needle = "\"" + key + "\": ";
    for (auto at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) {
        const char* start = json.c_str() + at + needle.size();
        values.push_back(std::strncmp(start, "null", 4) == 0 ? -HUGE_VAL : std::strtod(start, nullptr));
    }
    return values;
}

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The tool's command line, each argument quoted for sh.
    static std::string toolCommand(const std::vector<std::string>& args) {
        std::string command = quote(RENDER_TOOL);
        for (const std::string& arg : args) {
            command += " " + quote(arg);
        }
        return command;
    }

    // Runs the tool with stdin from stdinPath; environment assignments such
    // as "NAME=value " may precede it.
    Result run(const std::vector<std::string>& args, const std::string& environment = "",
               const std::string& stdinPath = "/dev/null") const {
        const std::string command = environment + toolCommand(args) + " >" + quote(path("stdout.txt")) + " 2>" +
                                    quote(path("stderr.txt")) + " <" + quote(stdinPath);
        Result result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readText(path("stdout.txt"));
        result.err = readText(path("stderr.txt"));
        std::remove(path("stdout.txt").c_str());
        std::remove(path("stderr.txt").c_str());
        return result;
    }

    Result runTestEffect(std::vector<std::string> args, const std::string& environment = "",
                         const std::string& stdinPath = "/dev/null") const {
        args.insert(args.begin(), {"--plugin", TEST_EFFECT});
        return run(args, environment, stdinPath);
    }

    // Names in the test directory (temporary files of the tool included).
    std::set<std::string> entries(const std::string& subdir = "") const {
        std::set<std::string> names;
        DIR* d = opendir((subdir.empty() ? dir : path(subdir)).c_str());
        if (d == nullptr) {
            return names;
        }
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(d);
        return names;
    }

    std::string dir;
};

constexpr std::size_t kLatency = 39;

} // namespace rendertest
