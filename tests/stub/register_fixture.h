// Fixture packages for the registration and configuration file tests: a
// definition (and optionally package data and more entries) built into a
// package file by the package builder, then loaded the way the entry point
// loads it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"

namespace regtest {

// A component definition; a null text leaves its element out.
std::string DefinitionXml(const char* fileName, const char* swKeyName, const char* expectedPath);

// Package data with a configuration element: a configuration UI file name
// (null: no configui element) and a configuration file name with its
// encrypt attribute (null: none).
std::string ConfigDataXml(const char* configUiFile, const char* configFile, const char* encrypt);

ryxpack::PackEntry Entry(const char* name, const std::string& data);

// Builds the package at path; the definition entry is named after the file.
bool BuildPackage(const std::wstring& path, std::vector<ryxpack::PackEntry> entries);

// The text of a file (empty when it cannot be read) and whether it exists.
std::string ReadText(const std::wstring& path);
bool FileExists(const std::wstring& path);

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
