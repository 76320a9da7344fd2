// The encrypting half of the codec, for the package builder. The stub never
// refers to anything here, so its static link leaves this object out.
#include "definition/des_crypt.h"

#include <cstring>

DesBlock DesCrypt::EncryptBlock(const DesBlock& block) const { return Crypt(block, false); }

std::string EncryptHex(const DesKey& key, const std::uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  DesCrypt des;
  des.SetKey(key);
  std::string text;
  text.reserve((length + 7) / 8 * 16);
  for (size_t at = 0; at < length; at += 8) {
    // Blanks fill the last block: harmless at the end of the text
    // formats that configuration files use (INI, XML, plain text).
    DesBlock block;
    block.fill(0x20);
    std::memcpy(block.data(), bytes + at, length - at < 8 ? length - at : 8);
    for (std::uint8_t byte : des.EncryptBlock(block)) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text;
}
