// Renders one text file through the engine into a WAV file, the way a save
// does, and prints one line: wall seconds, CPU seconds of this process and of
// its helpers, the peak resident memory of this process (the window's
// side) and of the largest helper process, in KB.
//
//   orvane_engine_bench TEXT.utf8 VOICE_FILE_NAME FORMAT_ID OUT.wav [SECONDS]
//
// OUT.mp3, .opus, .flac or .ogg save that kind instead.
//
// With SECONDS the save is purged after that long (memory of long texts).
//
// It also prepares the texts from Debian's fortune files:
//
//   orvane_engine_bench prepare english|chinese OUT.txt   (prints the count)
//   orvane_engine_bench repeat IN.txt MEGABYTES OUT.txt    (a long text from a short one)
//   orvane_engine_bench utf16 TEXT.utf8                    (its UTF-16 size in KB)
#include <dirent.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "speech/espeak/voice_catalog.h"
#include "speech/format_catalogue.h"
#include "speech/output_binding.h"
#include "speech/speech_engine.h"
#include "speech/task_allocator.h"

namespace {

using namespace orvane;

std::shared_ptr<ISpObjectToken> FindVoice(const std::u16string& fileName) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    std::shared_ptr<IEnumSpObjectTokens> enumerator;
    if (Failed(CoCreateInstance(SpClass::SpObjectTokenCategory, &category)) ||
        Failed(category->SetId(SPCAT_VOICES, false)) ||
        Failed(category->EnumTokens(nullptr, nullptr, &enumerator)))
        return nullptr;
    const std::u16string suffix = u"\\eSpeak-" + fileName;
    std::shared_ptr<ISpObjectToken> token;
    while (enumerator->Next(1, &token, nullptr) == S_OK) {
        char16_t* id = nullptr;
        if (Failed(token->GetId(&id))) continue;
        TaskMemPtr<char16_t> owned(id);
        if (std::u16string_view(id).ends_with(suffix)) return token;
    }
    return nullptr;
}

HRESULT Render(const std::u16string& text, const std::u16string& voiceName, SPSTREAMFORMAT id,
               const std::string& path, double seconds, bool* purged) {
    std::shared_ptr<ISpVoice> voice;
    HRESULT status = CoCreateInstance(SpClass::SpVoice, &voice);
    if (Failed(status)) return status;
    auto token = FindVoice(voiceName);
    if (!token) return SPERR_NOT_FOUND;
    status = voice->SetVoice(token);
    if (Failed(status)) return status;
    StreamFormat format;
    status = FormatFromId(id, &format);
    if (Failed(status)) return status;
    // The kind the output's name says, as orvane-say -w saves it.
    const FileKind kind = FileKindFromPath(path);
    std::shared_ptr<ISpStream> stream;
    status = BindFileStream(path, format, kind, FileTags{"bench", "Orvane"}, &stream, nullptr);
    if (Failed(status)) return status;
    status = voice->SetOutput(stream, true);
    if (Failed(status)) return status;
    status = voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
    if (Failed(status)) return status;
    if (seconds > 0 &&
        voice->WaitUntilDone(static_cast<std::uint32_t>(seconds * 1000)) == S_FALSE) {
        voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        *purged = true;
    }
    status = voice->WaitUntilDone(INFINITE_WAIT);
    voice->SetOutput(nullptr, false);
    // A compressed file's last frames are part of the save's time.
    if (auto encoded = std::dynamic_pointer_cast<ISpEncodedStream>(stream);
        encoded && kind != FileKind::Wav) {
        const HRESULT closed = encoded->Close();
        if (Succeeded(status)) status = closed;
    }
    return status;
}

// A process's own peak resident memory in KB (VmHWM starts afresh at exec,
// unlike the max-RSS a child inherits from its parent at spawn).
long PeakKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::vector<std::string> ChildrenOf(const std::string& pid) {
    std::vector<std::string> children;
    const std::string tasks = "/proc/" + pid + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return children;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + entry->d_name + "/children");
        for (std::string child; list >> child;) children.push_back(child);
    }
    closedir(dir);
    return children;
}

// Watches the helpers (and the processes they render in) while a render runs
// and keeps the largest peak any of them reached.
class HelperMemoryWatch {
  public:
    HelperMemoryWatch() : thread_([this] { Watch(); }) {}
    ~HelperMemoryWatch() { Finish(); }
    long Finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        long largest = 0;
        for (const auto& [pid, kb] : peaks_) largest = std::max(largest, kb);
        return largest;
    }

  private:
    void Watch() {
        const std::string self = std::to_string(getpid());
        while (!done_) {
            // Helpers, the process each keeps for its voice, and the pieces.
            for (const std::string& helper : ChildrenOf(self)) {
                Note(helper);
                for (const std::string& voice : ChildrenOf(helper)) {
                    Note(voice);
                    for (const std::string& piece : ChildrenOf(voice)) Note(piece);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Only a process that runs the helper program: between spawn and exec a
    // child still shares this process's memory, and would report its peak.
    void Note(const std::string& pid) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind("orvane-", 0) != 0) return;
        long& peak = peaks_[pid];
        peak = std::max(peak, PeakKb(pid));
    }

    std::atomic<bool> done_{false};
    std::map<std::string, long> peaks_;
    std::thread thread_;
};

constexpr char kFortunes[] = "/usr/share/games/fortunes";
constexpr std::size_t kEnglishWords = 51000;
constexpr std::size_t kChineseCharacters = 61000;

bool IsChineseFile(const std::string& name) {
    return name == "chinese" || name == "tang300" || name == "song100";
}

std::size_t Words(const std::string& line) {
    std::istringstream in(line);
    std::size_t words = 0;
    for (std::string word; in >> word;) ++words;
    return words;
}

std::size_t Hanzi(const std::string& line) {
    std::size_t count = 0;
    for (char16_t unit : espeak::Utf8ToUtf16(line)) count += unit >= 0x4E00 && unit <= 0x9FFF;
    return count;
}

// The Chinese fortunes colour some lines with terminal escapes: not text.
std::string WithoutEscapes(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
            out.push_back(line[i]);
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '[') {
            i += 2;
            while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
        }
    }
    return out;
}

// Fortune files in name order, separators dropped, until the text is long enough.
int Prepare(bool chinese, const char* outPath) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kFortunes)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find('.') == std::string::npos &&
            IsChineseFile(name) == chinese)
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::ofstream out(outPath, std::ios::binary);
    std::size_t count = 0;
    const std::size_t limit = chinese ? kChineseCharacters : kEnglishWords;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; count < limit && std::getline(in, line);) {
            if (line == "%") continue;
            line = WithoutEscapes(line);
            out << line << '\n';
            count += chinese ? Hanzi(line) : Words(line);
        }
    }
    std::printf("%zu\n", count);
    return count >= limit && out ? 0 : 1;
}

// The text over and over until it fills `megabytes` of UTF-8.
int Repeat(const char* inPath, double megabytes, const char* outPath) {
    std::ifstream in(inPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return 1;
    std::ofstream out(outPath, std::ios::binary);
    const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
    for (std::size_t written = 0; written < bytes; written += text.size()) out << text;
    return out ? 0 : 1;
}

double AudioSeconds(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "prepare")
        return Prepare(std::string(argv[2]) == "chinese", argv[3]);
    if (argc == 5 && std::string(argv[1]) == "repeat")
        return Repeat(argv[2], std::atof(argv[3]), argv[4]);
    if (argc == 3 && std::string(argv[1]) == "utf16") {  // the text's UTF-16 size in KB
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::printf("%zu\n", espeak::Utf8ToUtf16(bytes).size() * 2 / 1024);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "duration") {
        std::printf("%.1f\n", AudioSeconds(argv[2]));
        return 0;
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s TEXT VOICE FORMAT_ID OUT.wav [SECONDS]\n", argv[0]);
        return 2;
    }
    std::u16string text;
    {
        std::ifstream in(argv[1], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text = espeak::Utf8ToUtf16(bytes);
    }
    const std::u16string voice = espeak::Utf8ToUtf16(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    const double seconds = argc == 6 ? std::atof(argv[5]) : 0;
    HelperMemoryWatch helperMemory;
    CoInitialize();
    espeak::RegisterEngineClasses();
    bool purged = false;
    HRESULT status = Render(text, voice, std::atoi(argv[3]), argv[4], seconds, &purged);
    const long helperKb = helperMemory.Finish();
    CoUninitialize();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A WAV file ends at 4 GiB: 61,000 Chinese characters at 48 kHz stereo
    // pass it, and the engine stops there with a failure; the time then
    // covers the audio written so far.
    const bool limited = status == SPERR_FILE_TOO_LARGE;
    if (purged) status = S_OK;
    if (Failed(status) && !limited) {
        std::fprintf(stderr, "render failed: 0x%08X %s\n", static_cast<unsigned>(status),
                     StatusMessage(status));
        return 1;
    }
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto cpu = [](const rusage& usage) {
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // The kernel's share, every process together: system seconds, minor page
    // faults, and context switches (voluntary and not).
    const double system = double(self.ru_stime.tv_sec + children.ru_stime.tv_sec) +
                          double(self.ru_stime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    std::printf("%.3f %.3f %.3f %ld %ld %.1f %s %.3f %ld %ld\n", wall, cpu(self), cpu(children),
                self.ru_maxrss, helperKb, AudioSeconds(argv[4]),
                limited  ? "limit"
                : purged ? "purged"
                         : "ok",
                system, self.ru_minflt + children.ru_minflt,
                self.ru_nvcsw + self.ru_nivcsw + children.ru_nvcsw + children.ru_nivcsw);
    return 0;
}
