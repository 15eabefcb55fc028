// What orvane-say says, in the user's interface language: Chinese under a
// zh locale, English otherwise. The window's own texts are said as they are.
#pragma once

#include <string>
#include <string_view>

#include "speech/status.h"
#include "ui/text_loading.h"

namespace orvane::say {

enum class Language { English, Chinese };

// From the locale environment, as the window decides its voice list's names.
Language UserLanguage();

enum class Message {
    Usage,            // the short usage text
    Help,             // the full one
    TryHelp,          // "Try --help" line
    UnknownOption,    // %1 = the option
    MissingValue,     // %1 = the option
    BadNumber,        // %1 = option, %2 = value, %3 = range
    UnknownFormat,    // %1 = the name
    UnknownEncoding,  // %1 = the name
    UnknownVoice,     // %1 = the name
    TextAndFiles,     // -t with FILEs
    WavAndDir,        // -w with -o
    ManyForWav,       // several inputs with -w
    DirNeedsFiles,    // -o without FILEs
    NotWithOutput,    // --phonemes/--pinyin with -w/-o
    NotMandarin,      // %1 = voice
    InitFailed,
    ConvertTooMuch,
    ConvertFailed,
    PreviewFailed,
    SaveFailed,  // %1 = the reason
    UnsupportedFormat,
    RateVolumeFailed,
    VoiceChangeFailed,
    PhonemesFailed,
    Interrupted,       // %1 = signal name
    InterruptedSaved,  // %1 = file, %2 = seconds of sound kept
    Progress,          // %1 percent, %2 audio seconds, %3 elapsed, %4 left
    PreviewTooMuch,
    OutputFailed,  // %1 = the reason
};

// The text with %1, %2, ... replaced by `args`, as UTF-8.
std::string Text(Language language, Message message,
                 std::initializer_list<std::string_view> args = {});

// Why a file could not be read: the window's box text in Chinese, its
// English counterpart otherwise; `path` as the user named it.
std::string FileError(Language language, FileErrorCause cause, std::string_view path);
std::string OutOfMemory(Language language);

std::string Utf8(std::u16string_view text);

}  // namespace orvane::say
