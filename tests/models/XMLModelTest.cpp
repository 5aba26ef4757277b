// SPDX-License-Identifier: MIT
// XML model: the parser's states, tag cache and content flags on short markup, and the
// four contexts of one byte worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/XMLModel.h"

using namespace tavo;

namespace {

// Feeds bytes as the predictor does, with c8 and the ring the parser reads.
struct Driver {
  // Bit state the model reads: c0 is the partial byte, BitCount counts bits within it, and c4 and
  // c8 hold the last eight whole bytes.
  TGlobalInfo g;
  TRingBuffer ring{16};
  void Feed(TXMLModel& m, const std::string& text) {
    for (char ch : text) {
      const uint32_t byte = static_cast<uint8_t>(ch);
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (byte >> k) & 1;
        g.Bit = bit;
        // The leading 1 from the reset shifts out under the mask, so after eight bits c0 equals
        // the byte: 'a' runs 1, 2, 5, 11, 22, 44, 88, 0x161, and 0x161 & 255 = 0x61.
        g.c0 = (g.c0 * 2 + bit) & 255;
        if (++g.BitCount == 8) {
          // At the byte's end the ring gets the byte before the model updates, so the parser sees
          // it in its history.
          ring.Add(static_cast<uint8_t>(g.c0));
          // c8 must take the top byte of c4 before c4 shifts, or that byte would be lost.
          g.c8 = g.c8 * 256 + (g.c4 >> 24);
          g.c4 = g.c4 * 256 + g.c0;
        }
        // The model updates on every bit; on the eighth it sees the finished byte in c0, c4 and
        // the ring.
        m.Update(g, ring);
        // The reset comes after Update so the model sees the whole byte in c0 rather than the
        // fresh 1.
        if (g.BitCount == 8) g.c0 = 1, g.BitCount = 0;
      }
    }
  }
};

// Size argument passed to every model constructor in these tests.
constexpr uint32_t kSize = 16;

}  // namespace

TEST(XMLModel, ParserStatesTagsAndContentFlags) {
  InitTables();
  using S = TXMLState;
  struct Case {
    const char* what;
    const char* text;
    S state;
    uint32_t index;  // tags begun and closed
    uint32_t slot;   // the tag whose fields are checked
    // Content.Type flags expected on that tag, combined as in the cases, e.g. 0x4 | 0x1 | 0x2 for
    // a date.
    uint16_t type;
    int32_t level;
  } cases[] = {
      {"href, double quote", "<a href=\"", S::ReadAttributeValue, 0, 0, 0x20, 1},
      {"HREF, apostrophe", "<a HREF='", S::ReadAttributeValue, 0, 0, 0x20, 1},
      {"name only ending in href", "<a xhref=\"", S::ReadAttributeValue, 0, 0, 0x20, 1},
      {"hre is not href", "<a hre=\"", S::ReadAttributeValue, 0, 0, 0, 1},
      {"web address at the byte after ://", "<a href=\"http://x", S::ReadAttributeValue, 0, 0, 0x30, 1},
      {"secure web address at its last /", "<a b=\"https://", S::ReadAttributeValue, 0, 0, 0x10, 1},
      {"value read, back between attributes", "<a b=\"c\" ", S::ReadTag, 0, 0, 0, 1},
      {"declaration dropped at its first letter", "<!D", S::None, 0, 0, 0, 0},
      {"declaration's rest ignored", "<!DOCTYPE html>", S::None, 0, 0, 0, 0},
      {"CDATA entered at its last byte, level lowered", "<p><![CDATA[", S::ReadCDATA, 1, 1, 0, 1},
      {"CDATA left at ]]>", "<p><![CDATA[x]]>", S::None, 2, 1, 0, 1},
      {"] alone stays in CDATA", "<p><![CDATA[x]>", S::ReadCDATA, 1, 1, 0, 1},
      {"comment entered at <!--", "<!--", S::ReadComment, 0, 0, 0, 0},
      {"comment left at -->", "<!-- x -->", S::None, 1, 0, 0, 0},
      {"time after a non-digit", "<t>12:30", S::ReadContent, 0, 0, 0x8 | 0x2, 1},
      {"no time after a digit", "<t>112:30", S::ReadContent, 0, 0, 0x2, 1},
      {"date year first", "<d>2017-12-31", S::ReadContent, 0, 0, 0x4 | 0x1 | 0x2, 1},
      {"date year last", "<d>31/12/2017", S::ReadContent, 0, 0, 0x4 | 0x1 | 0x2, 1},
      {"date with one-digit fields", "<d>1/2/2017", S::ReadContent, 0, 0, 0x4 | 0x1 | 0x2, 1},
      {"temperature",
       "<w>21\xC2\xB0"
       "C",
       S::ReadContent, 0, 0, 0x80 | 0x2, 1},
      {"temperature after a space",
       "<w>4 \xC2\xB0"
       "F",
       S::ReadContent, 0, 0, 0x80 | 0x2, 1},
      {"ISBN after a space", "<b>x ISBN", S::ReadContent, 0, 0, 0x100, 1},
      {"eight bytes of text, then a high byte", "<b>abcdefgh\xC3", S::ReadContent, 0, 0, 0x1, 1},
      {"end tag closes one level down", "<a></a>", S::None, 2, 1, 0, 1},
      {"child one level down", "<a><b>", S::ReadContent, 1, 1, 0, 2},
      {"after an empty tag the level stays", "<a><br /><c", S::ReadTagName, 2, 2, 0, 2},
      {"unexpected byte in a name closes the tag", "<a#", S::None, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh model and driver per case, so no parser state or cache entry carries over from the
    // previous input.
    TXMLModel m(kSize, 0);
    Driver d;
    d.Feed(m, c.text);
    // Read after feeding; the slot differs from Index when the checked tag is not the latest.
    const TXMLTag& tag = m.Cache.Tags[c.slot];
    EXPECT_EQ(m.State, c.state) << c.what;
    // Status() must report the state's underlying value, checked against the same expected state.
    EXPECT_EQ(m.Status(), static_cast<uint32_t>(c.state)) << c.what;
    EXPECT_EQ(m.Cache.Index, c.index) << c.what;
    EXPECT_EQ(tag.Content.Type, c.type) << c.what;
    EXPECT_EQ(tag.Level, c.level) << c.what;
  }
}

// "<a" then "b": T is slot 0 (level 1, name 'a' 8416 + 'b'), P slot 7 (empty); state and
// previous state ReadTagName; c4 = 3C 61 62, of which E0FF keeps 0x6062.
TEST(XMLModel, ContextsOfOneByteByHand) {
  InitTables();
  TXMLModel m(kSize, 0);
  Driver d;
  d.Feed(m, "<ab");
  const uint32_t name = 'a' * 8416 + 'b';
  const uint32_t expected[4] = {Hash(1, 1, 2 * 1 + 0, name), Hash(0, 2 * 1 + 0, 0, 0), 1, Hash(1 + 0, name, 0, 0x6062)};
  // At complexity 0 the map is read as a TContextMap to reach its stored Contexts.
  const auto& map = static_cast<const TContextMap&>(*m.ContextMap);
  // Each raw context is compared after ContextHash with its own index, as the map stores it.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(map.Contexts[i], ContextHash(expected[i], i)) << i;

  // W: the content type, then the low half of the first attribute's name hash.
  TXMLTag t;
  t.Content.Type = 0x20;
  t.Attributes.Items[0].Name = 0x12345678;
  // All ones in the second attribute shows that only the first attribute's name reaches W.
  t.Attributes.Items[1].Name = 0xFFFFFFFF;
  // Type fills the low 16 bits and the first name's low half the high 16: 0x5678 << 16 | 0x0020 =
  // 0x56780020.
  EXPECT_EQ(TXMLModel::W(t), 0x56780020u);
}

TEST(XMLModel, InputsPerBitFollowTheMapKind) {
  InitTables();
  for (uint32_t complexity : {0u, 1u}) {
    TXMLModel m(kSize, complexity);
    // Room for 64 inputs covers the larger count of 22.
    TMixer mixer(64, 8, 1, false);
    m.Predict(mixer);
    // Predict must add exactly InputCount inputs, or the mixer's input layout would shift.
    EXPECT_EQ(mixer.InputIndex(), m.InputCount()) << complexity;
    EXPECT_EQ(m.InputCount(), complexity ? 22u : 4u);
  }
}
