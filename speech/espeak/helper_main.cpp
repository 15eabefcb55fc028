// orvane-espeak-helper: runs eSpeak NG on behalf of the window's process.
// eSpeak NG keeps global state and still crashes on some inputs, so it lives
// here, alone, with every call on one thread of each of its processes.
// Requests arrive on stdin, replies go to stdout (both ends of one socket);
// see protocol.h.
#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/espeak/protocol.h"
#include "speech/mandarin/user_readings_file.h"

// eSpeak NG 1.51 has pcaudiolib build a sound device while it initialises,
// whatever the output mode, and pcaudiolib's probe connects to the sound
// server (and waits as long as a hung one does). The helper only hands back
// samples, so it stands in for pcaudiolib here and gives eSpeak NG no device;
// eSpeak NG checks for none. Exported (see CMakeLists.txt) so that it is the
// definition the library binds to.
extern "C" __attribute__((visibility("default"))) struct audio_object* create_audio_device_object(
    const char* /*device*/, const char* /*applicationName*/, const char* /*description*/) {
    return nullptr;
}

namespace orvane::espeak {
namespace {

// The threads started while eSpeak NG initialises (see pthread_create below).
struct EngineThreads {
    bool noting = false;
    int count = 0;
    pthread_t started[4];
};

EngineThreads g_engineThreads;

}  // namespace
}  // namespace orvane::espeak

// eSpeak NG 1.51 starts a thread while it initialises, whatever the output
// mode: the queue of its asynchronous modes, which the synchronous mode
// used here never touches. This process forks every child of the helper,
// and a child forked beside another thread may find a lock that thread held
// (malloc's, eSpeak NG's) taken for good. So the library's threads are
// noted here, passed on to the real pthread_create (or to a sanitizer's,
// which then comes next), and ended once eSpeak NG is up. Exported (see
// CMakeLists.txt) so that the library's calls come here.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr) return EAGAIN;
    const int result = next(thread, attributes, start, argument);
    auto& noted = orvane::espeak::g_engineThreads;
    if (result == 0 && noted.noting && noted.count < static_cast<int>(std::size(noted.started)))
        noted.started[noted.count++] = *thread;
    return result;
}

namespace orvane::espeak {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
// Half a second of sound per callback: few, large messages keep the two
// processes from waking each other thousands of times a minute, and eSpeak NG
// renders that much in a few milliseconds, so a Stop still lands at once.
constexpr int kBufferMs = 500;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr auto kStopCheckInterval = std::chrono::milliseconds(20);

struct SynthState {
    bool stopRequested = false;
    bool sentAudio = false;
    std::vector<char> frame;  // a message header, then the sound not yet sent
    std::chrono::steady_clock::time_point lastSent;
    std::chrono::steady_clock::time_point lastStopCheck;
    // Characters of the text before the latest word eSpeak NG reached.
    std::uint32_t position = 0;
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

// The first sound of a text goes out at once (a preview starts playing);
// after it, sound leaves in batches of four seconds: few, large messages
// for the engine to take in (eSpeak NG renders that much in tens of ms).
constexpr std::size_t kBatchBytes = 4 * 22050 * sizeof(short);

bool FlushAudio() {
    if (g_synth.frame.size() <= sizeof(MessageHeader)) return true;
    const MessageHeader header{static_cast<std::uint32_t>(MessageType::Audio),
                               static_cast<std::uint32_t>(g_synth.frame.size() - sizeof header)};
    std::memcpy(g_synth.frame.data(), &header, sizeof header);
    g_synth.sentAudio = true;
    const bool sent = WriteAll(kOut, g_synth.frame.data(), g_synth.frame.size());
    g_synth.frame.resize(sizeof header);
    return sent;
}

bool SendAudio(const short* samples, int count) {
    const auto* bytes = reinterpret_cast<const char*>(samples);
    g_synth.frame.insert(g_synth.frame.end(), bytes, bytes + count * sizeof(short));
    if (g_synth.sentAudio && g_synth.frame.size() - sizeof(MessageHeader) < kBatchBytes)
        return true;
    return FlushAudio();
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
    return WriteMessage(kOut, MessageType::Progress, &g_synth.position, sizeof g_synth.position);
}

int SynthCallback(short* wav, int count, espeak_EVENT* events) {
    if (wav == nullptr) return 0;
    // eSpeak NG calls back every few ms; looking for Stop now and then is enough.
    const auto now = std::chrono::steady_clock::now();
    if (now - g_synth.lastStopCheck >= kStopCheckInterval) {
        CheckForStop();
        g_synth.lastStopCheck = now;
    }
    if (g_synth.stopRequested) return 1;
    NotePosition(events);
    bool sent = true;
    if (count > 0) {
        sent = SendAudio(wav, count);
        g_synth.lastSent = now;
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

// The voice is already loaded: only the rate is set here.
DoneCode Synthesize(int wordsPerMinute, std::uint32_t speakFlags, const std::string& text) {
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    g_synth.stopRequested = false;
    g_synth.sentAudio = false;
    g_synth.frame.reserve(sizeof(MessageHeader) + 2 * kBatchBytes);
    g_synth.frame.assign(sizeof(MessageHeader), '\0');
    g_synth.position = 0;
    g_synth.lastSent = std::chrono::steady_clock::now();
    const unsigned int endPause = (speakFlags & kSpeakNoEndPause) != 0 ? 0 : espeakENDPAUSE;
    espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8 | endPause, nullptr, nullptr);
    if (g_synth.stopRequested) return DoneCode::Stopped;
    if (!FlushAudio()) PeerGone();
    return result == EE_OK ? DoneCode::Finished : DoneCode::SynthError;
}

struct SpeakRequest {
    SpeakPrefix prefix{};
    std::string voice;
    std::string text;
};

bool ReadSpeak(std::uint32_t length, SpeakRequest* request) {
    if (length < sizeof request->prefix || !ReadAll(kIn, &request->prefix, sizeof request->prefix))
        return false;
    length -= sizeof request->prefix;
    if (request->prefix.voiceBytes > length) return false;
    request->voice.assign(request->prefix.voiceBytes, '\0');
    if (!ReadAll(kIn, request->voice.data(), request->voice.size())) return false;
    request->text.assign(length - request->prefix.voiceBytes, '\0');
    return ReadAll(kIn, request->text.data(), request->text.size());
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

// Waits for a child of this process: its exit code, or -1 when it crashed.
int ExitCodeOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a child that dies with this process, named for what it does (as
// ps shows it); -1 in the parent on failure.
pid_t ForkChild(const char* name) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(3);
        prctl(PR_SET_NAME, name);
    }
    return child;
}

// Both Mandarin voices read the front end's reading of the text (pinyin with
// tone numbers) through cmn-latn-pinyin: eSpeak NG 1.51's `cmn` reads Chinese
// characters as pinyin with English tone digits, and pinyin as English.
std::string VoiceToLoad(const std::string& identifier) {
    if (!IsMandarinVoice(identifier)) return identifier;
    return identifier.substr(0, identifier.rfind('/') + 1) + "cmn-Latn-pinyin";
}

// The Mandarin front end of a Mandarin voice's process, with the user's
// readings as they are when each text starts. The window's process tells the
// user what is wrong with the file; eSpeak NG's stderr here goes nowhere.
std::optional<mandarin::UserReadingsFile> g_mandarin;

// The voice's front end for the next text, taken in the voice's process so
// that the user's readings are read there once, not in every fork.
const mandarin::MandarinReader* FrontEnd() { return g_mandarin ? &g_mandarin->Reader() : nullptr; }

// Every step the voice's text takes before eSpeak NG sees it, for sound and
// phonemes alike.
std::string TextForVoice(const mandarin::MandarinReader* reader, const std::string& text) {
    return reader != nullptr ? reader->ToSpeech(text) : text;
}

// eSpeak NG carries state from one synthesis to the next (and from loading
// voices), so the same text would sound a little different depending on what
// the process did before. Each piece is rendered by a fork of a process that
// has done nothing but start up and load the piece's voice: it renders the
// same in any helper, as the espeak-ng program renders it. A crash may leave
// half a message on the socket, so any failure ends the helper.
bool RenderInChild(int wordsPerMinute, std::uint32_t speakFlags, const std::string& text) {
    const mandarin::MandarinReader* reader = FrontEnd();
    const pid_t child = ForkChild("orvane-render");
    if (child < 0) return false;
    if (child == 0)
        _exit(SendDone(Synthesize(wordsPerMinute, speakFlags, TextForVoice(reader, text))) ? 0 : 3);
    return ExitCodeOf(child) == 0;
}

int DiscardSound(short* /*wav*/, int /*count*/, espeak_EVENT* /*events*/) { return 0; }

// The mnemonics eSpeak NG traces while it synthesizes the text: what
// `espeak-ng -x` prints, byte for byte (espeak_TextToPhonemes differs).
bool SendPhonemes(const std::string& text) {
    char* trace = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&trace, &size);
    if (out == nullptr) return false;
    espeak_SetSynthCallback(DiscardSound);
    espeak_SetPhonemeTrace(espeakPHONEMES_SHOW, out);
    const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    espeak_SetPhonemeTrace(0, nullptr);
    fclose(out);
    const bool sent = WriteMessage(kOut, MessageType::PhonemeText, trace, size);
    free(trace);
    return sent && SendDone(result == EE_OK ? DoneCode::Finished : DoneCode::SynthError);
}

bool PhonemesInChild(const std::string& text) {
    const mandarin::MandarinReader* reader = FrontEnd();
    const pid_t child = ForkChild("orvane-phonemes");
    if (child < 0) return false;
    if (child == 0) _exit(SendPhonemes(TextForVoice(reader, text)) ? 0 : 3);
    return ExitCodeOf(child) == 0;
}

enum class VoiceJob : std::int32_t { Render = 0, Phonemes = 1 };

// A text handed to the voice's process: this, then `textBytes` of UTF-8.
// It answers with one byte, 1 once the text was rendered.
struct VoiceRequest {
    std::int32_t wordsPerMinute;
    std::uint32_t speakFlags;
    std::uint32_t textBytes;
    VoiceJob job;
};

// The process of one voice: loads it once, then renders each text that the
// helper's first process hands it through `requests`. Only that first
// process reads the engine's requests, so a helper killed while idle takes
// no more work, whatever its voice's process is doing as it dies.
[[noreturn]] void ServeVoice(const std::string& voice, int requests) {
    const bool loaded = espeak_SetVoiceByName(VoiceToLoad(voice).c_str()) == EE_OK;
    if (IsMandarinVoice(voice)) g_mandarin.emplace(mandarin::DefaultUserReadingsPath());
    for (;;) {
        VoiceRequest request{};
        if (!ReadAll(requests, &request, sizeof request)) _exit(0);
        std::string text(request.textBytes, '\0');
        if (!ReadAll(requests, text.data(), text.size())) _exit(0);
        const bool ok = !loaded ? SendDone(DoneCode::VoiceError)
                        : request.job == VoiceJob::Phonemes
                            ? PhonemesInChild(text)
                            : RenderInChild(request.wordsPerMinute, request.speakFlags, text);
        const char answer = ok ? 1 : 0;
        if (!WriteAll(requests, &answer, sizeof answer) || !ok) _exit(0);
    }
}

// The voice's process, seen from the helper's first process.
struct VoiceProcess {
    std::string voice;
    pid_t pid = -1;
    int requests = -1;
};

VoiceProcess g_voiceProcess;

// Closing its requests ends it.
void EndVoiceProcess() {
    if (g_voiceProcess.requests >= 0) close(g_voiceProcess.requests);
    if (g_voiceProcess.pid > 1) ExitCodeOf(g_voiceProcess.pid);
    g_voiceProcess = {};
}

bool StartVoiceProcess(const std::string& voice) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t child = ForkChild("orvane-voice");
    if (child == 0) {
        close(ends[0]);
        ServeVoice(voice, ends[1]);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return false;
    }
    g_voiceProcess = {voice, child, ends[0]};
    return true;
}

// Has the voice's process render the text (or trace its phonemes),
// starting one for another voice.
bool Speak(const SpeakRequest& request, VoiceJob job) {
    if (g_voiceProcess.pid > 1 && g_voiceProcess.voice != request.voice) EndVoiceProcess();
    if (g_voiceProcess.pid <= 1 && !StartVoiceProcess(request.voice)) return false;
    const VoiceRequest header{request.prefix.wordsPerMinute, request.prefix.flags,
                              static_cast<std::uint32_t>(request.text.size()), job};
    char answer = 0;
    const int fd = g_voiceProcess.requests;
    const bool rendered = WriteAll(fd, &header, sizeof header) &&
                          WriteAll(fd, request.text.data(), request.text.size()) &&
                          ReadAll(fd, &answer, sizeof answer) && answer == 1;
    if (!rendered) EndVoiceProcess();
    return rendered;
}

// Voices are listed by a child too: loading every voice changes the state.
bool ListVoicesInChild() {
    const pid_t child = ForkChild("orvane-voices");
    if (child < 0) return false;
    if (child == 0) _exit(ListVoices() ? 0 : 3);
    return ExitCodeOf(child) == 0;
}

// This process keeps the state right after start-up and reads every request;
// its children do the work.
int Serve() {
    for (;;) {
        MessageHeader header{};
        if (!ReadAll(kIn, &header, sizeof header)) return 0;
        if (header.length > kMaxPayload) return 1;
        bool ok = true;
        switch (static_cast<MessageType>(header.type)) {
            case MessageType::Speak: {
                SpeakRequest request;
                ok = ReadSpeak(header.length, &request) && Speak(request, VoiceJob::Render);
                break;
            }
            case MessageType::Phonemes: {
                SpeakRequest request;
                ok = ReadSpeak(header.length, &request) && Speak(request, VoiceJob::Phonemes);
                break;
            }
            case MessageType::ListVoices:
                ok = SkipPayload(header.length) && ListVoicesInChild();
                break;
            default:  // a Stop that came after its text had ended
                ok = SkipPayload(header.length);
                break;
        }
        if (!ok) return 0;
    }
}

// Initialises eSpeak NG and ends the threads it started, so that this
// process is left with its one thread. The queue's thread waits on a
// condition, a cancellation point, for work that never comes. It ends
// holding the queue's lock, which only the asynchronous modes and
// espeak_Terminate take: the helper never calls them. Returns the sample
// rate, as espeak_Initialize does.
int InitializeEngine() {
    g_engineThreads.noting = true;
    const int sampleRate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    g_engineThreads.noting = false;
    for (int i = 0; i < g_engineThreads.count; ++i) {
        if (pthread_cancel(g_engineThreads.started[i]) == 0)
            pthread_join(g_engineThreads.started[i], nullptr);
    }
    g_engineThreads.count = 0;
    return sampleRate;
}

int Run() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_IGN);
    const int sampleRate = InitializeEngine();
    // 1.51 goes on after a failed initialisation and may still report a rate;
    // a default voice that will not load is the reliable sign of missing data.
    bool ready = sampleRate > 0 && espeak_SetVoiceByName("en") == EE_OK;
    HelloPayload hello{static_cast<std::int32_t>(ready ? HelloCode::Ready : HelloCode::DataMissing),
                       sampleRate};
    if (!WriteMessage(kOut, MessageType::Hello, &hello, sizeof hello)) return 0;
    if (!ready) return 2;
    espeak_SetSynthCallback(SynthCallback);
    const int status = Serve();
    EndVoiceProcess();
    // No espeak_Terminate: it would wait for the queue's lock (see
    // InitializeEngine); the process's end frees what eSpeak NG holds.
    return status;
}

}  // namespace
}  // namespace orvane::espeak

int main() { return orvane::espeak::Run(); }
