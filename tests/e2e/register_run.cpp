/*
 * Builds a uniquely named package around the real stub, runs it, and afterwards removes the traces
 * it can leave in the registry and the system folders. The constructor derives all names from one
 * base, Build packs them into the file at path_, and Install starts that file, so Build has to
 * come first. ConfigSeen then reads the report of the latest Install, while VerboseLog reads a log
 * kept outside the scratch folder.
 */
#include "e2e/register_run.h"

#include "stub/register_fixture.h"
#include "uidriver/uidriver.h"

namespace regrun {

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "6869" gives "hi"; a last unpaired digit is dropped, and stoi
  // throws when a pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

InstalledPackage::InstalledPackage(const wchar_t* tag) : scratch_(tag) {
  baseName_ = std::wstring(L"reg") + tag + std::to_wstring(GetCurrentProcessId());
  path_ = scratch_.File(baseName_ + L".exe");
  fileName_ = regtest::Narrow(baseName_) + ".exe";
  entryName_ = regtest::Narrow(baseName_) + ".xml";
  swKey_ = baseName_ + L".sys";
}

InstalledPackage::~InstalledPackage() {
  // Results are ignored because a package that was never installed has nothing to delete here.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, ComponentKey().c_str());
  DeleteFileW(DefinitionCopy().c_str());
  DeleteFileW((L"C:\\ryxsystem\\log\\" + baseName_ + L".exe.log").c_str());
}

std::wstring InstalledPackage::ComponentKey() const { return kBaseKey + swKey_; }

std::wstring InstalledPackage::DefinitionCopy() const {
  return L"C:\\RYXSYSTEM\\ryxxml\\" + baseName_ + L".xml";
}

bool InstalledPackage::Build(const std::string& packageData, std::vector<ryxpack::PackEntry> extra,
                             std::vector<ryxpack::PackEntry> leading) {
  definition_ =
      regtest::DefinitionXml(fileName_.c_str(), regtest::Narrow(swKey_).c_str(), kExpectedPath);
  // Directory order is leading, definition, ryx_data.xml, setup.exe, extra.
  std::vector<ryxpack::PackEntry> entries = std::move(leading);
  entries.push_back(regtest::Entry(entryName_.c_str(), definition_));
  entries.push_back(regtest::Entry(
      "ryx_data.xml", packageData.empty()
                          ? "<ryx_pkg_data><virtualization allow=\"1\"/></ryx_pkg_data>"
                          : packageData));
  ryxpack::PackEntry setup;
  setup.name = "setup.exe";
  setup.source = support::SiblingProgram(L"ryx_setuprec.exe");
  entries.push_back(std::move(setup));
  for (auto& entry : extra) entries.push_back(std::move(entry));
  return regtest::BuildPackage(path_, std::move(entries), support::SiblingProgram(L"ryxstub.exe"));
}

bool InstalledPackage::Install(const std::wstring& args, int setupExit, DWORD* exitCode,
                               const char* configName, std::vector<std::wstring> env) {
  const std::wstring report = scratch_.File(L"setup-report.txt");
  // Without this, ConfigSeen could return the report of an earlier run when the utility does not
  // start this time.
  DeleteFileW(report.c_str());
  env.push_back(L"RYX_SETUP_REPORT=" + report);
  env.push_back(L"RYX_SETUP_EXIT=" + std::to_wstring(setupExit));
  env.push_back(L"RYX_SETUP_CONFIG=" + Wide(configName ? configName : ""));
  uidriver::Process stub;
  if (!stub.Start(path_, args, L"", env)) return false;
  if (stub.Wait(60000, *exitCode)) return true;
  stub.Kill();
  return false;
}

std::string InstalledPackage::ConfigSeen() const {
  std::string report;
  if (!e2e::ReadWholeFile(scratch_.File(L"setup-report.txt"), report)) return "<no report>";
  const size_t start = report.find("\nconfig=");
  if (start == std::string::npos) return "<no config line>";
  const size_t end = report.find('\n', start + 1);
  // The marker is 8 characters long with its newline. In "a\nconfig=6869\n" start is 1 and end is
  // 13, so 4 digits are taken. With no closing newline, substr stops at the end of the report.
  const std::string hex = report.substr(start + 8, end - start - 8);
  return hex == "<missing>" ? hex : FromHex(hex);
}

std::string InstalledPackage::VerboseLog() const {
  return regtest::ReadText(L"C:\\ryxsystem\\log\\" + baseName_ + L".exe.log");
}

}  // namespace regrun
