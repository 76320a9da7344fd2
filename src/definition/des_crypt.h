// DES (FIPS 46-3) in electronic-codebook mode over hexadecimal text: the
// form in which a package stores an encrypted configuration file. The stub
// only decrypts; the encrypting half lives in des_encrypt.cpp, which only the
// package builder pulls in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using DesKey = std::array<std::uint8_t, 8>;
using DesBlock = std::array<std::uint8_t, 8>;

// The codec's only error, thrown by value; it never leaves the loader.
class DesCryptException {
 public:
  explicit DesCryptException(const char* message);
  const char* GetText() const { return text; }

 private:
  char text[1024];
};

// Key text to key: blanks, then the first eight bytes of the text; the top
// bit of the first byte is dropped when all eight bytes have even parity.
DesKey MakeKey(const char* keyText);

class DesCrypt {
 public:
  DesCrypt() = default;
  virtual ~DesCrypt() = default;

  void SetKey(const DesKey& key);
  DesBlock DecryptBlock(const DesBlock& block) const;
  DesBlock EncryptBlock(const DesBlock& block) const;  // des_encrypt.cpp

  // Hexadecimal cipher text (a multiple of 16 digits, either case) to bytes.
  // Throws DesCryptException; on success *output holds length / 2 bytes.
  void DecryptHex(const char* cipherText, size_t length, std::unique_ptr<std::uint8_t[]>* output,
                  size_t* outputLength) const;

 private:
  DesBlock Crypt(const DesBlock& block, bool decrypt) const;

  std::uint64_t subkeys[16] = {};  // K1..K16, 48 bits each, right-aligned
};

// Builder side (des_encrypt.cpp): upper-case hexadecimal DES-ECB text of the
// bytes, the last block filled with blanks (0x20) to a multiple of 8 bytes.
std::string EncryptHex(const DesKey& key, const std::uint8_t* bytes, size_t length);
