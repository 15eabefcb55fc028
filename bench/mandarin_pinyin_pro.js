#!/usr/bin/env node
// pinyin-pro's reading of each sentence of the sentence set, one line each,
// with its own segmenter and dictionary: tone numbers, neutral tone 5. With
// a user readings file, its words are given to pinyin-pro too.
//
//   node mandarin_pinyin_pro.js PINYIN_PRO_DIR SENTENCES.tsv [USER_READINGS]
'use strict';
const fs = require('fs');
const path = require('path');

const [pinyinProDir, sentencesPath, userPath] = process.argv.slice(2);
const { pinyin, customPinyin } = require(path.resolve(pinyinProDir));

// zhao1 -> zhāo: pinyin-pro takes its custom readings with tone marks.
const kMarks = { a: 'āáǎà', e: 'ēéěè', i: 'īíǐì', o: 'ōóǒò', u: 'ūúǔù', ü: 'ǖǘǚǜ' };
function marked(syllable) {
  const tone = Number(syllable.slice(-1));
  let base = syllable.slice(0, -1).replace(/v|u:/g, 'ü');
  if (tone < 1 || tone > 4) return base;
  const at = /[ae]/.test(base) ? base.search(/[ae]/)
           : base.includes('ou') ? base.indexOf('o')
           : Math.max(...[...'iouü'].map((v) => base.lastIndexOf(v)));
  return base.slice(0, at) + kMarks[base[at]][tone - 1] + base.slice(at + 1);
}

// Each sentence's category and the user's words, when given, apply to the
// user-readings sentences only, as for our reader.
const custom = {};
if (userPath) {
  for (const line of fs.readFileSync(userPath, 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#') || !line.includes('\t')) continue;
    const [word, reading] = line.split('\t');
    custom[word.trim()] = reading.trim().split(/\s+/).map(marked).join(' ');
  }
}
const read = (text) => pinyin(text, { toneType: 'num', type: 'array', nonZh: 'removed' })
  .map((s) => s.replace(/0$/, '5')).join(' ');
const lines = fs.readFileSync(sentencesPath, 'utf8').split('\n')
  .filter((line) => line && !line.startsWith('#'));
const out = lines.map((line) => {
  const [category, text] = line.split('\t');
  if (category !== 'user' || !userPath) return read(text ?? '');
  customPinyin(custom);
  const reading = read(text ?? '');
  customPinyin({});
  return reading;
});
console.log(out.join('\n'));
