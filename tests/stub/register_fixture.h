// Fixture packages for the registration and configuration file tests: a
// definition (and optionally package data and more entries) built into a
// package file by the package builder, then loaded the way the entry point
// loads it.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"
#include "support/support.h"

namespace regtest {

// A component definition; a null text leaves its element out.
std::string DefinitionXml(const char* fileName, const char* swKeyName, const char* expectedPath);

// Package data with a configuration element: a configuration UI file name
// (null: no configui element) and a configuration file name with its
// encrypt attribute (null: none). allowVirtual lets the package install on
// a virtual machine's guest, which a build machine may well be.
std::string ConfigDataXml(const char* configUiFile, const char* configFile, const char* encrypt,
                          bool allowVirtual = false);

ryxpack::PackEntry Entry(const char* name, const std::string& data);

// Builds the package at path behind the program image stubPath (none: a
// few bytes stand in, enough for loading in-process).
bool BuildPackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries,
                  const std::wstring& stubPath = L"");

// The text of a file (empty when it cannot be read) and whether it exists.
std::string ReadText(const std::wstring& path);
bool FileExists(const std::wstring& path);

// Reads a REG_SZ value exactly: its size must be the text and one null,
// with no other null inside. False for anything else.
bool ReadExactString(HKEY key, const wchar_t* name, std::wstring* text);

// Names of the subkeys of root\path; empty when the key cannot be opened.
std::set<std::wstring> Subkeys(HKEY root, const std::wstring& path);

// A configuration file's content, and that content as a package stores it
// encrypted with the key text (the definition's file name).
inline constexpr char kConfigContent[] =
    "[site]\r\nserver=alpha\r\n";  // 22 bytes: the last block gets filled
std::string EncryptedConfig(const std::string& keyText, const std::string& plain);

// A wide text in the ANSI code page, as the log files hold it.
using support::Narrow;

// Makes a folder the current one for a scope and puts the old one back.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  wchar_t saved_[MAX_PATH] = {};
};

}  // namespace regtest
