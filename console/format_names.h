// The 36 formats by the names a user types: the window's list name
// ("48kHz 16 Bit Stereo") or its short form ("48k16s").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "speech/format_catalogue.h"

namespace orvane::say {

// "48kHz 16 Bit Stereo" -> "48k16s".
std::string ShortFormatName(std::u16string_view displayName);

// The catalogue id of either name, case and spaces aside; none when unknown.
std::optional<SPSTREAMFORMAT> FindFormat(std::string_view name);

}  // namespace orvane::say
