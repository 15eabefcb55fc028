// orvane-espeak-helper: runs eSpeak NG on behalf of the window's process.
// eSpeak NG keeps global state and still crashes on some inputs, so it lives
// here, alone, with every call on this one thread. Requests arrive on stdin,
// replies go to stdout (both ends of one socket); see protocol.h.
#include <espeak-ng/speak_lib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "speech/espeak/protocol.h"

namespace orvane::espeak {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
// Half a second of sound per callback: few, large messages keep the two
// processes from waking each other thousands of times a minute, and eSpeak NG
// renders that much in a few milliseconds, so a Stop still lands at once.
constexpr int kBufferMs = 500;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

struct SynthState {
    bool stopRequested = false;
    bool peerGone = false;
    std::vector<char> frame;
    std::chrono::steady_clock::time_point lastSent;
    // Characters of the text before the latest word eSpeak NG reached.
    std::uint32_t position = 0;
    std::uint32_t positionSent = 0;
};

SynthState g_synth;

[[noreturn]] void PeerGone() { _exit(0); }

// Called between buffers: has the engine sent Stop (or gone away)?
void CheckForStop() {
    pollfd in{kIn, POLLIN, 0};
    while (poll(&in, 1, 0) > 0) {
        MessageHeader header{};
        if (!ReadAll(kIn, &header, sizeof header)) PeerGone();
        if (header.length > 0) PeerGone();  // only Stop can arrive mid-synthesis
        if (static_cast<MessageType>(header.type) == MessageType::Stop)
            g_synth.stopRequested = true;
        in.revents = 0;
    }
}

bool SendAudio(const short* samples, int count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(short);
    MessageHeader header{static_cast<std::uint32_t>(MessageType::Audio),
                         static_cast<std::uint32_t>(bytes)};
    g_synth.frame.resize(sizeof header + bytes);
    std::memcpy(g_synth.frame.data(), &header, sizeof header);
    std::memcpy(g_synth.frame.data() + sizeof header, samples, bytes);
    return WriteAll(kOut, g_synth.frame.data(), g_synth.frame.size());
}

// Word events carry where the word starts in the text (from 1).
void NotePosition(const espeak_EVENT* events) {
    for (; events != nullptr && events->type != espeakEVENT_LIST_TERMINATED; ++events) {
        if (events->type != espeakEVENT_WORD && events->type != espeakEVENT_SENTENCE) continue;
        if (events->text_position > 0) {
            g_synth.position =
                std::max(g_synth.position, static_cast<std::uint32_t>(events->text_position - 1));
        }
    }
}

bool SendProgress() {
    g_synth.positionSent = g_synth.position;
    return WriteMessage(kOut, MessageType::Progress, &g_synth.position, sizeof g_synth.position);
}

int SynthCallback(short* wav, int count, espeak_EVENT* events) {
    if (wav == nullptr) return 0;
    CheckForStop();
    if (g_synth.stopRequested) return 1;
    NotePosition(events);
    auto now = std::chrono::steady_clock::now();
    bool sent = true;
    if (count > 0) {
        sent = SendAudio(wav, count);
        g_synth.lastSent = now;
        if (sent && g_synth.position != g_synth.positionSent) sent = SendProgress();
    } else if (now - g_synth.lastSent > kProgressInterval) {
        sent = SendProgress();
        g_synth.lastSent = now;
    }
    if (!sent) PeerGone();
    return 0;
}

const char* FirstLanguage(const espeak_VOICE* voice) {
    // Entries are a priority byte, a zero-terminated code, ...; 0 ends the list.
    if (voice->languages == nullptr || voice->languages[0] == 0) return "";
    return voice->languages + 1;
}

bool MbrolaInstalled() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/mbrola";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A voice can really speak here when eSpeak NG can load it. MBROLA voices
// need the mbrola program (and their voice data, which loading checks).
bool VoiceLoads(const VoiceInfo& voice, bool mbrolaInstalled) {
    if (voice.identifier.empty()) return false;
    if (voice.identifier.rfind("mb/", 0) == 0 && !mbrolaInstalled) return false;
    return espeak_SetVoiceByName(voice.identifier.c_str()) == EE_OK;
}

// Copies a listing at once: the next espeak_ListVoices frees the records.
void CollectVoices(const espeak_VOICE** voices, std::vector<VoiceInfo>* out) {
    for (int i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
        const espeak_VOICE* voice = voices[i];
        if (voice->identifier == nullptr) continue;
        bool known = false;
        for (const VoiceInfo& seen : *out) known = known || seen.identifier == voice->identifier;
        if (known) continue;
        out->push_back({voice->name ? voice->name : "", voice->identifier, FirstLanguage(voice),
                        voice->gender, voice->age});
    }
}

bool ListVoices() {
    std::vector<VoiceInfo> all;
    CollectVoices(espeak_ListVoices(nullptr), &all);
    espeak_VOICE mbrolaSpec{};
    mbrolaSpec.languages = "mb";
    CollectVoices(espeak_ListVoices(&mbrolaSpec), &all);
    const bool mbrola = MbrolaInstalled();
    for (const VoiceInfo& voice : all) {
        if (!VoiceLoads(voice, mbrola)) continue;
        auto payload = EncodeVoice(voice);
        if (!WriteMessage(kOut, MessageType::Voice, payload.data(), payload.size())) return false;
    }
    return WriteMessage(kOut, MessageType::VoicesEnd, nullptr, 0);
}

bool SendDone(DoneCode code) {
    auto value = static_cast<std::int32_t>(code);
    return WriteMessage(kOut, MessageType::Done, &value, sizeof value);
}

DoneCode Synthesize(const std::string& voice, int wordsPerMinute, const std::string& text) {
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) return DoneCode::VoiceError;
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    g_synth.stopRequested = false;
    g_synth.position = 0;
    g_synth.positionSent = 0;
    g_synth.lastSent = std::chrono::steady_clock::now();
    espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    if (g_synth.stopRequested) return DoneCode::Stopped;
    return result == EE_OK ? DoneCode::Finished : DoneCode::SynthError;
}

bool HandleSpeak(std::uint32_t length) {
    SpeakPrefix prefix{};
    if (length < sizeof prefix || !ReadAll(kIn, &prefix, sizeof prefix)) return false;
    length -= sizeof prefix;
    if (prefix.voiceBytes > length) return false;
    std::string voice(prefix.voiceBytes, '\0');
    if (!ReadAll(kIn, voice.data(), voice.size())) return false;
    std::string text(length - prefix.voiceBytes, '\0');
    if (!ReadAll(kIn, text.data(), text.size())) return false;
    DoneCode code = Synthesize(voice, prefix.wordsPerMinute, text);
    return SendDone(code);
}

bool SkipPayload(std::uint32_t length) {
    char scratch[4096];
    while (length > 0) {
        std::uint32_t part = std::min<std::uint32_t>(length, sizeof scratch);
        if (!ReadAll(kIn, scratch, part)) return false;
        length -= part;
    }
    return true;
}

int Serve() {
    for (;;) {
        MessageHeader header{};
        if (!ReadAll(kIn, &header, sizeof header)) return 0;
        if (header.length > kMaxPayload) return 1;
        bool ok = true;
        switch (static_cast<MessageType>(header.type)) {
            case MessageType::ListVoices:
                ok = SkipPayload(header.length) && ListVoices();
                break;
            case MessageType::Speak:
                ok = HandleSpeak(header.length);
                break;
            default:  // a Stop that came after its text had ended
                ok = SkipPayload(header.length);
                break;
        }
        if (!ok) return 0;
    }
}

int Run() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    int sampleRate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    // 1.51 goes on after a failed initialisation and may still report a rate;
    // a default voice that will not load is the reliable sign of missing data.
    bool ready = sampleRate > 0 && espeak_SetVoiceByName("en") == EE_OK;
    HelloPayload hello{static_cast<std::int32_t>(ready ? HelloCode::Ready : HelloCode::DataMissing),
                       sampleRate};
    if (!WriteMessage(kOut, MessageType::Hello, &hello, sizeof hello)) return 0;
    if (!ready) return 2;
    espeak_SetSynthCallback(SynthCallback);
    int status = Serve();
    espeak_Terminate();
    return status;
}

}  // namespace
}  // namespace orvane::espeak

int main() { return orvane::espeak::Run(); }
