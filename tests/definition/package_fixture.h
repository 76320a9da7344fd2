// Fixture packages for the definition tests: built in-process with the
// package builder into a private temporary folder, removed afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "definition/ryxpkg.h"
#include "ryxpack/ryxpack.h"
#include "support/support.h"

class FixtureFolder {
 public:
  FixtureFolder();
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;

  const std::wstring& Path() const { return path; }
  // Writes a package file of that name (a small image, then the archive)
  // and returns its full path; empty on failure.
  std::wstring WritePackage(const wchar_t* fileName, std::vector<ryxpack::PackEntry> entries);
  // fileName may name a file in a subfolder ("in\\a.xml"); folders are made.
  std::wstring WriteFile(const wchar_t* fileName, const std::string& bytes);

 private:
  support::ScratchDir scratch;
  std::wstring path;
};

struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;  // standard output and error together
};

// Runs a program from this test's own folder (ryxpack.exe) with the given
// command-line arguments; its output goes through a file in folder.
ProgramRun RunSibling(const wchar_t* program, const std::wstring& arguments,
                      const FixtureFolder& folder);

ryxpack::PackEntry TextEntry(const std::string& name, const std::string& text);

// A definition with the given inner elements under
// <ryx_package version="...">; version "2.0.1.0" unless told.
std::string Definition(const std::string& inner, const std::string& version = "2.0.1.0");
// A package data document with the given inner elements under <ryx_pkg_data>.
std::string PackageData(const std::string& inner);

// The configuration data as bytes, or a marked text when it is no
// one-dimensional byte array with lower bound 0.
std::string ConfigBytes(const RyxPkg& pkg);

// A package "pkg.exe" holding the definition as pkg.xml and, when given, the
// package data and further entries, loaded by name with the language.
class LoadedPackage {
 public:
  LoadedPackage(const std::string& definition, const std::string* packageData = nullptr,
                std::vector<ryxpack::PackEntry> more = {}, const wchar_t* language = L"en");

  FixtureFolder folder;
  std::wstring path;
  RyxPkg pkg;
  bool loaded = false;
};

// The text, or "<none>" for a null result.
std::wstring Text(const wchar_t* text);
