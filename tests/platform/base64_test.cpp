/*
 * Checks the encoder and the strict decoder against known pairs, a round trip over all 256 byte
 * values, and texts that must give no result.
 */
#include "kestrune/platform/internal/base64.h"

#include <gtest/gtest.h>

namespace kestrune::platform::internal {
namespace {

TEST(Base64, KnownVectorsAndRoundTrip) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // The last case states its length, since the NUL inside would end the literal early.
  for (const auto& [bytes, text] :
       {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
        Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"},
        Case{std::string_view("\xFF\xFE\x00\x80", 4), "//4AgA=="}}) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), std::string(bytes));
  }
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, RejectsAnythingButTheCanonicalForm) {
  // Zh== and Zm9= have the right length and padding, but the unused low bits of their last letter
  // are not zero: h is 100001, while the g of Zg== is 100000.
  for (const std::string_view text :
       {"Zg", "Zg=", "Zg===", "Z===", "Zm9v\n", "Zm 9v", "Zh==", "Zm9=", "=Zm9", "Zm-v", "Zm_v"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

} // namespace
} // namespace kestrune::platform::internal
