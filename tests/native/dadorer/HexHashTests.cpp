// A kept hash reads back and compares exactly as the text it was made from,
// in the store's form (held as bytes) and in any other.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "text/HexHash.h"
#include "text/Text.h"

using dadorer::text::HexHash;

TEST(HexHashTest, ReadsBackAndComparesAsItsText) {
  const std::string tip = dadorer::text::Sha256Hex("tip");
  std::string upper = tip;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string oneOff = tip;
  oneOff[63] = oneOff[63] == '0' ? '1' : '0';
  const std::vector<std::string> texts = {
      "",
      tip,
      dadorer::text::Sha256Hex("other"),
      oneOff,
      upper,                // another case: not the store's form
      tip.substr(0, 63),    // one digit short
      tip + "0",            // one digit more
      "g" + tip.substr(1),  // not a digit
      std::string("\0", 1) + tip.substr(1),
      "short",
  };
  int packed = 0;
  for (const std::string& a : texts) {
    SCOPED_TRACE(a);
    HexHash ha(a);
    EXPECT_EQ(ha.str(), a);
    EXPECT_EQ(ha.empty(), a.empty());
    packed += ha.Packed();
    HexHash copy;
    copy.SetBytes(ha.Bytes().data());
    if (ha.Packed()) {
      EXPECT_TRUE(copy == ha);
    }
    for (const std::string& b : texts) {
      SCOPED_TRACE(b);
      EXPECT_EQ(ha == b, a == b);
      EXPECT_EQ(b == ha, a == b);
      EXPECT_EQ(ha == HexHash(b), a == b);
    }
    HexHash assigned;
    assigned = "something else";
    assigned = a;
    EXPECT_TRUE(assigned == ha);
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
    EXPECT_EQ(assigned.str(), "");
  }
  EXPECT_EQ(packed, 3);  // the three in the store's form
}
