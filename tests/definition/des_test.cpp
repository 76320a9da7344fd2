// The DES and hexadecimal codec: the published validation vectors, the
// codec's three errors, MakeKey, and the builder's encryption with its fill.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "definition/des_crypt.h"
#include "des_vectors.h"

namespace {

// Needs at least 16 hexadecimal digits, as two are read for each of the eight bytes without
// looking for the end of the text. The result also serves as a key in the tests below.
DesBlock BlockFromHex(const char* hex) {
  DesBlock block{};
  for (int i = 0; i < 8; ++i)
    block[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  return block;
}

DesBlock SingleBit(int bit)  // bit 0 is the most significant bit of byte 0
{
  DesBlock block{};
  // Bit 10 falls in byte 1 as 0x80 >> 2 = 0x20.
  block[bit / 8] = static_cast<std::uint8_t>(0x80 >> (bit % 8));
  return block;
}

DesKey KeyWithBit(int bit)  // one of the 56 key bits, every other byte 01
{
  DesKey key;
  key.fill(0x01);
  // Seven key bits to a byte, the lowest bit being parity: bit 6 is 0x02 in byte 0 and bit 7 is
  // 0x80 in byte 1. The assignment replaces the 0x01, so the byte still has an odd number of one
  // bits.
  key[bit / 7] = static_cast<std::uint8_t>(0x80 >> (bit % 7));
  return key;
}

// A new DesCrypt for each call, so that no key schedule is left over from the vector before.
DesBlock Decrypt(const DesKey& key, const char* cipherHex) {
  DesCrypt des;
  des.SetKey(key);
  return des.DecryptBlock(BlockFromHex(cipherHex));
}

// Runs each vector in both directions, since the stub decrypts and the builder encrypts with the
// same class.
TEST(DesKnownAnswer, VariablePlainText) {
  const DesKey key = BlockFromHex("0101010101010101");
  DesCrypt des;
  des.SetKey(key);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(des.DecryptBlock(BlockFromHex(kVariablePlainTextCipher[i])), SingleBit(i)) << i;
    EXPECT_EQ(des.EncryptBlock(SingleBit(i)), BlockFromHex(kVariablePlainTextCipher[i])) << i;
  }
}

TEST(DesKnownAnswer, VariablePlainTextAsOneHexText) {
  // The whole table as one ECB text, once in capitals, once in small letters.
  std::string upper;
  // 64 ciphers of 16 digits make one text of 1024 digits, which decrypts to 512 bytes.
  for (const char* cipher : kVariablePlainTextCipher) upper += cipher;
  std::string lower = upper;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  DesCrypt des;
  des.SetKey(BlockFromHex("0101010101010101"));
  for (const std::string& text : {upper, lower}) {
    std::unique_ptr<std::uint8_t[]> plain;
    size_t length = 0;
    des.DecryptHex(text.data(), text.size(), &plain, &length);
    // Must hold before the loop, which copies 64 blocks of 8 bytes out of plain.
    ASSERT_EQ(length, 64u * 8u);
    for (int i = 0; i < 64; ++i) {
      DesBlock block;
      std::memcpy(block.data(), plain.get() + 8 * i, 8);
      EXPECT_EQ(block, SingleBit(i)) << i;
    }
  }
}

// The plain text behind each of these vectors is the zero block; just the key changes.
TEST(DesKnownAnswer, VariableKey) {
  for (int i = 0; i < 56; ++i)
    EXPECT_EQ(Decrypt(KeyWithBit(i), kVariableKeyCipher[i]), DesBlock{}) << i;
}

TEST(DesKnownAnswer, PermutationOperation) {
  for (const DesKeyCipher& v : kPermutationVectors)
    EXPECT_EQ(Decrypt(BlockFromHex(v.key), v.cipher), DesBlock{}) << v.key;
}

// Here both key and plain text vary from vector to vector, so the table carries the plain text as
// well.
TEST(DesKnownAnswer, SubstitutionTables) {
  for (const DesKeyPlainCipher& v : kSubstitutionVectors) {
    EXPECT_EQ(Decrypt(BlockFromHex(v.key), v.cipher), BlockFromHex(v.plain)) << v.key;
    DesCrypt des;
    des.SetKey(BlockFromHex(v.key));
    EXPECT_EQ(des.EncryptBlock(BlockFromHex(v.plain)), BlockFromHex(v.cipher)) << v.key;
  }
}

TEST(DesKnownAnswer, KeyParityBitsPlayNoPart) {
  // 0101... and 0000... differ only in parity bits.
  EXPECT_EQ(Decrypt(BlockFromHex("0000000000000000"), kVariablePlainTextCipher[5]), SingleBit(5));
}

struct BadInput {
  std::string text;
  const char* message;
};

TEST(DesErrors, BadInputThrowsItsMessageAndGivesNoOutput) {
  // The length is checked before the digits. 16 digits and a line end make 18 characters and fail
  // on length, while 14 digits and a line end make 16 and fail on the carriage return: a line end
  // is not trimmed. The blank and the plus sign are there because number parsing such as strtoul
  // would let them pass.
  const BadInput cases[] = {
      {std::string(15, '0'), "Input string is not a multiple of 16 characters!"},
      {std::string(17, '0'), "Input string is not a multiple of 16 characters!"},
      {std::string(16, '0') + "\r\n", "Input string is not a multiple of 16 characters!"},
      {std::string(14, '0') + "\r\n", "Input text contains a non-hexadecimal character!"},
      {std::string(30, '0') + "\r\n", "Input text contains a non-hexadecimal character!"},
      {"0123456789ABCDE ", "Input text contains a non-hexadecimal character!"},
      {"+123456789ABCDEF", "Input text contains a non-hexadecimal character!"},
      {"0123456789ABCDEG", "Input text contains a non-hexadecimal character!"},
      // A bad digit in the second block: nothing is decrypted at all.
      {std::string(16, 'A') + std::string(15, 'a') + "g",
       "Input text contains a non-hexadecimal character!"},
  };
  DesCrypt des;
  des.SetKey(MakeKey("key"));
  for (const BadInput& c : cases) {
    std::unique_ptr<std::uint8_t[]> plain;
    // A value no case could produce, so that a length written before the exception shows up below.
    size_t length = 99;
    try {
      des.DecryptHex(c.text.data(), c.text.size(), &plain, &length);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const DesCryptException& e) {
      EXPECT_STREQ(e.GetText(), c.message) << c.text;
    }
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(length, 99u);
  }
}

// Either output pointer missing is refused, even though the text itself is good.
TEST(DesErrors, MissingOutputIsABadOutputBuffer) {
  DesCrypt des;
  des.SetKey(MakeKey("key"));
  const std::string text(16, '0');
  size_t length = 0;
  std::unique_ptr<std::uint8_t[]> plain;
  for (int which = 0; which < 2; ++which) {
    try {
      // The first round lacks the buffer pointer, the second the length pointer.
      des.DecryptHex(text.data(), text.size(), which ? &plain : nullptr, which ? nullptr : &length);
      ADD_FAILURE() << "no exception";
    } catch (const DesCryptException& e) {
      EXPECT_STREQ(e.GetText(), "Bad output buffer");
    }
  }
  // The length check comes first.
  try {
    // Two faults at once, 15 digits and no outputs; the message tells which check ran first.
    des.DecryptHex(text.data(), 15, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const DesCryptException& e) {
    EXPECT_STREQ(e.GetText(), "Input string is not a multiple of 16 characters!");
  }
}

TEST(DesErrors, ALongMessageIsCutTo1023Characters) {
  const std::string longMessage(3000, 'm');
  DesCryptException e(longMessage.c_str());
  // strlen also relies on the cut message being terminated.
  EXPECT_EQ(std::strlen(e.GetText()), 1023u);
}

TEST(DesHex, LengthsAndEmptyText) {
  DesCrypt des;
  des.SetKey(MakeKey("abc"));
  // Empty text is no error: it gives length 0 and still a buffer that is not null, so callers must
  // go by the length.
  for (size_t digits : {0u, 16u, 32u}) {
    const std::string text(digits, 'f');
    std::unique_ptr<std::uint8_t[]> plain;
    size_t length = 99;
    des.DecryptHex(text.data(), text.size(), &plain, &length);
    EXPECT_EQ(length, digits / 2);
    EXPECT_NE(plain, nullptr);
  }
}

struct KeyCase {
  const char* title;
  const char* text;
  // May hold bytes above 0x7F; compared by length, not as a terminated string.
  const char* key;  // eight bytes
};

TEST(DesMakeKey, PadsCutsAndAppliesTheParityRule) {
  // The parity rule touches one bit in one case: when all eight bytes have an even number of one
  // bits, the top bit of the first byte is cleared, so 0xC0 becomes 0x40. A single odd byte, such
  // as '1' (0x31) or a fill blank (0x20), leaves the key as it is. The literals are split because
  // a digit right after \xC0 would be read as part of the escape.
  const KeyCase cases[] = {
      {"empty text is all blanks", "", "        "},
      {"short text filled with blanks", "abc", "abc     "},
      {"eight bytes used as they are", "abcdefgh", "abcdefgh"},
      {"longer text cut to eight bytes", "0123456789", "01234567"},
      // 0xC0 and '0' (0x30) both have an even number of one bits.
      {"all even parity, top bit set: cleared",
       "\xC0"
       "0000000",
       "\x40"
       "0000000"},
      {"all even parity, only first byte touched",
       "\xC0"
       "\xC0\xC0"
       "00000",
       "\x40"
       "\xC0\xC0"
       "00000"},
      {"one odd byte: unchanged",
       "\xC0"
       "0000001",
       "\xC0"
       "0000001"},
      {"blank fill is odd: unchanged", "\xC0",
       "\xC0"
       "       "},
      {"all even, top bit clear: unchanged", "00000000", "00000000"},
  };
  for (const KeyCase& c : cases) {
    const DesKey key = MakeKey(c.text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()), 8), std::string(c.key, 8))
        << c.title;
  }
}

TEST(DesEncrypt, BuilderTextDecryptsToTheBytesPlusBlankFill) {
  const DesKey key = MakeKey("pkg.exe");
  // Blanks fill the last block: 5 bytes become 8, and 9 become 16. A length already a multiple of
  // 8 gets no extra block, and empty input gives empty text. The fill stays in the decrypted
  // bytes, as nothing records the original length. The NUL inside the last case shows that the
  // size counts, not a terminator.
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"hello", "hello   "},
      {"exactly8", "exactly8"},
      {std::string("nine\0byte", 9), std::string("nine\0byte", 9) + std::string(7, ' ')},
  };
  for (const auto& c : cases) {
    const std::string text =
        EncryptHex(key, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(text.size(), c.expected.size() * 2);
    // Capital digits without a line end, which DecryptHex would refuse.
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    DesCrypt des;
    des.SetKey(key);
    std::unique_ptr<std::uint8_t[]> plain;
    size_t length = 0;
    des.DecryptHex(text.data(), text.size(), &plain, &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.get()), length), c.expected);
  }
}

TEST(DesEncrypt, IdenticalBlocksGiveIdenticalCipherTexts) {
  // Electronic codebook: no chaining between blocks.
  const std::string bytes = "ABCDEFGHABCDEFGH";
  const std::string text =
      EncryptHex(MakeKey("k"), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(text.size(), 32u);
  // Each block of 8 bytes becomes 16 digits, so the halves of the text are the two equal blocks.
  EXPECT_EQ(text.substr(0, 16), text.substr(16));
}

}  // namespace
