/*
 * Tests MandarinReader's conversion of Chinese text to tone-numbered pinyin (ToPinyin) and to the
 * form handed to the voice (ToSpeech). Most tests share one default reader from Reader(), and
 * ExpectReadings compares each Case's output with its exact expected string. Tests that need user
 * words build their own reader from ParseUserReadings or LoadUserReadings. RuleExamples ties every
 * built-in context rule to sentences, and a companion test fails when BuiltInContextRules outgrows
 * that map. Seeded random mixes, a long run and a scored sentence file with per-category
 * percentage bars close the file.
 */
#include "speech/mandarin/mandarin_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "speech/mandarin/mandarin_table.h"
#include "speech/mandarin/reading_rules.h"
#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

// One input and the exact string expected for it; text is also printed when the comparison fails.
struct Case {
    const char* text;
    const char* reading;  // ToPinyin's output
};

// A function-local static is built once, on first use, and then shared by every test here, so
// ToPinyin and ToSpeech must work on a const reader.
const MandarinReader& Reader() {
    static const MandarinReader reader;
    return reader;
}

void ExpectReadings(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Streaming c.text into the message names the failing input, since one list holds many
        // cases.
        EXPECT_EQ(Reader().ToPinyin(c.text), c.reading) << c.text;
    }
}

// Each word shows a character whose reading depends on its neighbours: 行 is hang2 in 行业 but xing2
// in 自行车, and the last case needs both readings in one sentence.
TEST(MandarinReaderTest, ReadsEachWordWithItsOwnReading) {
    // ASSERT ends the test here when no table is loaded, because every expectation below would
    // then fail for that one cause.
    ASSERT_TRUE(Reader().HasTable());
    ExpectReadings({
        {"行业", "hang2 ye4"},
        {"自行车", "zi4 xing2 che1"},
        {"长度", "chang2 du4"},
        {"生长", "sheng1 zhang3"},
        {"重量", "zhong4 liang4"},
        {"重庆", "chong2 qing4"},
        {"还有", "hai2 you3"},
        {"归还", "gui1 huan2"},
        {"了不起", "liao3 bu5 qi3"},
        {"感觉", "gan3 jue2"},
        {"午觉", "wu3 jiao4"},
        {"土地", "tu3 di4"},
        {"慢慢地", "man4 man4 de5"},
        {"乐队", "yue4 dui4"},
        {"快乐", "kuai4 le4"},
        {"似的", "shi4 de5"},
        {"银行的行长", "yin2 hang2 de5 hang2 zhang3"},
    });
}

// 子 is neutral after 桌 and 箱 but keeps zi3 in 男子, and 得 is de5 after a verb but de2 in 获得. A
// doubled verb like 看看 loses the tone only on its second copy, while 常常 keeps both, and 儿 is er5
// only as a suffix.
TEST(MandarinReaderTest, ParticlesAndSuffixesHaveTheNeutralTone) {
    ExpectReadings({
        {"我的书", "wo3 de5 shu1"},
        {"走了", "zou3 le5"},
        {"好吗", "hao3 ma5"},
        {"你呢", "ni3 ne5"},
        {"走吧", "zou3 ba5"},
        {"看着", "kan4 zhe5"},
        {"我们", "wo3 men5"},
        {"桌子", "zhuo1 zi5"},
        {"箱子", "xiang1 zi5"},
        {"男子", "nan2 zi3"},
        {"好朋友", "hao3 peng2 you5"},
        {"跑得快", "pao3 de5 kuai4"},
        {"获得", "huo4 de2"},
        {"你看看", "ni3 kan4 kan5"},
        {"常常", "chang2 chang2"},
        {"你在哪儿", "ni3 zai4 na3 er5"},
        {"等一会儿", "deng3 yi2 hui4 er5"},
        {"女儿", "nü3 er2"},
        {"新生儿", "xin1 sheng1 er2"},
    });
}

// Every built-in rule with a sentence where it must apply; the test below
// fails when a rule is added without one.
const std::map<std::string, std::vector<Case>>& RuleExamples() {
    // Keys are "word reading" strings, sometimes with a trailing tag such as "after"; the next
    // test matches only the part before the first space, so several keys may cover one word. Each
    // list mixes sentences where the rule must fire with ones where it must not, e.g. 教育 stays
    // jiao4.
    static const std::map<std::string, std::vector<Case>> examples = {
        {"长 zhang3",
         {{"他长高了", "ta1 zhang3 gao1 le5"},
          {"长着一双大眼睛", "zhang3 zhe5 yi4 shuang1 da4 yan3 jing5"},
          {"这条路很长", "zhe4 tiao2 lu4 hen3 chang2"}}},
        {"还 huan2", {{"还他书", "huan2 ta1 shu1"}, {"他还在", "ta1 hai2 zai4"}}},
        {"教 jiao1", {{"教他游泳", "jiao1 ta1 you2 yong3"}, {"教育", "jiao4 yu4"}}},
        {"背书 bei1 shu1", {{"背书包", "bei1 shu1 bao1"}, {"背书", "bei4 shu1"}}},
        {"背 bei1", {{"背孩子", "bei1 hai2 zi5"}}},
        {"背着 bei1 zhe5", {{"背着孩子", "bei1 zhe5 hai2 zi5"}, {"背着他", "bei4 zhe5 ta1"}}},
        {"着 zhao2", {{"着火了", "zhao2 huo3 le5"}, {"着急", "zhao2 ji2"}, {"拿着", "na2 zhe5"}}},
        {"着 zhao2 after", {{"孩子睡着了", "hai2 zi5 shui4 zhao2 le5"}}},
        {"得 dei3", {{"我得去", "wo3 dei3 qu4"}, {"他跑得快", "ta1 pao3 de5 kuai4"}}},
        {"得 de2", {{"他得了第一名", "ta1 de2 le5 di4 yi1 ming2"}}},
        {"只 zhi1", {{"两只鸡", "liang3 zhi1 ji1"}, {"我只去", "wo3 zhi3 qu4"}}},
        {"了 liao3", {{"这件事我办不了", "zhe4 jian4 shi4 wo3 ban4 bu5 liao3"}}},
        {"种 zhong4",
         {{"他在院子里种树", "ta1 zai4 yuan4 zi5 li3 zhong4 shu4"},
          {"他们种了很多花", "ta1 men5 zhong4 le5 hen3 duo1 hua1"},
          {"一种树", "yi4 zhong3 shu4"}}},
        {"中 zhong4", {{"他中了奖", "ta1 zhong4 le5 jiang3"}, {"中国", "zhong1 guo2"}}},
        {"重 chong2", {{"我们重做", "wo3 men5 chong2 zuo4"}, {"很重", "hen3 zhong4"}}},
        {"觉 jiao4", {{"睡了一个好觉", "shui4 le5 yi2 ge4 hao3 jiao4"}}},
        {"干 gan1", {{"衣服晒干了", "yi1 fu5 shai4 gan1 le5"}, {"很干", "hen3 gan1"}}},
        {"地 de5",
         {{"他认真地写", "ta1 ren4 zhen1 de5 xie3"},
          {"轻轻地走", "qing1 qing1 de5 zou3"},
          {"这块地很肥", "zhe4 kuai4 di4 hen3 fei2"}}},
        {"数 shu3", {{"他数了数钱", "ta1 shu3 le5 shu3 qian2"}}},
        {"数 shu3 after", {{"数一数", "shu3 yi5 shu3"}}},
        {"数一数 shu3 yi1 shu3", {{"你数一数", "ni3 shu3 yi5 shu3"}}},
        {"行 hang2", {{"写了三行字", "xie3 le5 san1 hang2 zi4"}, {"不行", "bu4 xing2"}}},
    };
    return examples;
}

TEST(ContextRulesTest, EachRuleReadsItsExamples) {
    // SCOPED_TRACE adds the rule's key to any failure raised inside ExpectReadings, since the
    // sentence alone does not say which rule it was written for.
    for (const auto& [name, cases] : RuleExamples()) {
        SCOPED_TRACE(name);
        ExpectReadings(cases);
    }
}

TEST(ContextRulesTest, EveryRuleHasAnExample) {
    std::set<std::string> named;
    // For a key with no space, find gives npos and substr(0, npos) keeps the whole key; "着 zhao2
    // after" yields 着.
    for (const auto& [name, cases] : RuleExamples()) named.insert(name.substr(0, name.find(' ')));
    for (const ContextRule& rule : BuiltInContextRules()) {
        // A built-in rule whose word starts no key in RuleExamples fails here, naming the word.
        EXPECT_TRUE(named.count(std::string(rule.word))) << rule.word << " has no example";
    }
}

// 一 is yi2 before a fourth tone (一次, 一万) and yi4 before other tones (一直, 一些), but keeps yi1 at the
// end, after 第, inside digit strings like 二零一九 and in 十一. 不 is bu2 before a fourth tone and bu5
// between a verb and its complement or in an A-不-A question.
TEST(MandarinReaderTest, YiAndBuTakeTheToneOfTheirPlace) {
    ExpectReadings({
        {"一次", "yi2 ci4"},
        {"一直", "yi4 zhi2"},
        {"一些", "yi4 xie1"},
        {"第一", "di4 yi1"},
        {"统一", "tong3 yi1"},
        {"想一想", "xiang3 yi5 xiang3"},
        {"他说的是一", "ta1 shuo1 de5 shi4 yi1"},
        {"一，二", "yi1， er4"},
        {"二零一九", "er4 ling2 yi1 jiu3"},
        {"十一", "shi2 yi1"},
        {"一百", "yi4 bai3"},
        {"一千", "yi4 qian1"},
        {"一万", "yi2 wan4"},
        {"一亿", "yi2 yi4"},
        {"这一天", "zhe4 yi4 tian1"},
        {"每一个", "mei3 yi2 ge4"},
        {"不要", "bu2 yao4"},
        {"不行", "bu4 xing2"},
        {"来不及", "lai2 bu5 ji2"},
        {"对不起", "dui4 bu5 qi3"},
        {"去不去", "qu4 bu5 qu4"},
        {"我不是", "wo3 bu2 shi4"},
        {"我不", "wo3 bu4"},
        {"说不清", "shuo1 bu5 qing1"},
        {"我不懂", "wo3 bu4 dong3"},
        {"绝不会", "jue2 bu2 hui4"},
        {"百分之一百", "bai3 fen1 zhi1 yi4 bai3"},
        {"之一", "zhi1 yi1"},
    });
}

// The traditional form comes first; both sides run through the same reader, so the test checks
// only that the two outputs agree.
TEST(MandarinReaderTest, TraditionalTextReadsLikeItsSimplifiedForm) {
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"重慶的樂隊", "重庆的乐队"}, {"銀行", "银行"},     {"自行車", "自行车"},
        {"還有時間", "还有时间"},     {"對不起", "对不起"}, {"廚房著火了", "厨房着火了"},
        {"他長高了", "他长高了"},     {"妳好", "你好"},     {"頭髮", "头发"},
        {"一個午覺", "一个午觉"},
    };
    for (const auto& [traditional, simplified] : pairs) {
        EXPECT_EQ(Reader().ToPinyin(traditional), Reader().ToPinyin(simplified)) << traditional;
    }
}

// Latin runs pass as they are and full-width Latin letters come out as ASCII (ＡＢＣ gives ABC). A
// space follows punctuation only where a syllable comes next, none goes before it, and none
// follows an opening mark like 《.
TEST(MandarinReaderTest, KeepsLatinWordsAndPunctuation) {
    ExpectReadings({
        {"我用Linux写代码。", "wo3 yong4 Linux xie3 dai4 ma3。"},
        {"IBM和微软", "IBM he2 wei1 ruan3"},
        {"你好，世界！", "ni3 hao3， shi4 jie4！"},
        {"我在读《红楼梦》。", "wo3 zai4 du2 《hong2 lou2 meng4》。"},
        {"他说：don't worry", "ta1 shuo1： don't worry"},
        {"ＡＢＣ和ｘ", "ABC he2 x"},
        {"女儿", "nü3 er2"},
    });
}

// The voice pauses on ASCII marks; a full stop stays "。", as the voice ends no
// sentence at ". " before a lower-case word (every pinyin syllable).
TEST(MandarinReaderTest, SpeechUsesAsciiForTheVoice) {
    // ，and ！ become ASCII while 。 stays, and the syllable written nü3 by ToPinyin becomes nv3
    // here.
    EXPECT_EQ(Reader().ToSpeech("你好，世界！女儿。"), "ni3 hao3, shi4 jie4! nv3 er2。");
    // The full-width stop ． is read as 。, and a space follows 。 when more text comes.
    EXPECT_EQ(Reader().ToSpeech("好吧。你好．"), "hao3 ba5。 ni3 hao3。");
    // 、 becomes a comma just like ，, and ； and ？ become their ASCII forms.
    EXPECT_EQ(Reader().ToSpeech("苹果、梨；好吗？"), "ping2 guo3, li2; hao3 ma5?");
    // After "!" or "," the voice ends no clause at 」 or 】, but it does at ” and ).
    EXPECT_EQ(Reader().ToSpeech("他说：「走吧！」【注】『好，』"),
              "ta1 shuo1: \u201Czou3 ba5!\u201D (zhu4) \u201Chao3,\u201D");
}

TEST(MandarinReaderTest, LineBreaksStayAndSpacesCollapse) {
    // Blank lines fold into one newline, runs of spaces and tabs into one space, and none is left
    // at either edge of a line.
    EXPECT_EQ(Reader().ToPinyin("你好\n\n世界  OK \t 好"), "ni3 hao3\nshi4 jie4 OK hao3");
}

TEST(MandarinReaderTest, SkipsWhatHasNothingToSayAndSurvivesBadBytes) {
    // The emoji and the control byte have no reading and leave no extra space behind.
    EXPECT_EQ(Reader().ToPinyin("好😀的\x01"), "hao3 de5");
    // Bad bytes are U+FFFD, which says nothing; the text around still reads.
    EXPECT_EQ(Reader().ToPinyin("好\xFF\xC0\x80的\xE4\xB8"), "hao3 de5");
    // Empty input gives empty output.
    EXPECT_EQ(Reader().ToPinyin(""), "");
}

TEST(MandarinReaderTest, PassesThroughHanCharactersWithoutReading) {
    const MandarinTable& table = MandarinTable::Embedded();
    // Zero marks "not found yet"; the loop stops at the first code point in the range for which
    // KeyOf returns 0, meaning the table holds no key for it.
    char32_t unread = 0;
    for (char32_t c = 0x2A700; c < 0x2B73F && unread == 0; ++c) {
        if (table.KeyOf(c) == 0) unread = c;
    }
    // If every code point in the range had a key, no input can be built, so the test stops here.
    ASSERT_NE(unread, 0u);
    const std::string text = "好" + EncodeUtf8(std::u32string(1, unread)) + "的";
    // A Han character without a reading is copied through unchanged, spaced like a syllable on
    // both sides.
    EXPECT_EQ(Reader().ToPinyin(text), "hao3 " + EncodeUtf8(std::u32string(1, unread)) + " de5");
}

// Random mixes of Han text, Latin words, punctuation, emoji and bad bytes:
// every Han character comes out as one syllable and every Latin letter
// comes out, in order; nothing else is invented.
TEST(MandarinReaderTest, RandomTextLosesNoHanOrLatin) {
    const std::vector<std::string> han_pieces = {"中", "国", "行", "长", "一", "不", "了",
                                                 "的", "重", "慶", "樂", "着", "地", "得"};
    const std::vector<std::string> other_pieces = {
        "a", "Zq", "OK", "，", "。", "！", " ", "\n", "😀", "\xFF", "\xE4\xB8", "\x01", "《", "》"};
    // A fixed seed and a hand-written step make every run produce the same 200 texts, so a failure
    // reproduces; each draw keeps 15 bits taken from bit 16 of the state.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        std::size_t han = 0;
        std::string letters;
        // Each text has 1 to 60 pieces; with even odds a piece is Han and counted in han,
        // otherwise it is drawn from the other list.
        const int length = 1 + next() % 60;
        for (int i = 0; i < length; ++i) {
            if (next() % 2 == 0) {
                text += han_pieces[next() % han_pieces.size()];
                ++han;
                continue;
            }
            const std::string& piece = other_pieces[next() % other_pieces.size()];
            text += piece;
            // The cast keeps bytes above 0x7F non-negative, as isalpha requires; in the default C
            // locale only "a", "Zq" and "OK" pass, so only they add to letters.
            if (std::isalpha(static_cast<unsigned char>(piece[0]))) letters += piece;
        }
        const std::string reading = Reader().ToSpeech(text);
        std::size_t syllables = 0;
        std::string kept_letters;
        std::string token;
        // The appended space flushes the last token. A token is a run of ASCII letters and digits;
        // one ending in a digit counts as a syllable, any other as Latin kept in order.
        for (char c : reading + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                token.push_back(c);
                continue;
            }
            if (!token.empty()) {
                if (std::isdigit(static_cast<unsigned char>(token.back()))) {
                    ++syllables;
                } else {
                    kept_letters += token;
                }
            }
            token.clear();
        }
        SCOPED_TRACE(text);
        // Every Han piece in the list has a reading, so the syllable count must equal han exactly,
        // and the Latin letters must match byte for byte.
        EXPECT_EQ(syllables, han) << reading;
        EXPECT_EQ(kept_letters, letters) << reading;
    }
}

TEST(MandarinReaderTest, LongRunsReadEveryCharacter) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "中国";
    const std::string reading = Reader().ToSpeech(text);
    // 20000 syllables need exactly 19999 separating spaces, so this fails on a trailing space, a
    // doubled space or a lost character; the prefix checks the run starts with the expected
    // readings.
    EXPECT_EQ(static_cast<std::size_t>(std::count(reading.begin(), reading.end(), ' ')), 19999u);
    EXPECT_EQ(reading.substr(0, 15), "zhong1 guo2 zho");
}

TEST(MandarinReaderTest, UserWordsWinOverTheDictionary) {
    // Each line is a word, a tab and its space-separated syllables; an empty problems list means
    // every line parsed.
    const UserReadings user = ParseUserReadings("张朝阳\tzhang1 zhao1 yang2\n行长\txing2 zhang3\n");
    ASSERT_TRUE(user.problems.empty());
    const MandarinReader reader(user);
    EXPECT_EQ(reader.ToPinyin("张朝阳来了"), "zhang1 zhao1 yang2 lai2 le5");
    // In 银行长 the user word 行长 wins over the dictionary word 银行, so 银 is read on its own.
    EXPECT_EQ(reader.ToPinyin("银行长"), "yin2 xing2 zhang3");
    // Traditional text finds the user's simplified word.
    EXPECT_EQ(reader.ToPinyin("張朝陽"), "zhang1 zhao1 yang2");
    // Without the user's words the dictionary reads them.
    EXPECT_EQ(Reader().ToPinyin("张朝阳"), "zhang1 chao2 yang2");
}

TEST(MandarinReaderTest, MovesKeepTheUserWords) {
    MandarinReader first(ParseUserReadings("行长\txing2 zhang3\n"));
    // The moved-from reader is not used again; only the targets of move construction and move
    // assignment are checked, and the assigned one must still report its table.
    MandarinReader second(std::move(first));
    EXPECT_EQ(second.ToPinyin("行长"), "xing2 zhang3");
    MandarinReader third;
    third = std::move(second);
    EXPECT_EQ(third.ToPinyin("行长"), "xing2 zhang3");
    EXPECT_TRUE(third.HasTable());
}

// One line of the sentence file: category picks the reader and groups the score, and expected
// holds the reference syllables.
struct Sentence {
    std::string category;
    std::string text;
    std::vector<std::string> expected;
};

std::vector<std::string> SyllablesOf(const std::string& reading) {
    std::vector<std::string> syllables;
    std::string token;
    std::string spaced = reading;
    // That two-byte sequence is not in a-z, so it becomes v; otherwise the syllable containing it
    // would be split and lost by the filter below.
    for (std::size_t at; (at = spaced.find("\xC3\xBC")) != std::string::npos;) {
        spaced = spaced.substr(0, at) + "v" + spaced.substr(at + 2);
    }
    spaced += ' ';
    for (char c : spaced) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            token.push_back(c);
            continue;
        }
        // A kept token is longer than one character and ends in tone 1 to 5, so Latin words,
        // upper-case letters and punctuation drop out; "ni3 hao3， OK" gives ni3 and hao3.
        if (token.size() > 1 && token.back() >= '1' && token.back() <= '5') {
            syllables.push_back(token);
        }
        token.clear();
    }
    return syllables;
}

// The sentence set the scoring benchmark reads: its quality bar.
TEST(MandarinReaderTest, ReadsTheSentenceSet) {
    // The macro is a string literal joined to the file name at compile time.
    std::ifstream file(ORVANE_MANDARIN_TEST_DATA "/reading_sentences.tsv");
    ASSERT_TRUE(file) << "reading_sentences.tsv is missing";
    const UserReadings user = LoadUserReadings(ORVANE_MANDARIN_TEST_DATA "/user_readings.txt");
    ASSERT_EQ(user.status, UserReadingsStatus::kOk);
    ASSERT_TRUE(user.problems.empty());
    const MandarinReader with_user(user);

    std::map<std::string, std::pair<std::size_t, std::size_t>> syllables;  // right, all
    std::size_t sentences = 0, sentences_right = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Columns are category, text and reading; with no tab at all, a is npos, a + 1 wraps to 0
        // and b is npos too, so the ASSERT covers both missing tabs.
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const std::string category = line.substr(0, a);
        const std::string text = line.substr(a + 1, b - a - 1);
        const std::vector<std::string> expected = SyllablesOf(line.substr(b + 1));
        // Only the "user" category reads with the loaded user words.
        const MandarinReader& reader = category == "user" ? with_user : Reader();
        const std::vector<std::string> got = SyllablesOf(reader.ToPinyin(text));
        // operator[] starts a new category at zero counts, and the bindings refer into the map
        // entry.
        auto& [right, all] = syllables[category];
        all += expected.size();
        // A sentence whose syllable count differs adds none to right, since positions no longer
        // line up, but its expected count still adds to all.
        if (got.size() == expected.size()) {
            for (std::size_t i = 0; i < got.size(); ++i) right += got[i] == expected[i];
        }
        ++sentences;
        sentences_right += got == expected;
    }
    // Too few sentences would let the percentage bars pass on a near-empty file.
    ASSERT_GE(sentences, 150u);
    std::size_t right_total = 0, all_total = 0;
    for (const auto& [category, counts] : syllables) {
        // Cross-multiplying checks right/all of at least 98% without division: 49 of 50 gives 4900
        // against 4900 and passes, 48 of 50 fails.
        EXPECT_GE(counts.first * 100, counts.second * 98) << category;
        right_total += counts.first;
        all_total += counts.second;
    }
    // Across all categories 99% of syllables must be right, and at least 90% of sentences must
    // match in full.
    EXPECT_GE(right_total * 100, all_total * 99);
    EXPECT_GE(sentences_right * 100, sentences * 90);
}

}  // namespace
}  // namespace orvane::mandarin
