// The command line of orvane-say, read and checked before anything starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/say_texts.h"
#include "speech/format_catalogue.h"

namespace orvane::say {

struct SayOptions {
    std::vector<std::string> inputs;  // paths; "-" is standard input
    std::optional<std::string> text;  // -t
    std::string wavPath;              // -w
    std::string outputDir;            // -o
    std::string voice;                // -v, empty: the default voice
    std::optional<int> rate;
    std::optional<int> volume;
    std::optional<SPSTREAMFORMAT> format;
    std::string encoding;  // empty: the locale's
    bool listVoices = false;
    bool listFormats = false;
    bool phonemes = false;
    bool pinyin = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    SayOptions options;
    std::string error;  // empty when the command line is usable
};

ParsedCommandLine ParseCommandLine(int argc, char** argv, Language language);

// A whole number in [low, high] written as one, nothing else.
std::optional<int> WholeNumberIn(const std::string& text, int low, int high);

}  // namespace orvane::say
