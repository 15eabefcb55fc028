/*
 * Supplies the save dialog's filter texts and reads the dialog's answer. The compressed filters
 * come from one table, each in Chinese or English by the user's interface language; the chosen
 * path and filter give the file kind, and the wanted and written sample rates give the note shown
 * after a save.
 */
#include "ui/save_kinds.h"

#include <QFile>
#include <QFileInfo>
#include <array>

#include "ui/dialog_facade.h"

namespace orvane::ui {

namespace {

struct KindFilter {
    FileKind kind;
    const char16_t* chinese;
    const char16_t* english;
};

constexpr std::array<KindFilter, 4> kCompressedFilters{{
    {FileKind::Mp3, u"MP3 音频 (*.mp3)", u"MP3 audio (*.mp3)"},
    {FileKind::Opus, u"Opus 音频 (*.opus)", u"Opus audio (*.opus)"},
    {FileKind::Flac, u"FLAC 无损音频 (*.flac)", u"FLAC lossless audio (*.flac)"},
    {FileKind::Vorbis, u"Ogg Vorbis 音频 (*.ogg)", u"Ogg Vorbis audio (*.ogg)"},
}};

// Compares the primary language, the low 10 bits of a LANGID, so every Chinese sublanguage counts
// as Chinese.
bool IsChinese(LANGID language) { return (language & 0x3FF) == (kLangChineseSimplified & 0x3FF); }

}  // namespace

QString WavSaveFilter() { return QStringLiteral("音频文件 (*.wav)"); }

QStringList CompressedSaveFilters(LANGID language) {
    QStringList filters;
    for (const KindFilter& filter : kCompressedFilters) {
        filters.append(QString::fromUtf16(IsChinese(language) ? filter.chinese : filter.english));
    }
    return filters;
}

FileKind KindOfSaveChoice(const QString& path, const QString& chosenFilter) {
    const FileKind named = FileKindFromPath(QFile::encodeName(path).toStdString());
    // An extension always wins: "a.mp3" is MP3 under any filter, and only a name like "a" is
    // decided by the filter's suffix.
    if (named != FileKind::Wav || !QFileInfo(path).suffix().isEmpty()) return named;
    return FileKindFromExtension(SuffixOfFilter(chosenFilter).toStdString());
}

QString WrittenRateNote(LANGID language, std::uint32_t wantedRate, std::uint32_t writtenRate) {
    // A written rate of 0, or one equal to the wanted rate, gives no note.
    if (writtenRate == 0 || writtenRate == wantedRate) return {};
    if (IsChinese(language)) {
        return QStringLiteral("\n文件的采样率为 %1 Hz（此格式没有 %2 Hz）")
            .arg(writtenRate)
            .arg(wantedRate);
    }
    return QStringLiteral("\nThe file's sample rate is %1 Hz (the format has no %2 Hz).")
        .arg(writtenRate)
        .arg(wantedRate);
}

}  // namespace orvane::ui
