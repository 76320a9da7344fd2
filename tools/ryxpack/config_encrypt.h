// ryxpack build --encrypt-config: the configuration file that the package
// data names is stored as DES-ECB hexadecimal text, keyed with the
// definition's filename text, so the stub decrypts it at load time.
#pragma once

#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"

namespace ryxpack {

// Replaces the configuration entry's content with its encrypted text. The
// last block is filled with blanks (0x20) up to a multiple of 8 bytes; the
// stub keeps that fill. packagePath names the package being built: its
// definition is looked for the way the stub does (by the package's name,
// else every definition with version "2.0.1.0", which must agree on the key).
// codePage: the names' code page (0: the default), which the key text is
// also converted to, as the stub converts it with its ANSI code page.
bool EncryptConfigEntry(std::vector<PackEntry>* entries, const std::wstring& packagePath,
                        unsigned codePage, std::string* report, std::string* error);

}  // namespace ryxpack
