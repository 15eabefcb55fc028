/*
 * Builds, once per process, the list of eSpeak NG voices with the names the voice list shows,
 * either from the on-disk cache or by asking a helper process over its message protocol, and
 * orders it for an interface language. GetVoiceCatalog and the background Prefetch both go through
 * LoadCatalog under g_catalogMutex, which fills g_catalog and may park the helper that listed in
 * g_listingHelper. TakeListingHelper hands that helper out once any prefetch has ended. Each
 * VoiceInfo becomes a VoiceEntry through MakeVoiceEntry, named from kVoiceNames. ResetVoiceCatalog
 * stops the prefetch thread before dropping both the list and the helper.
 */
#include "speech/espeak/voice_catalog.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

#include "speech/espeak/helper_process.h"
#include "speech/espeak/voice_cache.h"

namespace orvane::espeak {

namespace {

// MakeVoiceEntry appends the last part of the voice's identifier to this prefix to form each token
// id.
constexpr std::u16string_view kTokenPrefix =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\eSpeak-";

// Display names looked up by FindNames; every key is written in lower case because the lookup
// lowercases what it compares before matching.
struct VoiceNames {
    std::string_view key;  // eSpeak NG language code, or "file:" + voice file name
    std::u16string_view chinese;
    std::u16string_view english;  // empty: eSpeak NG's own name serves
};

// Both Mandarin voices read the Mandarin front end's pinyin through
// cmn-latn-pinyin, so they sound alike; the second is named by its eSpeak NG
// voice so the two can still be told apart.
constexpr VoiceNames kVoiceNames[] = {
    {"cmn-latn-pinyin", u"中文（普通话）", u"Chinese (Mandarin)"},
    {"cmn", u"中文（普通话，cmn）", u"Chinese (Mandarin, cmn)"},
    {"file:yue-latn-jyutping", u"中文（粤语，拉丁字母按粤拼读）", u""},
    {"yue", u"中文（粤语）", u""},
    {"hak", u"中文（客家话）", u""},
    {"af", u"南非荷兰语", u""},
    {"am", u"阿姆哈拉语", u""},
    {"an", u"阿拉贡语", u""},
    {"ar", u"阿拉伯语", u""},
    {"as", u"阿萨姆语", u""},
    {"az", u"阿塞拜疆语", u""},
    {"ba", u"巴什基尔语", u""},
    {"be", u"白俄罗斯语", u""},
    {"bg", u"保加利亚语", u""},
    {"bn", u"孟加拉语", u""},
    {"bpy", u"比什奴普莱利亚-曼尼普尔语", u""},
    {"bs", u"波斯尼亚语", u""},
    {"ca", u"加泰罗尼亚语", u""},
    {"chr-us-qaaa-x-west", u"切罗基语", u"Cherokee"},
    {"cs", u"捷克语", u""},
    {"cv", u"楚瓦什语", u""},
    {"cy", u"威尔士语", u""},
    {"da", u"丹麦语", u""},
    {"de", u"德语", u""},
    {"el", u"希腊语", u""},
    {"en-029", u"英语（加勒比）", u""},
    {"en-gb", u"英语（英国）", u""},
    {"en-gb-scotland", u"英语（苏格兰）", u""},
    {"en-gb-x-gbclan", u"英语（兰开斯特）", u""},
    {"en-gb-x-gbcwmd", u"英语（西米德兰兹）", u""},
    {"en-gb-x-rp", u"英语（标准发音）", u""},
    {"en-us", u"英语（美国）", u""},
    {"en-us-nyc", u"英语（美国，纽约市）", u""},
    {"eo", u"世界语", u""},
    {"es", u"西班牙语（西班牙）", u""},
    {"es-419", u"西班牙语（拉丁美洲）", u""},
    {"et", u"爱沙尼亚语", u""},
    {"eu", u"巴斯克语", u""},
    {"fa", u"波斯语", u""},
    {"fa-latn", u"波斯语（拉丁字母）", u""},
    {"fi", u"芬兰语", u""},
    {"fr-be", u"法语（比利时）", u""},
    {"fr-ch", u"法语（瑞士）", u""},
    {"fr-fr", u"法语（法国）", u""},
    {"ga", u"爱尔兰语", u""},
    {"gd", u"苏格兰盖尔语", u""},
    {"gn", u"瓜拉尼语", u""},
    {"grc", u"古希腊语", u""},
    {"gu", u"古吉拉特语", u""},
    {"haw", u"夏威夷语", u""},
    {"he", u"希伯来语", u""},
    {"hi", u"印地语", u""},
    {"hr", u"克罗地亚语", u""},
    {"ht", u"海地克里奥尔语", u""},
    {"hu", u"匈牙利语", u""},
    {"hy", u"亚美尼亚语（东亚美尼亚）", u""},
    {"hyw", u"亚美尼亚语（西亚美尼亚）", u""},
    {"ia", u"国际语", u""},
    {"id", u"印度尼西亚语", u""},
    {"io", u"伊多语", u""},
    {"is", u"冰岛语", u""},
    {"it", u"意大利语", u""},
    {"ja", u"日语", u""},
    {"jbo", u"逻辑语", u""},
    {"ka", u"格鲁吉亚语", u""},
    {"kk", u"哈萨克语", u""},
    {"kl", u"格陵兰语", u""},
    {"kn", u"卡纳达语", u""},
    {"ko", u"韩语", u""},
    {"kok", u"孔卡尼语", u""},
    {"ku", u"库尔德语", u""},
    {"ky", u"吉尔吉斯语", u""},
    {"la", u"拉丁语", u""},
    {"lb", u"卢森堡语", u""},
    {"lfn", u"新共同语言", u""},
    {"lt", u"立陶宛语", u""},
    {"ltg", u"拉特加莱语", u""},
    {"lv", u"拉脱维亚语", u""},
    {"mi", u"毛利语", u""},
    {"mk", u"马其顿语", u""},
    {"ml", u"马拉雅拉姆语", u""},
    {"mr", u"马拉地语", u""},
    {"ms", u"马来语", u""},
    {"mt", u"马耳他语", u""},
    {"my", u"缅甸语", u""},
    {"nb", u"书面挪威语", u""},
    {"nci", u"古典纳瓦特尔语", u""},
    {"ne", u"尼泊尔语", u""},
    {"nl", u"荷兰语", u""},
    {"nog", u"诺盖语", u""},
    {"om", u"奥罗莫语", u""},
    {"or", u"奥里亚语", u""},
    {"pa", u"旁遮普语", u""},
    {"pap", u"帕皮阿门托语", u""},
    {"piqd", u"克林贡语", u""},
    {"pl", u"波兰语", u""},
    {"pt", u"葡萄牙语（葡萄牙）", u""},
    {"pt-br", u"葡萄牙语（巴西）", u""},
    {"py", u"皮亚什语", u""},
    {"qdb", u"贝尔特语", u""},
    {"qu", u"克丘亚语", u""},
    {"quc", u"基切语", u""},
    {"qya", u"昆雅语", u""},
    {"ro", u"罗马尼亚语", u""},
    {"ru", u"俄语", u""},
    {"ru-lv", u"俄语（拉脱维亚）", u""},
    {"sd", u"信德语", u""},
    {"shn", u"掸语", u""},
    {"si", u"僧伽罗语", u""},
    {"sjn", u"辛达林语", u""},
    {"sk", u"斯洛伐克语", u""},
    {"sl", u"斯洛文尼亚语", u""},
    {"smj", u"吕勒萨米语", u""},
    {"sq", u"阿尔巴尼亚语", u""},
    {"sr", u"塞尔维亚语", u""},
    {"sv", u"瑞典语", u""},
    {"sw", u"斯瓦希里语", u""},
    {"ta", u"泰米尔语", u""},
    {"te", u"泰卢固语", u""},
    {"th", u"泰语", u""},
    {"tk", u"土库曼语", u""},
    {"tn", u"茨瓦纳语", u""},
    {"tr", u"土耳其语", u""},
    {"tt", u"鞑靼语", u""},
    {"ug", u"维吾尔语", u""},
    {"uk", u"乌克兰语", u""},
    {"ur", u"乌尔都语", u""},
    {"uz", u"乌兹别克语", u""},
    {"vi", u"越南语（北部）", u""},
    {"vi-vn-x-central", u"越南语（中部）", u""},
    {"vi-vn-x-south", u"越南语（南部）", u""},
};

// The voices a user of each interface language hears first, best first.
struct LanguageVoices {
    LANGID language;
    std::string_view voices[2];
};

// Exact interface languages with their own first choices, best first; an empty slot is skipped.
// For 0x0C04 the candidates start with yue, then cmn-latn-pinyin.
constexpr LanguageVoices kRegionalVoices[] = {
    {0x0804, {"cmn-latn-pinyin", "cmn"}},
    {0x1004, {"cmn-latn-pinyin", "cmn"}},
    {0x0404, {"cmn-latn-pinyin", "cmn"}},
    {0x0C04, {"yue", "cmn-latn-pinyin"}},
    {0x1404, {"yue", "cmn-latn-pinyin"}},
    {0x0409, {"en-us", "en-gb"}},
    {0x1009, {"en-us", "en-gb"}},
    {0x080A, {"es-419", "es"}},
    {0x0416, {"pt-br", "pt"}},
    {0x080C, {"fr-be", "fr-fr"}},
    {0x100C, {"fr-ch", "fr-fr"}},
    {0x040C, {"fr-fr", ""}},
};

struct PrimaryLanguage {
    std::uint16_t primary;
    std::string_view code;
};

// Fallback by primary language: PreferredVoices compares each primary field with the low ten bits
// of the interface language, so every sublanguage sharing those bits gets the same code.
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x01, "ar"},    {0x02, "bg"}, {0x03, "ca"}, {0x04, "cmn-latn-pinyin"},
    {0x05, "cs"},    {0x06, "da"}, {0x07, "de"}, {0x08, "el"},
    {0x09, "en-gb"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr-fr"},
    {0x0D, "he"},    {0x0E, "hu"}, {0x0F, "is"}, {0x10, "it"},
    {0x11, "ja"},    {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"},
    {0x15, "pl"},    {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"},
    {0x1A, "hr"},    {0x1B, "sk"}, {0x1D, "sv"}, {0x1E, "th"},
    {0x1F, "tr"},    {0x21, "id"}, {0x22, "uk"}, {0x24, "sl"},
    {0x25, "et"},    {0x26, "lv"}, {0x27, "lt"}, {0x2A, "vi"},
    {0x39, "hi"},
};

// ASCII-only lower-casing; bytes outside A-Z, including every byte of a multi-byte UTF-8 sequence,
// pass through unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text after the last '/', or the whole identifier when it has none; an identifier ending in
// '/' gives an empty name.
std::string FileName(std::string_view identifier) {
    auto slash = identifier.rfind('/');
    return std::string(slash == std::string_view::npos ? identifier : identifier.substr(slash + 1));
}

// The file name is tried before the language code, so a "file:" entry can name one voice apart
// from others sharing its language; with no match the caller falls back to eSpeak NG's own name.
const VoiceNames* FindNames(const VoiceInfo& info) {
    const std::string file = "file:" + Lower(FileName(info.identifier));
    for (const VoiceNames& names : kVoiceNames)
        if (names.key == file) return &names;
    const std::string language = Lower(info.language);
    for (const VoiceNames& names : kVoiceNames)
        if (names.key == language) return &names;
    return nullptr;
}

// Candidates best first: the regional pair, then the primary-language code, then en-us as the last
// resort. Duplicates are kept and only cost a second search. Example: 0x0C04 gives yue,
// cmn-latn-pinyin, cmn-latn-pinyin (from primary 0x04), en-us.
std::vector<std::string_view> PreferredVoices(LANGID language) {
    std::vector<std::string_view> preferred;
    for (const LanguageVoices& entry : kRegionalVoices) {
        if (entry.language != language) continue;
        for (std::string_view voice : entry.voices)
            if (!voice.empty()) preferred.push_back(voice);
    }
    for (const PrimaryLanguage& entry : kPrimaryLanguages)
        if (entry.primary == (language & 0x3FF)) preferred.push_back(entry.code);
    preferred.push_back("en-us");
    return preferred;
}

// Index of the first voice whose lower-cased language equals code, with catalog.size() as the
// not-found mark.
std::size_t FindFirstSpeaker(const VoiceCatalog& catalog, std::string_view code) {
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (Lower(catalog[i].info.language) == code) return i;
    return catalog.size();
}

// The English name falls back to ownName when the table has no entry or leaves English empty; the
// Chinese name falls back only when there is no entry at all.
VoiceEntry MakeVoiceEntry(const VoiceInfo& info) {
    VoiceEntry entry;
    entry.info = info;
    entry.tokenId = std::u16string(kTokenPrefix) + Utf8ToUtf16(FileName(info.identifier));
    entry.ownName = Utf8ToUtf16(info.name);
    const VoiceNames* names = FindNames(info);
    entry.englishName = names != nullptr && !names->english.empty() ? std::u16string(names->english)
                                                                    : entry.ownName;
    entry.chineseName = names != nullptr ? std::u16string(names->chinese) : entry.ownName;
    return entry;
}

// Lists the voices through `idle`, or through a helper of its own that it
// then hands to `listing`.
HRESULT FetchListing(HelperProcess* idle, std::vector<VoiceInfo>* voices,
                     std::unique_ptr<HelperProcess>* listing) {
    // A helper is owned here only when none was given; if the listing fails, the one started here
    // is destroyed on return, and only a complete listing hands it to `listing`.
    std::unique_ptr<HelperProcess> started;
    HelperProcess* helper = idle;
    if (helper == nullptr) {
        HRESULT status = HelperProcess::Start(&started);
        if (Failed(status)) return status;
        helper = started.get();
    }
    // The reply is a run of Voice messages ended by VoicesEnd; any other message type, a payload
    // DecodeVoice rejects, or a read that neither returns a message nor times out ends the listing
    // as a crash.
    if (!helper->Send(MessageType::ListVoices, nullptr, 0)) return SPERR_ENGINE_CRASHED;
    for (;;) {
        MessageHeader header{};
        SampleChunk payload;
        switch (helper->Read(&header, &payload, HelperTimeoutMs())) {
            case HelperProcess::ReadResult::Message:
                break;
            case HelperProcess::ReadResult::Timeout:
                helper->Kill();
                return SPERR_ENGINE_TIMEOUT;
            default:
                return SPERR_ENGINE_CRASHED;
        }
        auto type = static_cast<MessageType>(header.type);
        if (type == MessageType::VoicesEnd) {
            // A given idle helper stays with its owner; only a helper started here is handed over.
            if (started) *listing = std::move(started);
            return S_OK;
        }
        if (type != MessageType::Voice) return SPERR_ENGINE_CRASHED;
        VoiceInfo info;
        if (!DecodeVoice(reinterpret_cast<const std::uint8_t*>(payload.data()), header.length,
                         &info))
            return SPERR_ENGINE_CRASHED;
        voices->push_back(std::move(info));
    }
}

// The list is shared read-only, so callers keep their pointer valid even after ResetVoiceCatalog
// drops g_catalog.
std::shared_ptr<const VoiceCatalog> MakeCatalog(const std::vector<VoiceInfo>& voices) {
    auto catalog = std::make_shared<VoiceCatalog>();
    catalog->reserve(voices.size());
    for (const VoiceInfo& info : voices) catalog->push_back(MakeVoiceEntry(info));
    return catalog;
}

// Guards g_catalog, g_listingHelper and g_prefetchPending. LoadCatalog runs under it, so a
// GetVoiceCatalog caller blocks while the prefetch is listing and then finds the list ready.
std::mutex g_catalogMutex;
// Signalled by EndPrefetch once g_prefetchPending turns false, waking TakeListingHelper.
std::condition_variable g_helperReady;
std::shared_ptr<const VoiceCatalog> g_catalog;
std::unique_ptr<HelperProcess> g_listingHelper;
bool g_prefetchPending = false;  // the prefetch may still list or keep a helper
// Serialises starting and stopping the prefetch thread. It is taken before g_catalogMutex and is
// never taken while g_catalogMutex is held.
std::mutex g_prefetchMutex;
// A helper dies with the thread that started it, so the prefetch thread
// stays until the catalogue is reset (or the process ends).
std::jthread g_prefetch;

// The listing from the cache when its key matches what is installed now;
// otherwise from a helper, stored for the next start under the key computed
// before it ran (a change while it runs makes that key stale).
HRESULT LoadCatalog(HelperProcess* idle, bool* fromCache) {
    *fromCache = false;
    std::string key;
    // With an idle helper no cache path is taken, so the key is never made and the cache is
    // neither read nor written. A key that cannot be made turns the cache off the same way.
    const std::string cachePath = idle == nullptr ? VoiceCachePath() : std::string();
    const bool keyed =
        !cachePath.empty() && MakeVoiceCacheKey(CurrentVoiceCacheSources(FindHelperPath()), &key);
    std::vector<VoiceInfo> voices;
    if (keyed && ReadVoiceCache(cachePath, key, &voices)) {
        g_catalog = MakeCatalog(voices);
        *fromCache = true;
        return S_OK;
    }
    // Whatever a failed cache read left in voices is dropped, so it cannot mix with the fresh
    // listing.
    voices.clear();
    const HRESULT status = FetchListing(idle, &voices, &g_listingHelper);
    if (Failed(status)) return status;
    if (keyed) WriteVoiceCache(cachePath, key, voices);  // without it the next start lists again
    g_catalog = MakeCatalog(voices);
    return S_OK;
}

// The engine's first voice renders with a helper kept here: the one that
// listed, or, when the list came from the cache, one started now.
void KeepAHelper(bool fromCache) {
    {
        std::lock_guard lock(g_catalogMutex);
        // Nothing to do when a helper is already parked, or when the list came from a helper
        // rather than the cache, since LoadCatalog has then kept or left it.
        if (!fromCache || g_listingHelper) return;
    }
    // The helper is started outside the lock so GetVoiceCatalog callers are not held up. The check
    // is repeated after relocking, and a helper that lost that race is destroyed here.
    std::unique_ptr<HelperProcess> started;
    if (Failed(HelperProcess::Start(&started))) started.reset();  // the engine meets it again
    std::lock_guard lock(g_catalogMutex);
    if (!g_listingHelper) g_listingHelper = std::move(started);
}

// Clears the flag under the lock, then wakes every TakeListingHelper waiter; every path that ends
// or abandons a prefetch calls it.
void EndPrefetch() {
    {
        std::lock_guard lock(g_catalogMutex);
        g_prefetchPending = false;
    }
    g_helperReady.notify_all();
}

// Runs on g_prefetch: loads the list unless a caller already has, keeps a helper beside it, then
// releases TakeListingHelper waiters.
void Prefetch(std::stop_token stop) {
    bool fromCache = false;
    bool loaded = false;
    {
        std::lock_guard lock(g_catalogMutex);
        // A failure is met again, and reported, by the caller.
        loaded = !g_catalog && Succeeded(LoadCatalog(nullptr, &fromCache));
    }
    if (loaded) KeepAHelper(fromCache);
    EndPrefetch();
    // With nothing loaded, no helper was kept on this thread, so it can end at once; g_prefetch
    // stays joinable until ResetVoiceCatalog joins it.
    if (!loaded) return;
    std::mutex mutex;
    std::unique_lock lock(mutex);
    // The predicate never holds, so the wait ends only when a stop is requested, by
    // ResetVoiceCatalog or by the jthread's destructor at exit; the local mutex exists only
    // because the wait needs a lock.
    std::condition_variable_any().wait(lock, stop, [] { return false; });
}

}  // namespace

// Decodes by hand; example: bytes E4 B8 AD give a 3-byte lead with bits 4, then (4<<6)|0x38 =
// 0x138, then (0x138<<6)|0x2D = 0x4E2D, one UTF-16 unit.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            codePoint = byte;
        } else if ((byte >> 5) == 0x6) {
            length = 2;
            codePoint = byte & 0x1F;
        } else if ((byte >> 4) == 0xE) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if ((byte >> 3) == 0x1E) {
            length = 4;
            codePoint = byte & 0x07;
        }
        if (length > 1) {
            // A sequence cut off by the end of the text also becomes U+FFFD, and decoding resumes
            // at the very next byte.
            if (i + length > text.size()) {
                codePoint = 0xFFFD;
                length = 1;
            } else {
                for (std::size_t k = 1; k < length; ++k)
                    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        // Example: 0x1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 &
        // 0x3FF = 0x200 gives 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return out;
}

// A failed load leaves g_catalog empty, so the next call lists again; after a success every later
// caller gets the kept list without listing.
HRESULT GetVoiceCatalog(std::shared_ptr<const VoiceCatalog>* catalog, HelperProcess* idle) {
    std::lock_guard lock(g_catalogMutex);
    if (!g_catalog) {
        bool fromCache = false;
        HRESULT status = LoadCatalog(idle, &fromCache);
        if (Failed(status)) return status;
    }
    *catalog = g_catalog;
    return S_OK;
}

std::unique_ptr<HelperProcess> TakeListingHelper() {
    std::unique_lock lock(g_catalogMutex);
    // With no prefetch ever started the flag is false and this returns at once. Moving out leaves
    // the member empty, so a second call gets null.
    g_helperReady.wait(lock, [] { return !g_prefetchPending; });
    return std::move(g_listingHelper);
}

void PrefetchVoiceCatalog() {
    std::lock_guard lock(g_prefetchMutex);
    // A thread that finished but was not yet joined still counts, so at most one prefetch runs
    // between resets.
    if (g_prefetch.joinable()) return;
    {
        std::lock_guard catalogLock(g_catalogMutex);
        // Set before the thread exists, so a TakeListingHelper call racing the start already
        // waits.
        g_prefetchPending = true;
    }
    try {
        g_prefetch = std::jthread(Prefetch);
    } catch (const std::system_error&) {
        EndPrefetch();  // no thread: the first caller lists the voices itself
    }
}

void ResetVoiceCatalog() {
    {
        std::lock_guard lock(g_prefetchMutex);
        // Stop and join happen while holding only g_prefetchMutex, because the thread may still
        // need g_catalogMutex to finish its load.
        if (g_prefetch.joinable()) {
            g_prefetch.request_stop();
            g_prefetch.join();
        }
    }
    std::lock_guard lock(g_catalogMutex);
    g_catalog.reset();
    g_listingHelper.reset();
}

// Moves the first voice of the first preferred code found to the front and keeps the rest in
// catalogue order; with no match the copy is unchanged. Example: candidates en-us, en-gb over
// voices [de, en-gb, en-us] give [en-us, de, en-gb].
VoiceCatalog OrderForLanguage(const VoiceCatalog& catalog, LANGID language) {
    std::size_t first = catalog.size();
    for (std::string_view code : PreferredVoices(language)) {
        first = FindFirstSpeaker(catalog, code);
        if (first < catalog.size()) break;
    }
    VoiceCatalog ordered;
    ordered.reserve(catalog.size());
    if (first < catalog.size()) ordered.push_back(catalog[first]);
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (i != first) ordered.push_back(catalog[i]);
    return ordered;
}

// Linear search; the pointer points into catalog and is valid only while that vector is neither
// changed nor destroyed.
const VoiceEntry* FindVoiceByTokenId(const VoiceCatalog& catalog, std::u16string_view tokenId) {
    for (const VoiceEntry& entry : catalog)
        if (entry.tokenId == tokenId) return &entry;
    return nullptr;
}

}  // namespace orvane::espeak
