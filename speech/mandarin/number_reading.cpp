/*
 * Rewrites digits and number symbols in UTF-32 text as Chinese characters, so that the word reader
 * later sees only words. NumberReader walks the text once: ReadTokenAt tries dates, dotted codes,
 * hyphened codes, clock times or ratios, and fractions in that order, and then a plain quantity or
 * range. Any character it does not consume is copied unchanged. Reading choices look at the text
 * around a number: measure words after it, keywords before it, and the end of the last code read,
 * which lastCodeEnd_ carries from one number to the next. Each reader handles one text, because
 * Read moves its output out.
 */
#include "speech/mandarin/number_reading.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::mandarin {
namespace {

using Text = std::u32string_view;
// Marks "no value": from SmallValue when a run is too long, and for lastCodeEnd_ before any code.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The largest place Chinese names in everyday reading is 千亿: 12 digits.
constexpr std::size_t kLongestValue = 12;

// Indexed by digit value, so the order must stay 0 to 9.
constexpr std::u32string_view kDigitNames = U"零一二三四五六七八九";

// Characters after a number that count it, so a lone 2 reads 两.
constexpr std::u32string_view kMeasureWords =
    U"个位只张本条件次种块元角分点天年周岁人名份双对套间所座门架棵朵匹头口瓶碗盒包袋箱支枝根"
    U"片颗粒篇首句封项场顿趟遍回下倍成辆台家部斤公克吨升米秒小星千万亿枚轮期批滴";

// Words right before a number that make it a code read digit by digit.
constexpr std::array<std::u32string_view, 24> kCodeWords = {
    U"电话", U"号码", U"手机", U"手机号", U"房间",   U"房号", U"航班", U"邮编",
    U"车次", U"编号", U"分机", U"传真",   U"热线",   U"工号", U"学号", U"账号",
    U"帐号", U"卡号", U"单号", U"尾号",   U"验证码", U"密码", U"区号", U"代码"};

// Words right before a colon pair that make it a score or ratio.
constexpr std::array<std::u32string_view, 4> kRatioWords = {U"比分", U"比例", U"比率", U"战绩"};
// Words right before H:MM:SS that make it a length of time.
constexpr std::array<std::u32string_view, 5> kDurationWords = {U"用时", U"耗时", U"历时", U"时长",
                                                               U"成绩"};
// Characters right after a colon pair that make it a score.
constexpr std::u32string_view kScoreFollowers = U"胜赢输负击战获取领落";
// Characters before 以 where 以 is part of a word (可以, 所以...), not "by".
constexpr std::u32string_view kWordsEndingInYi = U"可所足加予得难用之给";

// `written` is matched exactly, case included, against the letters after a number.
struct Unit {
    std::u32string_view written;
    std::u32string_view reading;
    bool counts;  // 2 before it reads 两
};

// Matching is case-sensitive, so upper-case spellings need their own entries. Entries are compared
// for exact equality, so their order does not matter.
constexpr std::array<Unit, 30> kLatinUnits = {{
    {U"km/h", U"公里每小时", true},
    {U"m/s", U"米每秒", true},
    {U"km²", U"平方公里", true},
    {U"m²", U"平方米", true},
    {U"cm²", U"平方厘米", true},
    {U"mm²", U"平方毫米", true},
    {U"m³", U"立方米", true},
    {U"cm³", U"立方厘米", true},
    {U"kg", U"千克", true},
    {U"KG", U"千克", true},
    {U"g", U"克", true},
    {U"mg", U"毫克", true},
    {U"t", U"吨", true},
    {U"km", U"公里", true},
    {U"KM", U"公里", true},
    {U"m", U"米", true},
    {U"cm", U"厘米", true},
    {U"mm", U"毫米", true},
    {U"ml", U"毫升", true},
    {U"mL", U"毫升", true},
    {U"L", U"升", true},
    {U"kW", U"千瓦", true},
    {U"kWh", U"千瓦时", true},
    {U"Hz", U"赫兹", true},
    {U"kHz", U"千赫", true},
    {U"MHz", U"兆赫", true},
    {U"GHz", U"吉赫", true},
    {U"min", U"分钟", true},
    {U"h", U"小时", true},
    {U"ms", U"毫秒", true},
}};

// Temperatures never take 两: 2℃ reads 二摄氏度.
constexpr Unit kCelsius = {U"℃", U"摄氏度", false};
constexpr Unit kFahrenheit = {U"℉", U"华氏度", false};
constexpr Unit kDegree = {U"°", U"度", false};

struct Currency {
    char32_t symbol;
    std::u32string_view reading;
};

// The half-width and full-width yen signs both read 元.
constexpr std::array<Currency, 5> kCurrencies = {
    {{U'¥', U"元"}, {U'￥', U"元"}, {U'$', U"美元"}, {U'€', U"欧元"}, {U'£', U"英镑"}}};

enum class Share { kNone, kPercent, kPermille, kPermyriad };

// ASCII and full-width digits both map to 0 to 9; anything else gives -1.
int DigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'０' && c <= U'９') return static_cast<int>(c - U'０');
    return -1;
}

bool IsDigit(char32_t c) { return DigitValue(c) >= 0; }

bool IsLatinLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// Hyphen-minus, the Unicode minus sign and the full-width hyphen all count.
bool IsMinus(char32_t c) { return c == U'-' || c == U'−' || c == U'－'; }

// A hyphen between two numbers may also join parts of a code (010-8888).
bool IsHyphen(char32_t c) { return c == U'-' || c == U'－'; }

bool IsRangeMark(char32_t c) {
    return IsHyphen(c) || c == U'~' || c == U'～' || c == U'〜' || c == U'—' || c == U'–';
}

bool IsColon(char32_t c) { return c == U':' || c == U'：'; }

bool IsSlash(char32_t c) { return c == U'/' || c == U'／'; }

bool IsDateMark(char32_t c) { return IsHyphen(c) || IsSlash(c) || c == U'.' || c == U'．'; }

bool IsCalendarWord(char32_t c) {
    return c == U'月' || c == U'日' || c == U'号' || c == U'点' || c == U'时';
}

// The 0 that At and Before return outside the text never counts as a member.
bool Contains(std::u32string_view set, char32_t c) {
    return c != 0 && set.find(c) != std::u32string_view::npos;
}

Share ShareOf(char32_t c) {
    if (c == U'%' || c == U'％') return Share::kPercent;
    if (c == U'‰') return Share::kPermille;
    if (c == U'‱') return Share::kPermyriad;
    return Share::kNone;
}

// Said before the number: 50% becomes 百分之五十.
std::u32string_view ShareReading(Share share) {
    switch (share) {
        case Share::kPercent:
            return U"百分之";
        case Share::kPermille:
            return U"千分之";
        case Share::kPermyriad:
            return U"万分之";
        case Share::kNone:
            break;
    }
    return U"";
}

const Currency* CurrencyOf(char32_t c) {
    for (const Currency& currency : kCurrencies) {
        if (currency.symbol == c) return &currency;
    }
    return nullptr;
}

const Unit* LatinUnitNamed(Text written) {
    for (const Unit& unit : kLatinUnits) {
        if (unit.written == written) return &unit;
    }
    return nullptr;
}

// Digits as written, in ASCII, whatever their width in the text.
struct DigitRun {
    // One past the last digit scanned.
    std::size_t end = 0;
    std::string digits;

    std::size_t size() const { return digits.size(); }
    // A lone "0" does not count as a leading zero.
    bool HasLeadingZero() const { return digits.size() > 1 && digits[0] == '0'; }
    // The value when it fits comfortably, or kNone.
    std::size_t SmallValue() const {
        if (digits.size() > 6) return kNone;
        std::size_t value = 0;
        for (char d : digits) value = value * 10 + static_cast<std::size_t>(d - '0');
        return value;
    }
};

// A number as written: integer digits, optional thousands grouping and decimals.
struct Numeral {
    std::size_t end = 0;
    // Grouped digits are joined without commas: "12,345" gives "12345".
    std::string integerDigits;
    std::string fractionDigits;
    bool grouped = false;
    bool hasFraction = false;

    bool IsPlainRun() const { return !grouped && !hasFraction; }
};

// A number with what is written around it: sign, money, share or unit.
struct Quantity {
    // Includes the minus sign and the currency symbol when present.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool negative = false;
    const Currency* currency = nullptr;
    Share share = Share::kNone;
    const Unit* unit = nullptr;
    Numeral numeral;

    bool IsBare() const {
        return !negative && currency == nullptr && share == Share::kNone && unit == nullptr;
    }
};

// In codes, 1 is read 幺.
enum class DigitStyle { kPlain, kCode };

// kValue reads with places (一千二百), kDigits and kYear read digit by digit, kCode reads digit by
// digit with 幺.
enum class Reading { kValue, kDigits, kCode, kYear };

struct ClockTime {
    std::size_t end = 0;
    std::size_t hour = 0;
    std::size_t minute = 0;
    std::size_t second = 0;
    bool hasSeconds = false;
};

struct CalendarDate {
    std::size_t end = 0;
    std::string year;
    std::size_t month = 0;
    std::size_t day = 0;  // 0 when only year and month are written
};

class NumberReader {
  public:
    // The output is usually longer than the input, because one digit often becomes a digit and a
    // place.
    explicit NumberReader(Text text) : text_(text) { out_.reserve(text.size() + text.size() / 2); }

    // ReadTokenAt returns the position it was given when nothing there is a number token; that one
    // character is then copied.
    std::u32string Read() {
        std::size_t position = 0;
        while (position < text_.size()) {
            const std::size_t end = ReadTokenAt(position);
            if (end > position) {
                position = end;
            } else {
                out_.push_back(text_[position]);
                ++position;
            }
        }
        return std::move(out_);
    }

  private:
    // Returns 0 past the end, so lookahead needs no bounds checks.
    char32_t At(std::size_t position) const {
        return position < text_.size() ? text_[position] : char32_t{0};
    }

    // Returns 0 at the start of the text.
    char32_t Before(std::size_t position) const {
        return position > 0 && position <= text_.size() ? text_[position - 1] : char32_t{0};
    }

    bool EndsWithAt(std::size_t end, std::u32string_view word) const {
        return end >= word.size() && text_.substr(end - word.size(), word.size()) == word;
    }

    // Clamping begin keeps substr from throwing when begin is past the end.
    bool StartsWithAt(std::size_t begin, std::u32string_view word) const {
        return text_.substr(std::min(begin, text_.size()), word.size()) == word;
    }

    // ---- scanning ----

    DigitRun ScanDigits(std::size_t position) const {
        // Full-width digits are stored as ASCII, so later steps compare only '0' to '9'.
        DigitRun run;
        while (position < text_.size() && IsDigit(text_[position])) {
            run.digits.push_back(static_cast<char>('0' + DigitValue(text_[position])));
            ++position;
        }
        run.end = position;
        return run;
    }

    // The comma needs exactly three digits after it. "1,2345" is not grouping, because a fourth
    // digit follows.
    bool IsGroupOfThreeAt(std::size_t comma) const {
        return At(comma) == U',' && IsDigit(At(comma + 1)) && IsDigit(At(comma + 2)) &&
               IsDigit(At(comma + 3)) && !IsDigit(At(comma + 4));
    }

    std::size_t DigitsEnd(std::size_t position) const {
        while (position < text_.size() && IsDigit(text_[position])) ++position;
        return position;
    }

    // Callers call this only where a digit stands, so integerDigits[0] exists. "12,345.6" gives
    // "12345", fraction "6", grouped.
    Numeral ScanNumeral(std::size_t position) const {
        Numeral numeral;
        DigitRun run = ScanDigits(position);
        numeral.integerDigits = std::move(run.digits);
        position = run.end;
        // Grouping applies only after a lead of 1 to 3 digits without a leading zero.
        const bool mayGroup = numeral.integerDigits.size() <= 3 && numeral.integerDigits[0] != '0';
        while (mayGroup && IsGroupOfThreeAt(position)) {
            for (std::size_t i = 1; i <= 3; ++i) {
                numeral.integerDigits.push_back(
                    static_cast<char>('0' + DigitValue(text_[position + i])));
            }
            numeral.grouped = true;
            position += 4;
        }
        // The decimal point needs a digit after it, so the full stop in "共5." stays a full stop.
        if ((At(position) == U'.' || At(position) == U'．') && IsDigit(At(position + 1))) {
            DigitRun fraction = ScanDigits(position + 1);
            numeral.fractionDigits = std::move(fraction.digits);
            numeral.hasFraction = true;
            position = fraction.end;
        }
        numeral.end = position;
        return numeral;
    }

    // A minus sign reads 负 only where it cannot be a hyphen inside a word
    // or between numbers.
    bool IsNegativeSignAt(std::size_t position) const {
        // Rejected after a digit, a letter, another minus, '.', '/' or '_'. So 2-3, A-3 and x_-1
        // keep their hyphen.
        if (!IsMinus(At(position)) || !IsDigit(At(position + 1))) return false;
        const char32_t before = Before(position);
        return !IsDigit(before) && !IsLatinLetter(before) && !IsMinus(before) && before != U'.' &&
               before != U'/' && before != U'_';
    }

    // Latin units after a number, with one optional space: "5 kg", "3m²".
    const Unit* MatchLatinUnit(std::size_t position, std::size_t* end) const {
        // A space is skipped only when a letter follows it, so "5 个" has no unit.
        if (At(position) == U' ' && IsLatinLetter(At(position + 1))) ++position;
        std::size_t letters = position;
        while (IsLatinLetter(At(letters))) ++letters;
        if (letters == position) return nullptr;
        // The extended form adds ² or ³, or a slash with a second letter run as in km/h.
        std::size_t extended = letters;
        if (At(extended) == U'²' || At(extended) == U'³') {
            ++extended;
        } else if (At(extended) == U'/' && IsLatinLetter(At(extended + 1))) {
            ++extended;
            while (IsLatinLetter(At(extended))) ++extended;
        }
        // The longer form is tried first. A candidate followed by a digit is skipped. The bare
        // letters are skipped when ² or ³ follows, so an unknown squared unit does not lose its
        // 平方.
        for (std::size_t candidateEnd : {extended, letters}) {
            const char32_t after = At(candidateEnd);
            if (IsLatinLetter(after) || IsDigit(after)) continue;
            if (candidateEnd == letters && (after == U'²' || after == U'³')) continue;
            if (const Unit* unit =
                    LatinUnitNamed(text_.substr(position, candidateEnd - position))) {
                *end = candidateEnd;
                return unit;
            }
        }
        return nullptr;
    }

    // ℃ and ℉ are one character. "°C" and "°F" count only when no letter follows. A bare ° reads
    // 度.
    const Unit* MatchSymbolUnit(std::size_t position, std::size_t* end) const {
        const char32_t c = At(position);
        if (c == U'℃' || c == U'℉') {
            *end = position + 1;
            return c == U'℃' ? &kCelsius : &kFahrenheit;
        }
        if (c != U'°') return nullptr;
        const char32_t scale = At(position + 1);
        if ((scale == U'C' || scale == U'F') && !IsLatinLetter(At(position + 2))) {
            *end = position + 2;
            return scale == U'C' ? &kCelsius : &kFahrenheit;
        }
        *end = position + 1;
        return &kDegree;
    }

    // Gives nullopt when no digit follows the sign and symbol. A share or unit is looked for only
    // when there is no currency, so ¥5% keeps its % as text.
    std::optional<Quantity> ScanQuantity(std::size_t position, bool allowSign) const {
        Quantity quantity;
        quantity.begin = position;
        if (allowSign && IsNegativeSignAt(position)) {
            quantity.negative = true;
            ++position;
        }
        quantity.currency = CurrencyOf(At(position));
        if (quantity.currency != nullptr) ++position;
        if (!IsDigit(At(position))) return std::nullopt;
        quantity.numeral = ScanNumeral(position);
        position = quantity.numeral.end;
        if (quantity.currency == nullptr) {
            std::size_t unitEnd = position;
            quantity.share = ShareOf(At(position));
            if (quantity.share != Share::kNone) {
                ++position;
            } else if ((quantity.unit = MatchSymbolUnit(position, &unitEnd)) != nullptr ||
                       (quantity.unit = MatchLatinUnit(position, &unitEnd)) != nullptr) {
                position = unitEnd;
            }
        }
        quantity.end = position;
        return quantity;
    }

    // ---- context ----

    // Skips a colon, spaces, 是 or 为 between a keyword and its number.
    std::size_t KeywordEndBefore(std::size_t position) const {
        // Walks back at most three characters. In "电话: 123" the space and colon are skipped, so
        // the keyword's end is found.
        for (int skipped = 0; skipped < 3 && position > 0; ++skipped) {
            const char32_t c = text_[position - 1];
            if (!IsColon(c) && c != U' ' && c != U'是' && c != U'为') break;
            --position;
        }
        return position;
    }

    bool FollowsCodeWord(std::size_t begin) const {
        const std::size_t end = KeywordEndBefore(begin);
        for (std::u32string_view word : kCodeWords) {
            if (EndsWithAt(end, word)) return true;
        }
        return false;
    }

    // Matches 302室, 302房 and 302号房.
    bool IsRoomWordAt(std::size_t position) const {
        const char32_t c = At(position);
        return c == U'室' || c == U'房' || (c == U'号' && At(position + 1) == U'房');
    }

    // A digit group right after a code and a hyphen continues it, and so does
    // one of 3 digits or more after a space (138 1234 5678).
    bool ContinuesCode(std::size_t begin, std::size_t digitCount) const {
        // The group must start one character after the last code ended, with a hyphen between them
        // or a space. "010-8888" reads both groups as a code: 010 has a leading zero, and 8888
        // follows it after a hyphen.
        if (lastCodeEnd_ == kNone || begin != lastCodeEnd_ + 1) return false;
        return IsHyphen(Before(begin)) || (Before(begin) == U' ' && digitCount >= 3);
    }

    // 年级, 次方 and 分之 begin with a measure word but do not count a number, so 2年级 keeps 二.
    bool IsCountedBy(std::size_t position) const {
        const char32_t c = At(position);
        if (!Contains(kMeasureWords, c)) return false;
        return !StartsWithAt(position, U"年级") && !StartsWithAt(position, U"次方") &&
               !StartsWithAt(position, U"分之");
    }

    // A score shows by a ratio keyword before the pair, by 以 used alone ("以3:1"), or by a result
    // character right after the pair ("3:1获胜").
    bool IsScoreContext(std::size_t begin, std::size_t end) const {
        const std::size_t keywordEnd = KeywordEndBefore(begin);
        for (std::u32string_view word : kRatioWords) {
            if (EndsWithAt(keywordEnd, word)) return true;
        }
        if (Before(begin) == U'以' && !Contains(kWordsEndingInYi, Before(begin - 1))) return true;
        return Contains(kScoreFollowers, At(end));
    }

    // 11 digits starting with 1 and then 3 to 9.
    static bool IsMobileNumber(const std::string& digits) {
        return digits.size() == 11 && digits[0] == '1' && digits[1] >= '3';
    }

    // Round numbers such as 12000000 read as values even though they are long.
    static bool IsRoundNumber(const std::string& digits) {
        return digits.size() >= 4 && digits.compare(digits.size() - 4, 4, "0000") == 0;
    }

    // How a number is read; `follower` is where the text after the whole
    // expression starts (after a range's second number, say).
    Reading ChooseReading(const Quantity& quantity, std::size_t follower) const {
        const Numeral& numeral = quantity.numeral;
        const std::string& digits = numeral.integerDigits;
        if (!quantity.IsBare() || !numeral.IsPlainRun() || Before(quantity.begin) == U'第') {
            return Reading::kValue;
        }
        const char32_t next = At(follower);
        if (digits.size() == 4 && next == U'年') return Reading::kYear;
        if (digits[0] == '0' && digits.size() >= 2) {
            if (digits.size() == 2)
                return IsCalendarWord(next) ? Reading::kValue : Reading::kDigits;
            return Reading::kCode;
        }
        if (IsLatinLetter(Before(quantity.begin)) || FollowsCodeWord(quantity.begin) ||
            ContinuesCode(quantity.begin, digits.size()) || IsRoomWordAt(follower)) {
            return Reading::kCode;
        }
        if (IsMobileNumber(digits)) return Reading::kCode;
        if (digits.size() >= 7 && !IsCountedBy(follower) && !IsRoundNumber(digits)) {
            return Reading::kCode;
        }
        return digits.size() > kLongestValue ? Reading::kDigits : Reading::kValue;
    }

    // 第2 never takes 两, and shares never do. With a currency it always does (¥2 is 两元); with a
    // unit it does when the unit counts; otherwise it does when a measure word follows.
    bool TakesLiang(const Quantity& quantity, std::size_t follower) const {
        if (Before(quantity.begin) == U'第') return false;
        if (quantity.share != Share::kNone) return false;
        if (quantity.currency != nullptr) return true;
        if (quantity.unit != nullptr) return quantity.unit->counts;
        return IsCountedBy(follower);
    }

    // ---- writing ----

    void AppendDigit(char digit, DigitStyle style) {
        if (style == DigitStyle::kCode && digit == '1') {
            out_.push_back(U'幺');
        } else {
            out_.push_back(kDigitNames[static_cast<std::size_t>(digit - '0')]);
        }
    }

    void AppendDigits(std::string_view digits, DigitStyle style) {
        for (char digit : digits) AppendDigit(digit, style);
    }

    // One group of four places below 万; `head` when nothing was said before.
    void AppendSection(std::size_t value, bool head) {
        static constexpr std::array<std::size_t, 4> kPlaces = {1000, 100, 10, 1};
        static constexpr std::u32string_view kPlaceNames = U"千百十";
        bool started = false;
        bool pendingZero = false;
        for (std::size_t index = 0; index < kPlaces.size(); ++index) {
            const std::size_t digit = value / kPlaces[index] % 10;
            if (digit == 0) {
                pendingZero = started;
                continue;
            }
            if (pendingZero) out_.push_back(U'零');
            pendingZero = false;
            const bool bareTen = kPlaces[index] == 10 && digit == 1 && !started && head;
            if (!bareTen) {
                // 2 in the thousands place reads 两: 2000 is 两千.
                out_.push_back(digit == 2 && kPlaces[index] == 1000 ? U'两' : kDigitNames[digit]);
            }
            if (index < kPlaceNames.size()) out_.push_back(kPlaceNames[index]);
            started = true;
        }
    }

    // An integer of at most 12 significant digits, read with its places.
    void AppendIntegerValue(std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string_view::npos) {
            out_.push_back(U'零');
            return;
        }
        digits.remove_prefix(first);
        std::size_t value = 0;
        for (char digit : digits) value = value * 10 + static_cast<std::size_t>(digit - '0');
        const std::array<std::size_t, 3> sections = {value / 100000000, value / 10000 % 10000,
                                                     value % 10000};
        static constexpr std::u32string_view kSectionNames = U"亿万";
        bool said = false;
        bool gap = false;
        for (std::size_t index = 0; index < sections.size(); ++index) {
            const std::size_t section = sections[index];
            if (section == 0) {
                gap = said;
                continue;
            }
            if (said && (gap || section < 1000)) out_.push_back(U'零');
            const bool named = index < kSectionNames.size();
            // A named section of exactly 2 reads 两: 20000 is 两万.
            if (section == 2 && named) {
                out_.push_back(U'两');
            } else {
                AppendSection(section, !said);
            }
            if (named) out_.push_back(kSectionNames[index]);
            said = true;
            gap = false;
        }
    }

    // A code records its end in lastCodeEnd_ for ContinuesCode. More than 12 significant digits
    // fall back to plain digits. 两 replaces a lone 2, or 02, only when there is no fraction.
    // Decimals are read digit by digit: 3.14 becomes 三点一四.
    void AppendNumeral(const Numeral& numeral, Reading reading, bool liang) {
        const std::string& digits = numeral.integerDigits;
        switch (reading) {
            case Reading::kCode:
                AppendDigits(digits, DigitStyle::kCode);
                lastCodeEnd_ = numeral.end;
                return;
            case Reading::kDigits:
            case Reading::kYear:
                AppendDigits(digits, DigitStyle::kPlain);
                return;
            case Reading::kValue:
                break;
        }
        const std::size_t first = digits.find_first_not_of('0');
        const std::size_t significant = first == std::string::npos ? 0 : digits.size() - first;
        if (significant > kLongestValue) {
            AppendDigits(digits, DigitStyle::kPlain);
        } else if (liang && !numeral.hasFraction && significant == 1 && digits.back() == '2') {
            out_.push_back(U'两');
        } else {
            AppendIntegerValue(digits);
        }
        if (numeral.hasFraction) {
            out_.push_back(U'点');
            AppendDigits(numeral.fractionDigits, DigitStyle::kPlain);
        }
    }

    // The order is sign, share, number, then currency or unit name. -5% becomes 负百分之五, and ¥36
    // becomes 三十六元.
    void AppendQuantity(const Quantity& quantity, std::size_t follower) {
        if (quantity.negative) out_.push_back(U'负');
        out_ += ShareReading(quantity.share);
        AppendNumeral(quantity.numeral, ChooseReading(quantity, follower),
                      TakesLiang(quantity, follower));
        // ¥36元 says 元 once.
        if (quantity.currency != nullptr && !StartsWithAt(follower, quantity.currency->reading)) {
            out_ += quantity.currency->reading;
        }
        if (quantity.unit != nullptr) out_ += quantity.unit->reading;
    }

    void AppendSmallValue(std::size_t value) { AppendIntegerValue(std::to_string(value)); }

    // ---- dates ----

    std::optional<CalendarDate> ScanDate(std::size_t position) const {
        const DigitRun year = ScanDigits(position);
        const char32_t mark = At(year.end);
        if (year.size() != 4 || !IsDateMark(mark)) return std::nullopt;
        const DigitRun month = ScanDigits(year.end + 1);
        const std::size_t monthValue = month.SmallValue();
        if (month.size() == 0 || month.size() > 2 || monthValue < 1 || monthValue > 12) {
            return std::nullopt;
        }
        CalendarDate date{month.end, year.digits, monthValue, 0};
        if (At(month.end) == mark) {
            const DigitRun day = ScanDigits(month.end + 1);
            const std::size_t dayValue = day.SmallValue();
            if (day.size() == 0 || day.size() > 2 || dayValue < 1 || dayValue > 31) {
                return std::nullopt;
            }
            // A fourth group after the same mark, as in 2020.1.2.3, is not a date; TryDottedCode
            // then reads it.
            if (At(day.end) == mark && IsDigit(At(day.end + 1))) return std::nullopt;
            date.day = dayValue;
            date.end = day.end;
        } else {
            // Year and month alone: "2019/12", "2019-03"; "2019.12" is a decimal.
            const bool yearLike = year.digits[0] == '1' || year.digits[0] == '2';
            const bool monthWritten = IsSlash(mark) || (IsHyphen(mark) && month.size() == 2);
            if (!yearLike || !monthWritten || IsDigit(At(month.end))) return std::nullopt;
        }
        return date;
    }

    void AppendDate(const CalendarDate& date) {
        AppendDigits(date.year, DigitStyle::kPlain);
        out_.push_back(U'年');
        AppendSmallValue(date.month);
        out_.push_back(U'月');
        if (date.day != 0) {
            AppendSmallValue(date.day);
            out_.push_back(U'日');
        }
    }

    // Two dates joined by a range mark are read with 到. When the second part is not a date, only
    // the first date is consumed and the mark stays as text.
    std::size_t TryDate(std::size_t position) {
        const std::optional<CalendarDate> date = ScanDate(position);
        if (!date) return position;
        AppendDate(*date);
        if (IsRangeMark(At(date->end)) && IsDigit(At(date->end + 1))) {
            if (const std::optional<CalendarDate> last = ScanDate(date->end + 1)) {
                out_.push_back(U'到');
                AppendDate(*last);
                return last->end;
            }
        }
        return date->end;
    }

    // ---- clock times and ratios ----

    std::optional<ClockTime> ScanClock(std::size_t position) const {
        const DigitRun hour = ScanDigits(position);
        if (hour.size() == 0 || hour.size() > 2 || hour.SmallValue() > 24) return std::nullopt;
        if (!IsColon(At(hour.end))) return std::nullopt;
        const DigitRun minute = ScanDigits(hour.end + 1);
        if (minute.size() != 2 || minute.SmallValue() > 59) return std::nullopt;
        ClockTime clock{minute.end, hour.SmallValue(), minute.SmallValue(), 0, false};
        if (IsColon(At(minute.end)) && IsDigit(At(minute.end + 1))) {
            const DigitRun second = ScanDigits(minute.end + 1);
            if (second.size() != 2 || second.SmallValue() > 59) return std::nullopt;
            if (IsColon(At(second.end)) && IsDigit(At(second.end + 1))) return std::nullopt;
            clock.second = second.SmallValue();
            clock.hasSeconds = true;
            clock.end = second.end;
        }
        return clock;
    }

    // Minutes and seconds under ten keep their 零: 10:05 is 十点零五分.
    void AppendTwoPlaces(std::size_t value) {
        // A value of 0 gives 零 alone: 10:00:05 becomes 十点零分零五秒.
        if (value < 10) out_.push_back(U'零');
        if (value > 0) AppendSmallValue(value);
    }

    // 2 hours and 2 o'clock are both said with 两.
    void AppendCount(std::size_t value) {
        if (value == 2) {
            out_.push_back(U'两');
        } else {
            AppendSmallValue(value);
        }
    }

    // 8:00 becomes 八点. Seconds are dropped when they are zero: 14:30:00 becomes 十四点三十分.
    void AppendClock(const ClockTime& clock) {
        AppendCount(clock.hour);
        out_.push_back(U'点');
        if (clock.minute == 0 && clock.second == 0) return;
        AppendTwoPlaces(clock.minute);
        out_.push_back(U'分');
        if (clock.second == 0) return;
        AppendTwoPlaces(clock.second);
        out_.push_back(U'秒');
    }

    // 用时2:08:38 is a length of time, not a time of day.
    bool IsDurationContext(std::size_t begin) const {
        const std::size_t keywordEnd = KeywordEndBefore(begin);
        for (std::u32string_view word : kDurationWords) {
            if (EndsWithAt(keywordEnd, word)) return true;
        }
        return false;
    }

    // Hours are left out when zero. 2:08:38 becomes 两小时零八分三十八秒.
    void AppendDuration(const ClockTime& clock) {
        if (clock.hour > 0) {
            AppendCount(clock.hour);
            out_ += U"小时";
        }
        AppendTwoPlaces(clock.minute);
        out_.push_back(U'分');
        AppendTwoPlaces(clock.second);
        out_.push_back(U'秒');
    }

    // A duration needs seconds and a duration keyword. A valid time reads as a clock unless it is
    // a score. Otherwise colon pairs are read as a ratio chain with 比, and an invalid time such as
    // 25:3 reads the same way. Returns position when no colon and digit follow, so the next
    // attempt runs.
    std::size_t TryClockOrRatio(std::size_t position) {
        const std::optional<ClockTime> clock = ScanClock(position);
        if (clock && clock->hasSeconds && IsDurationContext(position)) {
            AppendDuration(*clock);
            return clock->end;
        }
        if (clock && !IsScoreContext(position, clock->end)) {
            AppendClock(*clock);
            if (IsRangeMark(At(clock->end)) && IsDigit(At(clock->end + 1))) {
                if (const std::optional<ClockTime> last = ScanClock(clock->end + 1)) {
                    out_.push_back(U'到');
                    AppendClock(*last);
                    return last->end;
                }
            }
            return clock->end;
        }
        // Terms may have decimals or grouping: "1.5:1" becomes 一点五比一.
        Numeral term = ScanNumeral(position);
        if (!IsColon(At(term.end)) || !IsDigit(At(term.end + 1))) return position;
        AppendNumeral(term, Reading::kValue, false);
        while (IsColon(At(term.end)) && IsDigit(At(term.end + 1))) {
            term = ScanNumeral(term.end + 1);
            out_.push_back(U'比');
            AppendNumeral(term, Reading::kValue, false);
        }
        return term.end;
    }

    // ---- fractions ----

    // 3/8日 is 三月八日: a day word after a/b makes it a date.
    bool IsMonthAndDay(bool negative, const DigitRun& month, const DigitRun& day) const {
        const char32_t after = At(day.end);
        if (negative || (after != U'日' && after != U'号')) return false;
        const std::size_t monthValue = month.SmallValue();
        const std::size_t dayValue = day.SmallValue();
        return monthValue >= 1 && monthValue <= 12 && dayValue >= 1 && dayValue <= 31;
    }

    // Skipped after a slash, a letter or a dot, so paths and versions stay as they are. Leading
    // zeros, more than 12 digits and a zero denominator are rejected. So is a following slash and
    // digit, letter, or decimal. The denominator is read first: 3/4 becomes 四分之三.
    std::size_t TryFraction(std::size_t position) {
        const char32_t before = Before(position);
        if (IsSlash(before) || IsLatinLetter(before) || before == U'.') return position;
        const bool negative = IsNegativeSignAt(position);
        const DigitRun numerator = ScanDigits(negative ? position + 1 : position);
        if (numerator.size() == 0 || numerator.HasLeadingZero() ||
            numerator.size() > kLongestValue || !IsSlash(At(numerator.end))) {
            return position;
        }
        const DigitRun denominator = ScanDigits(numerator.end + 1);
        if (denominator.size() == 0 || denominator.HasLeadingZero() ||
            denominator.size() > kLongestValue || denominator.digits == "0") {
            return position;
        }
        const char32_t after = At(denominator.end);
        if ((IsSlash(after) && IsDigit(At(denominator.end + 1))) || IsLatinLetter(after) ||
            ((after == U'.' || after == U'．') && IsDigit(At(denominator.end + 1)))) {
            return position;
        }
        // Only 3月8 is written; the 日 or 号 after it stays in the text.
        if (IsMonthAndDay(negative, numerator, denominator)) {
            AppendSmallValue(numerator.SmallValue());
            out_.push_back(U'月');
            AppendSmallValue(denominator.SmallValue());
            return denominator.end;
        }
        if (negative) out_.push_back(U'负');
        AppendIntegerValue(denominator.digits);
        out_ += U"分之";
        AppendIntegerValue(numerator.digits);
        return denominator.end;
    }

    // ---- codes written in parts ----

    // 192.168.1.1 or 1.2.3: three or more dotted groups, read as codes.
    std::size_t TryDottedCode(std::size_t position) {
        std::size_t end = DigitsEnd(position);
        std::size_t groups = 1;
        while (At(end) == U'.' && IsDigit(At(end + 1))) {
            end = DigitsEnd(end + 1);
            ++groups;
        }
        if (groups < 3) return position;
        for (std::size_t i = position; i < end; ++i) {
            if (IsDigit(text_[i])) {
                AppendDigit(static_cast<char>('0' + DigitValue(text_[i])), DigitStyle::kCode);
            } else {
                out_.push_back(U'点');
            }
        }
        return end;
    }

    // 400-820-8820: three or more hyphened groups are a code, hyphens kept.
    std::size_t TryHyphenedCode(std::size_t position) {
        if (IsLatinLetter(Before(position)) || IsHyphen(Before(position))) return position;
        std::size_t end = DigitsEnd(position);
        std::size_t groups = 1;
        while (IsHyphen(At(end)) && IsDigit(At(end + 1))) {
            end = DigitsEnd(end + 1);
            ++groups;
        }
        if (groups < 3) return position;
        for (std::size_t i = position; i < end; ++i) {
            if (IsDigit(text_[i])) {
                AppendDigit(static_cast<char>('0' + DigitValue(text_[i])), DigitStyle::kCode);
            } else {
                out_.push_back(text_[i]);
            }
        }
        lastCodeEnd_ = end;
        return end;
    }

    // ---- quantities and ranges ----

    bool CanBeRange(const Quantity& first, char32_t mark, const Quantity& second) const {
        if (!IsHyphen(mark)) return true;
        const std::size_t follower = second.end;
        return ChooseReading(first, follower) != Reading::kCode &&
               ChooseReading(second, follower) != Reading::kCode &&
               !first.numeral.integerDigits.starts_with("0") &&
               !second.numeral.integerDigits.starts_with("0");
    }

    // The second number may carry its own sign only after marks other than a hyphen. The first
    // number reads with the text after the whole range, so 2-3个 becomes 两到三个. A bare first number
    // takes the second's share: 10-20% becomes 百分之十到百分之二十.
    std::size_t ReadQuantityOrRange(std::size_t position) {
        std::optional<Quantity> first = ScanQuantity(position, true);
        if (!first) return position;
        const char32_t mark = At(first->end);
        if (IsRangeMark(mark)) {
            std::optional<Quantity> second = ScanQuantity(first->end + 1, !IsHyphen(mark));
            if (second && CanBeRange(*first, mark, *second)) {
                if (first->share == Share::kNone && first->unit == nullptr) {
                    first->share = second->share;
                }
                AppendQuantity(*first, second->end);
                out_.push_back(U'到');
                AppendQuantity(*second, second->end);
                return second->end;
            }
        }
        AppendQuantity(*first, first->end);
        return first->end;
    }

    // 12月-1月, 3天~5天: a dash between a number's word and the next number
    // is a range, not a minus sign.
    bool IsRangeAfterWordAt(std::size_t position) const {
        const char32_t word = Before(position);
        const bool countedWord =
            Contains(kMeasureWords, word) || IsCalendarWord(word) || word == U'度';
        return IsRangeMark(At(position)) && countedWord && position >= 2 &&
               IsDigit(Before(position - 1)) && IsDigit(At(position + 1));
    }

    // The order of attempts matters. Dates come before dotted codes so 2020.1.2 is a date.
    // Hyphened codes come before ranges. A digit no attempt takes falls to ReadQuantityOrRange. A
    // minus sign tries a fraction first. A currency symbol is read only when a digit follows. Any
    // other character returns position and is copied by Read.
    std::size_t ReadTokenAt(std::size_t position) {
        const char32_t c = text_[position];
        if (IsRangeAfterWordAt(position)) {
            out_.push_back(U'到');
            return position + 1;
        }
        if (IsDigit(c)) {
            for (auto attempt : {&NumberReader::TryDate, &NumberReader::TryDottedCode,
                                 &NumberReader::TryHyphenedCode, &NumberReader::TryClockOrRatio,
                                 &NumberReader::TryFraction}) {
                const std::size_t end = (this->*attempt)(position);
                if (end > position) return end;
            }
        } else if (IsNegativeSignAt(position)) {
            const std::size_t end = TryFraction(position);
            if (end > position) return end;
        } else if (CurrencyOf(c) == nullptr || !IsDigit(At(position + 1))) {
            return position;
        }
        return ReadQuantityOrRange(position);
    }

    // A view: the text must outlive the reader.
    Text text_;
    std::u32string out_;
    // kNone until a number is read as a code.
    std::size_t lastCodeEnd_ = kNone;
};

}  // namespace

// A fresh reader per call, so lastCodeEnd_ never carries from one text into the next.
std::u32string ReadNumbersAndSymbols(std::u32string_view text) { return NumberReader(text).Read(); }

}  // namespace orvane::mandarin
