/*
 * Runs one orvane-say invocation, from parsed options to exit status. Run sets the locale and
 * language. RunCommand answers help, version and --formats before any engine starts, then installs
 * Interruption, creates SayEngine, and either lists voices or applies the voice, rate, volume and
 * format choices. RunTexts then reads each input and sends it to phonemes, pinyin, a file save or
 * a spoken preview. A Session carries the options, engine and interruption through these steps.
 * Statuses rise with severity, and a signal's 128 plus its number ends the run at once.
 */
#include "console/say_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "console/format_names.h"
#include "console/interruption.h"
#include "console/progress_line.h"
#include "console/say_engine.h"
#include "console/say_options.h"
#include "console/say_texts.h"
#include "console/text_input.h"
#include "speech/espeak/phonemes.h"
#include "speech/espeak/protocol.h"
#include "speech/mandarin/user_readings_file.h"
#include "speech/output/encoded_file_stream.h"
#include "speech/output_binding.h"
#include "ui/file_title.h"
#include "ui/text_decoder.h"

namespace orvane::say {

namespace {

constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kInputFailed = 2;
constexpr int kEngineFailed = 3;
// Speak returns at once and the text is never read as markup; WaitForEngine does the waiting.
constexpr std::uint32_t kSpeakFlags = SPF_ASYNC | SPF_IS_NOT_XML;
// The interval, in milliseconds, at which the wait checks for signals and redraws the progress.
constexpr std::uint32_t kWaitStepMs = 50;
// The canonical RIFF/WAVE header size, subtracted before the file size is turned into seconds.
constexpr std::size_t kWavHeaderBytes = 44;

void Say(const std::string& line) { std::fprintf(stderr, "orvane-say: %s\n", line.c_str()); }

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What the session shares between its steps.
struct Session {
    Language language;
    // These are references: the Session lives inside RunCommand, where the parsed options, the
    // engine and the interruption all outlive it.
    const SayOptions& options;
    SayEngine& engine;
    Interruption& interruption;
    bool showProgress;
};

int UsageError(Language language, const std::string& error) {
    Say(error);
    std::fputs(Text(language, Message::Usage).c_str(), stderr);
    std::fprintf(stderr, "%s\n", Text(language, Message::TryHelp).c_str());
    return kUsage;
}

std::string Folder(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent, so its folder is the current directory: "out.wav" gives ".".
    return parent.empty() ? "." : parent;
}

// Why a file could not be written, as the system tells it.
std::string WriteFailureReason(const std::string& path, HRESULT status) {
    // Checks from the folder down to the disk and returns the first system reason found; only when
    // none applies is the engine's status message used.
    const std::string folder = Folder(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0) return std::strerror(ENOSPC);
    return StatusMessage(status);
}

double SecondsInFile(const std::string& path, const StreamFormat& format, FileKind kind) {
    if (kind != FileKind::Wav) return DecodableSeconds(path);
    struct stat info {};
    const WAVEFORMATEX* wave = format.WaveFormat();
    if (wave == nullptr || wave->nAvgBytesPerSec == 0 || stat(path.c_str(), &info) != 0) return 0;
    const auto bytes = static_cast<std::size_t>(info.st_size);
    // The bytes after the header divided by the byte rate: 44 + 176400 bytes at 176400 bytes per
    // second give 1.0 s. A file no larger than the header gives 0.
    return bytes > kWavHeaderBytes ? double(bytes - kWavHeaderBytes) / wave->nAvgBytesPerSec : 0.0;
}

// What a compressed file names itself: the input file's name, or the start
// of a text given on the command line or standard input.
FileTags TagsFor(const QString& text, const std::string& input) {
    // "-t" and "-" mark typed text, which has no file name, so SavedFileTitle gets an empty file
    // title along with the text.
    const bool typed = input == "-t" || input == "-";
    FileTags tags;
    tags.title = ui::SavedFileTitle(
        typed ? QString() : ui::TextFileTitle(QFile::decodeName(input.c_str())), text);
    tags.software = "Orvane";
    return tags;
}

// Waits for the engine, drawing the progress, until it is done or a signal
// came (then S_FALSE).
HRESULT WaitForEngine(Session& session, ProgressLine& progress,
                      const std::function<double()>& soundSeconds) {
    ISpVoice& voice = session.engine.Voice();
    for (;;) {
        const HRESULT status = voice.WaitUntilDone(kWaitStepMs);
        // A terminal's Ctrl-C reaches the helpers too: their end is no verdict.
        if (session.interruption.Interrupted()) return S_FALSE;
        // S_FALSE means the step timed out with the engine still busy; any other status ends the
        // wait.
        if (status != S_FALSE) return status;
        SPVOICESTATUS state;
        // Progress is the share of queued characters already rendered: 300 of 1200 gives 0.25.
        // With nothing queued, no line is drawn.
        if (Succeeded(voice.GetStatus(&state)) && state.ullCharsQueued > 0) {
            progress.Update(double(state.ullCharsRendered) / double(state.ullCharsQueued),
                            soundSeconds());
        }
    }
}

// Drops what is queued and waits for the engine to let go of its output.
void StopEngine(ISpVoice& voice) {
    // A null text with SPF_PURGEBEFORESPEAK empties the queue. The unbounded wait means the caller
    // swaps or releases the output only after the engine has stopped.
    voice.Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
    voice.WaitUntilDone(INFINITE_WAIT);
}

// Anything but SIGTERM is named SIGINT, the only other signal Interruption handles.
const char* SignalName(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

int Interrupted(Session& session) {
    Say(Text(session.language, Message::Interrupted, {SignalName(session.interruption.Signal())}));
    return session.interruption.ExitStatus();
}

int SaveFailed(Session& session, const std::string& path, HRESULT status) {
    Say(path + ": " +
        Text(session.language, Message::SaveFailed, {WriteFailureReason(path, status)}));
    return kEngineFailed;
}

// The window's save: the file in the chosen (or the engine's) format, the
// engine's output switched to it for the text and back afterwards.
int SaveText(Session& session, const QString& text, const std::string& input,
             const std::string& path) {
    ISpVoice& voice = session.engine.Voice();
    StreamFormat format;
    // Without -f the file takes the format the engine currently outputs.
    HRESULT status = session.options.format ? FormatFromId(*session.options.format, &format)
                                            : session.engine.CurrentFormat(&format);
    if (Failed(status)) return SaveFailed(session, path, status);
    std::shared_ptr<ISpStreamFormat> old;
    // The old output is kept so that every path after the switch to the file can restore it.
    if (voice.GetOutputStream(&old) != S_OK) return SaveFailed(session, path, E_FAIL);
    std::shared_ptr<ISpStream> file;
    const FileKind kind = FileKindFromPath(path);
    status = BindFileStream(path, format, kind, TagsFor(text, input), &file, nullptr);
    if (Failed(status)) return SaveFailed(session, path, status);
    status = voice.SetOutput(file, true);
    if (Succeeded(status)) {
        status = voice.Speak(reinterpret_cast<const char16_t*>(text.utf16()), kSpeakFlags, nullptr);
        if (Failed(status)) {
            Say(path + ": " + Text(session.language, Message::ConvertTooMuch));
            file.reset();
            voice.SetOutput(old, false);
            return kEngineFailed;
        }
        ProgressLine progress(session.showProgress, session.language);
        // Null unless the bound stream is an EncodedFileStream; otherwise the seconds come from
        // the file size on disk.
        const auto encoded = std::dynamic_pointer_cast<EncodedFileStream>(file);
        status = WaitForEngine(session, progress, [&] {
            // A compressed file is not read back while it grows: its stream counts.
            return encoded ? encoded->SecondsWritten() : SecondsInFile(path, format, kind);
        });
    }
    // At this point S_FALSE can only be WaitForEngine's result for a signal.
    const bool interrupted = status == S_FALSE;
    if (interrupted) StopEngine(voice);
    // A compressed file's last frames are written as it is finished.
    if (auto encoded = std::dynamic_pointer_cast<ISpEncodedStream>(file);
        encoded && kind != FileKind::Wav) {
        const HRESULT finished = encoded->Close();
        // Close's failure replaces the status only when speaking succeeded and no signal came, so
        // an earlier error stays the one reported.
        if (!interrupted && Succeeded(status) && Failed(finished)) status = finished;
    }
    // The stream is released before the partial file is measured, so the seconds kept are read
    // from what is on disk.
    file.reset();
    voice.SetOutput(old, false);
    if (interrupted) {
        const double kept = SecondsInFile(path, format, kind);
        Say(Text(session.language, Message::InterruptedSaved,
                 {path, QString::number(kept, 'f', 1).toStdString()}));
        return session.interruption.ExitStatus();
    }
    if (Failed(status)) return SaveFailed(session, path, status);
    return kDone;
}

// The window's preview, of the whole text: it plays on the engine's output.
int SpeakText(Session& session, const QString& text) {
    ISpVoice& voice = session.engine.Voice();
    if (const HRESULT queued =
            voice.Speak(reinterpret_cast<const char16_t*>(text.utf16()), kSpeakFlags, nullptr);
        Failed(queued)) {
        Say(Text(session.language, Message::PreviewTooMuch) + " (" + StatusMessage(queued) + ")");
        return kEngineFailed;
    }
    // The text is queued first and Resume then starts it; if Resume fails, the queue is purged
    // before returning.
    if (Failed(voice.Resume())) {
        Say(Text(session.language, Message::PreviewFailed));
        StopEngine(voice);
        return kEngineFailed;
    }
    // Preview progress counts the wall-clock seconds since queuing as seconds of sound.
    const auto start = ProgressLine::Clock::now();
    HRESULT status;
    {
        ProgressLine progress(session.showProgress, session.language);
        status = WaitForEngine(session, progress, [start] {
            return std::chrono::duration<double>(ProgressLine::Clock::now() - start).count();
        });
    }
    if (status == S_FALSE) {
        StopEngine(voice);
        return Interrupted(session);
    }
    if (Failed(status)) {
        Say(Text(session.language, Message::PreviewFailed) + " (" + StatusMessage(status) + ")");
        return kEngineFailed;
    }
    return kDone;
}

int PrintPhonemes(Session& session, const QString& text) {
    std::string identifier;
    HRESULT status = session.engine.VoiceIdentifier(&identifier);
    std::string phonemes;
    if (Succeeded(status)) {
        status = espeak::TextToPhonemes(identifier, text.toStdU16String(), &phonemes,
                                        session.interruption.WakeFd());
    }
    // A signal takes precedence over the conversion's status, whatever that was.
    if (session.interruption.Interrupted()) return Interrupted(session);
    if (Failed(status)) {
        Say(Text(session.language, Message::PhonemesFailed) + " (" + StatusMessage(status) + ")");
        return kEngineFailed;
    }
    Print(phonemes);
    std::fflush(stdout);
    return kDone;
}

bool IsMandarin(const VoiceRow* voice) {
    return voice != nullptr && espeak::IsMandarinVoice(voice->id);
}

// The Mandarin front end's reading, with the user's readings, as a Mandarin
// voice's helper reads it before eSpeak NG does.
int PrintPinyin(Session& session, const QString& text) {
    mandarin::UserReadingsFile readings(mandarin::DefaultUserReadingsPath(),
                                        [](const std::string& line) { Say(line); });
    std::string pinyin = readings.Reader().ToPinyin(text.toStdString());
    // The output ends with one newline unless it is empty: "ni3 hao3" gets one appended, and
    // "ni3\n" is left alone.
    if (!pinyin.empty() && pinyin.back() != '\n') pinyin += '\n';
    Print(pinyin);
    std::fflush(stdout);
    // A signal that came meanwhile still becomes the exit status, though the pinyin was printed.
    return session.interruption.Interrupted() ? Interrupted(session) : kDone;
}

// "DIR/chapter 1.wav" for "texts/chapter 1.txt".
std::string WavPathFor(const std::string& dir, const std::string& input) {
    // "-", or a path without a stem such as "/", is saved as stdin.wav.
    std::string stem = input == "-" ? "stdin" : std::filesystem::path(input).stem().string();
    if (stem.empty()) stem = "stdin";
    return (std::filesystem::path(dir) / (stem + ".wav")).string();
}

// One text from where the command line says; kDone when it was read.
int LoadText(Session& session, const std::string& input, QString* text) {
    const std::string charset =
        session.options.encoding.empty() ? LocaleCharset() : session.options.encoding;
    const InputResult result = ReadInput(input, charset, session.interruption.WakeFd(), text);
    switch (result.outcome) {
        case InputOutcome::Loaded:
            return kDone;
        case InputOutcome::Interrupted:
            return Interrupted(session);
        case InputOutcome::OutOfMemory:
            Say(input + ": " + OutOfMemory(session.language));
            return kInputFailed;
        case InputOutcome::FileError:
            break;
    }
    Say(FileError(session.language, result.cause, input == "-" ? "-" : input));
    return kInputFailed;
}

int HandleText(Session& session, const QString& text, const std::string& input) {
    const SayOptions& options = session.options;
    // Tried in this order; Conflicts has already ruled out phonemes or pinyin with a file output,
    // and the two together.
    if (options.phonemes) return PrintPhonemes(session, text);
    if (options.pinyin) return PrintPinyin(session, text);
    if (!options.wavPath.empty()) return SaveText(session, text, input, options.wavPath);
    if (!options.outputDir.empty())
        return SaveText(session, text, input, WavPathFor(options.outputDir, input));
    return SpeakText(session, text);
}

// A signal exit is 128 plus the signal number, above every status defined here.
bool IsSignalStatus(int status) { return status > 128; }

int RunTexts(Session& session) {
    const SayOptions& options = session.options;
    if (options.text) return HandleText(session, QString::fromStdString(*options.text), "-t");
    std::vector<std::string> inputs = options.inputs;
    // With no inputs, standard input is read as "-".
    if (inputs.empty()) inputs.push_back("-");
    int worst = kDone;
    for (const std::string& input : inputs) {
        QString text;
        int status = LoadText(session, input, &text);
        if (status == kDone) status = HandleText(session, text, input);
        // A signal stops the remaining inputs at once. Other failures are remembered, and the
        // highest code is returned after all inputs: 0, 2 and 3 give 3.
        if (IsSignalStatus(status)) return status;
        worst = std::max(worst, status);
    }
    return worst;
}

int ListFormats() {
    for (const FormatCatalogueEntry& entry : kFormatCatalogue) {
        // Each line holds the short name, a tab, then the window's display name.
        Print(ShortFormatName(entry.displayName) + "\t" + Utf8(entry.displayName) + "\n");
    }
    return kDone;
}

int ListVoices(const SayEngine& engine) {
    for (const VoiceRow& row : engine.Voices().Rows()) {
        Print(row.id + "\t" + row.language + "\t" + row.description + "\n");
    }
    return kDone;
}

// The command line's voice, rate, volume and format, as the window's controls.
int ApplyChoices(Session& session) {
    const SayOptions& options = session.options;
    SayEngine& engine = session.engine;
    if (!options.voice.empty()) {
        const int row = engine.Voices().Find(options.voice);
        // An unknown voice is a usage error (1), not an engine failure.
        if (row < 0) {
            return UsageError(session.language,
                              Text(session.language, Message::UnknownVoice, {options.voice}));
        }
        if (Failed(engine.SelectVoice(row))) {
            Say(Text(session.language, Message::VoiceChangeFailed));
            return kEngineFailed;
        }
    }
    // Checked after any voice change, so --pinyin judges the voice actually chosen, or the
    // default; a missing row is shown as "-".
    if (options.pinyin && !IsMandarin(engine.SelectedVoice())) {
        const VoiceRow* voice = engine.SelectedVoice();
        return UsageError(session.language, Text(session.language, Message::NotMandarin,
                                                 {voice != nullptr ? voice->id : "-"}));
    }
    // Because of short-circuiting, the volume is not set once setting the rate has failed.
    if ((options.rate && Failed(engine.Voice().SetRate(*options.rate))) ||
        (options.volume &&
         Failed(engine.Voice().SetVolume(static_cast<std::uint16_t>(*options.volume))))) {
        Say(Text(session.language, Message::RateVolumeFailed));
        return kEngineFailed;
    }
    // The device format matters only when speaking aloud; for saves, SaveText applies -f to the
    // file instead.
    const bool speaks = !options.phonemes && options.wavPath.empty() && options.outputDir.empty();
    if (speaks && options.format && Failed(engine.UseDeviceFormat(*options.format))) {
        Say(Text(session.language, Message::UnsupportedFormat));
        return kEngineFailed;
    }
    return kDone;
}

int RunCommand(int argc, char** argv, Language language) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv, language);
    const SayOptions& options = parsed.options;
    if (!parsed.error.empty()) return UsageError(language, parsed.error);
    if (options.help) {
        Print(Text(language, Message::Usage) + "\n" + Text(language, Message::Help));
        return kDone;
    }
    if (options.version) {
        Print(std::string("orvane-say ") + ORVANE_VERSION + "\n");
        return kDone;
    }
    // --formats needs no engine, so it is answered before the handlers and the engine start.
    if (options.listFormats) return ListFormats();

    // The handlers go in before the engine starts, so a signal during setup or reading is caught.
    // The engine is declared later and is destroyed first.
    Interruption interruption;
    std::unique_ptr<SayEngine> engine;
    const HRESULT status = SayEngine::Create(&engine);
    if (Failed(status)) {
        Say(Text(language, Message::InitFailed) + " (" + StatusMessage(status) + ")");
        return kEngineFailed;
    }
    if (options.listVoices) return ListVoices(*engine);
    Session session{language, options, *engine, interruption,
                    !options.quiet && isatty(STDERR_FILENO) == 1};
    if (const int applied = ApplyChoices(session); applied != kDone) return applied;
    return RunTexts(session);
}

}  // namespace

int Run(int argc, char** argv) {
    // Adopts the environment's locale before anything is read or printed; strerror's messages
    // follow it too.
    std::setlocale(LC_ALL, "");
    const Language language = UserLanguage();
    const int status = RunCommand(argc, argv, language);
    // What was printed must have arrived: a full disk under a redirection too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        Say(Text(language, Message::OutputFailed, {std::strerror(errno)}));
        // A failed flush raises the status to at least 3 and never lowers a signal status.
        return std::max(status, kEngineFailed);
    }
    return status;
}

}  // namespace orvane::say
