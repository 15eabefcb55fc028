// The framing spoken over the socket between the window's process and the
// eSpeak NG helper. Every message is a fixed header followed by `length`
// payload bytes; integers are in host byte order (both ends are one machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::espeak {

// Grows a vector without zero-filling it: message payloads are read in over
// the new room at once, and sound arrives by hundreds of megabytes.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// Native 16-bit samples as they come from a helper.
using SampleChunk = std::vector<std::int16_t, UninitializedAllocator<std::int16_t>>;

enum class MessageType : std::uint32_t {
    Hello = 1,         // helper -> engine: HelloPayload
    ListVoices = 2,    // engine -> helper: no payload
    Voice = 3,         // helper -> engine: one voice, see EncodeVoice
    VoicesEnd = 4,     // helper -> engine: end of the list
    Speak = 5,         // engine -> helper: SpeakPrefix, voice bytes, UTF-8 text bytes
    Audio = 6,         // helper -> engine: 16-bit native samples
    Progress = 7,      // helper -> engine: uint32 characters of the text reached so far
    Done = 8,          // helper -> engine: int32 DoneCode
    Stop = 9,          // engine -> helper: end the running synthesis
    Phonemes = 10,     // engine -> helper: as Speak, but for the phoneme mnemonics
    PhonemeText = 11,  // helper -> engine: UTF-8 mnemonics, one line per clause; then Done
};

struct MessageHeader {
    std::uint32_t type;
    std::uint32_t length;
};

enum class HelloCode : std::int32_t { Ready = 0, DataMissing = 1 };

struct HelloPayload {
    std::int32_t code;
    std::int32_t sampleRate;
};

enum class DoneCode : std::int32_t { Finished = 0, Stopped = 1, SynthError = 2, VoiceError = 3 };

// A text said as the start of a longer one: no pause after its last word.
constexpr std::uint32_t kSpeakNoEndPause = 1;

struct SpeakPrefix {
    std::int32_t wordsPerMinute;
    std::uint32_t voiceBytes;
    std::uint32_t flags;  // kSpeak*
    // then voiceBytes of voice identifier, then the text up to the message's end
};

// The largest payload either side accepts: a text of 10 MB UTF-16 units is at
// most 30 MB of UTF-8, with room to spare.
constexpr std::uint32_t kMaxPayload = 256u * 1024u * 1024u;

struct VoiceInfo {
    std::string name;        // eSpeak NG's own name
    std::string identifier;  // file name under voices/, what SetVoiceByName takes
    std::string language;    // first language code
    std::uint8_t gender = 0;
    std::uint8_t age = 0;
};

std::vector<std::uint8_t> EncodeVoice(const VoiceInfo& voice);
bool DecodeVoice(const std::uint8_t* data, std::size_t size, VoiceInfo* voice);

// Blocking I/O that survives EINTR and partial transfers. Sockets are written
// with MSG_NOSIGNAL so a dead peer is an error, never SIGPIPE.
bool WriteAll(int fd, const void* data, std::size_t size);
bool ReadAll(int fd, void* data, std::size_t size);
bool WriteMessage(int fd, MessageType type, const void* payload, std::size_t size);

// The voices whose texts go through the Mandarin front end first: `cmn` and
// `cmn-latn-pinyin`, by eSpeak NG identifier ("sit/cmn-Latn-pinyin").
bool IsMandarinVoice(std::string_view identifier);

}  // namespace orvane::espeak
