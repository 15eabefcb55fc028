/*
 * Produces every line orvane-say prints, in English or Chinese, as UTF-8. Text looks for a
 * Message's wording in three places, in order: the window's own box texts, an English version of
 * them in EnglishWindowText, a Chinese override for SaveFailed, and otherwise the kTexts row at
 * the Message's index. It then fills the %N markers with Fill. The rows of kTexts must stay in the
 * enum's order, because the static_assert checks only their count. FileError and OutOfMemory build
 * the texts for a failed read and for exhausted memory, using the Chinese wording the headers
 * supply and a local English table of causes.
 */
#include "console/say_texts.h"

#include <QString>
#include <array>
#include <initializer_list>

#include "speech/ui_language.h"
#include "ui/window_texts.h"

namespace orvane::say {

namespace {

// One message in both languages. An empty pair marks a Message whose wording comes from the
// window's texts instead, so that row is never read.
struct Pair {
    std::string_view english;
    std::string_view chinese;
};

// Usage and help are whole multi-line texts with no %N markers, so Fill leaves them unchanged.
constexpr std::string_view kUsageEnglish =
    "Usage: orvane-say [-t TEXT | FILE...] [-w OUT.wav | -o DIR] [-v VOICE] [-r RATE]\n"
    "                  [-a VOLUME] [-f FORMAT] [--encoding NAME] [-q]\n"
    "       orvane-say --phonemes|--pinyin [-v VOICE] [-t TEXT | FILE...]\n"
    "       orvane-say --voices | --formats | --help | --version\n";

constexpr std::string_view kUsageChinese =
    "用法：orvane-say [-t 文字 | 文件...] [-w 输出.wav | -o 文件夹] [-v 语音] [-r 语速]\n"
    "                 [-a 音量] [-f 格式] [--encoding 字符集] [-q]\n"
    "      orvane-say --phonemes|--pinyin [-v 语音] [-t 文字 | 文件...]\n"
    "      orvane-say --voices | --formats | --help | --version\n";

constexpr std::string_view kHelpEnglish =
    "Speaks a text, or saves it as a WAV file, with the voices and formats of the\n"
    "Orvane window. The text comes from each FILE, from standard input when there\n"
    "is none or FILE is -, or from -t.\n"
    "\n"
    "  -t, --text TEXT        speak or save TEXT\n"
    "  -w, --wav OUT.wav      save the whole text to OUT.wav instead of speaking it;\n"
    "                         a name ending in .mp3, .opus, .flac or .ogg saves\n"
    "                         MP3, Opus, FLAC or Ogg Vorbis instead\n"
    "  -o, --output-dir DIR   save each FILE as DIR/NAME.wav, one after the other\n"
    "  -v, --voice VOICE      a voice id or description, as --voices lists them\n"
    "                         (default: the window's default voice)\n"
    "  -r, --rate RATE        speaking rate, -10 to 10 (default 0)\n"
    "  -a, --volume VOLUME    volume, 0 to 100 (default 100)\n"
    "  -f, --format FORMAT    one of the 36 formats, by name (\"48kHz 16 Bit Stereo\")\n"
    "                         or short form (48k16s); default: the engine's own\n"
    "      --encoding NAME    read files in the character set NAME (default: the\n"
    "                         locale's, as the window's open button does)\n"
    "      --voices           list the voices: id, language, description\n"
    "      --formats          list the formats: short form and name\n"
    "      --phonemes         print eSpeak NG's phoneme mnemonics of the text, one\n"
    "                         line per clause, instead of speaking\n"
    "      --pinyin           print a Mandarin voice's reading as pinyin\n"
    "  -q, --quiet            no progress line\n"
    "  -h, --help             this text\n"
    "      --version          the version\n"
    "\n"
    "Exit status: 0 done, 1 wrong usage, 2 an input could not be read,\n"
    "3 the engine or the output failed, 130/143 stopped by SIGINT/SIGTERM.\n";

constexpr std::string_view kHelpChinese =
    "用 Orvane 窗口的语音和格式朗读文字，或把文字保存为 WAV 文件。文字来自每个文件；\n"
    "没有文件或文件为 - 时来自标准输入；也可用 -t 给出。\n"
    "\n"
    "  -t, --text 文字         朗读或保存这段文字\n"
    "  -w, --wav 输出.wav      把全部文字保存到该文件，不朗读；文件名以 .mp3、.opus、\n"
    "                          .flac 或 .ogg 结尾时保存为 MP3、Opus、FLAC 或 Ogg Vorbis\n"
    "  -o, --output-dir 文件夹 把每个文件依次保存为 文件夹/名称.wav\n"
    "  -v, --voice 语音        语音的编号或说明，见 --voices（默认：窗口的默认语音）\n"
    "  -r, --rate 语速         -10 到 10（默认 0）\n"
    "  -a, --volume 音量       0 到 100（默认 100）\n"
    "  -f, --format 格式       36 种格式之一，按名称（\"48kHz 16 Bit Stereo\"）或简称\n"
    "                          （48k16s）；默认：引擎自身的格式\n"
    "      --encoding 字符集   按该字符集读取文件（默认：与窗口的打开按钮相同）\n"
    "      --voices            列出语音：编号、语言、说明\n"
    "      --formats           列出格式：简称和名称\n"
    "      --phonemes          不朗读，输出 eSpeak NG 的音素记号，每个分句一行\n"
    "      --pinyin            输出普通话语音的拼音读法\n"
    "  -q, --quiet             不显示进度\n"
    "  -h, --help              显示本说明\n"
    "      --version           显示版本\n"
    "\n"
    "退出状态：0 完成，1 用法错误，2 无法读取输入，3 引擎或输出失败，\n"
    "130/143 被 SIGINT/SIGTERM 中止。\n";

// Indexed by Message; the window's own texts have empty rows.
constexpr Pair kTexts[] = {
    {kUsageEnglish, kUsageChinese},
    {kHelpEnglish, kHelpChinese},
    {"Try 'orvane-say --help' for more.", "详见 orvane-say --help。"},
    {"unknown option %1", "未知选项 %1"},
    {"%1 needs a value", "%1 需要一个值"},
    {"%1: %2 is not a whole number from %3", "%1：%2 不是 %3 之间的整数"},
    {"unknown format %1 (see --formats)", "未知格式 %1（见 --formats）"},
    {"unknown character set %1", "未知字符集 %1"},
    {"unknown voice %1 (see --voices)", "未知语音 %1（见 --voices）"},
    {"-t and FILE cannot be given together", "-t 不能与文件同时使用"},
    {"-w and -o cannot be given together", "-w 不能与 -o 同时使用"},
    {"-w saves one text: give one FILE, or use -o DIR",
     "-w 只保存一段文字：请只给一个文件，或使用 -o 文件夹"},
    {"-o needs FILEs to name its files after", "-o 需要文件，以其名称命名输出"},
    {"--phonemes and --pinyin print and save nothing: no -w or -o",
     "--phonemes 和 --pinyin 只输出文字，不能与 -w 或 -o 同用"},
    {"--pinyin needs a Mandarin voice (-v cmn-latn-pinyin or -v cmn), not %1",
     "--pinyin 需要普通话语音（-v cmn-latn-pinyin 或 -v cmn），而不是 %1"},
    {"", ""},  // the window's English text, said as it is
    {"", ""},
    {"", ""},
    {"", ""},
    {"saving failed: %1", "%1"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"the engine could not trace the phonemes", "引擎无法给出音素"},
    {"stopped by %1", "已被 %1 中止"},
    {"stopped: %1 holds the first %2 s of sound", "已中止：%1 保存了前 %2 秒的声音"},
    {"%1%  %2 s of sound  %3 elapsed  %4 left", "%1%  声音 %2 秒  已用 %3  剩余 %4"},
    {"", ""},
    {"standard output: %1", "标准输出：%1"},
};
// This catches a row that was added or dropped, but not two rows swapped. A swap would silently
// give one message the other's wording.
static_assert(std::size(kTexts) == static_cast<std::size_t>(Message::OutputFailed) + 1,
              "one row per message");

// The window's own messages, by Message.
std::u16string_view WindowText(Message message) {
    // A non-empty result here is what makes Text use the window's wording instead of the kTexts
    // row. Any Message not listed falls to the empty default and uses its row.
    switch (message) {
        case Message::InitFailed:
            return ui::texts::kInitFailed;
        case Message::ConvertTooMuch:
            return ui::texts::kConvertTooMuch;
        case Message::ConvertFailed:
            return ui::texts::kConvertFailed;
        case Message::PreviewTooMuch:
            return ui::texts::kPreviewTooMuch;
        case Message::PreviewFailed:
            return ui::texts::kPreviewFailed;
        case Message::UnsupportedFormat:
            return ui::texts::kUnsupportedFormat;
        case Message::RateVolumeFailed:
            return ui::texts::kRateVolumeFailed;
        case Message::VoiceChangeFailed:
            return ui::texts::kVoiceChangeFailed;
        default:
            return {};
    }
}

// English for the window's Chinese boxes.
std::string_view EnglishWindowText(Message message) {
    // Covers the same eight messages as WindowText. Text reads one when the other is non-empty, so
    // the two switches must list the same cases.
    switch (message) {
        case Message::InitFailed:
            return "Error initializing speech objects.";
        case Message::ConvertTooMuch:
            return "the text could not be queued: too long, or the voice is not available";
        case Message::ConvertFailed:
            return "an error occurred during conversion";
        case Message::PreviewTooMuch:
            return "the text could not be spoken: too long, or the voice is not available";
        case Message::PreviewFailed:
            return "an error occurred while speaking";
        case Message::UnsupportedFormat:
            return "the sound device does not take this format";
        case Message::RateVolumeFailed:
            return "the rate or volume could not be set";
        case Message::VoiceChangeFailed:
            return "the voice could not be changed";
        default:
            return {};
    }
}

// Indexed by FileErrorCause, as the window's table.
constexpr std::array<std::string_view, 15> kEnglishCauses = {
    "",
    "an unknown error occurred while reading it",
    "no such file",
    "the path is not valid",
    "too many files are open",
    "access denied",
    "not a text file",
    "it is the current directory",
    "the directory is full",
    "seek failed",
    "hardware I/O error",
    "sharing violation: another program holds it",
    "lock violation",
    "the disk is full",
    "read past its end",
};

// Replaces the first occurrence of %1 with the first argument, %2 with the second, and so on. A
// marker that is absent is skipped, and extra arguments are ignored. For example, "%1: %2 is not a
// whole number from %3" with {"-r", "20", "-10 to 10"} becomes "-r: 20 is not a whole number from
// -10 to 10". In the Progress text "%1%", the literal "%" after the marker survives, giving "42%".
std::string Fill(std::string text, std::initializer_list<std::string_view> args) {
    // Markers are numbered from 1 in argument order, so the order of the caller's arguments fixes
    // which value goes where.
    int number = 1;
    for (std::string_view arg : args) {
        const std::string mark = "%" + std::to_string(number++);
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), arg);
    }
    return text;
}

}  // namespace

// Only the low ten bits of the two ids are compared. Any id that shares them with
// kLangChineseSimplified, whatever its upper bits, therefore counts as Chinese; everything else is
// English.
Language UserLanguage() {
    return (GetUserDefaultUILanguage() & 0x3FF) == (kLangChineseSimplified & 0x3FF)
               ? Language::Chinese
               : Language::English;
}

// Converts through QString, so the UTF-16 text becomes UTF-8 for the console.
std::string Utf8(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string Text(Language language, Message message, std::initializer_list<std::string_view> args) {
    std::string text;
    // When the window has wording for the message, Chinese uses the window's own UTF-16 text.
    // English uses EnglishWindowText. InitFailed keeps the window's text in both languages.
    if (!WindowText(message).empty()) {
        // The start-up failure is English in the window too.
        text = language == Language::Chinese || message == Message::InitFailed
                   ? Utf8(WindowText(message))
                   : std::string(EnglishWindowText(message));
    } else if (message == Message::SaveFailed && language == Language::Chinese) {
        // Chinese SaveFailed appends the reason in full-width parentheses after the window's text.
        // For example, reason "X" gives the window text followed by "（X）". English uses the row
        // "saving failed: %1".
        text = Utf8(ui::texts::kSaveFailed) + "（%1）";
    } else {
        // This indexes by the enum's value, so it relies on the row order that the static_assert
        // cannot check.
        const Pair& pair = kTexts[static_cast<std::size_t>(message)];
        text = language == Language::Chinese ? pair.chinese : pair.english;
    }
    return Fill(std::move(text), args);
}

// In Chinese, the path is converted from UTF-8 to UTF-16 so that FileErrorMessage can build the
// window's sentence around it. In English, the result is "path: cause", for example "a.txt: no
// such file" for index 2.
std::string FileError(Language language, FileErrorCause cause, std::string_view path) {
    if (language == Language::Chinese) {
        const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        return Utf8(FileErrorMessage(cause, name.toStdU16String()));
    }
    auto index = static_cast<std::size_t>(cause);
    // Index 0 has an empty row, and indexes past the 15 rows have none. Both fall back to the
    // unknown-error text, so an unexpected cause still yields a readable message.
    if (index == 0 || index >= kEnglishCauses.size()) index = 1;
    return std::string(path) + ": " + std::string(kEnglishCauses[index]);
}

// Built without Fill or string tables, so it needs no lookup beyond one conversion.
std::string OutOfMemory(Language language) {
    return language == Language::Chinese ? Utf8(kOutOfMemoryMessage) : "out of memory";
}

}  // namespace orvane::say
