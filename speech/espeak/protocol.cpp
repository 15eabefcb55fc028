/*
 * Encodes voice descriptions and moves framed messages over a descriptor. A voice is two bytes of
 * gender and age, then name, identifier and language, each a uint32 length in host order followed
 * by its bytes; DecodeVoice reads back exactly what EncodeVoice writes. WriteMessage sends a
 * MessageHeader and then the payload through WriteAll, and both WriteAll and ReadAll loop until
 * every byte has moved. IsMandarinVoice compares the last path component of an identifier without
 * regard to case.
 */
#include "speech/espeak/protocol.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::espeak {

namespace {

// The length has no terminator after it: "en" becomes four length bytes holding 2, then 'e' and
// 'n'.
void AppendString(std::vector<std::uint8_t>* out, std::string_view text) {
    auto length = static_cast<std::uint32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&length);
    out->insert(out->end(), bytes, bytes + sizeof length);
    out->insert(out->end(), text.begin(), text.end());
}

// Consumes one length-prefixed string from the front of the buffer and advances the cursor. It
// returns false when the length, or the bytes that length promises, run past the end.
bool TakeString(const std::uint8_t** data, std::size_t* size, std::string* text) {
    std::uint32_t length = 0;
    if (*size < sizeof length) return false;
    // memcpy is used because the length may sit at any alignment in the buffer.
    std::memcpy(&length, *data, sizeof length);
    *data += sizeof length;
    *size -= sizeof length;
    if (*size < length) return false;
    text->assign(reinterpret_cast<const char*>(*data), length);
    *data += length;
    *size -= length;
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeVoice(const VoiceInfo& voice) {
    std::vector<std::uint8_t> out{voice.gender, voice.age};
    AppendString(&out, voice.name);
    AppendString(&out, voice.identifier);
    AppendString(&out, voice.language);
    return out;
}

bool DecodeVoice(const std::uint8_t* data, std::size_t size, VoiceInfo* voice) {
    if (size < 2) return false;
    voice->gender = data[0];
    voice->age = data[1];
    data += 2;
    size -= 2;
    // The && chain stops at the first short field, and size == 0 rejects any bytes left after the
    // language.
    return TakeString(&data, &size, &voice->name) && TakeString(&data, &size, &voice->identifier) &&
           TakeString(&data, &size, &voice->language) && size == 0;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
        // send fails with ENOTSOCK on pipes and files, so the same bytes are retried with write.
        if (written < 0 && errno == ENOTSOCK) written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero read is end of file: the peer closed before the full size arrived, so this read
        // fails.
        if (got == 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteMessage(int fd, MessageType type, const void* payload, std::size_t size) {
    // Oversized payloads are refused before anything is written, so a header is never sent without
    // its body.
    if (size > kMaxPayload) return false;
    MessageHeader header{static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(size)};
    if (!WriteAll(fd, &header, sizeof header)) return false;
    // An empty payload sends only the header, and `payload` may then be null.
    return size == 0 || WriteAll(fd, payload, size);
}

bool IsMandarinVoice(std::string_view identifier) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole identifier is used.
    // "sit/cmn-Latn-pinyin" yields "cmn-Latn-pinyin".
    const std::string_view name = identifier.substr(identifier.rfind('/') + 1);
    auto same = [](std::string_view a, std::string_view b) {
        // The sizes are checked first so that strncasecmp never reads past a view that need not be
        // NUL-terminated.
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    };
    return same(name, "cmn") || same(name, "cmn-latn-pinyin");
}

}  // namespace orvane::espeak
