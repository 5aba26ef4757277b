// SPDX-License-Identifier: MIT
#include "models/TextModel.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

// Turns a condition into a summand or factor.
constexpr uint32_t B(bool v) { return v ? 1u : 0u; }

// Conditions packed into a number, the first in the most significant bit.
template <class... T>
uint32_t Pack(T... f) {
  // One bit per condition. By the rule above, Pack(true, false, true) gives binary 101, which is
  // 5.
  const uint8_t bits[] = {static_cast<uint8_t>(f ? 1 : 0)...};
  return PackBits(bits, static_cast<int32_t>(sizeof...(T)) - 1);
}

constexpr bool IsLetter(uint32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAeiou(uint32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
constexpr bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsPunct(uint32_t c) { return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?'; }
// Only ASCII capitals are lowered; bytes of 128 and above keep their value, so UTF-8 sequences
// pass through unchanged.
constexpr uint8_t Fold(uint32_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Bracket, quote and symbol code of every byte, four bits: the codes 1..15 in order.
constexpr std::array<uint8_t, 256> BuildSymbolCodes() {
  // Each byte of group k gets code k + 1: '(' is 1, ')' is 6, every byte of "%*+-/=" is 13, and
  // ',' and '.' are 14. Unlisted bytes stay 0. The 15 groups fit the four bits that mask2 shifts
  // per byte.
  constexpr std::string_view groups[] = {"(", "[",    "{",  "<", "\xAB",   ")",  "]",      "}",
                                         ">", "\xBB", "\"", "'", "%*+-/=", ",.", "&@\\^_|"};
  std::array<uint8_t, 256> t{};
  for (uint8_t k = 0; k < std::size(groups); ++k)
    for (char ch : groups[k]) t[static_cast<uint8_t>(ch)] = static_cast<uint8_t>(k + 1);
  return t;
}

constexpr std::array<uint8_t, 256> kSymbolCodes = BuildSymbolCodes();

enum : uint8_t { kNoAction, kMark, kSetSentence, kAddSentence, kNest };

struct TSymbolAction {
  uint8_t Kind = kNoAction;
  uint32_t Value = 0;
};

// What a character does to the sentence's symbol value _pc and to the bracket nesting ic
// (closing brackets subtract, modulo 2^32).
constexpr std::array<TSymbolAction, 256> BuildSymbols() {
  // Closing brackets store the two's complement of their opening value, so a balanced pair leaves
  // ic unchanged: '(' then ')' adds 31 and then 2^32 - 31, which is 0 modulo 2^32.
  constexpr struct {
    char C;
    uint8_t Kind;
    uint32_t Value;
  } rows[] = {
      {'\n', kSetSentence, 0},  {' ', kMark, 0},          {'&', kMark, 0},          {';', kMark, 0},
      {'!', kSetSentence, 0},   {'.', kSetSentence, 0},   {'?', kSetSentence, 0},   {':', kSetSentence, 20},
      {'"', kAddSentence, 64},  {'#', kAddSentence, 8},   {'$', kAddSentence, 69},  {'%', kAddSentence, 118},
      {'*', kAddSentence, 53},  {'-', kAddSentence, 3},   {'/', kAddSentence, 17},  {'@', kAddSentence, 114},
      {'\\', kAddSentence, 41}, {'|', kAddSentence, 223}, {'\'', kAddSentence, 66}, {'=', kAddSentence, 87},
      {'(', kNest, 31},         {')', kNest, 0u - 31},    {'<', kNest, 23},         {'>', kNest, 0u - 23},
      {'[', kNest, 11},         {']', kNest, 0u - 11},    {'{', kNest, 17},         {'}', kNest, 0u - 17},
  };
  std::array<TSymbolAction, 256> t{};
  // Bytes not in the rows keep kNoAction and add nothing.
  for (const auto& r : rows) t[static_cast<uint8_t>(r.C)] = {r.Kind, r.Value};
  return t;
}

constexpr std::array<TSymbolAction, 256> kSymbols = BuildSymbols();

}  // namespace

// Inputs: the slow map gives 5 per context plus 2, the fast map 1 per context, and the complex
// setting adds 2 for Map2 and dMap. Complexity 3 gives 5 * 20 + 2 + 2 = 104; Complexity 0 gives 5.
TTextModel::TTextModel(uint32_t Size, uint32_t Complexity) {
  Complex = Complexity & 1;
  nContexts = Complex ? 20 : 5;
  if (Complexity >= 2) {
    ContextMap = std::make_unique<TSlowContextMap>(Size, nContexts, 31);
    fInputs = 5 * nContexts + 2;
  } else {
    auto map = std::make_unique<TContextMap>(Size, nContexts, 0);
    // The pointer is taken before the move, which empties map; it stays valid while ContextMap
    // owns the object.
    fFastMap = map.get();
    ContextMap = std::move(map);
    fInputs = nContexts;
  }
  if (Complex) {
    Map2 = std::make_unique<TStationaryMap>(21);
    dMap = std::make_unique<TDirectMap>(21);
    Stemmer = std::make_unique<TEnglishStemmer>();
    fInputs += 2;
  }
}

uint64_t TTextModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  // Map table, wpos (65536 words) and, for the complex setting, Map2 and dMap. Size 22 with
  // Complexity 1 gives 4194304 + 262144 + 4194304 = 8650752 bytes.
  return (uint64_t{1} << Size) + 65536 * sizeof(uint32_t) + ((Complexity & 1) ? 2 * (uint64_t{1} << 21) : 0);
}

void TTextModel::Predict(TMixer& Mixer) {
  // mask3 & 15 is the class of the last two bytes, two bits each, the latest lowest: 1 letter, 2
  // punctuation, 3 blank, 0 anything else.
  ContextMap->Predict(Mixer, mask3 & 15);
  if (Complex) {
    Map2->Predict(Mixer);
    dMap->Predict(Mixer);
  }
}

void TTextModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  ContextMap->Update(Info);
  if (fFastMap && Info.BitCount == 3) {
    // The second nibble's slots are one of two per context: fetch both now.
    for (uint32_t i = 0; i < nContexts; ++i) {
      fFastMap->Table.Prefetch(fFastMap->Contexts[i] + 2 * Info.c0);
      fFastMap->Table.Prefetch(fFastMap->Contexts[i] + 2 * Info.c0 + 1);
    }
  }
  if (Complex) {
    Map2->Update(Info);
    dMap->Update(Info);
  }
  if (Info.BitCount == 8) ByteStep(Info, Ring);
}

void TTextModel::StepBack(const TRingBuffer& Ring) {
  // Undoes the rotation made when the word ended: cWord returns to the buffer of that finished,
  // already stemmed word, and pWord to the one before it.
  StemIndex = (StemIndex - 1) & 3;
  cWord = pWord;
  pWord = &StemWords[(StemIndex - 1) & 3];
  *cWord = TWord();
  // The restored word's letters sit before the "+" and the line feed; the new letter is
  // the byte just coded.
  const uint32_t n = std::min<uint32_t>(wordLen, 63);
  cWord->End = static_cast<int32_t>(n);
  // Trace with wordLen 3 and history "cat+\nx", where x is at ReadBack(1): i = 0, 1, 2 read 6, 5,
  // 4 (c, a, t) and i = 3 reads 1 (x). End = 3.
  for (uint32_t i = 0; i <= n; ++i) cWord->Letters[i] = Fold(Ring.ReadBack(wordLen - i + 1 + 2 * B(i != wordLen)));
}

void TTextModel::ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring) {
  const uint32_t c = Info.c0 & 255;
  const uint8_t cl = Fold(c);
  const uint32_t Position = Info.Position;

  // 1.-2.
  spaces *= 2;
  maskUpper *= 2;
  // maskUpper keeps one bit per byte, set for capitals; lastUpper is the distance to the last
  // capital, capped at 63.
  if (c >= 'A' && c <= 'Z') {
    maskUpper += 1;
    lastUpper = 0;
  } else {
    lastUpper = std::min(lastUpper + 1, 63u);
  }

  // 3. The word buffers of the stemmer: letters and apostrophes only.
  if (Complex) {
    // An apostrophe counts as a letter here. Any other byte ends a non-empty word: it is stemmed,
    // and the four buffers rotate so that pWord holds its hash for C[14].
    if (cl == '\'' || IsLetter(cl)) {
      if (cWord->Empty())
        *cWord = TWord::FromString(std::string_view(reinterpret_cast<const char*>(&cl), 1));
      else
        cWord->AppendLetter(cl);
    } else if (!cWord->Empty()) {
      Stemmer->Stem(*cWord);
      StemIndex = (StemIndex + 1) & 3;
      pWord = cWord;
      cWord = &StemWords[StemIndex];
      *cWord = TWord();
    }
  }

  // 4.
  mask1 *= 4;
  mask3 *= 4;
  lastLetter = std::min(lastLetter + 1, 63u);
  sentenceLen += 1;

  // 5. Words.
  if (IsLetter(cl) || c >= 128 || (cl == '\'' && pC != '\'')) {
    // A zero words[0] means no word is in progress; it is cleared when a word ends.
    if (words[0] == 0) {
      // lastLetter was already increased for this byte, so 3 means '+', a line feed, then this
      // byte. Bytes of 128 and above never enter the stem buffers, so only ASCII needs rebuilding.
      if (lastLetter == 3 && ((Info.c4 >> 8) & 0xFFFF) == 0x2B0A) {
        // A word broken by "+" and a line feed goes on.
        words[0] = words[1];
        wordLen = pWordLen;
        if (cl < 128) StepBack(Ring);
      } else {
        wordGap = lastLetter;
        firstLetter = cl;
        pW3 = w3;
        w3 = 0;
        w4 = 0;
      }
    }
    // A rolling hash modulo 2^32. Its low 16 bits (w) index wpos.
    words[0] = words[0] * 8416 + cl;
    w = words[0] & 0xFFFF;
    wordLen = std::min(wordLen + 1, 45u);
    lastLetter = 0;
    w4 = w4 * 24 + cl;
    // 'y' counts as a vowel unless it follows one. pC is the folded previous byte.
    if (IsAeiou(cl) || (cl == 'y' && !IsAeiou(pC))) {
      mask1 += 1;
      mask3 += 1;
      // The vowel term wraps below zero as unsigned. pW3 keeps the previous word's value from the
      // word start onward.
      w3 = w3 * 7976 + cl / 4 - 22;
    } else if (IsLetter(cl)) {
      mask1 += 2;
      mask3 += 1;
      w3 = w3 * 8672 + cl - 97;
    } else {
      w3 = w3 * 352 + cl;
    }
  } else if (words[0] != 0) {
    // words[1..5] are the last five finished words, newest first.
    for (int i = 5; i >= 1; --i) words[i] = words[i - 1];
    words[0] = 0;
    pWordLen = wordLen;
    wordLen = 0;
    // Records where the word with these low hash bits last ended; C[4] uses the log2 of the
    // distance since.
    wpos[w] = Position;
    firstLetter = 0;
  }

  // 6. Numbers: a run of zeros alone leaves numLen counting.
  if (IsDigit(cl)) {
    // Wraps modulo 2^32 on long digit runs.
    number = number * 10 + cl - 48;
    lastDigit = 0;
    numLen += 1;
  } else {
    lastDigit = std::min(lastDigit + 1, 256u);
    if (number != 0) {
      number = 0;
      numLen = 0;
    }
  }

  // 7.
  if (IsPunct(cl)) {
    lastPunct = 0;
    mask1 += 3;
    mask3 += 2;
    // Only '!', '.' and '?' end the sentence; ',' counts commas, and ':' and ';' only mark
    // punctuation.
    if (cl == ',')
      commas = static_cast<int32_t>(static_cast<uint32_t>(commas) + 1);  // wraps, never overflows
    else if (cl != ':' && cl != ';')
      sentenceLen = 0;
  } else {
    lastPunct = std::min(lastPunct + 1, 63u);
  }

  // 8. Words and numbers hashed with UTF-8 continuation bytes reduced to their payload.
  uint32_t v;
  // A digit gives 128 whatever its value, and other ASCII bytes are case-folded by clearing bit 5
  // ('a' gives 0x41). Lead bytes keep only their payload bits.
  if (c < 128)
    v = lastDigit != 0 ? c & 0x5F : 128;
  else if ((c & 0xC0) == 0x80)
    v = c & 0x3F;
  else if ((c & 0xE0) == 0xC0)
    v = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    v = c & 0x0F;
  else
    v = c & 7;
  // The chain runs through the current word or number, since wordLen and lastDigit already count
  // this byte, and restarts at 0 outside them.
  utf8 = (wordLen > 0 || lastDigit == 0) ? Hash(utf8, v) : 0;

  // 9.
  if (cl == 9 || cl == 10 || cl == 32) {
    spaces += 1;
    mask3 += 3;
    if (cl == 10) {
      lastNL = posNL;
      // Position - 1 makes col 1 at the line feed itself and 2 at the first byte of the next line.
      posNL = static_cast<int32_t>(Position - 1);
    }
  }

  // 10.
  mask2 = mask2 * 16 + kSymbolCodes[cl];

  // 11. Column: the wrapping distance to the last line feed, read as signed.
  const int32_t col = std::min(static_cast<int32_t>(Position - static_cast<uint32_t>(posNL)), 255);
  // Bytes of 96 and above (lower-case letters among them) share the value 96.
  if (col == 2) firstChar = std::min<uint32_t>(cl, 96);
  if (col < 2) {
    firstChar = 0;
    commas = 0;
  }

  // 12.
  const uint32_t* at = Info.PosOf;
  // Each bit is set when the last comma came after the last '.', '!', '?', ':' or ';'
  // respectively, with the comparisons made in that order.
  const uint32_t comma = at[uint8_t(',')];
  maskPunct = B(comma > at[uint8_t('.')]) + 2 * B(comma > at[uint8_t('!')]) + 4 * B(comma > at[uint8_t('?')]) +
              8 * B(comma > at[uint8_t(':')]) + 16 * B(comma > at[uint8_t(';')]);

  // 13. Symbols of the sentence, bracket nesting, quotes and markup escapes.
  const TSymbolAction& sym = kSymbols[cl];
  // Line feeds and '.', '!', '?' reset _pc, ':' sets it to 20, and other symbols add to it.
  if (sym.Kind == kSetSentence)
    _pc = sym.Value;
  else if (sym.Kind == kAddSentence)
    _pc += sym.Value;
  else if (sym.Kind == kNest)
    ic += sym.Value;
  // Repeated apostrophes and equal signs move a counter whose direction the single
  // ones toggle; both wrap below zero.
  if (cl == '\'') {
    // With sense2 at 1, a doubled apostrophe adds 1; at 0, 2 * 0 - 1 wraps to 2^32 - 1, which
    // subtracts 1.
    if (pC == '\'')
      ac += 2 * sense2 - 1;
    else
      sense2 ^= 1;
  } else if (cl == '=') {
    if (pC == '=')
      ec += 2 * sense - 1;
    else
      sense ^= 1;
  }
  const bool action = sym.Kind != kNoAction;
  // uc is a nesting depth held in 0..7.
  if (Info.c4 == 0x266C743Bu)  // "&lt;"
    uc = std::min(uc + 1, 7u);
  else if (Info.c4 == 0x2667743Bu && uc > 0)  // "&gt;"
    uc -= 1;
  // Counts bytes since the last byte with a table action; letters and digits count too. After 300
  // such bytes, the markup and sentence state is cleared.
  bc = action ? 0 : bc + 1;
  if (bc > 300) {
    bc = 0;
    uc = 0;
    _pc = 0;
  }

  // 14.
  if (Complex) {
    // Within three bytes of a letter, the low 10 bits of the word hash times 4 plus the mask1
    // class, at most 4095; otherwise only the class.
    Map2->SetContext(lastLetter < 4 ? 4 * (w & 0x3FF) + (mask1 & 3) : mask1 & 3);
    // Twelve bits: cl & 0x5F clears bit 5, which then holds wordLen < 5. mask1 & 0x3C times 32
    // fills bits 7..10, and 2048 is bit 11.
    dMap->SetContext((cl & 0x5F) | 32 * B(wordLen < 5) | 32 * (mask1 & 0x3C) | 2048 * B(wordLen < 8));
  }

  // 15.-16. The column is used as an unsigned value from here on.
  SetContexts(Info, c, cl, static_cast<uint32_t>(col));
  // pC is set only after SetContexts, because C[11] compares it with cl.
  pC = cl;
}

void TTextModel::SetContexts(const TGlobalInfo& Info, uint32_t c, uint32_t cl, uint32_t o) {
  // m is the symbol code of the latest byte: 1..5 openers, 6..10 closers, 11 and 12 the quotes.
  const uint32_t m = mask2 & 15;
  // The length of the previous line, from the last two line feeds. It wraps; sLines reads the
  // result as signed.
  const uint32_t lines = static_cast<uint32_t>(posNL) - static_cast<uint32_t>(lastNL);
  const int32_t sLines = static_cast<int32_t>(lines);
  const uint32_t* at = Info.PosOf;
  const uint32_t afterPunct = B(at[uint8_t(',')] > at[uint8_t('.')]);
  // The byte itself when it ends or follows a run of letters, 0 inside a word.
  const uint32_t notWord = cl * B(lastLetter > 0);
  const bool letter = (mask3 & 3) == 1;
  uint32_t* C = fContexts;

  C[0] = Hash(words[0], words[1],
              Pack(c == 10 || c == 32, c == 13, (m >= 1 && m <= 5) || m == 11, m >= 6 && m <= 11, lastPunct == 0,
                   lastUpper < wordLen));
  C[1] = Hash(words[2], 4 * w + (mask3 & 3),
              ILog2(number + 1) + 32 * Pack(lastLetter > 0 && pWordLen<3, lastLetter> 3,
                                            lastUpper <= lastLetter + pWordLen, (mask2 & 0xFFFF) != 0),
              (firstLetter & 0x7A) * B(wordLen >= 2 && wordLen <= 5));
  C[2] = Hash((o & 0xF8) + (mask3 & 3), 2 * std::min(lastLetter, 3u) + B(ILog2(lines) > 5),
              firstChar + 256 * B(commas > 4),
              Pack(m >= 1 && m <= 5, m >= 6 && m <= 10, m == 11 || m == 12, lastUpper < o, lastDigit < o,
                   static_cast<int32_t>(o) < static_cast<int32_t>(lines - 1), afterPunct == 1));
  // (2o + 3) / 6 rounds o / 3: o = 0, 1 give 0; o = 2, 3, 4 give 1; o = 5 gives 2.
  C[3] = Hash((2 * o + 3) / 6, std::min(lastPunct, 13u) + B(lastPunct > 16) + B(lastPunct > 32) + 16 * maskPunct,
              16 * ILog2(lastUpper) + Pack(lastUpper == 0, (mask1 & 3) == 0, m < 6, m < 11), ILog2(lines));
  // The log2 distance, capped at 7, since a word with the same low 16 hash bits last ended.
  C[4] = Hash(w & 0x3FFF, std::min(ILog2(Info.Position - wpos[w]), 7u) + 8 * (mask1 & 0xFF), words[3],
              2 * (spaces & 0x7F) + B(lastUpper < 6));
  if (Complex) {
    C[5] = Hash(
        (w & 0x3FF) + 1024 * (pW3 & 0x3F) +
            65536 * Pack(lastDigit == wordLen + 1, lastUpper < wordLen, lastPunct < wordGap + wordLen, wordLen < 5),
        words[1], ILog2(number + 1));
    C[6] = Hash(271 * words[0] + c, words[2],
                Pack(pWordLen > 3, wordLen > 0, lastPunct == wordLen + 2, lastPunct == wordLen + pWordLen + 3,
                     lastPunct >= lastLetter + pWordLen + wordGap, lastUpper < lastLetter + pWordLen,
                     lastUpper < wordLen + pWordLen + wordGap));
    C[7] = Hash((o + 1) / 2, 32 * ILog2(wordLen + B(wordLen > 0) + 1) +
                                 Pack(lastUpper < o, lastUpper < sentenceLen, lastUpper == 0, c == 32, lastDigit < 2));
    C[8] = Hash(w & 0x1FF, std::min(pWordLen, 3u) + (mask1 & 0xFFC),
                16 * Pack(lastUpper == 0, lastUpper < wordLen, lastUpper<lastLetter + pWordLen, wordGap> 2,
                          (mask2 & 0xF) != 0, (mask2 & 0xF0) != 0, (mask2 & 0xF00) != 0, lastDigit < wordLen + wordGap,
                          lastPunct < wordGap + wordLen, sentenceLen < wordGap + wordLen) +
                    (spaces & 15));
    // sLines is signed, so a wrapped negative line length counts as short.
    C[9] = Hash(o, 32 * ILog2(sentenceLen) + Pack(at[uint8_t('(')] > at[uint8_t(')')], at[uint8_t(':')] > at[10],
                                                  lastLetter > 6, lastLetter > 3, sLines > 10));
    // All bytes below 31 share the value 31.
    C[10] = Hash(
        std::max<uint32_t>(cl, 31) + 256 * Pack(lastUpper<lastLetter + pWordLen, mask2> 15,
                                                lastDigit<wordGap + wordLen, numLen> 1, lastPunct < wordGap + wordLen,
                                                lastPunct < lastLetter, lastPunct < wordGap + pWordLen + lastLetter),
        mask1 & 0x3FC, spaces & 0xFE, (maskUpper & 0xFF) + 256 * firstLetter * B(wordLen > 1));
    if (letter) {
      // Length bucket: 0..3 gives 1, 4 gives 2, 5..7 give 3, longer words 0.
      const uint32_t b = wordLen <= 3 ? 1 : wordLen == 4 ? 2 : wordLen <= 7 ? 3 : 0;
      // pC is still the byte before c here.
      C[11] = 256 * ((mask1 & 15) + 16 * b +
                     64 * Pack(pC == cl, mask2 != 0, lastPunct < wordGap + wordLen, lastUpper < wordLen,
                               lastDigit < wordGap + wordLen, lastPunct < pWordLen + wordGap + wordLen + 2,
                               sentenceLen < wordGap + wordLen) +
                     65536 * (wordLen < 5 ? firstLetter : 0)) +
              (w3 & 0xFF);
      C[12] = Hash(pW3 & 0xFFF, w3 & 0x7FFF, wordLen < 6 ? firstLetter : 0,
                   Pack(wordGap > 4, pWordLen > 5, lastPunct < wordGap + wordLen));
    } else {
      // Both are cleared whenever the latest byte is not a letter.
      C[11] = C[12] = 0;
    }
    C[13] = Hash(utf8 & 0x7FFF, ILog(wordLen), (mask2 & 0xFF) + 256 * B(lastUpper + 1 < wordLen));
    // The stem hash of the last finished word, so inflected forms share this slot.
    C[14] = Hash(pWord->Hash, utf8 & 0x3FF, mask3 & 15);
    // ec and ac are counters that wrap, so only their low three bits are kept.
    C[15] = Hash(notWord, ic & 0x3FF, (ec & 7) + 8 * (ac & 7), uc);
    C[16] = Hash(notWord, mask3 & 0x3FC, ic & 0x3FF, ec & 7);
    C[17] = Hash((ic & 0x7F) + 128 * B(ic > 127), _pc, notWord,
                 Pack(lastPunct < pWordLen + wordGap + wordLen + 2, lastUpper < wordLen, ac != 0));
    C[18] = Hash(ic, letter ? w4 : 0, ac, notWord);
    C[19] = Hash(utf8, ic, Pack(uc != 0, sentenceLen < 4, ec != 0));
  }
  // All slots are fetched before the first lookup, so their cache misses overlap.
  for (uint32_t i = 0; i < nContexts; ++i) ContextMap->PrefetchContext(C[i], i);
  // Only the first nContexts entries are set, matching the count the map was built with.
  for (uint32_t i = 0; i < nContexts; ++i) ContextMap->SetContext(C[i]);
}

}  // namespace tavo
