// WMI query client on COM: one namespace, one query, one property at a time.
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include "probes/probes.h"
#include "probes/variant_store.h"

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {
namespace {

constexpr wchar_t kInitErrorText[] = L"An error occurred initializing the COM environment.";

// Owner of a BSTR made from a caller's text; null when memory ran out.
class ComString {
 public:
  explicit ComString(const wchar_t* text) : text_(SysAllocString(text ? text : L"")) {}
  ~ComString() { SysFreeString(text_); }
  ComString(const ComString&) = delete;
  ComString& operator=(const ComString&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// Owner of a VARIANT filled by IWbemClassObject::Get.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* Put() { return &value_; }
  const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};

}  // namespace

WmiClient::WmiClient() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    // COM did not start for this thread (for example it already belongs to
    // a single-threaded apartment), so there is nothing to undo.
    Fail();
    return;
  }
  comStarted_ = true;
  // Security is per process: the second client of a run finds it set.
  HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    Fail();
    return;
  }
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(locator_.Put()));
  if (FAILED(hr)) Fail();
}

WmiClient::WmiClient(NoWmi) {}

WmiClient::~WmiClient() {
  results_.Reset();
  services_.Reset();
  locator_.Reset();
  EndCom();
}

void WmiClient::EndCom() {
  if (comStarted_) {
    comStarted_ = false;
    CoUninitialize();
  }
}

void WmiClient::Fail() {
  results_.Reset();
  services_.Reset();
  locator_.Reset();
  EndCom();
  lastErrorCode_ = kErrorInit;
  StringCchCopyW(lastErrorText_, ARRAYSIZE(lastErrorText_), kInitErrorText);
}

bool WmiClient::Connect(const wchar_t* nameSpace) {
  if (!locator_) return false;
  ComString name(nameSpace);
  if (!name.Get()) return false;
  HRESULT hr = locator_->ConnectServer(name.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       services_.Put());
  if (FAILED(hr) || !services_) {
    Fail();
    return false;
  }
  hr = CoSetProxyBlanket(services_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    Fail();
    return false;
  }
  return true;
}

bool WmiClient::Query(const wchar_t* className) {
  if (!services_) return false;
  wchar_t text[256];
  // A class name too long for the buffer is refused, not cut.
  if (FAILED(StringCchPrintfW(text, ARRAYSIZE(text), L"SELECT * FROM %s",
                              className ? className : L""))) {
    return false;
  }
  ComString language(L"WQL");
  ComString query(text);
  if (!language.Get() || !query.Get()) return false;
  // Not forward-only: ReadProperty rewinds the result set before each read.
  HRESULT hr = services_->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_RETURN_IMMEDIATELY,
                                    nullptr, results_.Put());
  return hr == S_OK && results_;
}

bool WmiClient::ReadProperty(const wchar_t* propertyName, void* output, DWORD capacity) {
  if (!results_) return false;
  ComString name(propertyName);
  if (!name.Get()) return false;
  // A failed rewind shows itself in the fetch that follows; a failed fetch
  // ends the visit like the end of the set.
  results_->Reset();
  for (;;) {
    ComRef<IWbemClassObject> object;
    ULONG fetched = 0;
    HRESULT hr = results_->Next(WBEM_INFINITE, 1, object.Put(), &fetched);
    if (FAILED(hr) || fetched != 1 || !object) break;
    Variant value;
    if (object->Get(name.Get(), 0, value.Put(), nullptr, nullptr) != S_OK) {
      results_.Reset();
      return false;
    }
    StoreValue(value.Get(), output, capacity);
  }
  return true;
}

void WmiClient::ReleaseResults() { results_.Reset(); }

}  // namespace probes
