// Every one of the 36 formats writes, byte for byte, the file it wrote when
// this table was taken, for a text long enough to be cut into several pieces
// that render side by side. Whatever moves in how sound is converted,
// packed, sent or written, a changed byte shows up here. The table belongs
// to the engine and resampler this build runs on (eSpeak NG 1.51, libsoxr
// 0.1.3): a new version of either changes it, and a failure prints each
// format's new value.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/espeak/text_pieces.h"
#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

// FNV-1a over the whole file: header, data and any chunk after it.
std::uint64_t FileHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(block[i]);
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::size_t PieceCount(std::u16string_view text) {
    PieceCutter cutter(text);
    TextPiece piece;
    std::size_t count = 0;
    while (cutter.Next(&piece)) ++count;
    return count;
}

// Our own everyday sentences, with a number and a word of two readings.
std::u16string EverydayChinese(int sentences) {
    static const char16_t* const kSentences[] = {
        u"早上八点，小王骑着自行车去银行取钱。",
        u"他在路上遇到了老同学，两个人聊了很久！",
        u"你觉得明天会下雨吗？",
        u"图书馆里有三千二百五十本书，还有一间安静的阅览室。\n",
        u"晚上，妈妈做了红烧鱼和西红柿炒鸡蛋。",
    };
    return RepeatSentences(kSentences, sentences);
}

struct TextCase {
    const char* name;
    const char16_t* voiceFile;
    std::u16string text;
    // The file of each format, in catalogue order (ids 4 to 39).
    std::array<std::uint64_t, 36> hashes;
};

const std::vector<TextCase>& Cases() {
    static const std::vector<TextCase> cases = {
        {"English",
         u"en-US",
         EnglishText(90),
         {{
             0xff6522896b680783ull, 0xb2bc643c882cacbcull, 0x4cfca318cba2ab95ull,
             0x2c378a6313c64591ull, 0x4c57d03489250c2cull, 0x2babe8923adf796eull,
             0x15725b2aa04a44c6ull, 0x48d600045efea94eull, 0x07ebe8e4356f43b1ull,
             0xe5c5538780bf733cull, 0x113e06b2c80590e9ull, 0x8b0fe84a904b5218ull,
             0xfd91fed0fcbcb484ull, 0xe48b7588d29244c0ull, 0x7cbcc1b9d600eb58ull,
             0x95ffeba9a43da11bull, 0x8baf1e9100d21242ull, 0xdf31e08699858f3cull,
             0xf7dc595b8a9fa6e0ull, 0x3d30018720d640caull, 0xc468a35e12ed9f24ull,
             0xcc08f7af40a3a919ull, 0x18670c1bb7298467ull, 0xa26c68f0ba6887e8ull,
             0xe850a74c477d0ca0ull, 0xb7d881959ed6004eull, 0x590085468d365a79ull,
             0x8e777a8abc58c571ull, 0x59934ac55cbdca59ull, 0x3d17cd73555e6096ull,
             0xbc74298236ab5b97ull, 0xd4c1dd9dbe0c11aeull, 0x1a6683fb579703beull,
             0xee8e9876abbb1e1cull, 0xcf302cf4dcd1c515ull, 0x0da3d553ae44a8feull,
         }}},
        {"Chinese",
         u"cmn-Latn-pinyin",
         EverydayChinese(110),
         {{
             0x296794fe574ae614ull, 0x07b2a5f5068bd6f1ull, 0xfcba12689d3d1b8full,
             0x4808aced7fb3a3cdull, 0x6a5b0d8f853247feull, 0x722edfb46b49eb9full,
             0xa37b09dc4664693eull, 0x6b542bb8ad01ae3full, 0xab7ea13369a29774ull,
             0x07289a38f971be1eull, 0x7f88909a4049bd6cull, 0x8a275c92b9577060ull,
             0xc5749e54d9149a98ull, 0x5cc137e17914e992ull, 0x7618f4759677c71dull,
             0x058534ec3ed9dbc3ull, 0x24e0aab95a0ae948ull, 0xf53117926e145c65ull,
             0xc708f6fa5867d188ull, 0x52e8f03646fd8142ull, 0x583935f8295ac40eull,
             0xef4607fb22f92071ull, 0x3f1bd023b7dcd079ull, 0xf1ed4d51fc0691f4ull,
             0x4d4799ceccbcac81ull, 0xb42c48ff022c5f44ull, 0xe925fb2b4d4f4d30ull,
             0xb7b69f8888d74cbdull, 0x3420c93f53d0f8bfull, 0xa68e21d6343ab6b0ull,
             0x3f29fd0f548cdafaull, 0x0b74ce1f93cb83e2ull, 0xb840bd0f4f097cddull,
             0x022d21deb39e119eull, 0xb34144d7e06d88f4ull, 0x78c1268306163aceull,
         }}},
    };
    return cases;
}

class FormatBytesTest : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        // No user readings: the Mandarin text is read by the table alone.
        environment_.Set("XDG_CONFIG_HOME", dir_.File("config"));
    }

    EngineRuntime runtime_;
    TempDir dir_;
    ScopedEnvironment environment_;
};

TEST_P(FormatBytesTest, EveryFormatWritesTheFileItWrote) {
    const TextCase& sample = Cases()[GetParam()];
    ASSERT_GE(PieceCount(sample.text), 3u) << "the text must take several pieces";
    auto voice = CreateVoice();
    ASSERT_TRUE(voice);
    ASSERT_EQ(voice->SetVoice(VoiceToken(sample.voiceFile)), S_OK);
    std::string table;
    bool allSame = true;
    for (std::size_t k = 0; k < kFormatCatalogue.size(); ++k) {
        const SPSTREAMFORMAT id = kFormatCatalogue[k].id;
        const std::string path = dir_.File("format-" + std::to_string(id) + ".wav");
        ASSERT_EQ(RenderToFile(voice.get(), sample.text, path, id), S_OK) << "format " << id;
        const std::uint64_t hash = FileHash(path);
        std::filesystem::remove(path);
        char line[64];
        std::snprintf(line, sizeof line, "0x%016" PRIx64 "ull,  // %d\n", hash, id);
        table += line;
        if (hash != sample.hashes[k]) {
            allSame = false;
            ADD_FAILURE() << sample.name << ", format " << id << ": the file changed";
        }
    }
    if (!allSame) std::fprintf(stderr, "%s, this build's files:\n%s", sample.name, table.c_str());
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatBytesTest, ::testing::Range<std::size_t>(0, 2),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

}  // namespace
}  // namespace orvane::espeak::testing
