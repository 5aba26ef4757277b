// SPDX-License-Identifier: MIT
// Markup structure of XML and HTML text, followed by a small byte-driven parser: where
// the coding position is (tag name, attributes, content, CDATA, comment), the last eight
// tags, and features of attributes and content, hashed into four contexts. The parser
// state also selects the slow context map's weight set and one of the predictor's mixer
// contexts in ludicrous mode.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

enum class TXMLState : uint8_t {
  None = 0,
  ReadTagName = 1,
  ReadTag = 2,
  ReadAttributeName = 3,
  ReadAttributeValue = 4,
  ReadContent = 5,
  ReadCDATA = 6,
  ReadComment = 7
};

// Content feature flags of a tag.
enum TXMLContentFlag : uint16_t {
  xcText = 0x1,   // at least 8 content bytes, the last eight all below 128
  xcDigit = 0x2,  // the last byte is a digit
  xcDate = 0x4,
  xcTime = 0x8,
  xcWebAddress = 0x10,  // an attribute value starting with a web-address scheme
  xcHref = 0x20,        // an attribute whose name ends in "href"
  xcTemperature = 0x80,
  xcISBN = 0x100,
};

struct TXMLAttribute {
  uint32_t Name = 0;
  uint32_t Value = 0;
};

struct TXMLTag {
  uint32_t Name = 0;  // hash of the tag name
  uint32_t Length = 0;
  int32_t Level = 0;
  uint8_t EndTag = 0;
  uint8_t Empty = 0;
  struct {
    uint32_t Data = 0;
    uint32_t Length = 0;
    uint16_t Type = 0;
  } Content;
  struct {
    TXMLAttribute Items[4];
    uint32_t Index = 0;
  } Attributes;
};

struct TXMLTagCache {
  TXMLTag Tags[8];
  uint32_t Index = 0;
  TXMLTag& Current() { return Tags[Index & 7]; }
  TXMLTag& Previous() { return Tags[(Index - 1) & 7]; }
};

class TXMLModel final : public TContextModel {
 public:
  // Size: log2 of the context map's bytes; Complexity 0 a plain map, else the slow map.
  TXMLModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Predict(TMixer& Mixer) override { ContextMap->Predict(Mixer, static_cast<uint32_t>(State)); }
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return fInputs; }
  uint32_t Status() const { return static_cast<uint32_t>(State); }

  // The 32 bits from the tag's content type on: the type in bits 0-15, the low half of
  // its first attribute's name hash in bits 16-31.
  static uint32_t W(const TXMLTag& Tag) { return Tag.Content.Type | ((Tag.Attributes.Items[0].Name & 0xFFFF) << 16); }

  TXMLTagCache Cache;
  TXMLState pState = TXMLState::None;
  TXMLState State = TXMLState::None;
  uint32_t B = 0;  // the last byte

 private:
  void ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring);
  uint32_t fInputs = 0;
};

}  // namespace tavo
