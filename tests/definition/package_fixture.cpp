/*
 * Builds package files in a scratch folder, loads them through RyxPkg and runs sibling programs on
 * them. LoadedPackage adds the XML documents to the caller's entries, has FixtureFolder write the
 * archive behind a dummy image, then loads the result by name. Failures do not throw here: they
 * travel as an empty path, a false flag or a marker text, so tests must check these before relying
 * on a package.
 */
#include "package_fixture.h"

#include "e2e/e2e_util.h"
#include "support/support.h"

namespace {}  // namespace

// scratch is declared before path in the class and so is constructed first; swapping the
// declarations would read it too early.
FixtureFolder::FixtureFolder() : scratch(L"def"), path(scratch.Path()) {}

std::wstring FixtureFolder::WritePackage(const wchar_t* fileName,
                                         std::vector<ryxpack::PackEntry> entries) {
  if (path.empty()) return L"";
  ryxpack::PackOptions options;
  // Any bytes stand in for the program image: the archive is found from the end.
  const std::string image = "MZ fixture image, not a program";
  options.stub.assign(image.begin(), image.end());
  const std::wstring file = path + L"\\" + fileName;
  std::string error;
  if (!ryxpack::BuildPackageFile(std::move(entries), options, file.c_str(), nullptr, &error))
    return L"";
  return file;
}

std::wstring FixtureFolder::WriteFile(const wchar_t* fileName, const std::string& bytes) {
  if (path.empty()) return L"";
  const std::wstring file = path + L"\\" + fileName;
  // The search starts behind the folder's own separator, so "in\\a.xml" creates only "in".
  // CreateDirectoryW's result is ignored because the subfolder may already exist; a real failure
  // shows when the file is written.
  for (size_t at = file.find(L'\\', path.size() + 1); at != std::wstring::npos;
       at = file.find(L'\\', at + 1))
    CreateDirectoryW(file.substr(0, at).c_str(), nullptr);
  if (!ryxpack::WriteWholeFile(file.c_str(), ryxpack::Bytes(bytes.begin(), bytes.end())))
    return L"";
  return file;
}

ProgramRun RunSibling(const wchar_t* program, const std::wstring& arguments,
                      const FixtureFolder& folder) {
  const e2e::CapturedRun captured =
      e2e::RunCapturing(support::SiblingProgram(program), arguments,
                        folder.Path() + L"\\" + program + L".output.txt");
  ProgramRun run;
  run.exitCode = captured.exitCode;
  for (char c : captured.output) {
    if (c != '\r')  // the console runtime writes line ends as CR LF
      run.output += c;
  }
  return run;
}

ryxpack::PackEntry TextEntry(const std::string& name, const std::string& text) {
  ryxpack::PackEntry entry;
  entry.name = name;
  entry.data.assign(text.begin(), text.end());
  return entry;
}

std::string Definition(const std::string& inner, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_package version=\"" + version + "\">\n" +
         inner + "\n</ryx_package>\n";
}

std::string PackageData(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_pkg_data>\n" + inner +
         "\n</ryx_pkg_data>\n";
}

std::string ConfigBytes(const RyxPkg& pkg) {
  const VARIANT& data = pkg.GetConfigData();
  if (data.vt != (VT_ARRAY | VT_UI1) || SafeArrayGetDim(data.parray) != 1) return "<no byte array>";
  // The -1 start makes a failed lower-bound call end in "<bad array>".
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(data.parray, 1, &lower);
  SafeArrayGetUBound(data.parray, 1, &upper);
  void* elements = nullptr;
  if (lower != 0 || FAILED(SafeArrayAccessData(data.parray, &elements))) return "<bad array>";
  // Bounds are inclusive: 0 to 4 is five bytes, and an empty array has upper bound -1, giving
  // none. The copy must come before the unlock below.
  std::string bytes(static_cast<const char*>(elements), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(data.parray);
  return bytes;
}

LoadedPackage::LoadedPackage(const std::string& definition, const std::string* packageData,
                             std::vector<ryxpack::PackEntry> more, const wchar_t* language) {
  more.push_back(TextEntry("pkg.xml", definition));
  if (packageData) more.push_back(TextEntry("ryx_data.xml", *packageData));
  path = folder.WritePackage(L"pkg.exe", std::move(more));
  // An empty path skips the load, so loaded covers both steps. pkg is declared after folder and is
  // therefore destroyed before the folder is.
  loaded = !path.empty() && pkg.LoadByName(path.c_str(), language);
}

std::wstring Text(const wchar_t* text) { return text ? text : L"<none>"; }
