/*
 * Turns a text into eSpeak NG phoneme mnemonics with one freshly started helper. The text is cut
 * into pieces, each is sent as a Phonemes message, and PhonemeText replies are appended until the
 * helper's Done.
 */
#include "speech/espeak/phonemes.h"

#include <memory>

#include "speech/espeak/helper_pool.h"
#include "speech/espeak/helper_process.h"
#include "speech/espeak/text_pieces.h"

namespace orvane::espeak {

namespace {

// The mnemonics of one piece, appended to `phonemes`.
HRESULT PieceToPhonemes(HelperProcess& helper, const std::string& voice, std::u16string_view piece,
                        std::string* phonemes, int wakeFd) {
    std::string message;
    // False means the piece's message would be too large for the helper.
    if (!BuildTextMessage(MessageType::Phonemes, voice, 175, piece, &message)) return E_INVALIDARG;
    if (!helper.SendRaw(message.data(), message.size())) return SPERR_ENGINE_CRASHED;
    for (;;) {
        MessageHeader header{};
        SampleChunk payload;
        // Each read waits at most the helper timeout; a readable wakeFd ends the whole call with
        // SPERR_PURGED.
        switch (helper.Read(&header, &payload, HelperTimeoutMs(), wakeFd)) {
            case HelperProcess::ReadResult::Message:
                break;
            case HelperProcess::ReadResult::Woken:
                return SPERR_PURGED;
            case HelperProcess::ReadResult::Timeout:
                return SPERR_ENGINE_TIMEOUT;
            case HelperProcess::ReadResult::Closed:
                return SPERR_ENGINE_CRASHED;
        }
        const auto type = static_cast<MessageType>(header.type);
        // Done carries the piece's own status, so a piece succeeds only when the helper reports
        // success.
        if (type == MessageType::Done) return DoneStatus(payload, header.length);
        if (type != MessageType::PhonemeText) return SPERR_ENGINE_CRASHED;
        // The append uses header.length rather than the payload's size, since the payload is sized
        // in two-byte samples. A 5-byte text gives 3 samples, or 6 bytes, of which only 5 are
        // text.
        phonemes->append(reinterpret_cast<const char*>(payload.data()), header.length);
    }
}

}  // namespace

HRESULT TextToPhonemes(const std::string& voice, std::u16string_view text, std::string* phonemes,
                       int wakeFd) {
    std::unique_ptr<HelperProcess> helper;
    HRESULT status = HelperProcess::Start(&helper);
    if (Failed(status)) return status;
    std::string traced;
    PieceCutter cutter(text);
    for (TextPiece piece; cutter.Next(&piece);) {
        status = PieceToPhonemes(*helper, voice, text.substr(piece.begin, piece.Size()), &traced,
                                 wakeFd);
        if (Failed(status)) return status;
    }
    // Results build up in a local string, so on any failure the caller's string is left as it was.
    phonemes->swap(traced);
    return S_OK;
}

}  // namespace orvane::espeak
