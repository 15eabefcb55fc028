// What the WAV and the encoded file streams share about the texts they take:
// whether the file is bound and still open, the first failed write (every
// later one is refused with it), a purge that refuses the rest of a text, and
// the converter from native samples to the file's layout. The stream locks
// around every call.
#pragma once

#include "speech/output/format_converter.h"
#include "speech/status.h"

namespace orvane {

struct FileTextState {
    bool bound = false;
    bool open = false;  // bound and not yet closed
    HRESULT writeStatus = S_OK;
    bool discarding = false;  // purged until the next text
    FormatConverter converter;

    void Fail(HRESULT status) {
        if (Succeeded(writeStatus)) writeStatus = status;
    }

    HRESULT Prepare() const {
        if (!bound) return SPERR_UNINITIALIZED;
        if (!open) return E_FAIL;
        return writeStatus;
    }

    HRESULT BeginText() {
        if (!bound) return SPERR_UNINITIALIZED;
        discarding = false;
        converter.Reset();
        return !open ? E_FAIL : writeStatus;
    }

    // Why sound or the end of a text cannot be taken now; S_OK when it can.
    HRESULT Refusal() const {
        if (discarding) return SPERR_PURGED;
        if (Failed(writeStatus)) return writeStatus;
        if (!open) return bound ? E_FAIL : SPERR_UNINITIALIZED;
        return S_OK;
    }

    void Purge() {
        discarding = true;
        converter.Reset();
    }
};

}  // namespace orvane
