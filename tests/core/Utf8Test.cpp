// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/Utf8.h"

using tavo::TInvalidUtf8;
using tavo::Utf8ToUtf16;

// Valid text decodes the same under both policies. Otherwise Replace gives one U+FFFD per broken
// byte, such as three for the encoded surrogate, while Latin1 maps each such byte to the code
// point of equal value.
TEST(Utf8, DecodesValidTextAndTreatsBrokenBytesByPolicy) {
  const struct {
    const char* text;
    std::u16string replaced, latin1;
  } cases[] = {
      {"caf\xC3\xA9", u"caf\u00E9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600"},              // a surrogate pair
      {"caf\xE9", u"caf\uFFFD", u"caf\u00E9"},                         // a Latin-1 byte
      {"ab\xE2\x82", u"ab\uFFFD\uFFFD", u"ab\u00E2\u0082"},            // cut inside a character
      {"\xC0\xAF", u"\uFFFD\uFFFD", u"\u00C0\u00AF"},                  // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\u00ED\u00A0\u0080"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.text, TInvalidUtf8::Replace), c.replaced) << c.text;
    EXPECT_EQ(Utf8ToUtf16(c.text, TInvalidUtf8::Latin1), c.latin1) << c.text;
  }
}
