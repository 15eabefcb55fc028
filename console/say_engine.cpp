/*
 * Repeats the window's voice setup on the console. VoiceRows plays the window's voice combo box
 * and is handed to FillVoiceList as its list control. FillIds then adds each row's eSpeak NG file
 * name, language and names from the voice catalog, and Find matches what the user typed against
 * them. SayEngine::Create registers the engine classes, starts the runtime, creates the voice,
 * fills the rows and runs ChangeVoice on them. The destructor releases the device, the voice and
 * the rows before it ends the runtime.
 */
#include "console/say_engine.h"

#include <QCollator>
#include <QString>
#include <algorithm>

#include "console/say_texts.h"
#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "speech/espeak/tokens.h"
#include "speech/espeak/voice_catalog.h"
#include "speech/format_catalogue.h"
#include "speech/output_binding.h"

namespace orvane::say {

namespace {

// Lowers ASCII letters only; every other byte, UTF-8 sequences included, passes unchanged.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The last path component: "sit/cmn-Latn-pinyin" gives "cmn-Latn-pinyin", and a string without a
// slash is returned whole.
std::string FileName(const std::string& identifier) {
    const std::size_t slash = identifier.rfind('/');
    return slash == std::string::npos ? identifier : identifier.substr(slash + 1);
}

std::u16string TokenId(ISpObjectToken& token) {
    char16_t* id = nullptr;
    if (Failed(token.GetId(&id)) || id == nullptr) return {};
    TaskMemPtr<char16_t> owned(id);
    // The returned string is built from id before owned's destructor runs.
    return id;
}

}  // namespace

int VoiceRows::AddString(std::u16string_view text) {
    // The window's list: a case-blind collation in the locale's order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QString added = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // upper_bound puts a new description after any equal ones, so ties keep the order in which
    // they were added.
    auto at = std::upper_bound(
        rows_.begin(), rows_.end(), added, [&](const QString& value, const VoiceRow& row) {
            return collator.compare(value, QString::fromStdString(row.description)) < 0;
        });
    const int index = static_cast<int>(at - rows_.begin());
    rows_.insert(at, VoiceRow{{}, {}, added.toStdString(), {}, {}, nullptr});
    // A selection at or past the insertion index follows its row down by one: selected 2 with an
    // insert at 1 becomes 3.
    if (selected_ >= index) ++selected_;
    return index;
}

void VoiceRows::SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) {
    if (index >= 0 && index < static_cast<int>(rows_.size())) rows_[index].token = std::move(token);
}

std::shared_ptr<ISpObjectToken> VoiceRows::ItemToken(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[index].token;
}

void VoiceRows::FillIds() {
    std::shared_ptr<const espeak::VoiceCatalog> catalog;
    // Without a catalog the ids stay empty, and Find can only match the shown names.
    if (Failed(espeak::GetVoiceCatalog(&catalog)) || !catalog) return;
    for (VoiceRow& row : rows_) {
        if (!row.token) continue;
        const espeak::VoiceEntry* entry = espeak::FindVoiceByTokenId(*catalog, TokenId(*row.token));
        if (entry == nullptr) continue;
        row.id = Lower(FileName(entry->info.identifier));
        row.language = entry->info.language;
        row.chineseName = Utf8(entry->chineseName);
        row.englishName = Utf8(entry->englishName);
    }
}

// Works in two passes, so an exact id match anywhere wins over a description or name match on an
// earlier row. Ids are compared after ASCII lowering, and names through Qt's case-insensitive
// comparison.
int VoiceRows::Find(std::string_view name) const {
    const std::string wanted = Lower(name);
    const QString description = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const VoiceRow& row = rows_[i];
        if (!row.id.empty() && wanted == row.id) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        for (const std::string* shown :
             {&rows_[i].description, &rows_[i].chineseName, &rows_[i].englishName}) {
            if (!shown->empty() &&
                QString::fromStdString(*shown).compare(description, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
    }
    return -1;
}

HRESULT SayEngine::Create(std::unique_ptr<SayEngine>* engine) {
    std::unique_ptr<SayEngine> made(new SayEngine);
    espeak::RegisterEngineClasses();
    HRESULT status = CoInitialize();
    if (Failed(status)) return status;
    // This is set as soon as the runtime is up, so if a later step fails, destroying made still
    // calls CoUninitialize.
    made->runtime_ = true;
    status = CoCreateInstance(SpClass::SpVoice, &made->voice_);
    if (Failed(status)) return status;
    status = FillVoiceList(made->voices_);
    if (Failed(status)) return status;
    made->voices_.FillIds();
    status = ChangeVoice(made->voices_, *made->voice_);
    if (Failed(status)) return status;
    *engine = std::move(made);
    return S_OK;
}

SayEngine::~SayEngine() {
    // The window's order: its audio device, then its voice, then the runtime.
    device_.reset();
    voice_.reset();
    // Resetting the rows drops their tokens before the runtime ends.
    voices_ = VoiceRows();
    if (runtime_) CoUninitialize();
}

HRESULT SayEngine::SelectVoice(int row) {
    voices_.SetCurSel(row);
    return ChangeVoice(voices_, *voice_);
}

const VoiceRow* SayEngine::SelectedVoice() const {
    const int row = voices_.GetCurSel();
    // A selection of kNoSelection, or any other index out of range, gives null.
    if (row < 0 || row >= static_cast<int>(voices_.Rows().size())) return nullptr;
    return &voices_.Rows()[row];
}

HRESULT SayEngine::VoiceIdentifier(std::string* identifier) const {
    std::shared_ptr<ISpObjectToken> token;
    HRESULT status = voice_->GetVoice(&token);
    if (Failed(status)) return status;
    return espeak::VoiceIdentifierOf(token.get(), identifier);
}

HRESULT SayEngine::UseDeviceFormat(SPSTREAMFORMAT id) {
    StreamFormat format;
    HRESULT status = FormatFromId(id, &format);
    if (Failed(status)) return status;
    // The device is created on first use and reused by later format changes.
    if (!device_) {
        status = CreateDefaultAudioOutput(&device_);
        if (Failed(status)) return status;
    }
    status = device_->SetFormat(format.FormatId(), format.WaveFormat());
    if (Failed(status)) return status;
    return voice_->SetOutput(device_, false);
}

HRESULT SayEngine::CurrentFormat(StreamFormat* format) const {
    std::shared_ptr<ISpStreamFormat> stream;
    // Any status but S_OK, S_FALSE included, is reported as E_FAIL.
    if (voice_->GetOutputStream(&stream) != S_OK) return E_FAIL;
    return FormatFromStream(stream.get(), format);
}

}  // namespace orvane::say
