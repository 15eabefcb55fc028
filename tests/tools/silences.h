// The silences of speech, and how the joins of pieces rendered one by one
// compare with the same places in one render of the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvane::testing {

struct Silence {
    std::size_t begin = 0;
    std::size_t length = 0;
    std::size_t End() const { return begin + length; }
};

// Runs of at least `minLength` samples no louder than `threshold`: eSpeak NG
// pauses in true digital silence.
inline std::vector<Silence> Silences(const std::vector<std::int16_t>& samples,
                                     std::size_t minLength, int threshold = 1) {
    std::vector<Silence> runs;
    std::size_t start = 0;
    bool quiet = false;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        const bool silent = i < samples.size() && std::abs(int{samples[i]}) <= threshold;
        if (silent && !quiet) start = i;
        if (!silent && quiet && i - start >= minLength) runs.push_back({start, i - start});
        quiet = silent;
    }
    return runs;
}

struct JoinSilence {
    double piecesMs = 0;   // the silence around the join in the pieces' sound
    double wholeMs = 0;    // the silence at the same place in the whole's
    bool matched = false;  // a silence of the whole's was found there
};

// For each join of `pieces`, its silence next to the whole's at the same
// place. Places are matched from the start, allowing for the length that the
// joins before have gained or lost.
inline std::vector<JoinSilence> CompareJoins(const std::vector<std::vector<std::int16_t>>& pieces,
                                             const std::vector<std::int16_t>& whole, int rate) {
    std::vector<std::int16_t> joined;
    std::vector<std::size_t> joins;
    for (const auto& piece : pieces) {
        if (!joined.empty()) joins.push_back(joined.size());
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    const std::size_t minLength = static_cast<std::size_t>(rate / 200);  // 5 ms
    const std::vector<Silence> ours = Silences(joined, minLength);
    const std::vector<Silence> theirs = Silences(whole, minLength);
    const long window = rate / 10;
    const double msPerSample = 1000.0 / rate;
    long drift = 0;  // samples the pieces run ahead of the whole so far
    std::vector<JoinSilence> result;
    for (std::size_t join : joins) {
        Silence here{join, 0};
        for (const Silence& run : ours)
            if (run.begin <= join && join <= run.End()) here = run;
        JoinSilence compared;
        compared.piecesMs = double(here.length) * msPerSample;
        const long expected = long(here.begin) - drift;
        const Silence* match = nullptr;
        long best = window + 1;
        for (const Silence& run : theirs) {
            const long distance = std::labs(long(run.begin) - expected);
            if (distance < best) {
                best = distance;
                match = &run;
            }
        }
        if (match != nullptr) {
            compared.wholeMs = double(match->length) * msPerSample;
            compared.matched = true;
            drift = long(here.End()) - long(match->End());
        }
        result.push_back(compared);
    }
    return result;
}

}  // namespace orvane::testing
