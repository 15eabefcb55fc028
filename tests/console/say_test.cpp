// orvane-say through its command line, against the real engine: options and
// their errors, exit statuses, the window's save sample for sample, phonemes
// against espeak-ng -x, batches, bad input, signals and the progress line.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/console/say_process.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/encoded_audio.h"
#include "tests/tools/scoped_mount.h"

namespace orvane::say::testing {
namespace {

using espeak::testing::ChildProcesses;
using espeak::testing::EngineRuntime;
using espeak::testing::EnglishText;
using espeak::testing::ReadWav;
using espeak::testing::TempDir;
using espeak::testing::WavContents;
using orvane::testing::SmallDisk;

// Converts UTF-16 text to UTF-8 bytes, so test texts can be written as u"" literals and passed as
// arguments or file contents. For example, U+4F60 becomes 0xE4 0xBD 0xA0, and the pair D83D DE00
// becomes U+1F600 and then four bytes.
std::string Utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate with a unit after it is combined with that unit into one code point.
        // For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the
        // last position is encoded on its own as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the program under test opens the file. Binary mode keeps them exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// ---- the command line ----

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // A substring that must appear somewhere in standard error, not the whole message.
    const char* said;  // in the message
};

// GoogleTest prints a parameter through this overload in failure messages, so a failing case shows
// its name rather than the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// Every refusal is status 1 with the short usage, and touches nothing.
TEST_P(UsageTest, IsRefusedWithUsage) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        // The placeholders become paths inside the temporary directory, so the checks at the end
        // can show that a refused command created neither the file nor the folder.
        if (arg == "OUT") arg = dir.File("out.wav");
        if (arg == "DIR") arg = dir.File("out");
    }
    const SayResult result = RunSay(args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().said), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: orvane-say"), std::string::npos) << result.err;
    EXPECT_FALSE(Exists(dir.File("out.wav")));
    EXPECT_FALSE(Exists(dir.File("out")));
}

// The lambda turns each case's name into the test's name, for example Options/UsageTest.RateAbove.
// Rate must lie within -10..10 and volume within 0..100, and each refused value is echoed after
// the option spelled as typed.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageTest,
    ::testing::Values(
        UsageCase{"RateAbove", {"-r", "11", "-w", "OUT", "-t", "x"}, "-r: 11"},
        UsageCase{"RateBelow", {"--rate", "-11", "-t", "x"}, "--rate: -11"},
        UsageCase{"RateNotANumber", {"-r", "3x", "-t", "x"}, "-r: 3x"},
        UsageCase{"VolumeAbove", {"-a", "101", "-w", "OUT", "-t", "x"}, "-a: 101"},
        UsageCase{"VolumeBelow", {"-a", "-1", "-t", "x"}, "-a: -1"},
        UsageCase{"UnknownFormat", {"-f", "47k16m", "-w", "OUT", "-t", "x"}, "47k16m"},
        UsageCase{"UnknownEncoding", {"--encoding", "NO-SUCH-SET", "-t", "x"}, "NO-SUCH-SET"},
        UsageCase{"UnknownVoice", {"-v", "no-such-voice", "-w", "OUT", "-t", "x"}, "no-such-voice"},
        UsageCase{"UnknownOption", {"--loud", "-t", "x"}, "--loud"},
        UsageCase{"MissingValue", {"-t", "x", "-w"}, "-w needs a value"},
        UsageCase{"TextAndFile", {"-t", "x", "a.txt"}, "-t and FILE"},
        UsageCase{"WavAndDir", {"-w", "OUT", "-o", "DIR", "a.txt"}, "-w and -o"},
        UsageCase{"WavForTwo", {"-w", "OUT", "a.txt", "b.txt"}, "one FILE"},
        UsageCase{"DirWithoutFiles", {"-o", "DIR", "-t", "x"}, "-o needs FILEs"},
        UsageCase{"PhonemesToFile", {"--phonemes", "-w", "OUT", "-t", "x"}, "--phonemes"},
        UsageCase{"PinyinNeedsMandarin",
                  {"--pinyin", "-v", "en-us", "-t", "你好"},
                  "--pinyin needs a Mandarin voice"},
        UsageCase{"PinyinAndPhonemes", {"--pinyin", "--phonemes", "-t", "你好"}, "--pinyin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SayInfoTest, HelpVersionAndListsGoToStdout) {
    SayResult help = RunSay({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--phonemes", "--encoding", "--output-dir", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    SayResult version = RunSay({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole of standard output is compared, trailing newline included.
    EXPECT_EQ(version.out, "orvane-say 1.0.0.1\n");

    SayResult formats = RunSay({"--formats"});
    EXPECT_EQ(formats.status, 0);
    const auto lines = Lines(formats.out);
    // Each line is a format id, a tab and its description, listed from 8k8m to 48k16s. The count
    // is exact, so adding or dropping a format fails here.
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines.front(), "8k8m\t8kHz 8 Bit Mono");
    EXPECT_EQ(lines.back(), "48k16s\t48kHz 16 Bit Stereo");

    SayResult voices = RunSay({"--voices"});
    EXPECT_EQ(voices.status, 0) << voices.err;
    EXPECT_NE(voices.out.find("\ncmn-latn-pinyin\tcmn-latn-pinyin\tChinese (Mandarin)\n"),
              std::string::npos);
    EXPECT_NE(voices.out.find("\nen-us\ten-us\tEnglish (America)\n"), std::string::npos);
    // Every voice line has three tab-separated columns, as in the two lines searched for above.
    for (const std::string& line : Lines(voices.out))
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
}

// What is printed must arrive: standard output on a full device fails.
TEST(SayInfoTest, AFullStandardOutputIsAnOutputFailure) {
    for (const char* option : {"--formats", "--voices", "--version"}) {
        // The last field sends the program's standard output to /dev/full, where every write fails
        // with ENOSPC. The program must notice this and exit with 3 instead of 0.
        SayRun run{{option}, {}, {}, false, "/dev/full"};
        const SayResult full = RunSay(run);
        EXPECT_EQ(full.status, 3) << option;
        EXPECT_EQ(full.err, "orvane-say: standard output: No space left on device\n") << option;
    }
    // Phonemes are printed on standard output too, so they fail the same way.
    SayRun phonemes{{"--phonemes", "-t", "Nowhere to go."}, {}, {}, false, "/dev/full"};
    EXPECT_EQ(RunSay(phonemes).status, 3);
}

// A zh locale hears the window's own texts; others hear English.
TEST(SayLanguageTest, MessagesFollowTheLocale) {
    TempDir dir;
    const std::string missing = dir.File("无.txt");
    // LC_ALL is set empty so it cannot override LANG, and the locale comes from LANG alone. The
    // missing input gives status 2 in either language.
    SayResult chinese = RunSay(SayRun{{missing}, {}, {"LANG=zh_CN.UTF-8", "LC_ALL="}, false, {}});
    EXPECT_EQ(chinese.status, 2);
    EXPECT_EQ(chinese.err, "orvane-say: 没有找到 " + missing + "。\n");
    SayResult english = RunSay(SayRun{{missing}, {}, {"LANG=en_US.UTF-8", "LC_ALL="}, false, {}});
    EXPECT_EQ(english.err, "orvane-say: " + missing + ": no such file\n");
    // An out-of-range volume is a usage error, status 1, and the usage text is shown in Chinese as
    // well.
    SayResult usage = RunSay(SayRun{{"-a", "200"}, {}, {"LANG=zh_CN.UTF-8", "LC_ALL="}, false, {}});
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.err.find("用法：orvane-say"), std::string::npos) << usage.err;
}

// ---- what it saves and says ----

struct SaveCase {
    const char* name;
    // Used only by the reference render through the engine. The program itself gets voiceArg,
    // which may differ in case or be a description.
    const char16_t* voiceFile;  // eSpeak NG's file name, for the engine's own save
    std::string voiceArg;       // what the user types
    std::string formatArg;
    // The engine enum value that corresponds to formatArg. The two must describe the same format,
    // or the sample comparison fails.
    SPSTREAMFORMAT format;
    // Within the range -10..10 that UsageTest enforces; volume within 0..100.
    int rate;
    int volume;
    bool fromFile;  // the text from a file rather than -t
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTest : public ::testing::TestWithParam<SaveCase> {};

// The window's save is the engine's ISpVoice with a file stream: the same
// text, voice and format give the same samples.
TEST_P(SaveTest, EqualsTheEnginesSave) {
    const SaveCase& c = GetParam();
    TempDir dir;
    // English sentences with a Chinese question in the middle, so the save covers text of both
    // languages in one voice.
    const std::u16string text = u"The river rose after three days of rain. 桥还在吗？ Nobody knew!";
    std::vector<std::string> args = {"-v", c.voiceArg,
                                     "-f", c.formatArg,
                                     "-r", std::to_string(c.rate),
                                     "-a", std::to_string(c.volume),
                                     "-w", dir.File("say.wav")};
    if (c.fromFile) {
        WriteFile(dir.File("text.txt"), Utf8(text));
        args.push_back(dir.File("text.txt"));
    } else {
        args.insert(args.end(), {"-t", Utf8(text)});
    }
    // A UTF-8 locale makes the program decode the bytes of the argument or the file as UTF-8,
    // matching what Utf8 produced.
    const SayResult result = RunSay(SayRun{args, {}, {"LANG=C.UTF-8"}, false, {}});
    ASSERT_EQ(result.status, 0) << result.err;
    // Standard error is not a terminal here, so no progress line is drawn and any text at all
    // means a warning or an error.
    EXPECT_EQ(result.err, "");

    EngineRuntime runtime;
    auto voice = espeak::testing::CreateVoice();
    ASSERT_TRUE(voice);
    // The reference render sets voice, rate and volume directly on the engine, with no
    // command-line parsing in between.
    ASSERT_EQ(voice->SetVoice(espeak::testing::VoiceToken(c.voiceFile)), S_OK);
    ASSERT_EQ(voice->SetRate(c.rate), S_OK);
    ASSERT_EQ(voice->SetVolume(static_cast<std::uint16_t>(c.volume)), S_OK);
    ASSERT_EQ(espeak::testing::RenderToFile(voice.get(), text, dir.File("engine.wav"), c.format),
              S_OK);

    const WavContents said = ReadWav(dir.File("say.wav"));
    const WavContents engine = ReadWav(dir.File("engine.wav"));
    ASSERT_TRUE(said.ok && engine.ok);
    EXPECT_EQ(said.info.samplerate, engine.info.samplerate);
    EXPECT_EQ(said.info.channels, engine.info.channels);
    EXPECT_EQ(said.info.format, engine.info.format);
    // Two empty or near-empty files would compare equal. A minimum length makes the equality below
    // mean something.
    EXPECT_GT(said.Seconds(), 2.0);
    // Samples are compared exactly, with no tolerance. Any difference in the engine path, such as
    // resampling or volume scaling, fails the test.
    EXPECT_TRUE(said.samples == engine.samples)
        << said.samples.size() << " samples against " << engine.samples.size();
}

// The three cases pick the format by description, by id and by a 48 kHz stereo id. They pick the
// voice by exact id, by an upper-case id and by an English description, and they also vary rate,
// volume and text source.
INSTANTIATE_TEST_SUITE_P(
    Formats, SaveTest,
    ::testing::Values(SaveCase{"EnglishNative", u"en-US", "en-us", "22kHz 16 Bit Mono", 22, 0, 100,
                               false},
                      SaveCase{"EnglishSlowQuiet8k", u"en-US", "EN-US", "8k8s", 5, -4, 40, true},
                      SaveCase{"MandarinByDescription48k", u"cmn-Latn-pinyin", "Chinese (Mandarin)",
                               "48k16s", 39, 3, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine's default format and the window's default voice when nothing
// is chosen; standard input when no FILE is named.
TEST(SayDefaultsTest, StdinWithDefaultsSavesTheNativeFormat) {
    TempDir dir;
    const SayResult result =
        RunSay({"-w", dir.File("out.wav")}, "Standard input is read to its end.\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const WavContents wav = ReadWav(dir.File("out.wav"));
    ASSERT_TRUE(wav.ok);
    // With no -f the native format is used, 22050 Hz, 16-bit and mono as the check below confirms,
    // and the text is read from standard input because no FILE is named.
    EXPECT_EQ(wav.info.samplerate, 22050);
    EXPECT_EQ(wav.Channels(), 1);
    EXPECT_GT(wav.Seconds(), 1.0);
}

// -w saves the kind its extension names, titled by the input, in the chosen
// format's channels; any other name stays a WAV file.
TEST(SayKindTest, TheExtensionOfTheOutputPicksTheKind) {
    // The codec, channel count and title are read back with ffprobe, so the test cannot run
    // without it.
    if (!orvane::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
    struct KindCase {
        const char* name;
        const char* codec;
    };
    // OUT.FLAC shows the extension is matched regardless of case. .snd names no known kind, so it
    // is saved as 16-bit PCM WAV like .wav.
    const KindCase cases[] = {{"out.mp3", "mp3"},       {"out.opus", "opus"},
                              {"OUT.FLAC", "flac"},     {"out.ogg", "vorbis"},
                              {"out.wav", "pcm_s16le"}, {"out.snd", "pcm_s16le"}};
    TempDir dir;
    const std::string input = dir.File("chapter one.txt");
    std::ofstream(input) << "Every kind of file says the same words.\n";
    for (const KindCase& kind : cases) {
        SCOPED_TRACE(kind.name);
        // -q suppresses the progress line. 44k16s is stereo, so every kind, compressed or not,
        // must come out with two channels.
        const SayResult result = RunSay({"-q", "-f", "44k16s", "-w", dir.File(kind.name), input});
        ASSERT_EQ(result.status, 0) << result.err;
        const orvane::testing::Probe probe = orvane::testing::ProbeFile(dir.File(kind.name));
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.codec, kind.codec);
        EXPECT_EQ(probe.channels, 2);
        // Only the non-WAV kinds carry a title. It is the input's file name without its extension,
        // with the space kept.
        if (std::string(kind.codec) != "pcm_s16le") {
            EXPECT_EQ(probe.title, "chapter one");
        }
    }
}

// A text whose bytes are not the locale's: --encoding names its set.
TEST(SayEncodingTest, EncodingOverridesTheLocale) {
    TempDir dir;
    // "你好" in GBK.
    WriteFile(dir.File("gbk.txt"), "\xC4\xE3\xBA\xC3");
    // GBK is named explicitly, so the bytes are decoded as GBK whatever the locale is. The
    // phonemes must then equal those of the same words given as UTF-8.
    const SayResult gbk =
        RunSay({"--phonemes", "-v", "cmn-latn-pinyin", "--encoding", "GBK", dir.File("gbk.txt")});
    const SayResult utf8 = RunSay({"--phonemes", "-v", "cmn-latn-pinyin", "-t", "你好"});
    ASSERT_EQ(gbk.status, 0) << gbk.err;
    EXPECT_EQ(gbk.out, utf8.out);
    // Two empty outputs would also be equal.
    EXPECT_FALSE(utf8.out.empty());
}

struct PhonemeCase {
    const char* name;
    std::string voice;
    std::string text;
    // A Mandarin voice says the front end's reading: espeak-ng is handed
    // what --pinyin prints.
    bool mandarin;
};

void PrintTo(const PhonemeCase& c, std::ostream* os) { *os << c.name; }

class PhonemeTest : public ::testing::TestWithParam<PhonemeCase> {};

// What espeak-ng -x prints for a text with a voice.
std::string EspeakNgX(const std::string& voice, const std::string& text, const TempDir& dir) {
    const std::string traced = dir.File("x.txt");
    // The voice and the trace file are single-quoted in the shell line. The text is handed to sh
    // as its $0 and used as "$0", so spaces, quotes and punctuation in it are never parsed by the
    // shell.
    const std::string command = "espeak-ng -x -q -v '" + voice + "' \"$0\" > '" + traced + "'";
    // On failure a string is returned that no phoneme output can equal, so the comparison fails
    // and shows this text.
    if (espeak::testing::RunProgram({"sh", "-c", command, text}) != 0) return "(espeak-ng failed)";
    std::ifstream file(traced);
    std::stringstream printed;
    printed << file.rdbuf();
    return printed.str();
}

TEST_P(PhonemeTest, EqualEspeakNgX) {
    const PhonemeCase& c = GetParam();
    TempDir dir;
    const SayResult said = RunSay({"--phonemes", "-v", c.voice, "-t", c.text});
    ASSERT_EQ(said.status, 0) << said.err;
    std::string spoken = c.text;
    // For Mandarin voices the program converts the Chinese text to pinyin itself. The reference
    // therefore feeds espeak-ng the program's own --pinyin output instead of the Chinese
    // characters.
    if (c.mandarin) {
        const SayResult pinyin = RunSay({"--pinyin", "-v", c.voice, "-t", c.text});
        ASSERT_EQ(pinyin.status, 0) << pinyin.err;
        spoken = pinyin.out;
    }
    EXPECT_FALSE(said.out.empty());
    // Both Mandarin voices, cmn included, are compared against espeak-ng's cmn-latn-pinyin voice
    // reading that pinyin.
    EXPECT_EQ(said.out, EspeakNgX(c.mandarin ? "cmn-latn-pinyin" : c.voice, spoken, dir));
}

INSTANTIATE_TEST_SUITE_P(
    Voices, PhonemeTest,
    ::testing::Values(
        PhonemeCase{"English", "en-us",
                    "The quick brown fox read 3 books. Did the record player work? Yes, it did!",
                    false},
        PhonemeCase{"Mandarin", "cmn-latn-pinyin", "今天天气很好，我们去公园散步吧。", true},
        PhonemeCase{"MandarinLatinAsEnglishVoice", "cmn", "我的女儿喜欢绿色，也喜欢音乐！", true},
        PhonemeCase{"Cantonese", "yue", "香港的夜景很美。", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PinyinCase {
    const char* name;
    std::string text;
    std::string reading;  // written by us
};

void PrintTo(const PinyinCase& c, std::ostream* os) { *os << c.name; }

class PinyinTest : public ::testing::TestWithParam<PinyinCase> {};

// The Mandarin reading with tone numbers, for either Mandarin voice, from
// the command line or a file.
TEST_P(PinyinTest, PrintsTheReading) {
    const PinyinCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("text.txt"), c.text);
    // Both Mandarin voice ids must give the same reading, from -t and from a file alike.
    for (const char* voice : {"cmn-latn-pinyin", "cmn"}) {
        const SayResult fromText = RunSay({"--pinyin", "-v", voice, "-t", c.text});
        EXPECT_EQ(fromText.status, 0) << fromText.err;
        EXPECT_EQ(fromText.out, c.reading) << voice;
        EXPECT_EQ(RunSay({"--pinyin", "-v", voice, dir.File("text.txt")}).out, c.reading) << voice;
    }
}

// The expected readings show tone numbers after each syllable, with 5 for the neutral tone. They
// show ü written out, full-width punctuation kept with a space after the comma, and one trailing
// newline.
INSTANTIATE_TEST_SUITE_P(Readings, PinyinTest,
                         ::testing::Values(PinyinCase{"Word", "中文", "zhong1 wen2\n"},
                                           PinyinCase{"UmlautShown", "绿色", "lü4 se4\n"},
                                           PinyinCase{"PunctuationKept", "好，走吧。",
                                                      "hao3， zou3 ba5。\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's readings count for --pinyin and, through the helper, for what
// the voice says; a line that cannot be used is told on stderr.
TEST(PinyinUserReadingsTest, UserReadingsWinInBothOutputs) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("config/orvane"));
    // Three lines: a comment, a usable entry of text, tab and reading, and a third line without a
    // tab. Only the third must be reported, by its line number.
    WriteFile(dir.File("config/orvane/readings.txt"), "# ours\n中文\tzhong4 wen4\nno tab here\n");
    // Points the configuration lookup at the temporary directory, so the test's readings file is
    // found and the user's own files are not.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.File("config")};
    const SayResult pinyin =
        RunSay(SayRun{{"--pinyin", "-v", "cmn", "-t", "中文"}, {}, env, false, {}});
    EXPECT_EQ(pinyin.status, 0) << pinyin.err;
    // The user's reading replaces the built-in one, which for 中文 is zhong1 wen2 according to
    // PinyinTest.
    EXPECT_EQ(pinyin.out, "zhong4 wen4\n");
    EXPECT_NE(pinyin.err.find("readings.txt: line 3"), std::string::npos) << pinyin.err;
    const SayResult phonemes =
        RunSay(SayRun{{"--phonemes", "-v", "cmn", "-t", "中文"}, {}, env, false, {}});
    EXPECT_EQ(phonemes.status, 0) << phonemes.err;
    EXPECT_EQ(phonemes.out, EspeakNgX("cmn-latn-pinyin", "zhong4 wen4", dir));
    // Without the readings file the phonemes differ. This shows the equality above comes from the
    // user's entry and not from a coincidence.
    EXPECT_NE(phonemes.out, RunSay({"--phonemes", "-v", "cmn", "-t", "中文"}).out);
}

struct VoiceNameCase {
    const char* name;
    std::string locale;
    std::vector<std::string> voiceArgs;  // none: the default voice
    const char* sameAs;                  // the voice id it must sound like
};

void PrintTo(const VoiceNameCase& c, std::ostream* os) { *os << c.name; }

class VoiceNameTest : public ::testing::TestWithParam<VoiceNameCase> {};

// Ids, descriptions in either language and the locale's default all pick the
// voice they name, and no other: the voices below read this text apart.
TEST_P(VoiceNameTest, PicksTheNamedVoice) {
    const VoiceNameCase& c = GetParam();
    // English words that British and American voices pronounce differently, together with Chinese
    // that the Mandarin and Cantonese voices read differently. Each of the four reference voices
    // therefore gives distinct phonemes.
    const std::string text = "water and tomato, 你好";
    std::vector<std::string> args = {"--phonemes", "-t", text};
    args.insert(args.end(), c.voiceArgs.begin(), c.voiceArgs.end());
    // The locale is set, so cases with no -v show which voice the locale picks by default.
    const SayResult named = RunSay(SayRun{args, {}, {"LANG=" + c.locale}, false, {}});
    ASSERT_EQ(named.status, 0) << named.err;
    // Exactly one reference may match: sameAs must be equal and the other three must differ. A
    // name that picks a wrong but similar voice therefore fails.
    for (const char* voice : {"cmn-latn-pinyin", "yue", "en-us", "en"}) {
        const SayResult reference = RunSay({"--phonemes", "-v", voice, "-t", text});
        ASSERT_EQ(reference.status, 0) << reference.err;
        if (std::string_view(voice) == c.sameAs) {
            EXPECT_EQ(named.out, reference.out) << voice;
        } else {
            EXPECT_NE(named.out, reference.out) << voice;
        }
    }
}

// Voices are picked by a case-insensitive id and by Chinese full-width descriptions under the C
// locale. An English description in lower case is used under a Chinese locale. Defaults are
// checked for both locales.
INSTANTIATE_TEST_SUITE_P(
    Names, VoiceNameTest,
    ::testing::Values(
        VoiceNameCase{"DefaultInChinese", "zh_CN.UTF-8", {}, "cmn-latn-pinyin"},
        VoiceNameCase{"DefaultInEnglish", "en_US.UTF-8", {}, "en-us"},
        VoiceNameCase{"IdAnyCase", "C", {"-v", "YUE"}, "yue"},
        VoiceNameCase{"ChineseDescription", "C", {"--voice", "中文（粤语）"}, "yue"},
        VoiceNameCase{"MandarinDescription", "C", {"-v", "中文（普通话）"}, "cmn-latn-pinyin"},
        VoiceNameCase{
            "EnglishDescriptionInChinese", "zh_CN.UTF-8", {"-v", "english (great britain)"}, "en"},
        VoiceNameCase{"BritishById", "C", {"-v", "en"}, "en"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- batches and bad input ----

TEST(SayBatchTest, OneBadFileDoesNotStopTheOthers) {
    TempDir dir;
    WriteFile(dir.File("one.txt"), "The first chapter is short.");
    WriteFile(dir.File("three.txt"), "The third chapter is short as well.");
    std::filesystem::create_directory(dir.File("out"));
    // With -o each FILE is saved as a WAV file of the same base name in that folder, for example
    // one.txt becoming out/one.wav. two.txt does not exist.
    const SayResult result = RunSay({"-q", "-o", dir.File("out"), dir.File("one.txt"),
                                     dir.File("two.txt"), dir.File("three.txt")});
    // The missing input gives status 2, but the files before and after it are still said and
    // saved.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "orvane-say: " + dir.File("two.txt") + ": no such file\n");
    for (const char* name : {"one.wav", "three.wav"}) {
        const WavContents wav = ReadWav(dir.File("out/") + name);
        EXPECT_TRUE(wav.ok) << name;
        EXPECT_GT(wav.Seconds(), 1.0) << name;
    }
    EXPECT_FALSE(Exists(dir.File("out/two.wav")));
}

TEST(SayBatchTest, TheWorstStatusWins) {
    TempDir dir;
    WriteFile(dir.File("good.txt"), "Good.");
    // The folder is missing: each save fails (3), the missing input fails (2).
    const SayResult result =
        RunSay({"-o", dir.File("missing"), dir.File("good.txt"), dir.File("gone.txt")});
    // Output failures rank above input failures, so 3 wins over 2.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(Lines(result.err).size(), 2u) << result.err;
}

struct BadInputCase {
    const char* name;
    // Sets up the input (or the output) in `dir`; returns the arguments.
    std::function<std::vector<std::string>(const TempDir& dir)> setUp;
    int status;
    const char* said;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// A clear message naming the file, the right status, and no output file.
TEST_P(BadInputTest, IsReportedAndTouchesNothing) {
    TempDir dir;
    // A file beside the output that no case may overwrite. In the Directory case the input is the
    // folder that holds it.
    WriteFile(dir.File("keep.txt"), "untouched");
    const SayResult result = RunSay(GetParam().setUp(dir));
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().said), std::string::npos) << result.err;
    // Each failure gives exactly one line of standard error: no usage text and no follow-up
    // messages.
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
    EXPECT_FALSE(Exists(dir.File("out.wav")));
    std::ifstream keep(dir.File("keep.txt"));
    std::string kept;
    std::getline(keep, kept);
    EXPECT_EQ(kept, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(
        BadInputCase{"MissingFile",
                     [](const TempDir& d) {
                         return std::vector<std::string>{"-w", d.File("out.wav"), d.File("no.txt")};
                     },
                     2, "no.txt: no such file"},
        BadInputCase{"Directory",
                     [](const TempDir& d) {
                         // Passing the directory itself as FILE is reported as access denied, with
                         // status 2.
                         return std::vector<std::string>{"-w", d.File("out.wav"), d.Path()};
                     },
                     2, ": access denied"},
        BadInputCase{
            "BinaryData",
            [](const TempDir& d) {
                // 100000 pseudo-random bytes from a linear congruential generator with a fixed
                // seed, so every run sees the same data. The top byte of the state is used because
                // the low bits of such a generator repeat with short periods.
                std::string bytes(100000, '\0');
                std::uint32_t state = 7;
                for (char& byte : bytes) {
                    state = state * 1664525u + 1013904223u;
                    byte = char(state >> 24);
                }
                WriteFile(d.File("data.bin"), bytes);
                return std::vector<std::string>{"-w", d.File("out.wav"), d.File("data.bin")};
            },
            2, "data.bin: not a text file"},
        BadInputCase{"OutputInMissingFolder",
                     [](const TempDir& d) {
                         // The folder gone does not exist, so the save fails with the system's
                         // error text and status 3, which marks an output failure.
                         return std::vector<std::string>{"-w", d.File("gone/out.wav"), "-t", "x"};
                     },
                     3, "gone/out.wav: saving failed: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// 100 MB of binary data on standard input is read and refused as no text.
TEST(SayBigInputTest, HundredMegabytesOfBinaryOnStdin) {
    TempDir dir;
    // 100u << 20 is 104857600 bytes, generated the same way as in the BinaryData case with seed 1.
    std::string bytes(100u << 20, '\0');
    std::uint32_t state = 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    // The buffer is moved into the call instead of being copied, and "-" names standard input in
    // the message.
    const SayResult result = RunSay({"-w", dir.File("out.wav")}, std::move(bytes));
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "orvane-say: -: not a text file\n");
    EXPECT_FALSE(Exists(dir.File("out.wav")));
}

// 100 MB of text on standard input, saved onto a disk that fills: the honest
// verdict, at once, and a WAV file that holds what fitted.
TEST(SayBigInputTest, HundredMegabytesOfTextOntoAFullDisk) {
    TempDir dir;
    // A 1 MB file system mounted inside the temporary directory.
    SmallDisk disk(dir.File("disk"), "1m");
    // Mounting needs privileges the test run may not have, so the test is skipped instead of
    // failed.
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount: " << disk.Error();
    std::string text;
    const std::string chapter = Utf8(EnglishText(50));
    while (text.size() < (100u << 20)) text += chapter;
    const SayResult result = RunSay({"-w", dir.File("disk/out.wav")}, std::move(text));
    // The status and message must name the full disk. A save cut short is an output failure, not a
    // success.
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("disk/out.wav: saving failed: No space left on device"),
              std::string::npos)
        << result.err;
}

TEST(SayOutputTest, UnwritableFolderIsRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("ro"));
    // Binds the folder onto itself, so that it can then be remounted read-only without affecting
    // the rest of the temporary directory.
    orvane::testing::ScopedMount bind(dir.File("ro"), nullptr, dir.File("ro").c_str(), MS_BIND,
                                      nullptr);
    // Both the bind and the read-only remount need privileges, so the test is skipped if either
    // fails.
    if (!bind.Mounted() || !bind.RemountReadOnly()) GTEST_SKIP() << "cannot mount read-only";
    const SayResult result = RunSay({"-w", dir.File("ro/out.wav"), "-t", "x"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("ro/out.wav: saving failed: Read-only file system"),
              std::string::npos)
        << result.err;
    // A failed open must not leave an empty file behind.
    EXPECT_FALSE(Exists(dir.File("ro/out.wav")));
}

// ---- signals ----

std::vector<pid_t> Descendants(pid_t pid) {
    // Depth-first: each child is listed and then its own descendants, so helpers started by
    // helpers are found too.
    std::vector<pid_t> all;
    for (pid_t child : ChildProcesses(pid)) {
        all.push_back(child);
        for (pid_t grandchild : Descendants(child)) all.push_back(grandchild);
    }
    return all;
}

bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file means the process is gone and already reaped.
    if (!std::getline(stat, line)) return true;
    // The state letter follows the last ')' and a space, for example "412 (espeak-ng) S 1 ..."
    // gives "S". rfind is used because the command name inside the parentheses may itself contain
    // ')'.
    const auto state = line.substr(line.rfind(')') + 2, 1);
    // Z (zombie) and X (dead) mean the process has exited even if its entry still exists.
    return state == "Z" || state == "X";
}

// A FIFO nobody writes to is waited on like cat waits; a signal ends it.
TEST(SaySignalTest, FifoWithoutWriterWaitsUntilInterrupted) {
    TempDir dir;
    // Opening a FIFO for reading blocks until a writer opens it, and no writer ever does here.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    SayProcess process(SayRun{{"-w", dir.File("out.wav"), dir.File("fifo")}, {}, {}, false, {}});
    // After 1.5 s the program must still be blocked in the open or read, not have failed or
    // exited.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(process.Running());
    ASSERT_EQ(orvane::testing::SignalProcess(process.Pid(), SIGINT), 0);
    const SayResult result = process.Finish();
    // 130 is 128 plus SIGINT's number 2, the status a shell shows for a command ended by Ctrl-C.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "orvane-say: stopped by SIGINT\n");
    // Nothing was read, so no output file may exist.
    EXPECT_FALSE(Exists(dir.File("out.wav")));
}

struct StopCase {
    const char* name;
    int signal;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SayStopTest : public ::testing::TestWithParam<StopCase> {};

// Mid-save, the signal ends the save at once: a valid, shorter WAV, a line
// saying so, 128 + the signal, and no helper process left behind.
TEST_P(SayStopTest, MidSaveLeavesAValidShorterWav) {
    TempDir dir;
    // 3000 sentences are far more than can be said during the test, so the signal always arrives
    // mid-save.
    WriteFile(dir.File("long.txt"), Utf8(EnglishText(3000)));
    const std::string out = dir.File("out.wav");
    SayProcess process(SayRun{{"-w", out, dir.File("long.txt")}, {}, {}, false, {}});
    std::vector<pid_t> helpers;
    // Up to 600 passes of 50 ms, about 30 s. Helper pids are collected on every pass, so they are
    // known before the signal, and the loop ends once out.wav passes 2,000,000 bytes.
    for (int tries = 0; tries < 600; ++tries) {
        for (pid_t pid : Descendants(process.Pid())) {
            if (std::find(helpers.begin(), helpers.end(), pid) == helpers.end())
                helpers.push_back(pid);
        }
        struct stat info {};
        if (stat(out.c_str(), &info) == 0 && info.st_size > 2'000'000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(process.Running());
    // At least one helper must have been seen, or the final check would pass without testing
    // anything.
    ASSERT_FALSE(helpers.empty());
    ASSERT_EQ(orvane::testing::SignalProcess(process.Pid(), GetParam().signal), 0);
    const SayResult result = process.Finish();
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.err.find("stopped: " + out + " holds the first "), std::string::npos)
        << result.err;
    const WavContents wav = ReadWav(out);
    ASSERT_TRUE(wav.ok);
    // At the native 22050 Hz, 16-bit mono, that is 44100 bytes a second, so 2,000,000 bytes are
    // about 45 s of sound. That length sets the lower bound.
    EXPECT_GT(wav.Seconds(), 40.0);
    // 3000 sentences take hours to say.
    EXPECT_LT(wav.Seconds(), 3000.0);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // A 44-byte header plus 2 bytes per sample. The file must end exactly where its header says,
    // with no partial data after the last sample.
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), 44 + wav.samples.size() * 2);
    // The helpers seen during the save must have exited when the program did.
    for (pid_t pid : helpers) EXPECT_TRUE(Gone(pid)) << pid << " outlived orvane-say";
}

// 143 is 128 plus SIGTERM's number 15.
INSTANTIATE_TEST_SUITE_P(Signals, SayStopTest,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, 130},
                                           StopCase{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the progress line ----

struct ProgressCase {
    const char* name;
    bool terminal;
    bool quiet;
    bool drawn;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class SayProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(SayProgressTest, DrawnOnATerminalOnlyAndAtMostFourTimesASecond) {
    const ProgressCase& c = GetParam();
    TempDir dir;
    // 400 sentences take long enough for several progress redraws.
    WriteFile(dir.File("text.txt"), Utf8(EnglishText(400)));
    std::vector<std::string> args = {"-w", dir.File("out.wav"), dir.File("text.txt")};
    if (c.quiet) args.push_back("-q");
    const auto start = std::chrono::steady_clock::now();
    // The fourth field makes standard error a terminal for the program. The Pipe case leaves it a
    // pipe.
    const SayResult result = RunSay(SayRun{args, {}, {}, c.terminal, {}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.status, 0) << result.err;
    // Each redraw begins with a carriage return, so counting them counts the drawings.
    const auto redraws = std::count(result.err.begin(), result.err.end(), '\r');
    if (!c.drawn) {
        // With -q, or without a terminal, standard error must be entirely empty.
        EXPECT_EQ(result.err, "");
        return;
    }
    // Each drawing starts with \r, and the last wipe too.
    EXPECT_GE(redraws, 2) << result.err;
    // At most four drawings a second plus 2 for the first drawing and the final wipe. A 10 s run
    // may show up to 42.
    EXPECT_LE(redraws, 4 * seconds + 2) << redraws << " in " << seconds << " s";
    EXPECT_NE(result.err.find("% "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" s of sound"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" elapsed "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" left"), std::string::npos) << result.err;
    // The line is wiped at the end: the shell starts on a clean one.
    EXPECT_TRUE(result.err.ends_with("\r\033[K")) << result.err;
}

// Only the terminal case without -q draws the line.
INSTANTIATE_TEST_SUITE_P(Outputs, SayProgressTest,
                         ::testing::Values(ProgressCase{"Terminal", true, false, true},
                                           ProgressCase{"TerminalQuiet", true, true, false},
                                           ProgressCase{"Pipe", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::say::testing
