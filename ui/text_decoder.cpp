#include "ui/text_decoder.h"

#include <langinfo.h>

#include <bit>
#include <cerrno>

namespace orvane {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kIconvError = static_cast<std::size_t>(-1);

// iconv's UTF-16 without a byte-order mark, in the layout of char16_t.
const char* NativeUtf16() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace

std::string LocaleCharset() {
    const char* codeset = nl_langinfo(CODESET);
    std::string name = codeset != nullptr ? codeset : "";
    if (name.empty() || name == "ANSI_X3.4-1968") return "UTF-8";
    return name;
}

std::unique_ptr<BlockDecoder> BlockDecoder::Create(const std::string& charset) {
    iconv_t cd = iconv_open(NativeUtf16(), charset.c_str());
    if (cd == kNoConverter) return nullptr;
    return std::unique_ptr<BlockDecoder>(new BlockDecoder(cd));
}

BlockDecoder::BlockDecoder(iconv_t cd) : cd_(cd) {}

BlockDecoder::~BlockDecoder() { iconv_close(cd_); }

void BlockDecoder::Decode(std::string_view block, QString& out) {
    const std::size_t zero = block.find('\0');
    const bool cut = zero != std::string_view::npos;
    pending_.append(cut ? block.substr(0, zero) : block);
    // A 0 byte ends the block's text, so nothing can complete a character
    // left unfinished before it.
    Convert(cut, out);
}

void BlockDecoder::Finish(QString& out) { Convert(true, out); }

void BlockDecoder::Convert(bool at_end, QString& out) {
    char* in = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
        char* to = reinterpret_cast<char*>(buffer_.data()) + buffered_;
        std::size_t room = sizeof(buffer_) - buffered_;
        const std::size_t result = iconv(cd_, &in, &left, &to, &room);
        buffered_ = sizeof(buffer_) - room;
        if (result != kIconvError) break;
        if (errno == E2BIG) {
            Flush(out);
            continue;
        }
        if (errno == EINVAL && !at_end) break;  // the next block completes it
        // Not valid here (or cut short for good): one replacement for the
        // first byte, then carry on with the byte after it.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        AppendUnit(kReplacement, out);
        ++in;
        --left;
    }
    pending_.erase(0, pending_.size() - left);
    if (at_end) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    Flush(out);
}

void BlockDecoder::AppendUnit(char16_t unit, QString& out) {
    if (buffered_ + sizeof(char16_t) > sizeof(buffer_)) Flush(out);
    buffer_[buffered_ / sizeof(char16_t)] = unit;
    buffered_ += sizeof(char16_t);
}

void BlockDecoder::Flush(QString& out) {
    out.append(reinterpret_cast<const QChar*>(buffer_.data()),
               static_cast<qsizetype>(buffered_ / sizeof(char16_t)));
    buffered_ = 0;
}

}  // namespace orvane
