#!/usr/bin/env node
// pinyin-pro's reading of each sentence of the sentence set, one line each,
// with its own segmenter and dictionary: tone numbers, neutral tone 5.
//
//   node mandarin_pinyin_pro.js PINYIN_PRO_DIR SENTENCES.tsv
'use strict';
const fs = require('fs');
const path = require('path');

const [pinyinProDir, sentencesPath] = process.argv.slice(2);
const { pinyin } = require(path.resolve(pinyinProDir));
for (const line of fs.readFileSync(sentencesPath, 'utf8').split('\n')) {
  if (!line || line.startsWith('#')) continue;
  const text = line.split('\t')[1] ?? '';
  const syllables = pinyin(text, { toneType: 'num', type: 'array', nonZh: 'removed' });
  console.log(syllables.map((s) => s.replace(/0$/, '5')).join(' '));
}
