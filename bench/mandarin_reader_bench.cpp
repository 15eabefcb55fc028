// How fast the Mandarin reader turns Chinese text into what the voice says,
// in MB of UTF-8 input a second on one core, and that long texts cost
// linear time: Debian's Chinese fortunes repeated to 10 MB, and the worst
// cases we know of — one character 3.5 million times, a 10,000-digit number,
// a text with no punctuation at all.
//
//   orvane_mandarin_reader_bench [FORTUNE_DIR]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "speech/mandarin/mandarin_reader.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Repeat(const std::string& piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

// The best of three runs: the machine is shared with other builds.
void Measure(const char* name, const orvane::mandarin::MandarinReader& reader,
             const std::string& text) {
    double best = 1e30;
    std::size_t out_bytes = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::string speech = reader.ToSpeech(text);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        out_bytes = speech.size();
    }
    std::printf("%-34s %8.2f MB %8.3f s %8.1f MB/s  (%zu bytes out)\n", name, text.size() / 1e6,
                best, text.size() / 1e6 / best, out_bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/usr/share/games/fortunes";
    std::string corpus;
    for (const char* name : {"chinese", "tang300", "song100"}) corpus += ReadFile(dir + "/" + name);
    if (corpus.empty()) {
        std::fprintf(stderr, "no Chinese fortunes in %s (Debian package fortunes-zh)\n",
                     dir.c_str());
        return 1;
    }
    orvane::mandarin::MandarinReader reader;
    if (!reader.HasTable()) {
        std::fprintf(stderr, "the Mandarin table is missing\n");
        return 1;
    }
    std::printf("Mandarin reader, one core, best of 3 (target >= 5 MB/s):\n");
    const std::size_t ten_mb = 10'000'000;
    Measure("fortunes, once", reader, corpus);
    Measure("fortunes repeated to 10 MB", reader, Repeat(corpus, ten_mb));
    Measure("one character, 10 MB", reader, Repeat("啊", ten_mb));
    Measure("one word, 10 MB", reader, Repeat("中国", ten_mb));
    Measure("10,000-digit number", reader, Repeat("4008208820", 10'000));
    Measure("1,000,000-digit number", reader, Repeat("4008208820", 1'000'000));
    Measure("numbers and units, 10 MB", reader,
            Repeat("2019年3月8日，价格下降了68%，重5kg，电话4008208820。", ten_mb));
    Measure("digits in Han, 10 MB", reader, Repeat("一二三四五六七八九零", ten_mb));
    std::string unbroken;
    for (char c : corpus) {
        if (static_cast<unsigned char>(c) >= 0x80) unbroken.push_back(c);
    }
    Measure("fortunes without ASCII, 10 MB", reader, Repeat(unbroken, ten_mb));
    return 0;
}
