// The kinds of file the save dialog offers, in the user's language: WAV first
// and as the default, as always, then the compressed kinds.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "speech/file_kind.h"
#include "speech/ui_language.h"

namespace orvane::ui {

// The WAV filter, the same in every language.
QString WavSaveFilter();

// The filters after it: MP3, Opus, FLAC, Ogg Vorbis; Chinese for a Chinese
// user, English otherwise.
QStringList CompressedSaveFilters(LANGID language);

// The kind a chosen file is saved as: the kind its extension names; a name
// with no extension at all takes the chosen filter's kind; any other name
// is WAV.
FileKind KindOfSaveChoice(const QString& path, const QString& chosenFilter);

// What the result box adds when the file holds another rate than the chosen
// format's (Opus lacks some); empty when the rates agree.
QString WrittenRateNote(LANGID language, std::uint32_t wantedRate, std::uint32_t writtenRate);

}  // namespace orvane::ui
