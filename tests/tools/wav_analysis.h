// Reading WAV files back with libsndfile and measuring simple signal
// properties, for tests that check real sound and real files.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::testing {

struct WavContents {
    bool ok = false;
    SF_INFO info{};
    std::vector<std::int16_t> samples;  // interleaved, scaled to 16 bits by libsndfile

    int Channels() const { return info.channels; }
    std::size_t Frames() const { return info.channels > 0 ? samples.size() / info.channels : 0; }
    double Seconds() const {
        return info.samplerate > 0 ? double(Frames()) / info.samplerate : 0.0;
    }
    std::vector<std::int16_t> Channel(int channel) const {
        std::vector<std::int16_t> out;
        out.reserve(Frames());
        for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size();
             i += static_cast<std::size_t>(info.channels)) {
            out.push_back(samples[i]);
        }
        return out;
    }
};

inline WavContents ReadWav(const std::string& path) {
    WavContents wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (file == nullptr) return wav;
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames) * wav.info.channels);
    const sf_count_t got = sf_readf_short(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    wav.samples.resize(static_cast<std::size_t>(got) * wav.info.channels);
    wav.ok = got == wav.info.frames;
    return wav;
}

// A sine at `hz` and `amplitude` (0..1 of full scale), native mono samples.
inline std::vector<std::int16_t> Sine(double hz, double seconds, double amplitude,
                                      int rate = 22050) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / rate)));
    }
    return out;
}

inline int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
    return peak;
}

// Frequency from the rate of upward zero crossings between `from` and `to`.
inline double ZeroCrossingHz(const std::vector<std::int16_t>& samples, int rate,
                             std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, samples.size());
    if (to <= from + 1) return 0.0;
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

// The span [begin, end) of samples whose 10 ms windows exceed `threshold`
// in peak; begin == end when all of it is quiet.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t Length() const { return end - begin; }
};

inline Span LoudSpan(const std::vector<std::int16_t>& samples, int rate, int threshold) {
    const std::size_t window = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 100));
    Span span;
    bool found = false;
    for (std::size_t start = 0; start < samples.size(); start += window) {
        const std::size_t stop = std::min(samples.size(), start + window);
        int peak = 0;
        for (std::size_t i = start; i < stop; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
        if (peak > threshold) {
            if (!found) span.begin = start;
            span.end = stop;
            found = true;
        }
    }
    return span;
}

// Seconds of sound louder than `threshold`, counted in 10 ms windows: unlike
// LoudSpan, a gap in the middle (a late player) adds nothing.
inline double LoudSeconds(const std::vector<std::int16_t>& samples, int rate, int threshold) {
    const std::size_t window = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 100));
    std::size_t loud = 0;
    for (std::size_t start = 0; start < samples.size(); start += window) {
        const std::size_t stop = std::min(samples.size(), start + window);
        int peak = 0;
        for (std::size_t i = start; i < stop; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
        if (peak > threshold) loud += stop - start;
    }
    return rate > 0 ? double(loud) / rate : 0.0;
}

// Frequency of a tone that may have silent gaps (a late player): the mean
// period between upward zero crossings, over the periods within 10 % of the
// median one. Digital silence has no crossings.
inline double ToneHz(const std::vector<std::int16_t>& samples, int rate) {
    std::vector<double> periods;
    std::size_t last = 0;
    bool haveLast = false;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (haveLast) periods.push_back(double(i - last));
            last = i;
            haveLast = true;
        }
    }
    if (periods.size() < 3) return 0.0;
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    std::size_t used = 0;
    for (double p : periods) {
        if (std::abs(p - median) <= 0.1 * median) {
            sum += p;
            ++used;
        }
    }
    return used > 0 ? rate / (sum / double(used)) : 0.0;
}

}  // namespace orvane::testing
