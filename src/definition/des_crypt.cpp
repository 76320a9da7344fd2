/*
 * Derives sixteen round subkeys from key text and runs DES over 8-byte blocks, each block on its
 * own with nothing carried to the next. MakeKey shapes the key, and SetKey must have stored the
 * subkeys before a block is processed. DecryptHex then parses digits into bytes and decrypts them
 * in place through DecryptBlock and Crypt. In between, bits travel as right-aligned integers that
 * Permute rearranges by the tables. The crypting methods only read the subkeys, so one SetKey
 * serves many blocks.
 */
#include "definition/des_crypt.h"

#include <cstdio>
#include <cstring>

namespace {

// FIPS 46-3 tables. Entries are 1-based bit numbers counted from the most
// significant bit of the input, as the standard prints them.
// clang-format off
const std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of kInitialPermutation: that table puts input bit 1 in place 40, and the first entry
// here fetches bit 40 back. Decryption undoes encryption only while the two match.
const std::uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Eight groups of six: four bits of the half plus the neighbour on either side, wrapping at the
// ends, so the first group is 32, 1, 2, 3, 4, 5.
const std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const std::uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16 and so on to 64, the lowest of each key byte, are left out, so keys that differ only
// there give the same subkeys. The first 28 entries form c, the rest d.
const std::uint8_t kChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const std::uint8_t kChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations made before each subkey. They add up to 28, the width of a half, so the last
// subkey is drawn from halves back in their starting position.
const std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1..S8, each four rows of sixteen.
const std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};
// clang-format on

// Bit by bit, as the standard reads: output bit i is input bit table[i] of an
// input `width` bits wide. Fast enough for configuration files.
std::uint64_t Permute(std::uint64_t input, int width, const std::uint8_t* table, int count) {
  std::uint64_t output = 0;
  // Entry 1 means the top bit, hence the subtraction: at width 64, entry 58 shifts by 6. Entries
  // must lie between 1 and width, or the shift count leaves its range.
  for (int i = 0; i < count; ++i) output = (output << 1) | ((input >> (width - table[i])) & 1);
  return output;
}

std::uint32_t Feistel(std::uint32_t right, std::uint64_t subkey) {
  const std::uint64_t mixed = Permute(right, 32, kExpansion, 48) ^ subkey;
  std::uint32_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    // Box 0 takes the top six of the 48 bits (shift 42), box 7 the lowest six (shift 0).
    const unsigned six = static_cast<unsigned>(mixed >> (42 - 6 * box)) & 0x3F;
    // The outer two bits choose the row and the inner four the column: six = 011011 gives row 1,
    // column 13, which in the first box is 5.
    const unsigned row = ((six >> 4) & 2) | (six & 1);
    const unsigned column = (six >> 1) & 0xF;
    substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
  }
  return static_cast<std::uint32_t>(Permute(substituted, 32, kPermutation, 32));
}

std::uint64_t ToWord(const DesBlock& block) {
  std::uint64_t word = 0;
  // The first byte ends up on top, so that bit 1 of the tables is the top bit of byte 0 whatever
  // the machine's byte order.
  for (std::uint8_t byte : block) word = (word << 8) | byte;
  return word;
}

DesBlock ToBlock(std::uint64_t word) {
  DesBlock block;
  for (int i = 7; i >= 0; --i) {
    block[i] = static_cast<std::uint8_t>(word);
    word >>= 8;
  }
  return block;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int CountOneBits(std::uint8_t byte) {
  int count = 0;
  // Each pass clears the lowest set bit, so 0x61 takes three passes: 0x60, 0x40, 0.
  for (; byte; byte &= byte - 1) ++count;
  return count;
}

}  // namespace

// A null message becomes an empty text, and one longer than the field is cut with its NUL kept.
DesCryptException::DesCryptException(const char* message) {
  std::snprintf(text, sizeof text, "%s", message ? message : "");
}

DesKey MakeKey(const char* keyText) {
  DesKey key;
  key.fill(0x20);
  // Copies at most eight bytes and no NUL, so "abc" becomes 61 62 63 followed by five 20s, and
  // null text leaves eight blanks.
  if (keyText) std::memcpy(key.data(), keyText, strnlen(keyText, key.size()));
  bool allEven = true;
  for (std::uint8_t byte : key) allEven = allEven && CountOneBits(byte) % 2 == 0;
  // This alters the subkeys, because kChoice1 uses bit 1: a first byte of E1 becomes 61. Cipher
  // text therefore decrypts only with a key that went through the same rule.
  if (allEven && (key[0] & 0x80)) key[0] &= 0x7F;
  return key;
}

void DesCrypt::SetKey(const DesKey& key) {
  const std::uint64_t chosen = Permute(ToWord(key), 64, kChoice1, 56);
  std::uint32_t c = static_cast<std::uint32_t>(chosen >> 28) & 0x0FFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(chosen) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int r = 0; r < kRotations[round]; ++r) {
      // The bit pushed out of the 28-bit half returns at the bottom through the shift by 27; the
      // mask drops its copy at bit 28.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const std::uint64_t cd = (static_cast<std::uint64_t>(c) << 28) | d;
    subkeys[round] = Permute(cd, 56, kChoice2, 48);
  }
}

// One routine serves both directions: the same rounds with the subkeys in reverse order undo each
// other, so Feistel itself never has to be inverted.
DesBlock DesCrypt::Crypt(const DesBlock& block, bool decrypt) const {
  const std::uint64_t permuted = Permute(ToWord(block), 64, kInitialPermutation, 64);
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    const std::uint64_t subkey = subkeys[decrypt ? 15 - round : round];
    const std::uint32_t next = left ^ Feistel(right, subkey);
    left = right;
    right = next;
  }
  // The halves swap once more before the final permutation.
  const std::uint64_t preoutput = (static_cast<std::uint64_t>(right) << 32) | left;
  return ToBlock(Permute(preoutput, 64, kFinalPermutation, 64));
}

DesBlock DesCrypt::DecryptBlock(const DesBlock& block) const { return Crypt(block, true); }

// Neither *output nor *outputLength is touched until everything has succeeded, so a throw leaves
// the caller's values as they were. Blanks that filled the last block stay in the result.
void DesCrypt::DecryptHex(const char* cipherText, size_t length,
                          std::unique_ptr<std::uint8_t[]>* output, size_t* outputLength) const {
  if (length % 16 != 0) throw DesCryptException("Input string is not a multiple of 16 characters!");
  if (!output || !outputLength) throw DesCryptException("Bad output buffer");

  if (!cipherText && length)
    throw DesCryptException("Input text contains a non-hexadecimal character!");
  const size_t count = length / 2;
  // Empty input still yields a non-null buffer, with an output length of 0.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[count > 0 ? count : 1]);
  for (size_t i = 0; i < count; ++i) {
    const int high = HexValue(cipherText[2 * i]);
    const int low = HexValue(cipherText[2 * i + 1]);
    // All digits are checked before the first block is decrypted.
    if (high < 0 || low < 0)
      throw DesCryptException("Input text contains a non-hexadecimal character!");
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  // The length check makes count a multiple of 8, so the last block ends exactly at the end of the
  // buffer.
  for (size_t at = 0; at < count; at += 8) {
    DesBlock block;
    std::memcpy(block.data(), bytes.get() + at, 8);
    const DesBlock plain = DecryptBlock(block);
    std::memcpy(bytes.get() + at, plain.data(), 8);
  }
  *output = std::move(bytes);
  *outputLength = count;
}
