/*
 * Tests ReadNumbersAndSymbols, which rewrites digits and the symbols around them in a UTF-32
 * string into Chinese words and leaves other characters in place. ExpectReadings converts both
 * sides to UTF-8 so a failure prints readable text. The groups cover dates, clock times, ratios,
 * percents, integers, 两 against 二, digit-by-digit codes, ranges, money, units, signs, fractions,
 * ordinals and full-width digits. Random and very long inputs then check that nothing else is lost
 * and that no digit survives.
 */
#include "speech/mandarin/number_reading.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

// Both views point at string literals, which live for the whole program.
struct Case {
    std::u32string_view text;
    std::u32string_view reading;
};

std::string Utf8(std::u32string_view text) { return EncodeUtf8(text); }

void ExpectReadings(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(ReadNumbersAndSymbols(c.text)), Utf8(c.reading)) << "text: " << Utf8(c.text);
    }
}

// Four-digit years are read digit by digit, and dashed, slashed or dotted dates gain 年, 月 and 日.
// In 2019-13-40 the month is out of range, so it stays a digit code with 幺 for 1 and its hyphens
// kept.
TEST(NumberReadingTest, YearsAndDates) {
    ExpectReadings({
        {U"今年是2019年", U"今年是二零一九年"},
        {U"他生于1998年夏天", U"他生于一九九八年夏天"},
        {U"2000年的春节", U"二零零零年的春节"},
        {U"3月8日是节日", U"三月八日是节日"},
        {U"12月31号放假", U"十二月三十一号放假"},
        {U"03月08日", U"三月八日"},
        {U"开会日期2019-03-08。", U"开会日期二零一九年三月八日。"},
        {U"2019/3/8出发", U"二零一九年三月八日出发"},
        {U"2019.3.8出发", U"二零一九年三月八日出发"},
        {U"2019/12到期", U"二零一九年十二月到期"},
        {U"2019-03-08~2019-03-10", U"二零一九年三月八日到二零一九年三月十日"},
        {U"2019-2020年度", U"二零一九到二零二零年度"},
        {U"2019年12月-2020年1月", U"二零一九年十二月到二零二零年一月"},
        {U"3/8日", U"三月八日"},
        {U"12/31号", U"十二月三十一号"},
        // Not dates: the month or day is out of range, or there is no year.
        {U"2019-13-40", U"二零幺九-幺三-四零"},
        {U"读了20年书", U"读了二十年书"},
    });
}

// An hour of 2 becomes 两 before 点. Zero minutes drop (9:00 gives 九点) unless seconds follow
// (十点零分零五秒), and zero seconds drop. After 用时 or 成绩 the value is a duration: hours become 小时 and
// zero hours vanish.
TEST(NumberReadingTest, ClockTimes) {
    ExpectReadings({
        {U"早上9:45到", U"早上九点四十五分到"},
        {U"7点15分出发", U"七点十五分出发"},
        {U"10:05开门", U"十点零五分开门"},
        {U"21:30:15发车", U"二十一点三十分十五秒发车"},
        {U"下午2:30", U"下午两点三十分"},
        {U"9:00开始", U"九点开始"},
        {U"10:00:05", U"十点零分零五秒"},
        {U"10:20:00", U"十点二十分"},
        {U"0:30睡觉", U"零点三十分睡觉"},
        {U"营业时间9:00-17:30", U"营业时间九点到十七点三十分"},
        {U"全角１０：０５", U"全角十点零五分"},
        // A length of time after 用时 and the like.
        {U"用时2:08:38", U"用时两小时零八分三十八秒"},
        {U"成绩：0:45:03", U"成绩：四十五分零三秒"},
    });
}

// Context such as 比分, 以, 获胜 or 领先, or a value that cannot be a time, turns a colon into 比. Score
// digits lose their leading zero (10:08 gives 十比八), while times keep it (十点零五分).
TEST(NumberReadingTest, RatiosAndScores) {
    ExpectReadings({
        {U"比分2:1", U"比分二比一"},
        {U"以3:2获胜", U"以三比二获胜"},
        {U"以10:08的比分", U"以十比八的比分"},
        {U"10:08获胜", U"十比八获胜"},
        {U"主队10:05领先", U"主队十比五领先"},
        {U"比分是 21:19", U"比分是 二十一比十九"},
        {U"3比2", U"三比二"},
        {U"比例是1:25", U"比例是一比二十五"},
        {U"30:70", U"三十比七十"},
        {U"画幅16:9:4", U"画幅十六比九比四"},
        {U"比例1.5:1", U"比例一点五比一"},
        // 可以 is not "by": this stays a time.
        {U"可以10:30来", U"可以十点三十分来"},
    });
}

// A range repeats 百分之 on both ends even when only the last number carries %, and a full-width
// minus becomes 负.
TEST(NumberReadingTest, PercentagesAndPerMille) {
    ExpectReadings({
        {U"增长了68%", U"增长了百分之六十八"},
        {U"利率0.5%", U"利率百分之零点五"},
        {U"含量3‰", U"含量千分之三"},
        {U"下降－5％", U"下降负百分之五"},
        {U"涨幅10%-20%", U"涨幅百分之十到百分之二十"},
        {U"涨幅10-20%", U"涨幅百分之十到百分之二十"},
        {U"2%的人", U"百分之二的人"},
    });
}

// 2 leading 千, 万 or 亿 becomes 两 but stays 二 before 百. A leading 1 before 十 is silent (十五) but
// spoken inside (一百一十), and each gap of zeros reads one 零: 1000010 gives 一百万零一十. A stop with no
// digit after it stays.
TEST(NumberReadingTest, DecimalsAndIntegers) {
    ExpectReadings({
        {U"2.75", U"二点七五"},
        {U"0.5", U"零点五"},
        {U"3,600人", U"三千六百人"},
        {U"25000", U"两万五千"},
        {U"2000", U"两千"},
        {U"200", U"二百"},
        {U"20000", U"两万"},
        {U"1005", U"一千零五"},
        {U"10", U"十"},
        {U"15", U"十五"},
        {U"110", U"一百一十"},
        {U"100000000", U"一亿"},
        {U"0", U"零"},
        {U"20", U"二十"},
        {U"12000", U"一万两千"},
        {U"100000", U"十万"},
        {U"10005", U"一万零五"},
        {U"1000010人", U"一百万零一十人"},
        {U"100001000元", U"一亿零一千元"},
        {U"200000000", U"两亿"},
        {U"220000", U"二十二万"},
        {U"1,234,567元", U"一百二十三万四千五百六十七元"},
        {U"999999999999颗", U"九千九百九十九亿九千九百九十九万九千九百九十九颗"},
        {U"3.5万", U"三点五万"},
        {U"3,600.25", U"三千六百点二五"},
        {U"句末3.", U"句末三."},
    });
}

// 两 appears only before a measure word or a large unit; ordinals, months, dates, grades and a bare
// number keep 二. 2kg gives 两千克 while 2℃ gives 二摄氏度.
TEST(NumberReadingTest, LiangOnlyBeforeMeasureWords) {
    ExpectReadings({
        {U"2张票", U"两张票"},   {U"2个", U"两个"},         {U"买了2本书", U"买了两本书"},
        {U"2万人", U"两万人"},   {U"2点开会", U"两点开会"}, {U"第2课", U"第二课"},
        {U"第2个", U"第二个"},   {U"12个", U"十二个"},      {U"22个", U"二十二个"},
        {U"2.5个", U"二点五个"}, {U"2月", U"二月"},         {U"2号", U"二号"},
        {U"2年级", U"二年级"},   {U"2次方", U"二次方"},     {U"2", U"二"},
        {U"2-3个", U"两到三个"}, {U"2kg", U"两千克"},       {U"2℃", U"二摄氏度"},
        {U"¥2", U"两元"},
    });
}

// Phone numbers, flight and room numbers and postal codes are read digit by digit, usually with 幺
// for 1. Seven non-round digits without a measure word count as a code, but 人 after them, or a
// round value, makes a quantity.
TEST(NumberReadingTest, CodesReadDigitByDigit) {
    ExpectReadings({
        {U"请拨4008208820", U"请拨四零零八二零八八二零"},
        {U"13912345678", U"幺三九幺二三四五六七八"},
        {U"13900000000", U"幺三九零零零零零零零零"},
        {U"航班CA1831", U"航班CA幺八三幺"},
        {U"住在房间302", U"住在房间三零二"},
        {U"302房间", U"三零二房间"},
        {U"302室", U"三零二室"},
        {U"102号房", U"幺零二号房"},
        {U"邮编100080", U"邮编幺零零零八零"},
        {U"电话：12345", U"电话：幺二三四五"},
        {U"号码是110", U"号码是幺幺零"},
        {U"0571", U"零五七幺"},
        {U"区号0571-88886666", U"区号零五七幺-八八八八六六六六"},
        {U"400-820-8820", U"四零零-八二零-八八二零"},
        {U"手机139 1234 5678", U"手机幺三九 幺二三四 五六七八"},
        {U"H1N1", U"H幺N幺"},
        {U"192.168.1.1", U"幺九二点幺六八点幺点幺"},
        {U"1234567", U"幺二三四五六七"},
        // Not codes: a measure word follows, or the number is round.
        {U"1234567人", U"一百二十三万四千五百六十七人"},
        {U"10000000", U"一千万"},
        {U"05", U"零五"},
    });
}

// Each of -, ~, ～ and — becomes 到, and a unit repeated on both ends stays on both ends.
TEST(NumberReadingTest, Ranges) {
    ExpectReadings({
        {U"5-8人", U"五到八人"},
        {U"5~8", U"五到八"},
        {U"5～8", U"五到八"},
        {U"5—8", U"五到八"},
        {U"5-8kg", U"五到八千克"},
        {U"-5~-3℃", U"负五到负三摄氏度"},
        {U"第5-8页", U"第五到八页"},
        {U"3天-5天", U"三天到五天"},
        {U"3度~5度", U"三度到五度"},
        {U"气温-2度", U"气温负二度"},
    });
}

// A currency sign before the number becomes a word after it, 元 is not doubled in ¥36元, and a lone
// $ stays.
TEST(NumberReadingTest, Money) {
    ExpectReadings({
        {U"¥36.5", U"三十六点五元"},
        {U"￥100", U"一百元"},
        {U"88元", U"八十八元"},
        {U"$5", U"五美元"},
        {U"36.5元", U"三十六点五元"},
        {U"€1,200", U"一千二百欧元"},
        {U"£3", U"三英镑"},
        {U"¥36元", U"三十六元"},
        {U"只有$", U"只有$"},
    });
}

// A unit is read only right after a number, with at most one space between, and only as a whole
// word, so kgs, cmx and /hr are kept as written.
TEST(NumberReadingTest, UnitsAfterNumbers) {
    ExpectReadings({
        {U"5kg", U"五千克"},
        {U"500g", U"五百克"},
        {U"3km", U"三公里"},
        {U"100m", U"一百米"},
        {U"15cm", U"十五厘米"},
        {U"5mm", U"五毫米"},
        {U"250ml", U"二百五十毫升"},
        {U"250mL", U"二百五十毫升"},
        {U"1.5L", U"一点五升"},
        {U"36℃", U"三十六摄氏度"},
        {U"36°C", U"三十六摄氏度"},
        {U"100℉", U"一百华氏度"},
        {U"60km/h", U"六十公里每小时"},
        {U"90m²", U"九十平方米"},
        {U"90°", U"九十度"},
        {U"5 kg", U"五千克"},
        // Units only after a number and only as whole words.
        {U"the cm mark", U"the cm mark"},
        {U"5 kgs", U"五 kgs"},
        {U"5 cmx", U"五 cmx"},
        {U"5G网络", U"五G网络"},
        {U"5km/hr", U"五公里/hr"},
    });
}

// A minus becomes 负 only where no letter comes right before it, so Wi-Fi and a-3 keep the hyphen,
// and a sign with no digit stays.
TEST(NumberReadingTest, NegativeNumbers) {
    ExpectReadings({
        {U"-3", U"负三"},
        {U"−3.5℃", U"负三点五摄氏度"},
        {U"气温-2度", U"气温负二度"},
        {U"（-7）", U"（负七）"},
        {U"Wi-Fi", U"Wi-Fi"},
        {U"a-3", U"a-三"},
        {U"-", U"-"},
        {U"--", U"--"},
    });
}

// The denominator is read first (3/4 gives 四分之三). A zero denominator, or a number preceded by
// another slash, is no fraction.
TEST(NumberReadingTest, Fractions) {
    ExpectReadings({
        {U"1/4", U"四分之一"},
        {U"3/4的人", U"四分之三的人"},
        {U"1/2个", U"二分之一个"},
        {U"-1/2", U"负二分之一"},
        {U"10/3", U"三分之十"},
        {U"13/8日", U"八分之十三日"},
        // Not fractions: a zero denominator or part of a longer path.
        {U"3/0", U"三/零"},
        {U"a/1/2", U"a/一/二"},
    });
}

TEST(NumberReadingTest, Ordinals) {
    ExpectReadings({
        {U"第5页", U"第五页"},
        {U"第12名", U"第十二名"},
        {U"第2", U"第二"},
        {U"第1234567名", U"第一百二十三万四千五百六十七名"},
    });
}

TEST(NumberReadingTest, FullWidthDigitsReadLikeAscii) {
    ExpectReadings({
        {U"２０１９年", U"二零一九年"},
        {U"２张", U"两张"},
        {U"３．５", U"三点五"},
        {U"６８％", U"百分之六十八"},
    });
}

TEST(NumberReadingTest, LatinWordsStay) {
    ExpectReadings({
        {U"iPhone很好", U"iPhone很好"},
        {U"CPU和Wi-Fi", U"CPU和Wi-Fi"},
        {U"COVID-19疫情", U"COVID-十九疫情"},
        {U"iPhone 11", U"iPhone 十一"},
        {U"MP3", U"MP三"},
    });
}

// The output must equal the input exactly, including a lone surrogate and NUL characters.
TEST(NumberReadingTest, TextWithoutNumbersPassesThroughUnchanged) {
    const std::vector<std::u32string> texts = {
        U"",
        U"你好，世界！",
        U"😀 emoji \U0001F600 and \uFFFD alone",
        U"symbols without numbers: % ‰ ℃ ¥ $ - ~ : / . ,",
        std::u32string(1, char32_t{0xD800}) + U"lone surrogate",
        std::u32string(3, char32_t{0}) + U"nul",
    };
    for (const std::u32string& text : texts) {
        EXPECT_EQ(ReadNumbersAndSymbols(text), text) << Utf8(text);
    }
}

TEST(NumberReadingTest, NumbersInsideOtherTextKeepTheirNeighbours) {
    ExpectReadings({
        {U"😀5个😀", U"😀五个😀"},
        {U"\uFFFD12\uFFFD", U"\uFFFD十二\uFFFD"},
        {U"abc 7 def", U"abc 七 def"},
        {U"5,", U"五,"},
        {U"5:", U"五:"},
        {U"1,2,3", U"一,二,三"},
    });
}

// Random strings over the characters the rules look at: whatever no rule
// reads (Chinese, emoji, U+FFFD) survives in order, and no digit is left.
TEST(NumberReadingTest, NoCharacterIsLostAndNoDigitIsLeft) {
    // kReadable holds every character a rule may consume or rewrite; kKept holds characters rules
    // inspect as context but must copy through.
    constexpr std::u32string_view kReadable =
        U"0123456789０１２-－−~～〜—–:：/／.．,%％‰‱℃℉°²³¥￥$€£ kgmLhC";
    constexpr std::u32string_view kKept = U"第年月日号点分个张电话比以室房\uFFFD😀";
    std::u32string alphabet(kReadable);
    alphabet += kKept;
    // A fixed seed makes the 20000 rounds the same on every run.
    std::mt19937 random(20191208);
    for (int round = 0; round < 20000; ++round) {
        std::u32string text;
        // Lengths run from 0 to 15, so empty input is drawn too.
        const std::size_t length = random() % 16;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        const std::u32string reading = ReadNumbersAndSymbols(text);
        std::size_t found = 0;
        // Each character outside kReadable must appear in the output in order: the search starts
        // just past the previous match, and readable characters are skipped because rules may
        // rewrite them.
        for (char32_t c : text) {
            if (kReadable.find(c) != std::u32string_view::npos) continue;
            found = reading.find(c, found);
            ASSERT_NE(found, std::u32string::npos) << Utf8(text) << " read as " << Utf8(reading);
            ++found;
        }
        // Both digit sets are ten consecutive code points, so two range checks cover every digit.
        for (char32_t c : reading) {
            ASSERT_FALSE((c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'))
                << Utf8(text) << " read as " << Utf8(reading);
        }
    }
}

TEST(NumberReadingTest, LongDigitRunsAreReadDigitByDigit) {
    // Thirteen digits, even before a measure word, are read digit by digit, and here 1 reads as 一
    // rather than 幺.
    ExpectReadings({
        {U"1234567890123个", U"一二三四五六七八九零一二三个"},
        {U"1000000000000", U"一零零零零零零零零零零零零"},
    });
    std::u32string digits;
    std::u32string expected;
    for (std::size_t i = 0; i < 10000; ++i) {
        digits.push_back(static_cast<char32_t>(U'0' + i % 10));
        // The ten readings are indexed by the digit's value, i % 10.
        expected.push_back(U"零幺二三四五六七八九"[i % 10]);
    }
    EXPECT_EQ(ReadNumbersAndSymbols(digits), expected);
}

}  // namespace
}  // namespace orvane::mandarin
