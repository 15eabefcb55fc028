// Loading a text of 20 MB (about ten long novels) and of 100 MB: decoding
// per charset, what the text area adds when it shows and scrolls the result,
// and the whole of "打开文件" with its peak memory, for novel-length lines and
// for a file that is one single line. The times must grow in step with the
// size, and so must the memory.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "ui/text_area.h"
#include "ui/text_loading.h"

namespace {

constexpr std::size_t kMegabyte = 1'000'000;

enum class Shape { kNovel, kOneLine };

// Paragraphs of common Chinese characters and punctuation, CRLF line ends,
// of the lengths novels have; or the same characters with no line break.
std::u16string NovelText(std::size_t units, Shape shape) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(80, 1200);
    std::uniform_int_distribution<int> hanzi(0x4E00, 0x4E00 + 2999);
    std::uniform_int_distribution<int> percent(0, 99);
    const std::u16string punctuation = u"，。、；：？！“”";
    std::u16string text;
    text.reserve(units + 1300);
    while (text.size() < units) {
        for (int n = length(random); n > 0; --n) {
            text += percent(random) < 8 ? punctuation[percent(random) % punctuation.size()]
                                        : static_cast<char16_t>(hanzi(random));
        }
        if (shape == Shape::kNovel) text += u"\r\n";
    }
    return text;
}

std::string Encode(const std::u16string& text, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-16LE");
    std::string out(text.size() * 4, '\0');
    char* from = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t from_left = text.size() * sizeof(char16_t);
    char* to = out.data();
    std::size_t to_left = out.size();
    iconv(cd, &from, &from_left, &to, &to_left);
    iconv_close(cd);
    out.resize(out.size() - to_left);
    return out;
}

// One file per charset, size and shape, written once and removed at exit.
const std::string& NovelFile(const char* charset, std::size_t megabytes,
                             Shape shape = Shape::kNovel) {
    static std::map<std::string, std::string> files;
    const std::string key = std::string(charset) + "-" + std::to_string(megabytes) +
                            (shape == Shape::kNovel ? "" : "-oneline");
    auto found = files.find(key);
    if (found != files.end()) return found->second;
    const std::size_t bytes_per_unit = std::string(charset) == "UTF-8" ? 3 : 2;
    const std::string bytes =
        Encode(NovelText(megabytes * kMegabyte / bytes_per_unit, shape), charset);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-novels-" + std::to_string(getpid()) + "-" + key + ".txt"))
                                 .string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (files.empty()) {
        std::atexit([] {
            for (const auto& [name, file] : files) std::remove(file.c_str());
        });
    }
    return files.emplace(key, path).first->second;
}

std::size_t FileBytes(const std::string& path) {
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

void SetThroughput(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A line "Name:  1234 kB" of /proc/self/status, in megabytes.
double StatusMegabytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) return std::stod(line.substr(name.size())) / 1024;
    }
    return 0;
}

// The process's peak resident memory, restarted from what it holds now.
class PeakMemory {
  public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = StatusMegabytes("VmRSS:");
    }
    // Megabytes above the start at the peak.
    double Rise() const { return StatusMegabytes("VmHWM:") - start_; }

  private:
    double start_ = 0;
};

void BM_Decode(benchmark::State& state, const char* charset) {
    const std::string& path = NovelFile(charset, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        QString text;
        const auto result = orvane::LoadTextFile(path, charset, text);
        if (result.outcome != orvane::TextLoadOutcome::kLoaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(text.data());
    }
    SetThroughput(state, FileBytes(path));
}
BENCHMARK_CAPTURE(BM_Decode, utf8, "UTF-8")->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, gbk, "GBK")
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, gb18030, "GB18030")
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The GBK novel as the window would hold it after loading.
QString DecodedNovel(std::size_t megabytes, Shape shape = Shape::kNovel) {
    QString decoded;
    orvane::LoadTextFile(NovelFile("GBK", megabytes, shape), "GBK", decoded);
    return decoded;
}

// A text area of the window's size, shown.
void ShowArea(orvane::ui::TextArea& area) {
    area.resize(600, 500);
    area.show();
}

// What the window adds after decoding: handing the text to the text area
// and its first paint.
void BM_ShowInTextArea(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const QString decoded = DecodedNovel(megabytes);
    orvane::ui::TextArea area;
    ShowArea(area);
    for (auto _ : state) {
        area.SetText(QString());
        area.SetText(decoded);
        QApplication::processEvents();
        benchmark::DoNotOptimize(area.grab());
    }
    SetThroughput(state, FileBytes(NovelFile("GBK", megabytes)));
}
BENCHMARK(BM_ShowInTextArea)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling a shown text to its end and back to the middle.
void BM_ScrollTextArea(benchmark::State& state) {
    orvane::ui::TextArea area;
    ShowArea(area);
    area.SetText(DecodedNovel(static_cast<std::size_t>(state.range(0))));
    QApplication::processEvents();
    QScrollBar* bar = area.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        benchmark::DoNotOptimize(area.grab());
        bar->setValue(bar->maximum() / 2);
        benchmark::DoNotOptimize(area.grab());
    }
}
BENCHMARK(BM_ScrollTextArea)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// "打开文件" from the file to the painted text area, then scrolled to the end:
// the time the window is busy and the memory it takes at the peak (peak_MB)
// and keeps (held_MB).
void BM_OpenAndShow(benchmark::State& state, Shape shape) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const std::string& path = NovelFile("GBK", megabytes, shape);
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto area = std::make_unique<orvane::ui::TextArea>();
        ShowArea(*area);
        QApplication::processEvents();
        const PeakMemory memory;
        const double before = StatusMegabytes("VmRSS:");
        state.ResumeTiming();

        QString text;
        orvane::LoadTextFile(path, "GBK", text);
        area->SetText(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(area->grab());
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        benchmark::DoNotOptimize(area->grab());

        state.PauseTiming();
        peak = std::max(peak, memory.Rise());
        held = std::max(held, StatusMegabytes("VmRSS:") - before);
        area.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.counters["held_MB"] = held;
    SetThroughput(state, FileBytes(path));
}
BENCHMARK_CAPTURE(BM_OpenAndShow, novel, Shape::kNovel)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenAndShow, one_line, Shape::kOneLine)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
