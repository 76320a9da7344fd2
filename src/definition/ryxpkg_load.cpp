// Loading the component definition, the package data and the configuration
// data from a package file, and the archive scan for a definition entry.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "definition/des_crypt.h"
#include "definition/ryxpkg.h"
#include "win/win.h"

namespace {

constexpr wchar_t kPackageDataEntry[] = L"ryx_data.xml";
constexpr wchar_t kDefinitionVersion[] = L"2.0.1.0";

// The whole entry in a new buffer, or none. An empty entry gives an empty
// buffer without a read (the reader refuses zero-length reads).
struct EntryBytes {
  std::unique_ptr<std::uint8_t[]> data;
  uint32_t size = 0;
  int result = ryxzip::ZIP_ERR_NO_MEMORY;
};

EntryBytes ReadEntry(const ryxzip::ZIP_FileEntry& entry) {
  EntryBytes bytes;
  bytes.size = entry.uncompressedSize;
  bytes.data.reset(new (std::nothrow) std::uint8_t[bytes.size ? bytes.size : 1]);
  if (!bytes.data) return bytes;
  bytes.result = bytes.size ? entry.ExtractToMemory(bytes.data.get(), bytes.size) : ryxzip::ZIP_OK;
  return bytes;
}

// The key text is the definition's file name in the thread's ANSI code page;
// a name that has no exact form there gives no key.
bool MakeKeyText(const wchar_t* fileName, std::string* keyText) {
  if (!fileName || !*fileName) return false;
  BOOL usedDefault = FALSE;
  const int length =
      WideCharToMultiByte(CP_THREAD_ACP, 0, fileName, -1, nullptr, 0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return false;
  keyText->resize(static_cast<size_t>(length));
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, fileName, -1, keyText->data(), length, nullptr,
                          nullptr) != length)
    return false;
  keyText->resize(static_cast<size_t>(length) - 1);
  return true;
}

// The configuration file's content: as stored, or decrypted from its DES
// hexadecimal form. Codec errors end here: they mean no usable content.
bool PrepareContent(const EntryBytes& stored, bool encrypt, const wchar_t* fileName,
                    std::unique_ptr<std::uint8_t[]>* content, size_t* length) {
  if (!encrypt) {
    *content = std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                                   std::uint8_t[stored.size ? stored.size : 1]);
    if (!*content) return false;
    std::memcpy(content->get(), stored.data.get(), stored.size);
    *length = stored.size;
    return true;
  }
  std::string keyText;
  if (!MakeKeyText(fileName, &keyText)) return false;
  try {
    DesCrypt des;
    des.SetKey(MakeKey(keyText.c_str()));
    des.DecryptHex(reinterpret_cast<const char*>(stored.data.get()), stored.size, content, length);
    return true;
  } catch (const DesCryptException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool HasXmlExtension(const char* name) {
  const char* component = name;
  for (const char* c = name; *c; ++c) {
    if (*c == '/' || *c == '\\') component = c + 1;
  }
  const char* dot = std::strrchr(component, '.');
  if (!dot || std::strlen(dot) != 4) return false;
  const char* xml = ".xml";
  for (int i = 0; i < 4; ++i) {
    const char c = dot[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != xml[i]) return false;
  }
  return true;
}

}  // namespace

bool RyxPkg::Load(const wchar_t* path, const wchar_t* entryName, const wchar_t* wantedLanguage) {
  if (!path || !entryName || wcsnlen(path, kPathCapacity) >= kPathCapacity) return false;
  if (packagePath[0]) Reset();
  if (wantedLanguage && wcsnlen(wantedLanguage, 3) <= 2) wcscpy_s(language, wantedLanguage);

  ryxzip::ZIP_File archive;  // private, closed on every way out
  if (archive.Open(path, true) != ryxzip::ZIP_OK) return false;
  return Load(archive, path, entryName, nullptr);
}

bool RyxPkg::Load(const ryxzip::ZIP_File& archive, const wchar_t* path, const wchar_t* entryName,
                  const wchar_t* wantedLanguage) {
  if (!path || !entryName || wcsnlen(path, kPathCapacity) >= kPathCapacity) return false;
  if (packagePath[0]) Reset();
  if (wantedLanguage && wcsnlen(wantedLanguage, 3) <= 2) wcscpy_s(language, wantedLanguage);
  if (!archive.IsOpen()) return false;

  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(entryName);
  if (!entry) return false;
  const EntryBytes document = ReadEntry(*entry);
  if (document.result != ryxzip::ZIP_OK ||
      definition.Parse(document.data.get(), document.size) != 0)
    return false;

  // Remembered under the archive's spelling: the run copies the extracted
  // file of this entry, and a name found without regard to case may differ.
  wchar_t loadedEntry[kPathCapacity];
  if (wcsnlen(entry->wideName, kPathCapacity) >= kPathCapacity) return false;
  wcscpy_s(loadedEntry, entry->wideName);

  if (LoadPackageData(archive) && !LoadConfigData(archive)) return false;

  win::Handle file;
  if (!DuplicateHandle(GetCurrentProcess(), archive.GetFile(), GetCurrentProcess(), file.Receive(),
                       0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  packageFile.Reset(file.Release());
  wcscpy_s(packagePath, path);
  wcscpy_s(definitionEntry, loadedEntry);
  return true;
}

// True when the package data names a configuration file to look for.
bool RyxPkg::LoadPackageData(const ryxzip::ZIP_File& archive) {
  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(kPackageDataEntry);
  if (!entry) return false;
  const EntryBytes document = ReadEntry(*entry);
  if (document.result != ryxzip::ZIP_OK ||
      packageData.Parse(document.data.get(), document.size) != 0)
    return false;
  return ReadConfiguration(&configInfo);
}

// False only when the named configuration entry exists but cannot be read,
// decrypted or held; a missing entry leaves configData empty.
bool RyxPkg::LoadConfigData(const ryxzip::ZIP_File& archive) {
  const ryxzip::ZIP_FileEntry* entry = archive.FindEntry(configInfo.configFile);
  if (!entry) return true;
  const EntryBytes stored = ReadEntry(*entry);
  if (stored.result != ryxzip::ZIP_OK) return false;

  VariantClear(&configData);
  std::unique_ptr<std::uint8_t[]> content;
  size_t length = 0;
  if (!PrepareContent(stored, configInfo.encrypt, GetFileName(), &content, &length)) return false;

  SAFEARRAYBOUND bound = {static_cast<ULONG>(length), 0};
  win::SafeArray array(SafeArrayCreate(VT_UI1, 1, &bound));
  if (!array) return false;
  void* elements = nullptr;
  if (FAILED(SafeArrayAccessData(array.Get(), &elements))) return false;
  if (length) std::memcpy(elements, content.get(), length);
  SafeArrayUnaccessData(array.Get());
  configData.vt = VT_ARRAY | VT_UI1;
  configData.parray = array.Release();
  return true;
}

bool DefinitionEntryName(const wchar_t* packagePath, wchar_t* entryName, size_t capacity) {
  if (!packagePath || !entryName || capacity == 0) return false;
  entryName[0] = L'\0';
  const wchar_t* fileName = packagePath;
  for (const wchar_t* c = packagePath; *c; ++c) {
    if (*c == L'\\' || *c == L'/' || *c == L':') fileName = c + 1;
  }
  const wchar_t* dot = std::wcsrchr(fileName, L'.');
  const size_t stem = dot ? static_cast<size_t>(dot - fileName) : std::wcslen(fileName);
  if (stem + 4 >= capacity) return false;
  std::wmemcpy(entryName, fileName, stem);
  std::wmemcpy(entryName + stem, L".xml", 5);
  return true;
}

std::wstring DefinitionEntryName(const wchar_t* packagePath) {
  const wchar_t* fileName = packagePath;
  for (const wchar_t* c = packagePath; *c; ++c) {
    if (*c == L'\\' || *c == L'/' || *c == L':') fileName = c + 1;
  }
  std::wstring entryName(fileName);
  const size_t dot = entryName.rfind(L'.');
  if (dot != std::wstring::npos) entryName.resize(dot);
  return entryName + L".xml";
}

bool RyxPkg::LoadByName(const wchar_t* path, const wchar_t* wantedLanguage) {
  // A name longer than a path names no entry of the archive.
  wchar_t entryName[kPathCapacity];
  return DefinitionEntryName(path, entryName, kPathCapacity) &&
         Load(path, entryName, wantedLanguage);
}

bool RyxPkg::LoadByName(const ryxzip::ZIP_File& archive, const wchar_t* path,
                        const wchar_t* wantedLanguage) {
  wchar_t entryName[kPathCapacity];
  return DefinitionEntryName(path, entryName, kPathCapacity) &&
         Load(archive, path, entryName, wantedLanguage);
}

bool LocateDefinitionEntry(const ryxzip::ZIP_File& archive, wchar_t* entryName, size_t capacity) {
  for (uint32_t index = 0; index < archive.GetEntryCount(); ++index) {
    const ryxzip::ZIP_FileEntry* entry = archive.GetEntry(index);
    if (!entry || !entry->name || !HasXmlExtension(entry->name)) continue;
    std::unique_ptr<std::uint8_t[]> buffer(
        new (std::nothrow) std::uint8_t[entry->uncompressedSize ? entry->uncompressedSize : 1]());
    if (!buffer) continue;
    // The read's own verdict is not consulted: what parses, counts.
    if (entry->uncompressedSize) entry->ExtractToMemory(buffer.get(), entry->uncompressedSize);
    CRyxXMLReader reader;
    if (reader.Parse(buffer.get(), entry->uncompressedSize) != CRyxXMLReader::PARSE_OK ||
        !reader.FindChild(nullptr, L"ryx_package", L"version", kDefinitionVersion))
      continue;
    if (!entryName) return true;
    // The archive's one reading of the name, which FindEntry matches.
    const size_t needed = std::wcslen(entry->wideName);
    if (needed >= capacity) continue;  // passed over rather than cut: a cut name names nothing
    wmemcpy(entryName, entry->wideName, needed + 1);
    return true;
  }
  return false;
}
