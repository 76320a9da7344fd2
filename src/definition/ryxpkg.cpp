// RyxPkg's lifetime and the component definition accessors.
#include "definition/ryxpkg.h"

#include <cwchar>

#include "definition/xml_path.h"

RyxPkg::RyxPkg() {
  // Has to precede Reset, whose VariantClear looks at the variant's type to decide what to free
  // and so needs an initialized one.
  VariantInit(&configData);
  configInfo = ConfigInfo{};
  language[0] = L'\0';
  packagePath[0] = L'\0';
  definitionEntry[0] = L'\0';
  Reset();
}

RyxPkg::~RyxPkg() { Reset(); }

// Releases the variant, the file handle and both documents, which ends the life of the texts the
// accessors returned. An earlier choice of language is lost too, as it goes back to "en".
bool RyxPkg::Reset() {
  VariantClear(&configData);
  wcscpy_s(language, L"en");
  configInfo = ConfigInfo{};
  packagePath[0] = L'\0';
  packageFile.Reset();
  definitionEntry[0] = L'\0';
  definition.Clear();
  packageData.Clear();
  return true;
}

CRyxXMLNode* RyxPkg::ChooseByLanguage(const CRyxXMLReader& document, const CRyxXMLNode* parent,
                                      const wchar_t* name) const {
  // An absent parent must stop here: FindChild takes null as the top of the document, as
  // ReadConfiguration uses it, and would search there instead.
  if (!parent) return nullptr;
  // The current language wins, then "en"; with "ja" set and only "de" and "en" children, the "en"
  // one is returned. With neither there is no result, even if other languages exist.
  CRyxXMLNode* chosen = document.FindChild(parent, name, L"lang", language);
  return chosen ? chosen : document.FindChild(parent, name, L"lang", L"en");
}

const wchar_t* RyxPkg::GetFileName() const {
  return TextOf(WalkPath(definition, nullptr, {L"ryx_package", L"filename"}));
}

const wchar_t* RyxPkg::GetName() const {
  const CRyxXMLNode* name = WalkPath(definition, nullptr, {L"ryx_package", L"name"});
  return TextOf(ChooseByLanguage(definition, name, L"name_xlate"));
}

const wchar_t* RyxPkg::GetVersion() const {
  return AttributeOf(WalkPath(definition, nullptr, {L"ryx_package", L"version"}), L"value");
}

const wchar_t* RyxPkg::GetDescription() const {
  const CRyxXMLNode* description = WalkPath(definition, nullptr, {L"ryx_package", L"description"});
  const CRyxXMLNode* chosen = ChooseByLanguage(definition, description, L"description_xlate");
  if (!chosen) return nullptr;
  // A description usually sits in a CDATA section after a line break.
  const CRyxXMLNode* node = chosen->FindChildByName(L"#CDATA");
  // Without a CDATA child the first child is taken, whatever it is; the kind check below then
  // turns anything but text into null.
  if (!node) node = chosen->GetFirstChild();
  return node && node->GetKind() == CRyxXMLNode::KIND_TEXT ? node->GetText() : nullptr;
}

const wchar_t* RyxPkg::GetInstallCommand() const {
  return TextOf(
      WalkPath(definition, nullptr, {L"ryx_package", L"installation", L"install", L"command"}));
}

const wchar_t* RyxPkg::GetInstallCommandParams() const {
  return TextOf(WalkPath(definition, nullptr,
                         {L"ryx_package", L"installation", L"install", L"command_params"}));
}

const wchar_t* RyxPkg::GetSwKeyName() const {
  return AttributeOf(
      WalkPath(definition, nullptr, {L"ryx_package", L"sw_keys", L"sw_keys_and", L"sw_key"}),
      L"name");
}

const wchar_t* RyxPkg::GetSwKeyExpectedPath() const {
  return TextOf(
      WalkPath(definition, nullptr,
               {L"ryx_package", L"sw_keys", L"sw_keys_and", L"sw_key", L"sw_key_expectedpath"}));
}
