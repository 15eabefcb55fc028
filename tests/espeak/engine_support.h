// Helpers for tests that run the real eSpeak NG engine: a runtime with the
// engine registered, voice tokens by eSpeak NG file name, renders into WAV
// files and reference renders by the espeak-ng program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "speech/espeak/sp_voice.h"
#include "speech/format_catalogue.h"
#include "speech/speech_engine.h"
#include "speech/task_allocator.h"
#include "tests/support/scoped_environment.h"
#include "tests/tools/child_processes.h"
#include "tests/tools/signal_process.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

extern char** environ;

namespace orvane::espeak::testing {

using orvane::scripted::ScopedEnvironment;
using orvane::testing::ReadWav;
using orvane::testing::TempDir;
using orvane::testing::WavContents;

// The speech runtime with the eSpeak NG engine registered, for one test.
class EngineRuntime {
  public:
    EngineRuntime() {
        CoInitialize();
        RegisterEngineClasses();
    }
    ~EngineRuntime() { CoUninitialize(); }
    EngineRuntime(const EngineRuntime&) = delete;
    EngineRuntime& operator=(const EngineRuntime&) = delete;
};

inline std::shared_ptr<ISpVoice> CreateVoice() {
    std::shared_ptr<ISpVoice> voice;
    HRESULT status = CoCreateInstance(SpClass::SpVoice, &voice);
    EXPECT_EQ(status, S_OK) << StatusMessage(status);
    return voice;
}

inline std::u16string TokenId(ISpObjectToken* token) {
    char16_t* id = nullptr;
    if (Failed(token->GetId(&id))) return {};
    TaskMemPtr<char16_t> owned(id);
    return id;
}

inline std::vector<std::shared_ptr<ISpObjectToken>> VoiceTokens() {
    std::vector<std::shared_ptr<ISpObjectToken>> tokens;
    std::shared_ptr<ISpObjectTokenCategory> category;
    if (Failed(CoCreateInstance(SpClass::SpObjectTokenCategory, &category))) return tokens;
    if (Failed(category->SetId(SPCAT_VOICES, false))) return tokens;
    std::shared_ptr<IEnumSpObjectTokens> enumerator;
    if (Failed(category->EnumTokens(nullptr, nullptr, &enumerator))) return tokens;
    std::shared_ptr<ISpObjectToken> token;
    while (enumerator->Next(1, &token, nullptr) == S_OK) tokens.push_back(token);
    return tokens;
}

// The token of an eSpeak NG voice by its file name, e.g. u"en-US".
inline std::shared_ptr<ISpObjectToken> VoiceToken(std::u16string_view fileName) {
    const std::u16string suffix = u"\\eSpeak-" + std::u16string(fileName);
    for (auto& token : VoiceTokens()) {
        if (TokenId(token.get()).ends_with(suffix)) return token;
    }
    ADD_FAILURE() << "no voice token ends with eSpeak-"
                  << std::string(fileName.begin(), fileName.end());
    return nullptr;
}

// Binds a file stream in a catalogue format; null on failure.
inline std::shared_ptr<ISpStream> BindFile(const std::string& path, SPSTREAMFORMAT id,
                                           HRESULT* status = nullptr) {
    std::shared_ptr<ISpStream> stream;
    HRESULT result = CoCreateInstance(SpClass::SpStream, &stream);
    StreamFormat format;
    if (Succeeded(result)) result = FormatFromId(id, &format);
    if (Succeeded(result))
        result = stream->BindToFile(path, SPFM_CREATE_ALWAYS, &format.FormatId(),
                                    format.WaveFormat(), SPFEI_ALL_EVENTS);
    if (status != nullptr) *status = result;
    return Succeeded(result) ? stream : nullptr;
}

// Speaks one text into a new file in a catalogue format and waits; returns
// WaitUntilDone's status (or the first failing step's). The file is closed
// when this returns.
inline HRESULT RenderToFile(ISpVoice* voice, std::u16string_view text, const std::string& path,
                            SPSTREAMFORMAT id = 22) {
    HRESULT status = S_OK;
    auto stream = BindFile(path, id, &status);
    if (!stream) return status;
    status = voice->SetOutput(stream, true);
    if (Failed(status)) return status;
    const std::u16string copy(text);
    status = voice->Speak(copy.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
    HRESULT done = voice->WaitUntilDone(INFINITE_WAIT);
    voice->SetOutput(nullptr, false);
    return Failed(status) ? status : done;
}

// Runs a program to its end; its exit status, or -1.
inline int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The espeak-ng program's own render of a UTF-8 text.
inline WavContents ReferenceRender(const std::string& voice, int wordsPerMinute,
                                   const std::string& text, const TempDir& dir) {
    const std::string path = dir.File("reference.wav");
    const std::string input = dir.File("reference.txt");
    FILE* file = fopen(input.c_str(), "w");
    if (file != nullptr) {
        fputs(text.c_str(), file);
        fclose(file);
    }
    RunProgram(
        {"espeak-ng", "-v", voice, "-s", std::to_string(wordsPerMinute), "-w", path, "-f", input});
    return ReadWav(path);
}

using orvane::testing::ChildProcesses;

// A helper's name as /proc shows it: "orvane-espeak-helper" cut to 15 bytes.
inline constexpr char kHelperName[] = "orvane-espeak-h";

// The helpers this test process runs (whichever thread started them),
// oldest first.
inline std::vector<pid_t> RunningHelpers() { return ChildProcesses(getpid(), kHelperName); }

// The process rendering a piece for a helper: a fork of the helper's process
// for the voice, or -1 when the helper is idle.
inline pid_t RenderingChild(pid_t helper) {
    for (pid_t voice : ChildProcesses(helper, "orvane-voice")) {
        for (pid_t piece : ChildProcesses(voice, "orvane-render")) return piece;
    }
    return -1;
}

// A helper's rendering child once it has one (within a few seconds), or -1.
inline pid_t WaitForRenderingChild(pid_t helper) {
    for (int tries = 0; tries < 2500; ++tries) {
        const pid_t child = RenderingChild(helper);
        if (child > 1) return child;
        usleep(2000);
    }
    return -1;
}

inline double PeakOf(const WavContents& wav) { return orvane::testing::Peak(wav.samples); }

// Root-mean-square level of a file's samples, 0..32768.
inline double Rms(const WavContents& wav) {
    if (wav.samples.empty()) return 0;
    double sum = 0;
    for (auto s : wav.samples) sum += double(s) * s;
    return std::sqrt(sum / double(wav.samples.size()));
}

// `count` sentences taken from the list in turn, starting again at its end.
template <std::size_t N>
std::u16string RepeatSentences(const char16_t* const (&sentences)[N], int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += sentences[static_cast<std::size_t>(i) % N];
    return text;
}

// A plain English text of the given number of sentences, with the sentence
// ends and line breaks that texts are cut into pieces at.
inline std::u16string EnglishText(int sentences) {
    static const char16_t* const kSentences[] = {
        u"The river rose after three days of rain, and the old bridge groaned. ",
        u"Nobody in the village remembered a flood like it! ",
        u"Was the mill safe, or would the water reach the stones? ",
        u"Children carried sandbags while their parents watched the sky.\n",
        u"By evening the clouds broke and a thin light fell on the fields. ",
    };
    return RepeatSentences(kSentences, sentences);
}

}  // namespace orvane::espeak::testing
