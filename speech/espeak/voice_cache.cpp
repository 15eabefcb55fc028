/*
 * Caches the list of installed voices in a file guarded by a key that describes everything the
 * list depends on: the helper program, the eSpeak NG library, the data directory tree, and the
 * MBROLA program and voices. The key records each file's size, change time to the nanosecond and
 * file type, so a changed file gives a different key, and ReadVoiceCache accepts a file only when
 * its stored key equals the caller's byte for byte. The file holds a magic, the version, the key,
 * a count and length-prefixed encoded voices, closed by an FNV-1a checksum of all before it.
 * Callers build sources, then a key, try the cache, and on a miss list the voices and write them
 * with that same key.
 */
#include "speech/espeak/voice_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvane::espeak {

namespace {

// Raised whenever the file's layout or the key's contents change meaning.
constexpr std::uint32_t kFormatVersion = 1;
constexpr char kMagic[8] = {'O', 'R', 'V', 'V', 'O', 'I', 'C', 'E'};
// A listing is a few kilobytes and its key some tens: anything far larger
// is not ours.
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// An empty path is false without calling stat; stat follows links, so a link to a directory
// counts.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A field that cannot run into the next: its length, then its bytes.
void AddField(std::string* key, std::string_view field) {
    // The field "ab" appends "2:ab ", so a path holding spaces or colons cannot be read as two
    // fields.
    key->append(std::to_string(field.size())).append(":").append(field).append(" ");
}

// A file's identity: its size and its last change, to the nanosecond.
bool AddIdentity(std::string* key, const std::string& path) {
    // Appends a line such as "1200 1700000000.123456789 32768"; the last number is the file-type
    // bits, so a file replaced by a directory of any size changes the key. On stat failure nothing
    // is appended.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    key->append(std::to_string(info.st_size))
        .append(" ")
        .append(std::to_string(info.st_mtim.tv_sec))
        .append(".")
        .append(std::to_string(info.st_mtim.tv_nsec))
        .append(" ")
        .append(std::to_string(info.st_mode & S_IFMT))
        .append("\n");
    return true;
}

// Every entry under `root`, in a fixed order, each with its identity. An
// absent root is recorded as absent; one that cannot be walked fails.
bool AddTree(std::string* key, std::string_view label, const std::string& root) {
    key->append(label).append(" ");
    AddField(key, root);
    if (!IsDirectory(root)) {
        key->append("absent\n");
        return true;
    }
    key->append("\n");
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code error;
    // Linked directories are walked as their contents. An error at any step fails the whole tree,
    // so a key never stands for a partly listed one.
    fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
        entries.push_back(it->path().string());
    if (error) return false;
    // Sorting makes the key independent of the order the filesystem returns entries in.
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        // Entries are recorded relative to the root, whose own path is recorded once above.
        AddField(key, std::string_view(entry).substr(root.size()));
        if (!AddIdentity(key, entry)) return false;
    }
    return true;
}

std::uint64_t Checksum(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

template <typename T>
void Put(std::string* out, T value) {
    // Writes the value's in-memory bytes, in native byte order and size; Reader::Get reads them
    // back the same way.
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the file's fields in turn; any read past its end fails.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Bytes(std::size_t size, std::string_view* out) {
        // Compares against what is left rather than adding to `at_`, which never passes the size,
        // so a huge length read from a corrupt file fails here instead of wrapping.
        if (size > bytes_.size() - at_) return false;
        *out = bytes_.substr(at_, size);
        at_ += size;
        return true;
    }
    template <typename T>
    bool Get(T* value) {
        std::string_view raw;
        if (!Bytes(sizeof(T), &raw)) return false;
        // Copied out because the field has no alignment in the buffer.
        std::memcpy(value, raw.data(), sizeof(T));
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Appends to `bytes`; a file over kMaxFileBytes or a read error fails rather than being used.
bool ReadWhole(const std::string& path, std::string* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[65536];
    bool ok = true;
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        if (bytes->size() + got > kMaxFileBytes) {
            ok = false;
            break;
        }
        bytes->append(block, got);
    }
    ok = ok && std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Partial writes continue from where they stopped and EINTR retries; a zero-byte write counts as
// failure so the loop cannot spin.
bool WriteWhole(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

// Order: ESPEAK_DATA_PATH/espeak-ng-data, then ESPEAK_DATA_PATH itself, then HOME/espeak-ng-data,
// then the build's ORVANE_ESPEAK_DATA_DIR, which is returned unchecked.
std::string EspeakDataDirectory() {
    const std::string fromEnvironment = Environment("ESPEAK_DATA_PATH");
    if (!fromEnvironment.empty()) {
        if (IsDirectory(fromEnvironment + "/espeak-ng-data"))
            return fromEnvironment + "/espeak-ng-data";
        if (IsDirectory(fromEnvironment)) return fromEnvironment;
    }
    const std::string home = Environment("HOME");
    if (!home.empty() && IsDirectory(home + "/espeak-ng-data")) return home + "/espeak-ng-data";
    return ORVANE_ESPEAK_DATA_DIR;
}

// An unset PATH falls back to "/usr/bin:/bin". With "/a::/b" it tries /a/mbrola, skips the empty
// entry, then tries /b/mbrola; `start <= size` lets the last entry be tried. Gives "" when no
// executable is found.
std::string FindOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + std::string(program);
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

VoiceCacheSources CurrentVoiceCacheSources(const std::string& helperPath) {
    VoiceCacheSources sources;
    sources.helperPath = helperPath;
    sources.libraryPath = ORVANE_ESPEAK_LIBRARY;
    sources.dataDirectory = EspeakDataDirectory();
    sources.mbrolaProgram = FindOnPath("mbrola");
    sources.mbrolaVoices = "/usr/share/mbrola";
    return sources;
}

// The helper must exist, or no key is made. A missing library is recorded as absent, and its
// resolved path is recorded too, so relinking it changes the key. A data tree that cannot be
// walked fails; MBROLA's path is always recorded.
bool MakeVoiceCacheKey(const VoiceCacheSources& sources, std::string* key) {
    key->clear();
    key->append("orvane voice listing ").append(std::to_string(kFormatVersion)).append("\n");
    key->append("helper ");
    AddField(key, sources.helperPath);
    if (sources.helperPath.empty() || !AddIdentity(key, sources.helperPath)) return false;
    key->append("library ");
    AddField(key, sources.libraryPath);
    if (!sources.libraryPath.empty()) {
        // With a null buffer realpath allocates the result, hence the std::free; a failure records
        // an empty field.
        char* real = realpath(sources.libraryPath.c_str(), nullptr);
        AddField(key, real != nullptr ? real : "");
        std::free(real);
        if (!AddIdentity(key, sources.libraryPath)) key->append("absent\n");
    } else {
        key->append("\n");
    }
    if (!AddTree(key, "data", sources.dataDirectory)) return false;
    key->append("mbrola ");
    AddField(key, sources.mbrolaProgram);
    key->append("\n");
    // MBROLA voices count only where the program is there to speak them.
    return sources.mbrolaProgram.empty() || AddTree(key, "mbrola-voices", sources.mbrolaVoices);
}

// XDG_CACHE_HOME counts only when absolute; with neither variable the path is "", which
// ReadVoiceCache and WriteVoiceCache refuse.
std::string VoiceCachePath() {
    const std::string cacheHome = Environment("XDG_CACHE_HOME");
    if (!cacheHome.empty() && cacheHome.front() == '/') return cacheHome + "/orvane/voices";
    const std::string home = Environment("HOME");
    if (!home.empty()) return home + "/.cache/orvane/voices";
    return "";
}

// `voices` is cleared first and filled only after every field is read, so any failure leaves it
// empty.
bool ReadVoiceCache(const std::string& path, std::string_view key, std::vector<VoiceInfo>* voices) {
    voices->clear();
    std::string bytes;
    if (path.empty() || !ReadWhole(path, &bytes)) return false;
    // The smallest file holds the magic and the checksum.
    if (bytes.size() < sizeof kMagic + sizeof(std::uint64_t)) return false;
    const std::size_t bodySize = bytes.size() - sizeof(std::uint64_t);
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + bodySize, sizeof stored);
    bytes.resize(bodySize);
    if (Checksum(bytes) != stored) return false;

    Reader reader(bytes);
    std::string_view magic, storedKey;
    std::uint32_t version = 0, keySize = 0, count = 0;
    if (!reader.Bytes(sizeof kMagic, &magic) || magic != std::string_view(kMagic, sizeof kMagic) ||
        !reader.Get(&version) || version != kFormatVersion || !reader.Get(&keySize) ||
        !reader.Bytes(keySize, &storedKey) || storedKey != key || !reader.Get(&count))
        return false;
    std::vector<VoiceInfo> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        std::string_view encoded;
        VoiceInfo voice;
        if (!reader.Get(&size) || !reader.Bytes(size, &encoded) ||
            !DecodeVoice(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size(),
                         &voice))
            return false;
        read.push_back(std::move(voice));
    }
    // Trailing bytes after the last voice fail the read, as a count that disagrees with the file
    // would.
    if (!reader.AtEnd()) return false;
    *voices = std::move(read);
    return true;
}

// The whole file is built in memory, then written to a temporary file beside `path`.
bool WriteVoiceCache(const std::string& path, std::string_view key,
                     const std::vector<VoiceInfo>& voices) {
    if (path.empty()) return false;
    std::string bytes(kMagic, sizeof kMagic);
    Put(&bytes, kFormatVersion);
    Put(&bytes, static_cast<std::uint32_t>(key.size()));
    bytes.append(key);
    Put(&bytes, static_cast<std::uint32_t>(voices.size()));
    for (const VoiceInfo& voice : voices) {
        const std::vector<std::uint8_t> encoded = EncodeVoice(voice);
        Put(&bytes, static_cast<std::uint32_t>(encoded.size()));
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    Put(&bytes, Checksum(bytes));

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return false;
    std::string temporary = path + ".XXXXXX";
    // The temporary file sits in the same directory, so the rename below stays within one
    // filesystem and replaces the cache in one step; O_CLOEXEC keeps the descriptor from any child
    // process.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fsync before rename, so the renamed file already holds its bytes on disk.
    const bool written = WriteWhole(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    // On any failure the temporary file is removed and an existing cache at `path` is left as it
    // was.
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace orvane::espeak
