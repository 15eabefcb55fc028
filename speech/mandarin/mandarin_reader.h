// Chinese text (UTF-8) in, what eSpeak NG's cmn-latn-pinyin voice should say
// out: pinyin syllables with tone numbers (5 for the neutral tone; tone 3
// stays 3, the voice changes it before another third tone itself), Latin
// words as they are and punctuation kept, so sentences and pauses stay.
//
// Words, not characters: the text is split into the most probable sequence
// of dictionary words and each word is read with its own reading; a few
// context rules settle what the dictionary cannot, then 一 and 不 take the
// tone of their place. Traditional characters read as their simplified forms.
// Digits and symbols are first rewritten by ReadNumbersAndSymbols.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "speech/mandarin/user_readings.h"

namespace orvane::mandarin {

class MandarinTable;

class MandarinReader {
  public:
    // Over the table embedded in the library.
    MandarinReader();
    // The user's words win over the dictionary's wherever they match.
    explicit MandarinReader(const UserReadings& user_readings);
    // Over another table, for tests; it must outlive the reader.
    MandarinReader(const MandarinTable& table, const UserReadings& user_readings);
    ~MandarinReader();
    // A moved-from reader reads every text as empty.
    MandarinReader(MandarinReader&&) noexcept;
    MandarinReader& operator=(MandarinReader&&) noexcept;

    // False when the table could not be read: every text then reads as its
    // Latin and punctuation only, its Han characters passed through.
    bool HasTable() const;

    // For the cmn-latn-pinyin voice: ü as v, Chinese punctuation as ASCII.
    std::string ToSpeech(std::string_view utf8) const;
    // The same reading for display: ü as ü, punctuation as written.
    std::string ToPinyin(std::string_view utf8) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::mandarin
