/*
 * Builds the two outputs a voice can speak into besides its default. One is the audio device named
 * by the audio-output category's default token id. The other is a file stream, either the plain
 * stream class or, for compressed kinds, the encoding stream class. Each function first empties
 * its out-parameter and fills it only after every step has succeeded, so a failure at any step
 * leaves the caller with nothing.
 */
#include "speech/output_binding.h"

#include "speech/class_factory.h"
#include "speech/task_allocator.h"
#include "speech/voice_list.h"

namespace orvane {

HRESULT CreateDefaultAudioOutput(std::shared_ptr<ISpAudio>* audio) {
    audio->reset();
    std::shared_ptr<ISpObjectTokenCategory> category;
    HRESULT status = GetCategory(SPCAT_AUDIOOUT, true, &category);
    if (Failed(status)) return status;
    // The id is task-allocated by the category; holding it here frees it on every early return
    // below.
    TaskMemPtr<char16_t> tokenId;
    {
        char16_t* id = nullptr;
        status = category->GetDefaultTokenId(&id);
        if (Failed(status)) return status;
        tokenId.reset(id);
    }
    std::shared_ptr<ISpObjectToken> token;
    status = CoCreateInstance(SpClass::SpObjectToken, &token);
    if (Failed(status)) return status;
    // A null category with the full id found above names the token directly.
    status = token->SetId(nullptr, tokenId.get(), false);
    if (Failed(status)) return status;
    // The id and category are not needed once the token holds its id, so they are released before
    // the device is created.
    tokenId.reset();
    category.reset();
    std::shared_ptr<ISpAudio> created;
    status = token->CreateInstance(&created);
    if (Succeeded(status)) *audio = std::move(created);
    return status;
}

HRESULT BindFileStream(const std::string& path, const StreamFormat& format,
                       std::shared_ptr<ISpStream>* file) {
    file->reset();
    std::shared_ptr<ISpStream> stream;
    HRESULT status = CoCreateInstance(SpClass::SpStream, &stream);
    if (Failed(status)) return status;
    status = stream->BindToFile(path, SPFM_CREATE_ALWAYS, &format.FormatId(), format.WaveFormat(),
                                SPFEI_ALL_EVENTS);
    if (Succeeded(status)) *file = std::move(stream);
    return status;
}

namespace {

// Gives 0 when the stream reports no format or no block, so callers read 0 as an unknown rate.
std::uint32_t RateOf(ISpStreamFormat& stream) {
    GUID formatId = GUID_NULL;
    WAVEFORMATEX* waveFormat = nullptr;
    std::uint32_t rate = 0;
    if (Succeeded(stream.GetFormat(&formatId, &waveFormat)) && waveFormat != nullptr)
        rate = waveFormat->nSamplesPerSec;
    CoTaskMemFree(waveFormat);
    return rate;
}

}  // namespace

HRESULT BindFileStream(const std::string& path, const StreamFormat& format, FileKind kind,
                       const FileTags& tags, std::shared_ptr<ISpStream>* file,
                       std::uint32_t* writtenRate) {
    // Cleared first so that any failure reports a rate of 0.
    if (writtenRate != nullptr) *writtenRate = 0;
    HRESULT status = S_OK;
    if (kind == FileKind::Wav) {
        status = BindFileStream(path, format, file);
    } else {
        file->reset();
        std::shared_ptr<ISpEncodedStream> stream;
        status = CoCreateInstance(SpClass::SpEncodedStream, &stream);
        // The kind and tags must be set before binding; the encoding stream refuses them once
        // bound.
        if (Succeeded(status)) status = stream->SetEncoding(kind, tags);
        if (Succeeded(status))
            status = stream->BindToFile(path, SPFM_CREATE_ALWAYS, &format.FormatId(),
                                        format.WaveFormat(), SPFEI_ALL_EVENTS);
        if (Succeeded(status)) *file = std::move(stream);
    }
    // The rate is read back from the bound stream rather than from `format`, because an encoded
    // kind may have taken a different rate.
    if (Succeeded(status) && writtenRate != nullptr) *writtenRate = RateOf(**file);
    return status;
}

}  // namespace orvane
