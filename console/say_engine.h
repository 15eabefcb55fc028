// The window's speech engine, set up as the window sets it up: the voice
// list filled and its first voice (the default for the locale) handed to the
// engine, and the choices of the command line applied the way the window's
// controls apply them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "speech/format_catalogue.h"
#include "speech/speech_engine.h"
#include "speech/status.h"
#include "speech/stream_format.h"
#include "speech/voice_list.h"

namespace orvane::say {

struct VoiceRow {
    std::string id;           // eSpeak NG's voice file name in lower case: "cmn-latn-pinyin"
    std::string language;     // its first language code: "cmn"
    std::string description;  // as the window's voice list shows it
    std::string chineseName;  // its descriptions in either language, also taken
    std::string englishName;
    std::shared_ptr<ISpObjectToken> token;
};

// The voice list sorted as the window's combo box sorts it.
class VoiceRows final : public IVoiceListControl {
  public:
    int AddString(std::u16string_view text) override;
    void SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) override;
    std::shared_ptr<ISpObjectToken> ItemToken(int index) const override;
    void SetCurSel(int index) override { selected_ = index; }
    int GetCurSel() const override { return selected_; }

    const std::vector<VoiceRow>& Rows() const { return rows_; }
    // By id, eSpeak NG file name or description (case aside); -1 when none.
    int Find(std::string_view name) const;
    void FillIds();

  private:
    std::vector<VoiceRow> rows_;
    int selected_ = kNoSelection;
};

class SayEngine {
  public:
    // Starts the runtime and the engine: the engine's status on failure.
    static HRESULT Create(std::unique_ptr<SayEngine>* engine);
    ~SayEngine();
    SayEngine(const SayEngine&) = delete;
    SayEngine& operator=(const SayEngine&) = delete;

    const VoiceRows& Voices() const { return voices_; }
    // Makes the row the engine's voice, as picking it in the window does.
    HRESULT SelectVoice(int row);
    const VoiceRow* SelectedVoice() const;
    // eSpeak NG's identifier of the engine's voice ("sit/cmn-Latn-pinyin").
    HRESULT VoiceIdentifier(std::string* identifier) const;

    // Speech goes to the default sound device in this format, as a choice in
    // the window's format list makes it.
    HRESULT UseDeviceFormat(SPSTREAMFORMAT id);
    // The format of the engine's current output, which a save takes.
    HRESULT CurrentFormat(StreamFormat* format) const;

    ISpVoice& Voice() { return *voice_; }

  private:
    SayEngine() = default;
    std::shared_ptr<ISpVoice> voice_;
    std::shared_ptr<ISpAudio> device_;
    VoiceRows voices_;
    bool runtime_ = false;
};

}  // namespace orvane::say
