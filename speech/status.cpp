/*
 * Maps a status value to its English message by a linear scan of one fixed table. A status that is
 * not listed gives "unknown status". A status added to status.h therefore needs an entry here, or
 * its message is lost.
 */
#include "speech/status.h"

namespace orvane {

namespace {

// One row pairs a status value with its message.
struct StatusText {
    HRESULT status;
    const char* text;
};

// Each status appears once, so the first match found by StatusMessage is the only one.
constexpr StatusText kStatusTexts[] = {
    {S_OK, "success"},
    {S_FALSE, "success, nothing to do"},
    {E_FAIL, "unspecified failure"},
    {E_NOINTERFACE, "the object does not offer that interface"},
    {E_POINTER, "a required pointer is null"},
    {E_INVALIDARG, "invalid argument"},
    {E_OUTOFMEMORY, "out of memory"},
    {REGDB_E_CLASSNOTREG, "class not registered"},
    {SPERR_UNINITIALIZED, "the object has not been initialised"},
    {SPERR_NO_MORE_ITEMS, "no more items"},
    {SPERR_NOT_FOUND, "not found"},
    {SPERR_ENGINE_DATA_MISSING, "the speech engine's data cannot be found"},
    {SPERR_ENGINE_CRASHED, "the speech engine stopped while speaking"},
    {SPERR_ENGINE_TIMEOUT, "the speech engine stopped making progress"},
    {SPERR_HELPER_NOT_FOUND, "the speech helper program cannot be started"},
    {SPERR_AUDIO_DEVICE, "the audio device cannot be opened or written"},
    {SPERR_FILE_WRITE, "the audio file cannot be written"},
    {SPERR_FILE_TOO_LARGE, "the audio file would exceed the largest size it can have"},
    {SPERR_FILE_OPEN, "the audio file cannot be created"},
    {SPERR_UNSUPPORTED_FORMAT, "the audio format is not supported"},
    {SPERR_PURGED, "the speech was cancelled"},
};

}  // namespace

const char* StatusMessage(HRESULT status) {
    for (const auto& entry : kStatusTexts) {
        if (entry.status == status) return entry.text;
    }
    // Reached for any value not in the table, including success codes other than S_OK and S_FALSE.
    return "unknown status";
}

}  // namespace orvane
