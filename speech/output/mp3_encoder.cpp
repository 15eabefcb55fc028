// MP3 through LAME: variable bit rate tuned for speech, an ID3v2.4 tag of
// our own (UTF-8, so a Chinese title survives) and LAME's whole-file header,
// which tells players the exact length and lets them drop the encoder's
// padding.
#include <lame/lame.h>

#include <string>
#include <string_view>
#include <vector>

#include "speech/output/encoder_families.h"

namespace orvane {

namespace {

void AppendSyncsafe(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out->push_back((value >> shift) & 0x7f);
}

void AppendTextFrame(std::vector<std::uint8_t>* out, std::string_view id, std::string_view text) {
    if (text.empty()) return;
    constexpr std::uint8_t kUtf8 = 3;
    out->insert(out->end(), id.begin(), id.end());
    AppendSyncsafe(out, static_cast<std::uint32_t>(text.size() + 1));
    out->push_back(0);  // flags
    out->push_back(0);
    out->push_back(kUtf8);
    out->insert(out->end(), text.begin(), text.end());
}

// An ID3v2.4 tag with the title and the encoder; empty when there is neither.
std::vector<std::uint8_t> Id3Tag(const FileTags& tags) {
    std::vector<std::uint8_t> frames;
    AppendTextFrame(&frames, "TIT2", tags.title);
    AppendTextFrame(&frames, "TENC", tags.software);
    if (frames.empty()) return frames;
    std::vector<std::uint8_t> tag{'I', 'D', '3', 4, 0, 0};
    AppendSyncsafe(&tag, static_cast<std::uint32_t>(frames.size()));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

class Mp3Encoder final : public IAudioEncoder {
  public:
    Mp3Encoder(int fd, lame_t lame, int channels, std::uint64_t audioStart)
        : fd_(fd), lame_(lame), channels_(channels), audioStart_(audioStart) {}
    ~Mp3Encoder() override { lame_close(lame_); }
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    HRESULT Write(const std::int16_t* samples, std::size_t frames) override {
        constexpr std::size_t kFramesAtOnce = 8192;
        while (frames > 0) {
            const std::size_t now = std::min(frames, kFramesAtOnce);
            // LAME's own bound for what a call may give back.
            encoded_.resize(now * 5 / 4 + 7200);
            const int n =
                channels_ == 1
                    ? lame_encode_buffer(lame_, samples, nullptr, static_cast<int>(now),
                                         encoded_.data(), static_cast<int>(encoded_.size()))
                    : lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples),
                                                     static_cast<int>(now), encoded_.data(),
                                                     static_cast<int>(encoded_.size()));
            if (n < 0) return E_FAIL;
            if (!WriteAll(fd_, encoded_.data(), static_cast<std::size_t>(n)))
                return SPERR_FILE_WRITE;
            samples += now * channels_;
            frames -= now;
        }
        return S_OK;
    }

    HRESULT Finish() override {
        encoded_.resize(7200);
        const int n = lame_encode_flush(lame_, encoded_.data(), static_cast<int>(encoded_.size()));
        if (n < 0) return E_FAIL;
        if (!WriteAll(fd_, encoded_.data(), static_cast<std::size_t>(n))) return SPERR_FILE_WRITE;
        // The header frame LAME left blank at the start now gets the length.
        const std::size_t size = lame_get_lametag_frame(lame_, nullptr, 0);
        if (size == 0) return S_OK;
        encoded_.resize(size);
        lame_get_lametag_frame(lame_, encoded_.data(), size);
        return WriteAllAt(fd_, encoded_.data(), size, audioStart_) ? S_OK : SPERR_FILE_WRITE;
    }

  private:
    int fd_;
    lame_t lame_;
    int channels_;
    std::uint64_t audioStart_;
    std::vector<unsigned char> encoded_;
};

// LAME set up for `format`; null when it does not take it.
lame_t StartLame(const PcmFormat& format, const EncoderSettings& settings) {
    lame_t lame = lame_init();
    if (lame == nullptr) return nullptr;
    const int rate = static_cast<int>(format.sampleRate);
    // The tags are ours, written before the first frame.
    lame_set_write_id3tag_automatic(lame, 0);
    const bool configured =
        lame_set_in_samplerate(lame, rate) == 0 && lame_set_out_samplerate(lame, rate) == 0 &&
        lame_set_num_channels(lame, format.channels) == 0 &&
        lame_set_mode(lame, format.channels == 1 ? MONO : JOINT_STEREO) == 0 &&
        lame_set_VBR(lame, vbr_default) == 0 &&
        lame_set_VBR_quality(lame, settings.mp3VbrLevel) == 0 &&
        lame_set_quality(lame, settings.mp3Quality) == 0 && lame_set_bWriteVbrTag(lame, 1) == 0 &&
        lame_init_params(lame) >= 0 && lame_get_out_samplerate(lame) == rate;
    if (!configured) {
        lame_close(lame);
        return nullptr;
    }
    return lame;
}

}  // namespace

std::unique_ptr<IAudioEncoder> OpenMp3Encoder(int fd, const PcmFormat& format, const FileTags& tags,
                                              const EncoderSettings& settings, HRESULT* status) {
    lame_t lame = StartLame(format, settings);
    if (lame == nullptr) {
        *status = SPERR_UNSUPPORTED_FORMAT;
        return nullptr;
    }
    const std::vector<std::uint8_t> tag = Id3Tag(tags);
    auto encoder = std::make_unique<Mp3Encoder>(fd, lame, format.channels, tag.size());
    if (!WriteAll(fd, tag.data(), tag.size())) {
        *status = SPERR_FILE_WRITE;
        return nullptr;
    }
    *status = S_OK;
    return encoder;
}

}  // namespace orvane
