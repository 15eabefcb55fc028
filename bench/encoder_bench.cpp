// The compressed kinds' encoder settings, measured on the first hour of the
// WAV save of a long text (22,050 Hz 16-bit mono): for each alternative, the
// CPU an hour of speech costs the encoder alone (against what the synthesis
// of it cost, when given), the bit rate, and the SNR of the decoded file
// against the WAV, at the best lag. The defaults are marked; a setting earns its place
// by the CPU it saves or the SNR or size it wins.
//
//   orvane_encoder_bench SAVE.wav [SYNTHESIS_CPU_SECONDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "speech/output/audio_encoder.h"
#include "speech/output/format_converter.h"
#include "tests/tools/encoded_audio.h"
#include "tests/tools/wav_analysis.h"

namespace {

using orvane::EncoderSettings;
using orvane::FileKind;
using orvane::PcmFormat;

struct Alternative {
    FileKind kind;
    EncoderSettings settings;
};

// Each kind's default, then the settings around it.
std::vector<Alternative> Alternatives() {
    std::vector<Alternative> table;
    const auto add = [&](FileKind kind, auto change) {
        EncoderSettings settings;
        change(settings);
        table.push_back({kind, settings});
    };
    const auto keep = [](EncoderSettings&) {};
    add(FileKind::Mp3, keep);
    for (int quality : {5, 3})
        add(FileKind::Mp3, [=](EncoderSettings& s) { s.mp3Quality = quality; });
    for (int level : {3, 7, 9})
        add(FileKind::Mp3, [=](EncoderSettings& s) { s.mp3VbrLevel = level; });
    add(FileKind::Opus, keep);
    for (int complexity : {5, 10})
        add(FileKind::Opus, [=](EncoderSettings& s) { s.opusComplexity = complexity; });
    for (int bits : {24000, 48000})
        add(FileKind::Opus, [=](EncoderSettings& s) { s.opusMonoBitsPerSecond = bits; });
    add(FileKind::Flac, keep);
    add(FileKind::Vorbis, keep);
    for (double compression : {0.4, 0.8})
        add(FileKind::Vorbis, [=](EncoderSettings& s) { s.vorbisCompression = compression; });
    return table;
}

// What the row measures, from the settings themselves.
std::string Label(const Alternative& alternative) {
    const EncoderSettings& s = alternative.settings;
    char label[64];
    switch (alternative.kind) {
        case FileKind::Mp3:
            std::snprintf(label, sizeof label, "mp3 V%d q%d", s.mp3VbrLevel, s.mp3Quality);
            break;
        case FileKind::Opus:
            std::snprintf(label, sizeof label, "opus %dk c%d", s.opusMonoBitsPerSecond / 1000,
                          s.opusComplexity);
            break;
        case FileKind::Vorbis:
            std::snprintf(label, sizeof label, "vorbis %.1f", s.vorbisCompression);
            break;
        default:
            std::snprintf(label, sizeof label, "flac");
    }
    return label;
}

bool IsDefault(const Alternative& alternative) {
    return Label(alternative) == Label({alternative.kind, EncoderSettings{}});
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Measure {
    bool ok = false;
    double cpuSeconds = 0;
    double bytes = 0;
    double snrDb = 0;
};

// The save's samples at `rate`, as the file stream hands them to an encoder.
std::vector<std::int16_t> AtRate(const std::vector<std::int16_t>& native, std::uint32_t rate) {
    std::vector<std::int16_t> input;
    orvane::FormatConverter converter;
    if (orvane::Failed(converter.Configure(PcmFormat{rate, 1, 16}))) return input;
    const auto keep = [&](const std::uint8_t* bytes, std::size_t count) {
        const std::size_t old = input.size();
        input.resize(old + count / 2);
        std::copy(bytes, bytes + count, reinterpret_cast<std::uint8_t*>(input.data() + old));
        return orvane::S_OK;
    };
    converter.Write(native.data(), native.size(), keep);
    converter.Finish(keep);
    return input;
}

Measure Encode(const Alternative& alternative, const PcmFormat& format,
               const std::vector<std::int16_t>& input, const std::string& path) {
    Measure measure;
    if (input.empty()) return measure;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return measure;
    orvane::HRESULT status = orvane::S_OK;
    const double start = ThreadCpuSeconds();
    auto encoder =
        orvane::OpenAudioEncoder(alternative.kind, fd, format, {}, &status, alternative.settings);
    constexpr std::size_t kChunk = 4096;  // about what a save hands over at once
    for (std::size_t at = 0; encoder && orvane::Succeeded(status) && at < input.size();
         at += kChunk)
        status = encoder->Write(input.data() + at, std::min(kChunk, input.size() - at));
    if (encoder && orvane::Succeeded(status)) status = encoder->Finish();
    measure.cpuSeconds = ThreadCpuSeconds() - start;
    encoder.reset();
    measure.bytes = double(lseek(fd, 0, SEEK_END));
    close(fd);
    if (orvane::Failed(status)) return measure;

    const orvane::testing::WavContents decoded = orvane::testing::ReadWav(path);
    if (!decoded.ok || decoded.Channels() != 1 || decoded.info.samplerate != int(format.sampleRate))
        return measure;
    // Within 10 ms: the encoders' own headers tell the decoder their delay.
    const long maxLag = long(format.sampleRate) / 100;
    measure.snrDb = orvane::testing::CompareSignals(input, decoded.samples, 1, maxLag).snrDb;
    measure.ok = true;
    return measure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SAVE.wav [SYNTHESIS_CPU_SECONDS]\n", argv[0]);
        return 2;
    }
    orvane::testing::WavContents save = orvane::testing::ReadWav(argv[1]);
    const int rate = save.info.samplerate;
    std::vector<std::int16_t>& native = save.samples;
    const std::size_t wholeFrames = native.size();
    native.resize(std::min<std::size_t>(native.size(), std::size_t(rate) * 3600));
    if (!save.ok || save.Channels() != 1 || native.empty() ||
        rate != int(orvane::kNativeSampleRate)) {
        std::fprintf(stderr, "%s: not a 22,050 Hz mono WAV\n", argv[1]);
        return 1;
    }
    // The synthesis of the whole text, in proportion to the hour measured.
    const double synthesisCpu =
        argc > 2 ? std::atof(argv[2]) * double(native.size()) / double(wholeFrames) : 0;
    const double hours = double(native.size()) / rate / 3600;
    const std::string path = std::string(argv[1]) + ".encoded";
    std::printf("%-14s %12s %13s %8s %8s\n", "setting", "CPU s/hour", "vs synthesis", "kbit/s",
                "SNR dB");
    // Each rate's input made once, for every alternative of the kinds at it.
    std::map<std::uint32_t, std::vector<std::int16_t>> inputs;
    for (const Alternative& alternative : Alternatives()) {
        const PcmFormat format{orvane::EncodedRate(alternative.kind, orvane::kNativeSampleRate), 1,
                               16};
        auto input = inputs.find(format.sampleRate);
        if (input == inputs.end())
            input = inputs.emplace(format.sampleRate, AtRate(native, format.sampleRate)).first;
        const Measure measure = Encode(alternative, format, input->second, path);
        const std::string label = Label(alternative);
        if (!measure.ok) {
            std::printf("%-14s failed\n", label.c_str());
            continue;
        }
        char versus[32] = "-";
        if (synthesisCpu > 0)
            std::snprintf(versus, sizeof versus, "%.2fx", measure.cpuSeconds / synthesisCpu);
        std::printf("%-14s %12.1f %13s %8.1f %8.1f%s\n", label.c_str(), measure.cpuSeconds / hours,
                    versus, measure.bytes * 8 / (hours * 3600) / 1000, measure.snrDb,
                    IsDefault(alternative) ? "  (default)" : "");
    }
    unlink(path.c_str());
    return 0;
}
