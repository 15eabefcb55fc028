// Loading a 20 MB text (about ten long novels): decoding per charset, and
// what the text area adds when it shows and scrolls the result.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "ui/text_area.h"
#include "ui/text_loading.h"

namespace {

constexpr std::size_t kTargetBytes = 20'000'000;

// Paragraphs of common Chinese characters and punctuation, CRLF line ends,
// of the lengths novels have.
std::u16string NovelText(std::size_t units) {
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
        text += u"\r\n";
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

// One 20 MB file per charset, written once and removed at exit.
const std::string& NovelFile(const char* charset) {
    static std::map<std::string, std::string> files;
    auto found = files.find(charset);
    if (found != files.end()) return found->second;
    const std::size_t bytes_per_unit = std::string(charset) == "UTF-8" ? 3 : 2;
    const std::string bytes = Encode(NovelText(kTargetBytes / bytes_per_unit), charset);
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("orvane-novels-" + std::to_string(getpid()) + "-" + charset + ".txt"))
            .string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::atexit([] {
        for (const auto& [name, file] : files) std::remove(file.c_str());
    });
    return files.emplace(charset, path).first->second;
}

void SetThroughput(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Decode(benchmark::State& state, const char* charset) {
    const std::string& path = NovelFile(charset);
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        std::u16string text;
        const auto result = orvane::LoadTextFile(path, charset, text);
        if (result.outcome != orvane::TextLoadOutcome::kLoaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(text.data());
    }
    SetThroughput(state, bytes);
}
BENCHMARK_CAPTURE(BM_Decode, utf8, "UTF-8")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, gbk, "GBK")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, gb18030, "GB18030")->Unit(benchmark::kMillisecond)->UseRealTime();

// The GBK novel as the window would hold it after loading.
std::u16string DecodedNovel() {
    std::u16string decoded;
    orvane::LoadTextFile(NovelFile("GBK"), "GBK", decoded);
    return decoded;
}

// A text area of the window's size, shown.
void ShowArea(orvane::ui::TextArea& area) {
    area.resize(600, 500);
    area.show();
}

// What the window adds after decoding: the copy into a QString, handing the
// text to the text area and its first paint.
void BM_ShowInTextArea(benchmark::State& state) {
    const std::u16string decoded = DecodedNovel();
    orvane::ui::TextArea area;
    ShowArea(area);
    for (auto _ : state) {
        area.SetText(QString());
        QString text = QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size()));
        area.SetText(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(area.grab());
    }
    SetThroughput(state, static_cast<std::size_t>(std::filesystem::file_size(NovelFile("GBK"))));
}
BENCHMARK(BM_ShowInTextArea)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling a shown 20 MB text to its end and back to the middle.
void BM_ScrollTextArea(benchmark::State& state) {
    const std::u16string decoded = DecodedNovel();
    orvane::ui::TextArea area;
    ShowArea(area);
    area.SetText(QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size())));
    QApplication::processEvents();
    QScrollBar* bar = area.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        benchmark::DoNotOptimize(area.grab());
        bar->setValue(bar->maximum() / 2);
        benchmark::DoNotOptimize(area.grab());
    }
}
BENCHMARK(BM_ScrollTextArea)->Unit(benchmark::kMillisecond)->UseRealTime();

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
