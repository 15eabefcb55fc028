/*
 * Puts the engine's factories into the class factory and tracks every voice the SpVoice factory
 * makes, so the shutdown hook can stop them. The registry holds weak_ptrs, so voices still end
 * when their last user lets go; expired entries are pruned as each new voice arrives. Registration
 * finishes by starting the voice-catalog prefetch.
 */
#include "speech/espeak/register.h"

#include <mutex>
#include <vector>

#include "speech/class_factory.h"
#include "speech/espeak/sp_voice.h"
#include "speech/espeak/tokens.h"
#include "speech/espeak/voice_catalog.h"
#include "speech/output/encoded_file_stream.h"
#include "speech/output/wav_file_stream.h"

namespace orvane::espeak {

namespace {

// Guards g_voices, which the factory and the shutdown hook may touch from different threads.
std::mutex g_voicesMutex;
std::vector<std::weak_ptr<EspeakVoice>> g_voices;

void RememberVoice(const std::shared_ptr<EspeakVoice>& voice) {
    std::lock_guard lock(g_voicesMutex);
    // Pruning here keeps the list from growing with every voice ever made.
    std::erase_if(g_voices, [](const auto& weak) { return weak.expired(); });
    g_voices.push_back(voice);
}

void TearDownEngines() {
    std::vector<std::weak_ptr<EspeakVoice>> voices;
    {
        std::lock_guard lock(g_voicesMutex);
        // The registry is emptied under the lock, and each Shutdown then runs outside it. A voice
        // created after the swap is not stopped by this call.
        voices.swap(g_voices);
    }
    for (const auto& weak : voices)
        if (auto voice = weak.lock()) voice->Shutdown();
    ResetVoiceCatalog();
}

// Used for the classes that need no start-up, so it always reports S_OK.
template <typename T>
HRESULT Make(std::shared_ptr<IUnknown>* object) {
    *object = std::make_shared<T>();
    return S_OK;
}

}  // namespace

void RegisterEngineClasses() {
    // SpVoice goes through Create, so a voice whose catalog or worker failed is neither handed out
    // nor remembered.
    RegisterClass(SpClass::SpVoice, [](std::shared_ptr<IUnknown>* object) {
        std::shared_ptr<EspeakVoice> voice;
        HRESULT status = EspeakVoice::Create(&voice);
        if (Failed(status)) return status;
        RememberVoice(voice);
        *object = std::move(voice);
        return S_OK;
    });
    RegisterClass(SpClass::SpObjectTokenCategory, Make<EspeakTokenCategory>);
    RegisterClass(SpClass::SpObjectToken, Make<EspeakObjectToken>);
    RegisterClass(SpClass::SpStream, Make<WavFileStream>);
    RegisterClass(SpClass::SpEncodedStream, Make<EncodedFileStream>);
    AddRuntimeShutdownHook(TearDownEngines);
    // Listing loads every voice: done while the window is being built, not
    // before it can show.
    PrefetchVoiceCatalog();
}

}  // namespace orvane::espeak
