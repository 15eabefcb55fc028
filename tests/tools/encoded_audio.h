// Reading compressed sound files with programs independent of the one that
// wrote them: ffprobe and ffmpeg (Debian's ffmpeg), soxi (sox with its
// format libraries). And how closely a decoded file follows a reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

// The standard output of a shell command, and whether it exited with 0. The
// paths given to it are the tests' own temporary ones.
struct CommandOutput {
    bool ok = false;
    std::string text;
};

inline CommandOutput RunCommand(const std::string& command) {
    CommandOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[1 << 16];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.text.append(buffer, n);
    output.ok = pclose(pipe) == 0;
    return output;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

inline bool HaveProgram(const char* name) {
    return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1").ok;
}

// What ffprobe says of the first audio stream.
struct Probe {
    bool ok = false;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::string title;
    std::string encoder;  // every encoder field, each followed by ';'
};

inline Probe ProbeFile(const std::string& path) {
    const CommandOutput output = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels:stream_tags=title,encoder,encoded_by,software:"
        "format_tags=title,encoder,encoded_by,software -of default=noprint_wrappers=1 " +
        Quoted(path));
    Probe probe;
    probe.ok = output.ok;
    std::istringstream lines(output.text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "codec_name") probe.codec = value;
        if (key == "sample_rate") probe.sampleRate = std::atoi(value.c_str());
        if (key == "channels") probe.channels = std::atoi(value.c_str());
        if (key.ends_with("title")) probe.title = value;
        if (key.ends_with("encoder") || key.ends_with("encoded_by") || key.ends_with("software"))
            probe.encoder += value + ";";
    }
    return probe;
}

// What soxi says: rate, channels and seconds; ok only when it read all three.
struct SoxInfo {
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;
};

inline SoxInfo SoxiFile(const std::string& path) {
    SoxInfo info;
    const CommandOutput rate = RunCommand("soxi -r " + Quoted(path) + " 2>/dev/null");
    const CommandOutput channels = RunCommand("soxi -c " + Quoted(path) + " 2>/dev/null");
    const CommandOutput seconds = RunCommand("soxi -D " + Quoted(path) + " 2>/dev/null");
    info.ok = rate.ok && channels.ok && seconds.ok;
    info.sampleRate = std::atoi(rate.text.c_str());
    info.channels = std::atoi(channels.text.c_str());
    info.seconds = std::atof(seconds.text.c_str());
    return info;
}

// The rate an Ogg Opus file was made at, from its OpusHead packet (decoders
// always give 48 kHz); 0 when there is none.
inline int OpusInputRate(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    unsigned char head[512] = {};
    const std::size_t n = fread(head, 1, sizeof head, file);
    fclose(file);
    const std::string bytes(reinterpret_cast<const char*>(head), n);
    const std::size_t at = bytes.find("OpusHead");
    if (at == std::string::npos || at + 16 > n) return 0;
    return int(head[at + 12] | (head[at + 13] << 8) | (head[at + 14] << 16) |
               (std::uint32_t(head[at + 15]) << 24));
}

// The whole file decoded by ffmpeg to 16-bit samples at `rate` and
// `channels`, interleaved; empty when it cannot be decoded.
inline std::vector<std::int16_t> DecodeFile(const std::string& path, int rate, int channels) {
    const CommandOutput output =
        RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f s16le -ac " +
                   std::to_string(channels) + " -ar " + std::to_string(rate) + " -");
    std::vector<std::int16_t> samples;
    if (!output.ok) return samples;
    samples.resize(output.text.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<std::int16_t>(static_cast<std::uint8_t>(output.text[2 * i]) |
                                      (static_cast<std::uint8_t>(output.text[2 * i + 1]) << 8));
    }
    return samples;
}

// How a decoded signal follows a reference of the same rate and channels:
// the shift (in frames) that lines them up best, within `maxLag`, and the
// signal-to-noise ratio in dB at that shift.
struct Likeness {
    long lag = 0;
    double snrDb = -100;
};

inline Likeness CompareSignals(const std::vector<std::int16_t>& reference,
                               const std::vector<std::int16_t>& decoded, int channels,
                               long maxLag) {
    const long frames = long(std::min(reference.size(), decoded.size()) / channels);
    auto product = [&](long lag, long from, long to) {
        double sum = 0;
        for (long f = std::max(from, -lag); f < std::min(to, frames - lag); ++f)
            sum += double(reference[f * channels]) * decoded[(f + lag) * channels];
        return sum;
    };
    // The shift is found on the first channel of a window in the middle.
    const long from = frames / 4;
    const long to = std::min(frames, from + 16000);
    Likeness best;
    double bestProduct = -1e300;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        const double p = product(lag, from, to);
        if (p > bestProduct) {
            bestProduct = p;
            best.lag = lag;
        }
    }
    double signal = 0;
    double noise = 0;
    for (long f = std::max(0L, -best.lag); f < std::min(frames, frames - best.lag); ++f) {
        for (int c = 0; c < channels; ++c) {
            const double r = reference[f * channels + c];
            const double d = decoded[(f + best.lag) * channels + c];
            signal += r * r;
            noise += (r - d) * (r - d);
        }
    }
    best.snrDb = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    return best;
}

}  // namespace orvane::testing
