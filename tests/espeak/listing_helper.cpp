// A stand-in for the eSpeak NG helper that can only list voices: it greets
// as ready, then answers each ListVoices with the voices in the file named by
// ORVANE_TEST_VOICE_LISTING, one a line: name, identifier, language, gender
// and age, separated by tabs. Tests name it as ORVANE_HELPER to see what the
// catalogue makes of a listing they choose. With ORVANE_TEST_LISTING_LOG set,
// it adds a line to that file for every listing asked of it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "speech/espeak/protocol.h"

namespace {

using orvane::espeak::MessageType;
using orvane::espeak::VoiceInfo;

std::vector<VoiceInfo> ReadListing(const char* path) {
    std::vector<VoiceInfo> voices;
    std::ifstream file(path != nullptr ? path : "");
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        VoiceInfo voice;
        std::string gender, age;
        if (!std::getline(fields, voice.name, '\t') ||
            !std::getline(fields, voice.identifier, '\t') ||
            !std::getline(fields, voice.language, '\t') || !std::getline(fields, gender, '\t') ||
            !std::getline(fields, age))
            continue;
        voice.gender = static_cast<std::uint8_t>(std::atoi(gender.c_str()));
        voice.age = static_cast<std::uint8_t>(std::atoi(age.c_str()));
        voices.push_back(voice);
    }
    return voices;
}

void NoteRequest(const char* log) {
    if (log != nullptr) std::ofstream(log, std::ios::app) << "ListVoices\n";
}

bool SendListing(const std::vector<VoiceInfo>& voices) {
    for (const VoiceInfo& voice : voices) {
        const auto payload = orvane::espeak::EncodeVoice(voice);
        if (!orvane::espeak::WriteMessage(STDOUT_FILENO, MessageType::Voice, payload.data(),
                                          payload.size()))
            return false;
    }
    return orvane::espeak::WriteMessage(STDOUT_FILENO, MessageType::VoicesEnd, nullptr, 0);
}

}  // namespace

int main() {
    const auto voices = ReadListing(std::getenv("ORVANE_TEST_VOICE_LISTING"));
    const orvane::espeak::HelloPayload hello{
        static_cast<std::int32_t>(orvane::espeak::HelloCode::Ready), 22050};
    if (!orvane::espeak::WriteMessage(STDOUT_FILENO, MessageType::Hello, &hello, sizeof hello))
        return 1;
    for (orvane::espeak::MessageHeader header{};
         orvane::espeak::ReadAll(STDIN_FILENO, &header, sizeof header);) {
        if (static_cast<MessageType>(header.type) != MessageType::ListVoices || header.length != 0)
            return 1;
        NoteRequest(std::getenv("ORVANE_TEST_LISTING_LOG"));
        if (!SendListing(voices)) return 1;
    }
    return 0;
}
