// How ReadProperty stores a property value in the caller's output.
#include "probes/probes.h"
#include "probes/variant_store.h"

#include <oleauto.h>

// Last: it retires the unbounded string functions of the headers before it.
#include <strsafe.h>

namespace probes {
namespace {

void StoreBytes(SAFEARRAY* array, BYTE* output, DWORD capacity) {
  LONG upper = -1;
  if (!array || FAILED(SafeArrayGetUBound(array, 1, &upper))) return;
  for (LONG index = 0; index <= upper && static_cast<DWORD>(index) < capacity; ++index) {
    BYTE value = 0;
    if (FAILED(SafeArrayGetElement(array, &index, &value))) return;
    output[index] = value;
  }
}

}  // namespace

void StoreValue(const VARIANT& value, void* output, DWORD capacity) {
  if (value.vt == VT_BSTR) {
    // Manufacturer names are short; a longer text is cut to the buffer.
    StringCchCopyW(static_cast<wchar_t*>(output), WmiClient::kTextChars,
                   value.bstrVal ? value.bstrVal : L"");
  } else if (value.vt == VT_I4) {
    *static_cast<LONG*>(output) = value.lVal;
  } else if (value.vt == (VT_ARRAY | VT_UI1)) {
    StoreBytes(value.parray, static_cast<BYTE*>(output), capacity);
  }
}

}  // namespace probes
