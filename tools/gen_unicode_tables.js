#!/usr/bin/env node
// Writes base/unicode/UnicodeTables.cpp: the Unicode 9.0 tables of the text
// processing code (word-break classes, general categories, canonical
// combining classes, decompositions, full case folding, accent stripping).
//
// Sources:
//  - the npm package "unicode-9.0.0" (Word_Break, General_Category,
//    Case_Folding and Block of Unicode 9.0);
//  - UnicodeData.txt of Debian's package "unicode-data" for decomposition
//    mappings and combining classes. That file is of a newer Unicode
//    version; both properties are frozen once a character is assigned, so
//    keeping only the characters that Unicode 9.0 assigns gives the 9.0
//    values exactly.
//
// Setup (in a scratch folder, never in the repository):
//   npm install --no-save unicode-9.0.0
//   apt-get download unicode-data && dpkg -x unicode-data_*.deb deb
// Usage:
//   node tools/gen_unicode_tables.js SCRATCH/node_modules/unicode-9.0.0 \
//     SCRATCH/deb/usr/share/unicode/UnicodeData.txt > base/unicode/UnicodeTables.cpp
'use strict';
const fs = require('fs');
const path = require('path');

const [ucdDir, unicodeDataPath] = process.argv.slice(2);
if (!ucdDir || !unicodeDataPath) {
  process.stderr.write('usage: gen_unicode_tables.js UNICODE_9_MODULE_DIR UnicodeData.txt\n');
  process.exit(2);
}
const load = (rel) => require(path.resolve(ucdDir, rel, 'code-points.js'));
const MAX = 0x110000;

function fail(message) {
  process.stderr.write(message + '\n');
  process.exit(1);
}
function expectCount(what, actual, expected) {
  if (actual !== expected) fail(`${what}: ${actual}, expected ${expected}`);
}

// ---------------------------------------------------------------- general category
// Numbering in order of first appearance from U+0000 upwards (a fixed part of
// the interface).
const categories = [
  ['Unassigned', 0], ['Control', 1], ['Space_Separator', 2], ['Other_Punctuation', 3],
  ['Currency_Symbol', 4], ['Open_Punctuation', 5], ['Close_Punctuation', 6], ['Math_Symbol', 7],
  ['Dash_Punctuation', 8], ['Decimal_Number', 9], ['Uppercase_Letter', 10], ['Modifier_Symbol', 11],
  ['Connector_Punctuation', 12], ['Lowercase_Letter', 13], ['Other_Symbol', 14], ['Other_Letter', 15],
  ['Initial_Punctuation', 16], ['Format', 17], ['Other_Number', 18], ['Final_Punctuation', 19],
  ['Titlecase_Letter', 20], ['Modifier_Letter', 21], ['Nonspacing_Mark', 22], ['Enclosing_Mark', 23],
  ['Spacing_Mark', 24], ['Letter_Number', 25], ['Line_Separator', 26], ['Paragraph_Separator', 27],
  ['Surrogate', 28], ['Private_Use', 29],
];
const gc = new Uint8Array(MAX);  // 0 = unassigned
for (const [name, value] of categories) {
  if (value === 0) continue;
  for (const cp of load(`General_Category/${name}`)) gc[cp] = value;
}
const isLetter = (cp) => [10, 13, 15, 20, 21].includes(gc[cp]);
const assigned = (cp) => gc[cp] !== 0;

// ---------------------------------------------------------------- word break
const wordBreakClasses = [
  ['Other', 0], ['LF', 1], ['Newline', 2], ['CR', 3], ['Double_Quote', 5], ['Single_Quote', 6],
  ['MidNum', 7], ['Numeric', 8], ['MidLetter', 9], ['ALetter', 10], ['Format', 11], ['Extend', 12],
  ['Hebrew_Letter', 13], ['ZWJ', 14], ['MidNumLet', 15], ['ExtendNumLet', 16], ['E_Base', 17],
  ['Glue_After_Zwj', 18], ['Katakana', 19], ['Regional_Indicator', 20], ['E_Modifier', 21],
  ['E_Base_GAZ', 22],
];
const wb = new Uint8Array(MAX);
for (const [name, value] of wordBreakClasses) {
  if (value === 0) continue;
  for (const cp of load(`Word_Break/${name}`)) wb[cp] = value;
}
// The system's own adjustments: blanks form a class of their own, the full
// stop separates numbers only, and the low lines separate words.
wb[0x20] = 4;
wb[0xA0] = 4;
wb[0x202F] = 4;
wb[0x2E] = 7;
wb[0x5F] = 0;
wb[0xFF3F] = 0;

function ranges(values) {
  const out = [];
  for (let cp = 0; cp < MAX; ++cp) {
    if (cp === 0 || values[cp] !== values[cp - 1]) out.push([cp, values[cp]]);
  }
  return out;
}
// Neighbouring ranges of one class are merged, so there are fewer ranges than
// lines in the UCD files; the look-ups answer the same.
const wordBreakRanges = ranges(wb);
const categoryRanges = ranges(gc);

// ---------------------------------------------------------------- UnicodeData
const decomposition = new Map();   // cp -> {canonical, mapping}
const combining = [];              // [cp, class]
for (const line of fs.readFileSync(unicodeDataPath, 'latin1').split('\n')) {
  if (!line) continue;
  const f = line.split(';');
  const cp = parseInt(f[0], 16);
  if (!assigned(cp)) continue;
  const ccc = parseInt(f[3], 10);
  if (ccc !== 0) combining.push([cp, ccc]);
  if (f[5]) {
    const parts = f[5].split(' ');
    const canonical = !parts[0].startsWith('<');
    const mapping = (canonical ? parts : parts.slice(1)).map((h) => parseInt(h, 16));
    decomposition.set(cp, { canonical, mapping });
  }
}
combining.sort((a, b) => a[0] - b[0]);
expectCount('combining classes', combining.length, 814);
const decompositionKeys = [...decomposition.keys()].sort((a, b) => a - b);
expectCount('decompositions', decompositionKeys.length, 5722);
expectCount('decomposition code points',
  decompositionKeys.reduce((n, cp) => n + decomposition.get(cp).mapping.length, 0), 8525);

// ---------------------------------------------------------------- case folding
const folding = new Map();
for (const status of ['C', 'F']) {
  for (const [cp, to] of require(path.resolve(ucdDir, 'Case_Folding', status, 'code-points.js'))) {
    folding.set(cp, Array.isArray(to) ? to : [to]);
  }
}
const foldingKeys = [...folding.keys()].sort((a, b) => a - b);
expectCount('case foldings', foldingKeys.length, 1401);

// ---------------------------------------------------------------- accent stripping
function canonicalDecomposition(cp) {
  const d = decomposition.get(cp);
  if (!d || !d.canonical) return [cp];
  return d.mapping.flatMap(canonicalDecomposition);
}
const stripBlocks = [
  'Latin_1_Supplement', 'Latin_Extended_A', 'Latin_Extended_B', 'Greek_And_Coptic', 'Cyrillic',
  'Latin_Extended_Additional', 'Greek_Extended', 'Alphabetic_Presentation_Forms',
];
// Letters whose marks carry meaning of their own in their language.
const keepMarks = new Set([
  0x0401, 0x0403, 0x0407, 0x040C, 0x040E, 0x0419, 0x0439, 0x0451, 0x0453, 0x0457, 0x045C, 0x045E,
  0xFB1F,
]);
const triples = [];
const pairs = [];
for (const block of stripBlocks) {
  for (const cp of load(`Block/${block}`)) {
    const d = decomposition.get(cp);
    if (!d || !d.canonical || !isLetter(cp) || keepMarks.has(cp)) continue;
    const full = canonicalDecomposition(cp);
    if (full.includes(0x0345)) continue;
    if (full.some((c) => c > 0xFFFF)) fail(`strip letter beyond the BMP: ${cp.toString(16)}`);
    if (full.length === 3) triples.push(full);
    else if (full.length === 2) pairs.push(full);
  }
}
// Several letters share a decomposition (U+0386 and U+1FBB, for one); the
// tables hold each sequence once.
const byCodes = (a, b) => a[0] - b[0] || a[1] - b[1] || (a[2] || 0) - (b[2] || 0);
const unique = (list) => list.sort(byCodes).filter((v, i) => i === 0 || byCodes(v, list[i - 1]) !== 0);
triples.splice(0, triples.length, ...unique(triples));
pairs.splice(0, pairs.length, ...unique(pairs));
expectCount('strip triples', triples.length, 195);
expectCount('strip pairs', pairs.length, 535);

// Letters without a decomposition that still read as a plain letter with a
// stroke, hook or tail.
const singles = [
  ['B', 'Ɓ Ƃ'], ['C', 'Ƈ'], ['D', 'Đ Ɗ Ƌ'], ['F', 'Ƒ'], ['G', 'Ɠ Ǥ'], ['H', 'Ħ'], ['I', 'Ɨ'],
  ['K', 'Ƙ'], ['L', 'Ł'], ['N', 'Ɲ Ƞ'], ['O', 'Ø Ɵ'], ['P', 'Ƥ'], ['T', 'Ŧ Ƭ Ʈ'], ['V', 'Ʋ'],
  ['Y', 'Ƴ'], ['Z', 'Ƶ Ȥ'], ['a', 'ẚ'], ['b', 'ƀ ƃ ɓ'], ['c', 'ƈ ɕ'], ['d', 'đ ƌ ȡ ɖ ɗ'],
  ['f', 'ƒ'], ['g', 'ǥ ɠ'], ['h', 'ħ ɦ'], ['i', 'ɨ'], ['j', 'ʝ'], ['k', 'ƙ'],
  ['l', 'ŀ ł ƚ ȴ ɫ ɬ ɭ'], ['m', 'ɱ'], ['n', 'ƞ ȵ ɲ ɳ'], ['o', 'ø'], ['p', 'ƥ'], ['q', 'ʠ'],
  ['r', 'ɼ ɽ'], ['s', 'ʂ'], ['t', 'ŧ ƫ ƭ ȶ ʈ'], ['v', 'ʋ'], ['y', 'ƴ'], ['z', 'ƶ ȥ ʐ ʑ'],
  ['ə', 'ɚ'], ['ʃ', 'ʆ'], ['ʒ', 'ƺ ʓ'], ['Г', 'Ґ Ғ Ҕ'], ['Ж', 'Җ'], ['З', 'Ҙ'], ['Й', 'Ҋ'],
  ['К', 'Қ Ҝ Ҟ Ӄ'], ['Л', 'Ӆ'], ['М', 'Ӎ'], ['Н', 'Ң Ӈ Ӊ'], ['П', 'Ҧ'], ['Р', 'Ҏ'], ['С', 'Ҫ'],
  ['Т', 'Ҭ'], ['Х', 'Ҳ ҳ'], ['г', 'ґ ғ ҕ'], ['ж', 'җ'], ['з', 'ҙ'], ['й', 'ҋ'],
  ['к', 'қ ҝ ҟ ӄ'], ['л', 'ӆ'], ['м', 'ӎ'], ['н', 'ң ӈ ӊ'], ['п', 'ҧ'], ['р', 'ҏ'], ['с', 'ҫ'],
  ['т', 'ҭ'], ['ч', 'ҹ'], ['Ѡ', 'Ѽ'], ['ѡ', 'ѽ'], ['Ү', 'Ұ'], ['ү', 'ұ'],
  ['Ҽ', 'Ҷ ҷ Ҹ Ҿ ҿ Ӌ ӌ'],
];
const singleMap = [];
for (const [base, letters] of singles) {
  for (const letter of letters.split(' ')) {
    const cp = letter.codePointAt(0);
    const d = decomposition.get(cp);
    if (d && d.canonical) fail(`single with a canonical decomposition: ${cp.toString(16)}`);
    singleMap.push([cp, base.codePointAt(0)]);
  }
}
singleMap.sort((a, b) => a[0] - b[0]);
for (let i = 1; i < singleMap.length; ++i) {
  if (singleMap[i][0] === singleMap[i - 1][0]) fail('single listed twice');
}

// ---------------------------------------------------------------- output
// Numbers in base 32 as text (see UnicodeTables.h), differences for sorted
// tables; the compiler turns them back into arrays.
const FINAL = '0123456789abcdefghijklmnopqrstuv';
const LEADING = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ@#$%&*';
function encodeNumber(v) {
  if (!Number.isSafeInteger(v) || v < 0) fail(`cannot encode ${v}`);
  let text = FINAL[v % 32];
  v = Math.floor(v / 32);
  while (v > 0) {
    text = LEADING[v % 32] + text;
    v = Math.floor(v / 32);
  }
  return text;
}
function table(type, name, values, coding) {
  let previous = 0;
  let text = '';
  for (const v of values) {
    if (coding === 'Differences') {
      if (v < previous) fail(`${name} is not sorted`);
      text += encodeNumber(v - previous);
      previous = v;
    } else {
      text += encodeNumber(v);
    }
  }
  const lines = [];
  for (let i = 0; i < text.length; i += 96) lines.push(`    "${text.slice(i, i + 96)}"`);
  const local = name.replace(/^k/, 'k_');
  return `constexpr auto ${local} = DecodeTable<${type}, ${values.length}>(\n${lines.join('\n')},\n` +
    `    Coding::${coding});\nconst std::span<const ${type}> ${name}(${local});\n\n`;
}

// Case folding words: one or two BMP code points inline (first in the low
// half); anything else as a negative word pointing into kFoldExtra
// (start in bits 0-15, count in bits 16-30).
const foldWords = [];
const foldExtra = [];
for (const cp of foldingKeys) {
  const to = folding.get(cp);
  if (to.length <= 2 && to.every((c) => c <= 0xFFFF)) {
    foldWords.push(to[0] + (to[1] || 0) * 65536);
  } else {
    foldWords.push(-(0x80000000 - ((to.length << 16) | foldExtra.length)));
    foldExtra.push(...to);
  }
}

const decompositionOffsets = [0];
const decompositionValues = [];
for (const cp of decompositionKeys) {
  decompositionValues.push(...decomposition.get(cp).mapping);
  decompositionOffsets.push(decompositionValues.length);
}

let out = '';
out += '// Generated by tools/gen_unicode_tables.js from Unicode 9.0 data. Do not edit.\n';
out += '#include "base/unicode/UnicodeTables.h"\n\nnamespace bh::unicode_tables {\n\n';
out += table('uint32_t', 'kWordBreakRanges', wordBreakRanges.map(([cp, v]) => cp * 32 + v), 'Differences');
out += table('uint32_t', 'kCategoryRanges', categoryRanges.map(([cp, v]) => cp * 32 + v), 'Differences');
out += table('uint32_t', 'kCombiningClasses', combining.map(([cp, v]) => cp * 256 + v), 'Differences');
out += table('uint32_t', 'kDecompositionKeys', decompositionKeys, 'Differences');
out += table('uint16_t', 'kDecompositionOffsets', decompositionOffsets, 'Differences');
out += table('uint32_t', 'kDecompositionValues', decompositionValues, 'Plain');
out += table('uint32_t', 'kFoldKeys', foldingKeys, 'Differences');
// Negative words are written as their two's complement in 32 bits.
out += table('int32_t', 'kFoldWords', foldWords.map((w) => (w < 0 ? w + 0x100000000 : w)), 'Plain');
out += table('uint32_t', 'kFoldExtra', foldExtra, 'Plain');
out += table('uint64_t', 'kStripTriples',
  triples.map((t) => t[0] * 2 ** 32 + t[1] * 65536 + t[2]), 'Differences');
out += table('uint32_t', 'kStripPairs', pairs.map((p) => p[0] * 65536 + p[1]), 'Differences');
out += table('uint32_t', 'kStripSingles', singleMap.map(([cp, base]) => cp * 65536 + base), 'Differences');
out += '}  // namespace bh::unicode_tables\n';
process.stdout.write(out);
