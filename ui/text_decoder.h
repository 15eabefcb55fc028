// Decoding of multibyte text, read block by block, into UTF-16.
#pragma once

#include <iconv.h>

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// The charset of the process's locale (LC_CTYPE), as iconv names it. The
// plain C/POSIX locale reports ASCII; it is taken as UTF-8 there, the way the
// rest of the desktop reads that locale.
std::string LocaleCharset();

// Streams multibyte text into UTF-16. Each block is decoded up to its first 0
// byte; the bytes after it are dropped. When a block ends in the middle of a
// character (no 0 byte stopped it early), the unfinished bytes are kept and
// decoded together with the start of the next block. Bytes that are not valid
// in the charset come out as U+FFFD and decoding goes on.
class BlockDecoder {
  public:
    // Null when iconv does not know the charset.
    static std::unique_ptr<BlockDecoder> Create(const std::string& charset);
    ~BlockDecoder();
    BlockDecoder(const BlockDecoder&) = delete;
    BlockDecoder& operator=(const BlockDecoder&) = delete;

    // Appends the text of one block to `out`. May throw std::bad_alloc.
    void Decode(std::string_view block, QString& out);
    // End of the input: an unfinished character left over becomes U+FFFD.
    void Finish(QString& out);

  private:
    explicit BlockDecoder(iconv_t cd);
    void Convert(bool at_end, QString& out);
    void AppendUnit(char16_t unit, QString& out);
    void Flush(QString& out);

    iconv_t cd_;
    std::string pending_;                  // unfinished character plus the block being decoded
    std::array<char16_t, 4096> buffer_{};  // converted, not yet appended
    std::size_t buffered_ = 0;             // in bytes, as iconv counts
};

}  // namespace orvane
