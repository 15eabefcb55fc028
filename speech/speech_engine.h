// The speech engine as the program sees it: reference-counted objects whose
// every call returns a status. Objects are std::shared_ptr; identity is the
// pointer. Strings are UTF-16; ids and texts handed out are task-allocated and
// freed by the receiver with CoTaskMemFree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "speech/file_kind.h"
#include "speech/status.h"
#include "speech/stream_format.h"

namespace orvane {

// Root of every engine object, so the factory can hand out any of them.
class IUnknown {
public:
    virtual ~IUnknown() = default;
};

// Speak flags.
constexpr std::uint32_t SPF_ASYNC = 0x1;
constexpr std::uint32_t SPF_PURGEBEFORESPEAK = 0x2;
constexpr std::uint32_t SPF_IS_NOT_XML = 0x10;

constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFF;

// Every text-to-speech event: high half 2, low half 0x4000FFFE.
constexpr std::uint64_t SPFEI_ALL_TTS_EVENTS = (std::uint64_t{2} << 32) | 0x4000FFFEu;
// Every event, as the file binding is asked for.
constexpr std::uint64_t SPFEI_ALL_EVENTS = (std::uint64_t{0xEFFFFFFF} << 32) | 0xFFFFFFFFu;

enum SPFILEMODE : std::uint32_t {
    SPFM_OPEN_READONLY = 0,
    SPFM_OPEN_READWRITE = 1,
    SPFM_CREATE = 2,
    SPFM_CREATE_ALWAYS = 3,  // create or truncate
};

constexpr std::int32_t SPMIN_RATE = -10;
constexpr std::int32_t SPMAX_RATE = 10;
constexpr std::uint16_t SPMAX_VOLUME = 100;

constexpr char16_t SPCAT_VOICES[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";
constexpr char16_t SPCAT_AUDIOOUT[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioOutput";

// Any output stream: something with a wave format.
class ISpStreamFormat : public virtual IUnknown {
public:
    // The block, if any, is task-allocated and belongs to the caller.
    virtual HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) = 0;
};

// An audio output device.
class ISpAudio : public ISpStreamFormat {
public:
    virtual HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) = 0;
};

// A file stream. The path is the file system's own bytes.
class ISpStream : public ISpStreamFormat {
public:
    virtual HRESULT BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                               const WAVEFORMATEX* waveFormat, std::uint64_t eventInterest) = 0;
};

// A file stream that encodes one of the compressed kinds. The kind and the
// tags are chosen before BindToFile; GetFormat then answers with what the file
// holds: 16-bit samples, and the rate the kind took (Opus may need a higher one).
class ISpEncodedStream : public ISpStream {
public:
    // E_INVALIDARG for WAV (a plain file stream writes it), E_FAIL once bound.
    virtual HRESULT SetEncoding(FileKind kind, const FileTags& tags) = 0;
    // Finishes the encoding and closes the file; the first write failure,
    // the last writes' included. Releasing the stream does the same, unheard.
    virtual HRESULT Close() = 0;
};

class ISpObjectToken : public virtual IUnknown {
public:
    virtual HRESULT SetId(const char16_t* categoryId, const char16_t* tokenId,
                          bool createIfNotExist) = 0;
    virtual HRESULT GetId(char16_t** tokenId) = 0;
    // valueName null = the default value. SPERR_NOT_FOUND when absent.
    virtual HRESULT GetStringValue(const char16_t* valueName, char16_t** value) = 0;
    // The object the token stands for; here always an audio device.
    virtual HRESULT CreateInstance(std::shared_ptr<ISpAudio>* instance) = 0;
};

class IEnumSpObjectTokens : public virtual IUnknown {
public:
    // Any status other than S_OK ends the enumeration.
    virtual HRESULT Next(std::uint32_t count, std::shared_ptr<ISpObjectToken>* tokens,
                         std::uint32_t* fetched) = 0;
};

class ISpObjectTokenCategory : public virtual IUnknown {
public:
    virtual HRESULT SetId(const char16_t* categoryId, bool createIfNotExist) = 0;
    virtual HRESULT EnumTokens(const char16_t* requiredAttributes,
                               const char16_t* optionalAttributes,
                               std::shared_ptr<IEnumSpObjectTokens>* enumerator) = 0;
    virtual HRESULT GetDefaultTokenId(char16_t** tokenId) = 0;
};

// Where the voice is in what it was given.
enum SPRUNSTATE : std::uint32_t {
    SPRS_DONE = 1,         // nothing queued or rendering
    SPRS_IS_SPEAKING = 2,  // a text is being rendered
};

struct SPVOICESTATUS {
    std::uint32_t dwRunningState = SPRS_DONE;
    // UTF-16 units of the texts queued since the voice was last idle or
    // purged, and how many of them are rendered: their ratio is the share
    // done of what is queued now.
    std::uint64_t ullCharsQueued = 0;
    std::uint64_t ullCharsRendered = 0;
};

class ISpVoice : public virtual IUnknown {
public:
    // text may be null (with SPF_PURGEBEFORESPEAK: drop everything queued or playing).
    virtual HRESULT Speak(const char16_t* text, std::uint32_t flags,
                          std::uint32_t* streamNumber) = 0;
    virtual HRESULT Resume() = 0;
    // null = the default audio output.
    virtual HRESULT SetOutput(std::shared_ptr<ISpStreamFormat> output, bool allowFormatChanges) = 0;
    // Only S_OK means a stream came back.
    virtual HRESULT GetOutputStream(std::shared_ptr<ISpStreamFormat>* stream) = 0;
    virtual HRESULT GetVoice(std::shared_ptr<ISpObjectToken>* token) = 0;
    virtual HRESULT SetVoice(std::shared_ptr<ISpObjectToken> token) = 0;
    virtual HRESULT SetInterest(std::uint64_t eventInterest, std::uint64_t queuedInterest) = 0;
    virtual HRESULT GetRate(std::int32_t* rate) = 0;
    virtual HRESULT SetRate(std::int32_t rate) = 0;
    virtual HRESULT GetVolume(std::uint16_t* volume) = 0;
    virtual HRESULT SetVolume(std::uint16_t volume) = 0;
    // Blocks until everything queued is rendered; the status says whether the
    // texts of the current output (since it was last waited on) were all
    // rendered and written. A text spoken to another output never counts.
    virtual HRESULT WaitUntilDone(std::uint32_t timeoutMs) = 0;
    virtual HRESULT GetStatus(SPVOICESTATUS* status) = 0;
};

}  // namespace orvane
