/*
 * Checks that a pinyin syllable with a trailing tone digit names a real Mandarin syllable and
 * returns it in one fixed spelling: lower case, with ü written as v and the tone digit kept at the
 * end. Letters are folded to lower case, the UTF-8 ü or Ü and the input-method spelling u: become
 * v, and lue or nue become lve or nve. The toneless result is then looked up in the sorted
 * syllable table. Any failed step yields nullopt rather than a partly normalised string.
 */
#include "speech/mandarin/pinyin_syllable.h"

#include <algorithm>
#include <iterator>

namespace orvane::mandarin {
namespace {

// Every toneless syllable of Standard Mandarin, sorted, ü written as v.
constexpr std::string_view kSyllables[] = {
    "a",     "ai",    "an",    "ang",    "ao",     "ba",    "bai",   "ban",   "bang",   "bao",
    "bei",   "ben",   "beng",  "bi",     "bian",   "biao",  "bie",   "bin",   "bing",   "bo",
    "bu",    "ca",    "cai",   "can",    "cang",   "cao",   "ce",    "cen",   "ceng",   "cha",
    "chai",  "chan",  "chang", "chao",   "che",    "chen",  "cheng", "chi",   "chong",  "chou",
    "chu",   "chua",  "chuai", "chuan",  "chuang", "chui",  "chun",  "chuo",  "ci",     "cong",
    "cou",   "cu",    "cuan",  "cui",    "cun",    "cuo",   "da",    "dai",   "dan",    "dang",
    "dao",   "de",    "dei",   "den",    "deng",   "di",    "dia",   "dian",  "diao",   "die",
    "ding",  "diu",   "dong",  "dou",    "du",     "duan",  "dui",   "dun",   "duo",    "e",
    "ei",    "en",    "eng",   "er",     "fa",     "fan",   "fang",  "fei",   "fen",    "feng",
    "fo",    "fou",   "fu",    "ga",     "gai",    "gan",   "gang",  "gao",   "ge",     "gei",
    "gen",   "geng",  "gong",  "gou",    "gu",     "gua",   "guai",  "guan",  "guang",  "gui",
    "gun",   "guo",   "ha",    "hai",    "han",    "hang",  "hao",   "he",    "hei",    "hen",
    "heng",  "hng",   "hong",  "hou",    "hu",     "hua",   "huai",  "huan",  "huang",  "hui",
    "hun",   "huo",   "ji",    "jia",    "jian",   "jiang", "jiao",  "jie",   "jin",    "jing",
    "jiong", "jiu",   "ju",    "juan",   "jue",    "jun",   "ka",    "kai",   "kan",    "kang",
    "kao",   "ke",    "kei",   "ken",    "keng",   "kong",  "kou",   "ku",    "kua",    "kuai",
    "kuan",  "kuang", "kui",   "kun",    "kuo",    "la",    "lai",   "lan",   "lang",   "lao",
    "le",    "lei",   "leng",  "li",     "lia",    "lian",  "liang", "liao",  "lie",    "lin",
    "ling",  "liu",   "lo",    "long",   "lou",    "lu",    "luan",  "lun",   "luo",    "lv",
    "lve",   "m",     "ma",    "mai",    "man",    "mang",  "mao",   "me",    "mei",    "men",
    "meng",  "mi",    "mian",  "miao",   "mie",    "min",   "ming",  "miu",   "mo",     "mou",
    "mu",    "n",     "na",    "nai",    "nan",    "nang",  "nao",   "ne",    "nei",    "nen",
    "neng",  "ng",    "ni",    "nian",   "niang",  "niao",  "nie",   "nin",   "ning",   "niu",
    "nong",  "nou",   "nu",    "nuan",   "nuo",    "nv",    "nve",   "o",     "ou",     "pa",
    "pai",   "pan",   "pang",  "pao",    "pei",    "pen",   "peng",  "pi",    "pian",   "piao",
    "pie",   "pin",   "ping",  "po",     "pou",    "pu",    "qi",    "qia",   "qian",   "qiang",
    "qiao",  "qie",   "qin",   "qing",   "qiong",  "qiu",   "qu",    "quan",  "que",    "qun",
    "ran",   "rang",  "rao",   "re",     "ren",    "reng",  "ri",    "rong",  "rou",    "ru",
    "rua",   "ruan",  "rui",   "run",    "ruo",    "sa",    "sai",   "san",   "sang",   "sao",
    "se",    "sen",   "seng",  "sha",    "shai",   "shan",  "shang", "shao",  "she",    "shei",
    "shen",  "sheng", "shi",   "shou",   "shu",    "shua",  "shuai", "shuan", "shuang", "shui",
    "shun",  "shuo",  "si",    "song",   "sou",    "su",    "suan",  "sui",   "sun",    "suo",
    "ta",    "tai",   "tan",   "tang",   "tao",    "te",    "tei",   "teng",  "ti",     "tian",
    "tiao",  "tie",   "ting",  "tong",   "tou",    "tu",    "tuan",  "tui",   "tun",    "tuo",
    "wa",    "wai",   "wan",   "wang",   "wei",    "wen",   "weng",  "wo",    "wu",     "xi",
    "xia",   "xian",  "xiang", "xiao",   "xie",    "xin",   "xing",  "xiong", "xiu",    "xu",
    "xuan",  "xue",   "xun",   "ya",     "yan",    "yang",  "yao",   "ye",    "yi",     "yin",
    "ying",  "yo",    "yong",  "you",    "yu",     "yuan",  "yue",   "yun",   "za",     "zai",
    "zan",   "zang",  "zao",   "ze",     "zei",    "zen",   "zeng",  "zha",   "zhai",   "zhan",
    "zhang", "zhao",  "zhe",   "zhei",   "zhen",   "zheng", "zhi",   "zhong", "zhou",   "zhu",
    "zhua",  "zhuai", "zhuan", "zhuang", "zhui",   "zhun",  "zhuo",  "zi",    "zong",   "zou",
    "zu",    "zuan",  "zui",   "zun",    "zuo",
};

}  // namespace

// Worked examples: "Zhang3" gives "zhang3", "lu:e4" gives "lve4", "NÜ3" gives "nv3", and "zhv1" or
// "ma" give nullopt.
std::optional<std::string> NormalisePinyinSyllable(std::string_view syllable) {
    // At least one letter and one tone digit are needed, so empty and one-character input fail
    // here.
    if (syllable.size() < 2) return std::nullopt;
    const char tone = syllable.back();
    // Only tones 1 to 5 are accepted; a syllable with no tone digit fails instead of getting a
    // default.
    if (tone < '1' || tone > '5') return std::nullopt;
    std::string base;
    const std::string_view letters = syllable.substr(0, syllable.size() - 1);
    // The index is advanced by hand inside the loop for two-byte characters, so this cannot be a
    // range-based loop.
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        if (c >= 'A' && c <= 'Z') {
            base.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c >= 'a' && c <= 'z') {
            base.push_back(c);
        } else if (letters.substr(i, 2) == "\xC3\xBC" || letters.substr(i, 2) == "\xC3\x9C") {
            base.push_back('v');  // ü, Ü
            // Skips the second byte of the two-byte UTF-8 sequence so it is not read again as an
            // unknown character.
            ++i;
        } else if (c == ':' && !base.empty() && base.back() == 'u') {
            // The colon is accepted only right after a u; a colon anywhere else falls through to
            // the failure below.
            base.back() = 'v';  // u: as some input methods write ü
        } else {
            // Digits, spaces and any other non-ASCII text reject the whole syllable.
            return std::nullopt;
        }
    }
    // Only these two exact bases are rewritten, because the table lists lve and nve; jue, que, xue
    // and yue already match their table entries as written.
    if (base == "lue" || base == "nue") base[1] = 'v';  // the common spelling of lüe, nüe
    // binary_search only works while kSyllables stays sorted, so any new entry must keep that
    // order.
    if (!std::binary_search(std::begin(kSyllables), std::end(kSyllables), std::string_view(base))) {
        return std::nullopt;
    }
    // The tone digit is put back after the lookup, so the table itself holds only toneless bases.
    base.push_back(tone);
    return base;
}

}  // namespace orvane::mandarin
