// One status space for every engine call, as 32-bit signed values: negative
// means failure. Messages for all of them live in one table (StatusMessage).
#pragma once

#include <cstdint>

namespace orvane {

using HRESULT = std::int32_t;

constexpr HRESULT ToStatus(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = ToStatus(0x80004005);
constexpr HRESULT E_NOINTERFACE = ToStatus(0x80004002);
constexpr HRESULT E_POINTER = ToStatus(0x80004003);
constexpr HRESULT E_INVALIDARG = ToStatus(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = ToStatus(0x8007000E);
constexpr HRESULT REGDB_E_CLASSNOTREG = ToStatus(0x80040154);
constexpr HRESULT SPERR_UNINITIALIZED = ToStatus(0x80045001);
constexpr HRESULT SPERR_NO_MORE_ITEMS = ToStatus(0x80045039);
constexpr HRESULT SPERR_NOT_FOUND = ToStatus(0x8004503A);

// Statuses of our own engine, in the same facility as the speech errors.
constexpr HRESULT SPERR_ENGINE_DATA_MISSING = ToStatus(0x80045100);
constexpr HRESULT SPERR_ENGINE_CRASHED = ToStatus(0x80045101);
constexpr HRESULT SPERR_ENGINE_TIMEOUT = ToStatus(0x80045102);
constexpr HRESULT SPERR_HELPER_NOT_FOUND = ToStatus(0x80045103);
constexpr HRESULT SPERR_AUDIO_DEVICE = ToStatus(0x80045104);
constexpr HRESULT SPERR_FILE_WRITE = ToStatus(0x80045105);
constexpr HRESULT SPERR_FILE_TOO_LARGE = ToStatus(0x80045106);
constexpr HRESULT SPERR_FILE_OPEN = ToStatus(0x80045107);
constexpr HRESULT SPERR_UNSUPPORTED_FORMAT = ToStatus(0x80045108);
constexpr HRESULT SPERR_PURGED = ToStatus(0x80045109);

constexpr bool Succeeded(HRESULT status) { return status >= 0; }
constexpr bool Failed(HRESULT status) { return status < 0; }

// English text for a status; "unknown status" for values not in the table.
const char* StatusMessage(HRESULT status);

}  // namespace orvane
