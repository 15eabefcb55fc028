/*
 * Turns argv into SayOptions with getopt_long, stopping at the first bad option, then checks the
 * options against each other. Each value is checked as it is read: rate and volume through
 * WholeNumberIn against the engine's limits, the format through FindFormat, and the encoding by
 * opening an iconv converter. The remaining arguments become inputs before Conflicts runs.
 */
#include "console/say_options.h"

#include <getopt.h>
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "console/format_names.h"
#include "speech/speech_engine.h"

namespace orvane::say {

namespace {

// 256 is above every unsigned char value, so these codes never equal a short option letter.
enum LongOnly { kEncoding = 256, kVoices, kFormats, kPhonemes, kPinyin, kVersion };

const option kOptions[] = {
    {"text", required_argument, nullptr, 't'},
    {"wav", required_argument, nullptr, 'w'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"voice", required_argument, nullptr, 'v'},
    {"rate", required_argument, nullptr, 'r'},
    {"volume", required_argument, nullptr, 'a'},
    {"format", required_argument, nullptr, 'f'},
    {"encoding", required_argument, nullptr, kEncoding},
    {"voices", no_argument, nullptr, kVoices},
    {"formats", no_argument, nullptr, kFormats},
    {"phonemes", no_argument, nullptr, kPhonemes},
    {"pinyin", no_argument, nullptr, kPinyin},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Any name iconv can convert from into UTF-8 counts as known; the converter is closed at once.
bool CharsetKnown(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// The option as the user wrote it, for messages.
std::string Written(int code, int longIndex) {
    // getopt_long sets longIndex only for a long option, so "-r" and "--rate" are each reported as
    // typed.
    if (longIndex >= 0) return std::string("--") + kOptions[longIndex].name;
    return std::string("-") + static_cast<char>(code);
}

// Range(0, 5) gives "0…5", with a single ellipsis character.
std::string Range(int low, int high) { return std::to_string(low) + "…" + std::to_string(high); }

// The checks between options, once all are read.
std::string Conflicts(const SayOptions& options, Language language) {
    // The checks run in this order and only the first conflict found is reported.
    if (options.text && !options.inputs.empty()) return Text(language, Message::TextAndFiles);
    if (!options.wavPath.empty() && !options.outputDir.empty())
        return Text(language, Message::WavAndDir);
    if (!options.wavPath.empty() && options.inputs.size() > 1)
        return Text(language, Message::ManyForWav);
    if (!options.outputDir.empty() && options.inputs.empty())
        return Text(language, Message::DirNeedsFiles);
    if ((options.phonemes || options.pinyin) &&
        (!options.wavPath.empty() || !options.outputDir.empty()))
        return Text(language, Message::NotWithOutput);
    if (options.phonemes && options.pinyin) return Text(language, Message::NotWithOutput);
    return {};
}

}  // namespace

// strtol must consume the whole text without overflow. A leading space is refused explicitly,
// though strtol would skip it, while a sign is accepted. For example, " 5" and "5x" give none, and
// "7" in [0, 10] gives 7.
std::optional<int> WholeNumberIn(const std::string& text, int low, int high) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text.front() == ' ')
        return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

ParsedCommandLine ParseCommandLine(int argc, char** argv, Language language) {
    ParsedCommandLine parsed;
    SayOptions& options = parsed.options;
    // opterr 0 silences getopt's own messages, and optind 1 makes scanning start at argv[1].
    opterr = 0;
    optind = 1;
    int longIndex = -1;
    for (;;) {
        // This is reset each round because getopt_long leaves it untouched for short options.
        longIndex = -1;
        // The leading ":" makes a missing value return ":" instead of "?", so MissingValue and
        // UnknownOption can be told apart.
        const int code = getopt_long(argc, argv, ":t:w:o:v:r:a:f:qh", kOptions, &longIndex);
        if (code == -1) break;
        // Options without a value leave optarg null, which becomes an empty string here.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (code) {
            case 't':
                // A repeated option keeps its last value.
                options.text = value;
                break;
            case 'w':
                options.wavPath = value;
                break;
            case 'o':
                options.outputDir = value;
                break;
            case 'v':
                options.voice = value;
                break;
            case 'r':
                options.rate = WholeNumberIn(value, SPMIN_RATE, SPMAX_RATE);
                if (!options.rate) {
                    parsed.error =
                        Text(language, Message::BadNumber,
                             {Written(code, longIndex), value, Range(SPMIN_RATE, SPMAX_RATE)});
                }
                break;
            case 'a':
                options.volume = WholeNumberIn(value, 0, SPMAX_VOLUME);
                if (!options.volume) {
                    parsed.error = Text(language, Message::BadNumber,
                                        {Written(code, longIndex), value, Range(0, SPMAX_VOLUME)});
                }
                break;
            case 'f':
                options.format = FindFormat(value);
                if (!options.format) parsed.error = Text(language, Message::UnknownFormat, {value});
                break;
            case kEncoding:
                options.encoding = value;
                if (!CharsetKnown(value))
                    parsed.error = Text(language, Message::UnknownEncoding, {value});
                break;
            case kVoices:
                options.listVoices = true;
                break;
            case kFormats:
                options.listFormats = true;
                break;
            case kPhonemes:
                options.phonemes = true;
                break;
            case kPinyin:
                options.pinyin = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                // When optopt is 0, the argument getopt last stepped over is quoted as typed.
                parsed.error = Text(language, Message::MissingValue,
                                    {optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                 : std::string(argv[optind - 1])});
                break;
            default:
                parsed.error = Text(language, Message::UnknownOption,
                                    {optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                 : std::string(argv[optind - 1])});
                break;
        }
        // Parsing stops at the first error, so later options are not read and inputs stay empty.
        if (!parsed.error.empty()) return parsed;
    }
    // GNU getopt moves the non-option arguments to the end, so they are taken from optind on in
    // their order.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    parsed.error = Conflicts(options, language);
    return parsed;
}

}  // namespace orvane::say
