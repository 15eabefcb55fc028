// The first step of the Mandarin front end: digits, numbers, units and
// symbols become the Chinese characters a reader would say for them, so that
// the steps after it only ever see characters a dictionary can read.
//
// Readings chosen where Chinese allows more than one:
// - 2 alone reads 两 before a measure word (2张 两张), a counted unit (2kg
//   两千克) or money (¥2 两元), and 二 elsewhere (第2 第二, 2月 二月, 2.5 二点五).
//   Inside a number, 2 reads 两 in the 千 place and as a whole section before
//   万 or 亿 (2000 两千, 12000 一万两千, 20000 两万), and 二 before 百 (200 二百).
// - Digit by digit, 1 reads 幺 in codes (phone, room, flight, post codes) and
//   一 in years and other plain digit strings; 一 between digits stays yī.
// - A number is a code when: it follows Latin letters directly (CA1831), or
//   a word like 电话/号码/房间/航班/邮编/车次/编号 (with an optional colon,
//   space, 是 or 为 between), or it is followed by 室/房/号房, or it starts with
//   0 and has at least 3 digits, or it has at least 7 digits without grouping,
//   is not a round number (4 trailing zeros) and no measure word or unit
//   follows. An 11-digit number starting 13-19 is always a mobile number.
//   Digit groups joined to a code by a hyphen or a space stay codes.
// - A number of 4 digits before 年 is a year, read digit by digit (2019年).
// - H:MM[:SS] is a clock time when H <= 24 and MM, SS are two digits <= 59;
//   anything else with a colon, or any colon after 比分/比例/比率/战绩 or after
//   以 used as "by" (以2:1), or before 胜/赢/输/负/击/战/获/取/领/落, is a ratio
//   read with 比. H:MM:SS after 用时/耗时/历时/时长/成绩 is a length of time
//   (两小时零八分三十八秒).
// - a/b is the fraction b分之a; it is a date only with a 4-digit year in front
//   (2019/3/8, 2019/12) or 日/号 after it (3/8日). Y-M-D and Y.M.D with a
//   4-digit year are dates too. Three or more dotted groups (192.168.1.1,
//   1.2.3) are codes read with 点; three or more hyphened groups are codes.
// - A minus sign is 负 only where no digit or Latin letter is right before it;
//   between two numbers, or between a number's word and a number (12月-1月),
//   a hyphen, tilde or dash is a range, read 到.
// - Latin words stay as written; a number after a hyphen reads as a value
//   (COVID-19 is COVID-十九), after letters directly it is a code (H1N1 is
//   H幺N幺).
// - More than 12 digits (beyond the 千亿 place) are read digit by digit.
#pragma once

#include <string>
#include <string_view>

namespace orvane::mandarin {

// Rewrites digits, numbers, units and symbols the way a Chinese reader says
// them, in Chinese characters; everything else is returned unchanged. Runs in
// time linear in the length of `text`.
std::u32string ReadNumbersAndSymbols(std::u32string_view text);

}  // namespace orvane::mandarin
