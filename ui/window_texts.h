// The window's messages about speaking and saving, also said by the console
// program in a Chinese locale.
#pragma once

#include <string_view>

namespace orvane::ui::texts {

inline constexpr std::u16string_view kInitFailed =
    u"Error initializing speech objects. Shutting down.";

inline constexpr std::u16string_view kPreviewTooMuch =
    u"试听时发生错误，这是由于字数过多，或者当前选择的语音不可用，请做相应更改后再试";
inline constexpr std::u16string_view kPreviewFailed = u"试听时发生错误";
inline constexpr std::u16string_view kConvertTooMuch =
    u"转换时发生错误，这是由于字数过多，或者当前选择的语音不可用，请做相应更改后再试";
inline constexpr std::u16string_view kConvertFailed = u"转换时发生错误";
inline constexpr std::u16string_view kSaveDone = u"保存完成！";
inline constexpr std::u16string_view kSaveFailed = u"保存时出现错误";
inline constexpr std::u16string_view kVoiceChangeFailed = u"更换语音失败";
inline constexpr std::u16string_view kUnsupportedFormat = u"不支持的格式";
inline constexpr std::u16string_view kRateVolumeFailed = u"设置音量或语速失败";

}  // namespace orvane::ui::texts
