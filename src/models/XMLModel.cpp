// SPDX-License-Identifier: MIT
#include "models/XMLModel.h"

#include <algorithm>

#include "modelling/HashTables.h"

namespace tavo {

namespace {

constexpr uint32_t kContexts = 4;

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
// Digits and the six bytes after them ('8' and ':' share the range 30..3F).
bool IsX(uint32_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsSeparator(uint32_t c) { return c == '-' || c == '/'; }
bool IsWhitespace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsQuote(uint32_t c) { return c == '"' || c == '\''; }

// Clamps at zero. The level just given to a new tag is one deeper than its parent, so an end tag,
// a comment or a CDATA section steps back to the parent's level.
void LowerLevel(TXMLTag& Tag) { Tag.Level = std::max(Tag.Level - 1, 0); }

}  // namespace

// With Complexity nonzero the slow map takes five inputs per context plus two, giving 22 mixer
// inputs. Otherwise it takes one per context, giving 4.
TXMLModel::TXMLModel(uint32_t Size, uint32_t Complexity) {
  if (Complexity != 0) {
    ContextMap = std::make_unique<TSlowContextMap>(Size, kContexts, 0);
    fInputs = 5 * kContexts + 2;
  } else {
    ContextMap = std::make_unique<TContextMap>(Size, kContexts, 0);
    fInputs = kContexts;
  }
}

// Complexity is ignored: the map always takes 2^Size bytes, so Size 20 needs 1 MiB.
uint64_t TXMLModel::MemoryNeeded(uint32_t Size, uint32_t /*Complexity*/) { return uint64_t{1} << Size; }

void TXMLModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  ContextMap->Update(Info);
  // The context map learns from every bit, but the parser advances and sets new contexts only when
  // BitCount is 8.
  if (Info.BitCount == 8) ByteStep(Info, Ring);
}

void TXMLModel::ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring) {
  // b[1..8]: the last eight bytes, b[1] the one just completed.
  uint32_t b[9];
  // Byte k of c4 becomes b[1 + k], so the low byte of c4 is the newest byte b[1]. c8 supplies b[5]
  // to b[8] the same way.
  for (uint32_t k = 0; k < 4; ++k) {
    b[1 + k] = (Info.c4 >> (8 * k)) & 0xFF;
    b[5 + k] = (Info.c8 >> (8 * k)) & 0xFF;
  }
  const uint32_t c = b[1];
  // Text is read in stream order against b[n] down to b[1]. For example, Last(3, "-->") tests b[3]
  // == '-', b[2] == '-' and b[1] == '>'.
  auto Last = [&](uint32_t n, const char* Text) {  // b[n]..b[1] equal Text
    for (uint32_t k = 0; k < n; ++k)
      if (b[n - k] != static_cast<uint8_t>(Text[k])) return false;
    return true;
  };

  TXMLTag& T = Cache.Current();
  // Only four attribute slots exist, so a fifth attribute reuses the first slot.
  TXMLAttribute& A = T.Attributes.Items[T.Attributes.Index & 3];
  B = c;
  // Keeps the state before this byte for the first context hash.
  pState = State;
  // Advancing the cache makes the finished tag Previous, and the next tag gets a fresh slot.
  auto CloseTag = [&] {
    State = TXMLState::None;
    Cache.Index += 1;
  };

  switch (State) {
    case TXMLState::None:
      if (c == '<') {
        State = TXMLState::ReadTagName;
        const TXMLTag& P = Cache.Previous();
        // Read before T is cleared: one level deeper than the previous tag, unless that tag was an
        // end tag or an empty element.
        const int32_t level = P.Level + ((P.EndTag || P.Empty) ? 0 : 1);
        T = TXMLTag{};
        T.Level = level;
      }
      break;

    case TXMLState::ReadTagName:
      if (T.Length > 0 && IsWhitespace(c)) {
        State = TXMLState::ReadTag;
      } else if (c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
                 (T.Length > 0 && (c == '-' || c == '.' || IsDigit(c)))) {
        T.Length += 1;
        T.Name = T.Name * 8416 + c;
      } else if (c == '>') {
        if (T.EndTag)
          CloseTag();
        else
          State = TXMLState::ReadContent;
      } else if (c != '!' && c != '-' && c != '/' && c != '[') {
        CloseTag();
      } else if (T.Length == 0 && c == '/') {
        T.EndTag = 1;
        LowerLevel(T);
      } else if (T.Length == 0 && Last(4, "<!--")) {
        State = TXMLState::ReadComment;
        LowerLevel(T);
      }
      // A name letter right after "<!" cancels the tag. In "<![CDATA[" the '[' sits between them,
      // so that case reaches the CDATA test instead.
      if (T.Length == 1 && b[3] == '<' && b[2] == '!') {
        // A declaration such as a document type is not a tag.
        T = TXMLTag{};
        State = TXMLState::None;
      } else if (T.Length == 5 && Last(8, "![CDATA[")) {
        State = TXMLState::ReadCDATA;
        LowerLevel(T);
      }
      break;

    case TXMLState::ReadTag:
      if (c == '/') {
        T.Empty = 1;
      } else if (c == '>') {
        if (T.Empty)
          CloseTag();
        else
          State = TXMLState::ReadContent;
      } else if (!IsWhitespace(c)) {
        State = TXMLState::ReadAttributeName;
        A.Name = c;
      }
      break;

    case TXMLState::ReadAttributeName:
      // A quote right after '=' opens the value. Masking with 0xDF makes the four bytes before '='
      // match "href" in either case.
      if (b[2] == '=' && IsQuote(c)) {
        State = TXMLState::ReadAttributeValue;
        if ((b[6] & 0xDF) == 'H' && (b[5] & 0xDF) == 'R' && (b[4] & 0xDF) == 'E' && (b[3] & 0xDF) == 'F')
          T.Content.Type |= xcHref;
      } else if (!IsQuote(c) && c != '=') {
        A.Name = A.Name * 8416 + c;
      }
      break;

    case TXMLState::ReadAttributeValue:
      if (IsQuote(c)) {
        // Any quote ends the value, not only the one that opened it.
        T.Attributes.Index += 1;
        State = TXMLState::ReadTag;
      } else {
        A.Value = A.Value * 257 + c;
        if (b[8] == 'h' && b[7] == 't' && b[6] == 't' && b[5] == 'p' &&
            ((b[4] == ':' && b[3] == '/' && b[2] == '/') || Last(4, "s://")))
          T.Content.Type |= xcWebAddress;
      }
      break;

    case TXMLState::ReadContent:
      // A '<' inside content opens a child one level deeper. The cache advances so that the
      // content's own tag becomes Previous.
      if (c == '<') {
        State = TXMLState::ReadTagName;
        const int32_t level = T.Level + 1;
        Cache.Index += 1;
        TXMLTag& N = Cache.Current();
        N = TXMLTag{};
        N.Level = level;
      } else {
        T.Content.Length += 1;
        T.Content.Data = T.Content.Data * 15952 + c;
        // The ninth byte back is not in c4 or c8, so it comes from the ring.
        const uint32_t b9 = Ring.ReadBack(9);
        const bool lowFour = IsDigit(b[4]) && IsDigit(b[3]) && IsDigit(b[2]) && IsDigit(b[1]);
        const bool allX = IsX(b[4]) && IsX(b[3]) && IsX(b[2]) && IsX(b[1]);
        // Flags digit runs split by '-' or '/' in a few fixed layouts of up to nine bytes.
        if ((lowFour && ((IsSeparator(b[8]) && IsX(b[7]) && IsX(b[6]) && IsSeparator(b[5]) && IsDigit(b9)) ||
                         (IsX(b[8]) && IsSeparator(b[7]) && IsX(b[6]) && IsSeparator(b[5])))) ||
            (!allX &&
             ((IsX(b[8]) && IsX(b[7]) && IsSeparator(b[6]) && IsX(b[5])) ||
              (IsX(b[8]) && IsX(b[7]) && IsX(b[6]) && IsSeparator(b[5]))) &&
             IsDigit(b9) && IsDigit(b[8]) && IsDigit(b[7]) && IsX(b[4]) && IsSeparator(b[3]) && IsX(b[2]) && IsX(b[1])))
          T.Content.Type |= xcDate;
        // Two characters, a colon and two more, with the first preceded by a digit and not by two.
        if (IsX(b[4]) && b[3] == ':' && IsX(b[2]) && IsX(b[1]) && IsDigit(b[5]) && !IsDigit(b[6]))
          T.Content.Type |= xcTime;
        // A high bit in any of the last eight bytes blocks the text flag.
        if (T.Content.Length >= 8 && ((Info.c4 | Info.c8) & 0x80808080u) == 0) T.Content.Type |= xcText;
        // A digit, optionally a space, then the bytes C2 B0 and B, C or F.
        if (b[3] == 0xC2 && b[2] == 0xB0 && (c == 'B' || c == 'C' || c == 'F') &&
            (IsDigit(b[4]) || (b[4] == ' ' && IsDigit(b[5]))))
          T.Content.Type |= xcTemperature;
        if (IsDigit(c)) T.Content.Type |= xcDigit;
        if (Last(4, "ISBN") && b[5] == ' ') T.Content.Type |= xcISBN;
      }
      break;

    case TXMLState::ReadCDATA:
      if (Last(3, "]]>")) CloseTag();
      break;

    case TXMLState::ReadComment:
      if (Last(3, "-->")) CloseTag();
      break;
  }

  // Previous is reread here because a '<' in content may have advanced the cache. The third
  // context is the parser state alone.
  const TXMLTag& P = Cache.Previous();
  const uint32_t state = static_cast<uint32_t>(State);
  ContextMap->SetContext(
      Hash(state, static_cast<uint32_t>(T.Level), 2 * static_cast<uint32_t>(pState) + T.EndTag, T.Name));
  ContextMap->SetContext(Hash(P.Name, 2 * state + P.EndTag, W(P), W(T)));
  ContextMap->SetContext(state);
  // Keeps the whole newest byte and the top three bits of the byte before it.
  ContextMap->SetContext(Hash(state + 8 * T.EndTag, T.Name, W(T), Info.c4 & 0xE0FF));
}

}  // namespace tavo
