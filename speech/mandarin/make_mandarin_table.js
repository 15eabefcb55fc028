#!/usr/bin/env node
// Builds the Mandarin reader's table from Debian's jieba word list (words and
// their frequencies) and pinyin-pro's readings (npm), with OpenCC's
// traditional-to-simplified map for single characters.
//
//   node make_mandarin_table.js JIEBA_DICT PINYIN_PRO_DIR OUT.bin
//
// Layout (little-endian, every section 4-byte aligned), read in place by
// mandarin_table.cpp:
//   header       kMagic, version, then the section offsets and counts below
//   syllables    u32 offsets[count + 1] into a pool of ASCII text ("zhong4")
//   pages        u16 page of each 256 code points below kCodePointLimit
//                (0 = none), then u16[256] per page: key id (0 = none)
//   nodes        {u32 first_child, u16 key, u16 child_count} per trie node;
//                node 0 is the root, node k is the child of the root for key k
//   node_words   u32 per node: 0xffffffff when no word ends there, else
//                cost << 22 | reading, cost = -log probability / cost_step
//                (10 bits), reading = offset into the reading pool (u16
//                syllable ids, one per character) or 0x3fffff when the word
//                reads as its characters do alone
//   header also: cost_step as f32
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { execFileSync } = require('child_process');
const url = require('url');

const [jiebaPath, pinyinProDir, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: make_mandarin_table.js JIEBA_DICT PINYIN_PRO_DIR OUT.bin');
  process.exit(2);
}
const { pinyin } = require(path.resolve(pinyinProDir));

const kMagic = 0x4e414d4f; // "OMAN"
const kVersion = 2;
const kCostStep = 0.025;
const kMaxCost = 1022;
const kDefaultReading = 0x3fffff;
const kCodePointLimit = 0x32400;
const kNoWord = 0xffffffff;

// The reading a character has most often when it stands alone as a word,
// where pinyin-pro's first reading is a rarer one.
const kStandaloneReadings = new Map([
  ['了', 'le5'], ['得', 'de5'], ['只', 'zhi3'], ['干', 'gan4'], ['着', 'zhe5'],
  ['的', 'de5'], ['么', 'me5'], ['哟', 'yo5'], ['啦', 'la5'], ['嘛', 'ma5'],
]);

// Words whose last syllable is neutral in everyday Standard Mandarin, where
// pinyin-pro gives its full tone. Applied to the word itself and to longer
// words that end in it (好朋友).
const kNeutralLastSyllable = `
  朋友 时候 清楚 主意 眼睛 早上 晚上 衣服 事情 先生 喜欢 告诉 认识 意思 漂亮
  舒服 便宜 休息 明白 窗户 豆腐 耳朵 风筝 甘蔗 姑娘 故事 关系 规矩 含糊 行李
  合同 和尚 护士 伙计 机灵 家伙 结实 客气 口袋 阔气 喇叭 老实 利索 凉快 粮食
  萝卜 骆驼 麻烦 买卖 眉毛 迷糊 模糊 蘑菇 名字 木头 脑袋 能耐 念叨 暖和 盘算
  脾气 屁股 葡萄 亲戚 勤快 热闹 扫帚 商量 烧饼 少爷 舌头 身子 生意 师傅 石头
  收拾 叔叔 疏忽 算盘 岁数 太阳 跳蚤 头发 委屈 稀罕 媳妇 下巴 吓唬 相声 消息
  笑话 谢谢 心思 学问 丫头 哑巴 胭脂 秧歌 吆喝 钥匙 爷爷 衣裳 应酬 冤枉 月亮
  运气 在乎 咱们 怎么 扎实 眨巴 张罗 丈夫 帐篷 招呼 折腾 这个 那个 这么 那么
  芝麻 指甲 指头 转悠 庄稼 壮实 状元 琢磨 作坊 打听 大爷 耽误 灯笼 提防 弟兄
  点心 动静 对付 多么 哆嗦 吩咐 福气 富余 高粱 疙瘩 胳膊 跟头 工夫 功夫 寡妇
  怪物 官司 闺女 哈欠 蛤蟆 和气 核桃 红火 厚道 狐狸 胡琴 糊涂 皇上 活泼 火候
  记性 架势 嫁妆 见识 将就 交情 叫唤 街坊 戒指 咳嗽 窟窿 宽敞 懒得 老婆 老爷
  累赘 篱笆 力气 厉害 利落 连累 溜达 玫瑰 苗条 奶奶 难为 娘家 奴才 女婿 牌楼
  婆家 铺盖 欺负 拳头 日子 软和 上司 哨子 牲口 师父 石榴 使唤 收成 首饰 爽快
  思量 算计 太太 甜头 挑剔 铁匠 妥当 唾沫 挖苦 尾巴 稳当 窝囊 乡下 小气 新鲜
  秀才 秀气 妖精 云彩 招牌 枕头 祖宗 嘴巴 哥哥 姐姐 妹妹 弟弟 爸爸 妈妈 姥姥
  舅舅 婶婶 伯伯 宝宝 骨头 馒头 困难 什么 东西`;
// Words ending in 子 whose 子 keeps its full tone; other nouns in 子 have the
// neutral suffix.
const kFullToneZi = new Set(`
  男子 女子 君子 孔子 老子 孟子 庄子 墨子 荀子 原子 电子 分子 离子 粒子 质子 中子
  光子 量子 因子 瓜子 莲子 棋子 弟子 太子 王子 天子 公子 才子 学子 游子 赤子 仙子
  精子 卵子 孢子 臣子 世子 诸子 夫子 犬子 士子 甲子 庚子 戊子 壬子 丙子 逆子 浪子
  孝子 父子 母子 独子 长子 次子 嫡子 庶子 养子 义子 亲子 女子 天子 赤子 内子 舟子`
  .trim().split(/\s+/));
// Words ending in a 儿 that is a syllable of its own (a child, a son); in
// every other word a final 儿 is the suffix of 这儿, 一会儿, 玩儿, said in
// the neutral tone.
const kFullToneEr = `女儿 婴儿 侄儿 胎儿 小儿 孤儿 幼儿 生儿 男儿 少儿 妻儿 患儿 健儿 孙儿 育儿
  运儿 血儿 宠儿 弃儿 乳儿 孩儿 产儿 托儿 养儿`.trim().split(/\s+/);
const kNeutralWords = new Set(kNeutralLastSyllable.trim().split(/\s+/));
// Standalone in traditional text, these read as the simplified form OpenCC
// leaves them apart from.
const kExtraTraditional = new Map([['妳', '你']]);

function isHan(cp) {
  return (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) ||
         (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0x20000 && cp <= 0x323ff) || cp === 0x3007;
}

function hanCodePoints() {
  const list = [];
  const ranges = [[0x3007, 0x3007], [0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xf900, 0xfaff],
                  [0x20000, 0x323ff]];
  for (const [first, last] of ranges) {
    for (let cp = first; cp <= last; ++cp) list.push(cp);
  }
  return list;
}

// OpenCC's character maps, one code point a line in and out: t2s, then the
// Taiwan one for what t2s leaves (著 -> 着).
function traditionalToSimplified(codePoints) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-t2s-'));
  try {
    const input = path.join(dir, 'in.txt');
    fs.writeFileSync(input, codePoints.map((cp) => String.fromCodePoint(cp)).join('\n') + '\n');
    const map = new Map();
    for (const config of ['t2s.json', 'tw2s.json']) {
      const output = path.join(dir, 'out.txt');
      execFileSync('opencc', ['-c', config, '-i', input, '-o', output]);
      const lines = fs.readFileSync(output, 'utf8').split('\n');
      codePoints.forEach((cp, i) => {
        const chars = [...(lines[i] || '')];
        if (!map.has(cp) && chars.length === 1 && chars[0].codePointAt(0) !== cp) {
          map.set(cp, chars[0].codePointAt(0));
        }
      });
    }
    for (const [from, to] of kExtraTraditional) map.set(from.codePointAt(0), to.codePointAt(0));
    return map;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The words pinyin-pro's own dictionary lists: their readings are checked.
async function knownWords(pinyinProDir) {
  const known = new Set();
  for (const n of [2, 3, 4, 5]) {
    const file = path.resolve(pinyinProDir, 'dist', 'esm', 'data', `dict${n}.mjs`);
    const module = await import(url.pathToFileURL(file).href);
    for (const word of Object.keys(module.default)) known.add(word);
  }
  return known;
}

// pinyin-pro reads a word it does not list character by character, with
// each character's first reading; fix the particles and suffixes that then
// come out with a full tone.
function fixUnlistedReading(word, tag, reading, known) {
  const chars = [...word];
  const last = chars.length - 1;
  if (chars.length >= 2 && chars[last] === '儿' && !kFullToneEr.some((w) => word.endsWith(w))) {
    reading[last] = 'er5';
  }
  // 看看, 想想: a verb said twice, the second time in the neutral tone.
  if (chars.length === 2 && chars[0] === chars[1] && tag === 'v') {
    reading[1] = reading[1].replace(/[1-4]$/, '5');
  }
  // 悄悄地, 默默地: jieba tags them as descriptive words (z) or adverbs.
  if (chars.length >= 3 && chars[last] === '地' && ['z', 'd', 'ad'].includes(tag)) {
    reading[last] = 'de5';
  }
  if (!known.has(word)) {
    for (let i = 1; i < last; ++i) {
      // 说得对, 跑得快: the complement's 得; 不得 (must not) keeps de2.
      if (chars[i] === '得' && reading[i] === 'de2' && chars[i - 1] !== '不') reading[i] = 'de5';
    }
    const lastTwo = chars.slice(-2).join('');
    if (chars[last] === '子' && reading[last] === 'zi3' && !kFullToneZi.has(lastTwo)) {
      reading[last] = 'zi5';
    }
  }
  for (let length = 2; length <= 3 && length <= chars.length; ++length) {
    if (kNeutralWords.has(chars.slice(-length).join(''))) {
      reading[last] = reading[last].replace(/[1-4]$/, '5');
    }
  }
  return reading;
}

// pinyin-pro's numbered readings as our syllables: neutral tone 5, ü as v.
function readingOf(text) {
  const syllables = pinyin(text, { toneType: 'num', type: 'array', v: true });
  const chars = [...text];
  if (syllables.length !== chars.length) return null;
  const out = [];
  for (let s of syllables) {
    s = s.replace(/ü/g, 'v').replace(/0$/, '5');
    if (!/^[a-z]+[1-5]$/.test(s)) return null;
    out.push(s);
  }
  return out;
}

async function main() {
  const started = Date.now();
  const listed = await knownWords(pinyinProDir);
  const t2s = traditionalToSimplified(hanCodePoints());
  const simplify = (cp) => t2s.get(cp) ?? cp;

  // Words: only Han text, keyed by its simplified form.
  const words = new Map(); // key string -> {freq, reading}
  let total = 0;
  for (const line of fs.readFileSync(jiebaPath, 'utf8').split('\n')) {
    const [word, freqText, tag] = line.split(' ');
    if (!word || !freqText) continue;
    const freq = Number(freqText);
    if (!(freq > 0)) continue;
    total += freq;
    const cps = [...word].map((c) => c.codePointAt(0));
    if (!cps.every(isHan)) continue;
    // Pure variants are read as their simplified form.
    const plain = [...word].map((c) => kExtraTraditional.get(c) ?? c).join('');
    const reading = cps.length === 1 ? null : readingOf(plain);
    if (reading) fixUnlistedReading(word, tag, reading, listed);
    if (cps.length > 1 && !reading) continue;
    const key = String.fromCodePoint(...cps.map(simplify));
    const known = words.get(key);
    if (known) {
      if (freq > known.bestFreq) Object.assign(known, { bestFreq: freq, reading });
      known.freq += freq;
    } else {
      words.set(key, { freq, bestFreq: freq, reading });
    }
  }

  // Every character with a reading is a key and a one-character word.
  const keyOf = new Map(); // simplified code point -> key id (1-based)
  const keyChars = [0];
  const charReadings = new Map();
  for (const cp of hanCodePoints()) {
    if (simplify(cp) !== cp) continue;
    const char = String.fromCodePoint(cp);
    const reading = kStandaloneReadings.has(char) ? [kStandaloneReadings.get(char)] : readingOf(char);
    if (!reading) continue;
    charReadings.set(cp, reading);
    keyOf.set(cp, keyChars.length);
    keyChars.push(cp);
  }
  for (const [cp, s] of t2s) {
    if (!keyOf.has(s) && !keyOf.has(cp)) {
      const reading = readingOf(String.fromCodePoint(cp));
      if (!reading) continue;
      charReadings.set(cp, reading);
      keyOf.set(cp, keyChars.length);
      keyChars.push(cp);
    }
  }
  if (keyChars.length > 0xffff) throw new Error('too many characters for 16-bit keys');
  const keyIdOf = (cp) => keyOf.get(simplify(cp)) ?? keyOf.get(cp) ?? 0;

  // Syllable inventory.
  const syllableIds = new Map();
  const syllables = [];
  const syllableId = (s) => {
    if (!syllableIds.has(s)) {
      syllableIds.set(s, syllables.length);
      syllables.push(s);
    }
    return syllableIds.get(s);
  };

  // Trie: root children are the keys themselves, in key order.
  const nodes = [{ key: 0, children: new Map(), word: kNoWord }];
  for (let k = 1; k < keyChars.length; ++k) nodes.push({ key: k, children: new Map(), word: kNoWord });
  let wordNodes = 0;
  const logTotal = Math.log(total);
  const addWord = (keys, freq, reading) => {
    let node = keys[0];
    for (let i = 1; i < keys.length; ++i) {
      let child = nodes[node].children.get(keys[i]);
      if (child === undefined) {
        child = nodes.length;
        nodes.push({ key: keys[i], children: new Map(), word: kNoWord });
        nodes[node].children.set(keys[i], child);
      }
      node = child;
    }
    if (nodes[node].word === kNoWord) ++wordNodes;
    nodes[node].word = { keys, cost: Math.log(freq) - logTotal, reading: reading.map(syllableId) };
  };
  for (let k = 1; k < keyChars.length; ++k) {
    const cp = keyChars[k];
    const entry = words.get(String.fromCodePoint(cp));
    addWord([k], entry ? entry.freq : 1, charReadings.get(cp));
  }
  let wordCount = 0;
  for (const [key, entry] of words) {
    const cps = [...key].map((c) => c.codePointAt(0));
    if (cps.length < 2) continue;
    const keys = cps.map(keyIdOf);
    if (keys.includes(0)) continue;
    addWord(keys, entry.freq, entry.reading);
    ++wordCount;
  }

  // Lay the trie out breadth first so each node's children are contiguous
  // and sorted by key. The root's children are already nodes 1..keys.
  const order = [0];
  const newIndex = new Array(nodes.length);
  newIndex[0] = 0;
  for (let k = 1; k < keyChars.length; ++k) {
    order.push(k);
    newIndex[k] = k;
  }
  const firstChild = new Array(nodes.length).fill(0);
  const childCount = new Array(nodes.length).fill(0);
  firstChild[0] = 1;
  childCount[0] = keyChars.length - 1;
  for (let at = 1; at < order.length; ++at) {
    const node = nodes[order[at]];
    const children = [...node.children.entries()].sort((a, b) => a[0] - b[0]);
    firstChild[order[at]] = order.length;
    childCount[order[at]] = children.length;
    for (const [, child] of children) {
      newIndex[child] = order.length;
      order.push(child);
    }
  }

  // Pages of the code point map.
  const pageCount = kCodePointLimit >> 8;
  const pageOf = new Uint16Array(pageCount);
  const pages = [new Uint16Array(256)];
  for (const cp of hanCodePoints()) {
    const key = keyIdOf(cp);
    if (!key) continue;
    const page = cp >> 8;
    if (!pageOf[page]) {
      pageOf[page] = pages.length;
      pages.push(new Uint16Array(256));
    }
    pages[pageOf[page]][cp & 0xff] = key;
  }

  // Serialise.
  const parts = [];
  let size = 0;
  const align = () => {
    const pad = (4 - (size % 4)) % 4;
    if (pad) {
      parts.push(Buffer.alloc(pad));
      size += pad;
    }
  };
  const push = (buffer) => {
    align();
    const offset = size;
    parts.push(buffer);
    size += buffer.length;
    return offset;
  };
  const headerFields = 16;
  push(Buffer.alloc(headerFields * 4));

  const syllableText = Buffer.from(syllables.join(''), 'ascii');
  const syllableOffsets = new Uint32Array(syllables.length + 1);
  let textAt = 0;
  syllables.forEach((s, i) => {
    syllableOffsets[i] = textAt;
    textAt += s.length;
  });
  syllableOffsets[syllables.length] = textAt;
  const syllableOffsetsAt = push(Buffer.from(syllableOffsets.buffer));
  const syllableTextAt = push(syllableText);

  const pageIndexAt = push(Buffer.from(pageOf.buffer));
  const pagesBuffer = Buffer.alloc(pages.length * 512);
  pages.forEach((page, i) => Buffer.from(page.buffer).copy(pagesBuffer, i * 512));
  const pagesAt = push(pagesBuffer);

  // Word data: a word that reads as its characters alone stores no reading.
  const pool = [];
  const alone = (key) => nodes[key].word.reading[0];
  let defaultReadings = 0;
  const wordData = (word) => {
    const cost = Math.min(kMaxCost, Math.max(0, Math.round(-word.cost / kCostStep)));
    let offset = pool.length;
    if (word.keys.length > 1 && word.reading.every((id, i) => id === alone(word.keys[i]))) {
      offset = kDefaultReading;
      ++defaultReadings;
    } else {
      pool.push(...word.reading);
    }
    if (pool.length >= kDefaultReading) throw new Error('reading pool too large');
    return ((cost << 22) | offset) >>> 0;
  };
  const nodeBuffer = Buffer.alloc(order.length * 8);
  const nodeWordBuffer = Buffer.alloc(order.length * 4);
  order.forEach((old, at) => {
    // firstChild holds positions in `order`, which are the new indices.
    nodeBuffer.writeUInt32LE(firstChild[old], at * 8);
    nodeBuffer.writeUInt16LE(nodes[old].key, at * 8 + 4);
    nodeBuffer.writeUInt16LE(childCount[old], at * 8 + 6);
    const word = nodes[old].word;
    nodeWordBuffer.writeUInt32LE(word === kNoWord ? kNoWord : wordData(word), at * 4);
  });
  const nodesAt = push(nodeBuffer);
  const nodeWordsAt = push(nodeWordBuffer);
  const poolAt = push(Buffer.from(new Uint16Array(pool).buffer));
  align();

  const header = parts[0];
  [kMagic, kVersion, syllables.length, syllableOffsetsAt, syllableTextAt, pageCount, pageIndexAt,
   pagesAt, order.length, nodesAt, nodeWordsAt, poolAt, pool.length]
    .forEach((value, i) => header.writeUInt32LE(value, i * 4));
  header.writeFloatLE(kCostStep, 13 * 4);

  fs.writeFileSync(outPath, Buffer.concat(parts));
  console.log(`mandarin table: ${keyChars.length - 1} characters, ${wordCount} words ` +
              `(${defaultReadings} read as their characters), ${wordNodes} word nodes, ` +
              `${order.length} nodes, ${syllables.length} syllables, ${size} bytes, ` +
              `${Date.now() - started} ms`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
