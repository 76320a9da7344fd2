// WmiClient against Wine's own WMI in the private prefix, and the rules by
// which property values are stored.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "com_thread.h"
#include "probes/probes.h"
#include "probes/variant_store.h"

using probes::WmiClient;
using probes_test::OnFreshThread;
using probes_test::ThreadHasCom;

namespace {

// Wine's WMI names itself as the maker of the machine.
constexpr wchar_t kWineManufacturer[] = L"The Wine Project";

// The calls build on each other: Connect opens the namespace, Query selects a class in it and
// ReadProperty reads from the result set of the last query.
TEST(WmiClient, ReadsTheComputerSystemManufacturer) {
  OnFreshThread([] {
    WmiClient client;
    EXPECT_EQ(client.LastErrorCode(), 0);
    ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
    ASSERT_TRUE(client.Query(L"Win32_ComputerSystem"));
    // The starting text shows whether a read wrote to the buffer at all, which the return value
    // alone does not tell.
    wchar_t text[WmiClient::kTextChars] = L"untouched";
    ASSERT_TRUE(client.ReadProperty(L"Manufacturer", text, 0));
    EXPECT_STREQ(text, kWineManufacturer);
    // The result set is rewound: a second read of the same set works.
    LONG processors = -1;
    ASSERT_TRUE(client.ReadProperty(L"NumberOfProcessors", &processors, 0));
    EXPECT_GT(processors, 0);
    // A type that is neither text, integer nor byte array is skipped.
    LONG untouched = 0x5A5A5A5A;
    // Success here does not mean that a value was stored. A caller has to give the output a
    // starting value and look at that.
    EXPECT_TRUE(client.ReadProperty(L"HypervisorPresent", &untouched, 0));
    EXPECT_EQ(untouched, 0x5A5A5A5A);
  });
  EXPECT_FALSE(ThreadHasCom());
}

// Both clients join COM on the same thread. The second is destroyed first and must give back only
// its own share, as the first still needs COM.
TEST(WmiClient, SecondClientWorksWhileTheFirstLives) {
  OnFreshThread([] {
    WmiClient first;
    ASSERT_TRUE(first.Connect(L"ROOT\\CIMV2"));
    // Process security is already set: the second client must not fail on it.
    WmiClient second;
    EXPECT_EQ(second.LastErrorCode(), 0);
    ASSERT_TRUE(second.Connect(L"ROOT\\CIMV2"));
    ASSERT_TRUE(second.Query(L"Win32_BIOS"));
    wchar_t text[WmiClient::kTextChars] = {};
    ASSERT_TRUE(second.ReadProperty(L"Manufacturer", text, 0));
    EXPECT_STREQ(text, kWineManufacturer);
  });
}

// One failed read releases the whole result set, so even a property that exists can't be read
// afterwards. The connection survives, and a new Query is enough to go on.
TEST(WmiClient, MissingPropertyDropsTheResultSet) {
  OnFreshThread([] {
    WmiClient client;
    ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
    ASSERT_TRUE(client.Query(L"Win32_ComputerSystem"));
    wchar_t text[WmiClient::kTextChars] = L"untouched";
    EXPECT_FALSE(client.ReadProperty(L"NoSuchProperty", text, 0));
    EXPECT_FALSE(client.ReadProperty(L"Manufacturer", text, 0));
    EXPECT_STREQ(text, L"untouched");
    // A new query brings a new result set.
    ASSERT_TRUE(client.Query(L"Win32_ComputerSystem"));
    EXPECT_TRUE(client.ReadProperty(L"Manufacturer", text, 0));
    EXPECT_STREQ(text, kWineManufacturer);
  });
}

// Releasing the results keeps the connection, so the next Query may name another class without a
// new Connect.
TEST(WmiClient, ReleaseResultsThenSecondQuery) {
  OnFreshThread([] {
    WmiClient client;
    ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
    ASSERT_TRUE(client.Query(L"Win32_ComputerSystem"));
    client.ReleaseResults();
    wchar_t text[WmiClient::kTextChars] = L"untouched";
    EXPECT_FALSE(client.ReadProperty(L"Manufacturer", text, 0));
    ASSERT_TRUE(client.Query(L"Win32_BIOS"));
    ASSERT_TRUE(client.ReadProperty(L"Manufacturer", text, 0));
    EXPECT_STREQ(text, kWineManufacturer);
  });
}

// A query that matches nothing still succeeds, and so does the read, which has no instance to take
// a value from.
TEST(WmiClient, ClassWithoutInstancesLeavesTheOutput) {
  OnFreshThread([] {
    WmiClient client;
    ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
    // The private prefix has no optical drive.
    ASSERT_TRUE(client.Query(L"Win32_CDROMDrive"));
    wchar_t text[WmiClient::kTextChars] = L"untouched";
    EXPECT_TRUE(client.ReadProperty(L"Caption", text, 0));
    EXPECT_STREQ(text, L"untouched");
  });
}

// A step called too early returns false and does no lasting harm: Connect still works after the
// failed Query and ReadProperty.
TEST(WmiClient, StepsOutOfOrderFail) {
  OnFreshThread([] {
    WmiClient client;
    wchar_t text[WmiClient::kTextChars] = L"untouched";
    EXPECT_FALSE(client.Query(L"Win32_ComputerSystem"));
    EXPECT_FALSE(client.ReadProperty(L"Manufacturer", text, 0));
    ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
    EXPECT_FALSE(client.ReadProperty(L"Manufacturer", text, 0));
    // A class name that does not fit the query buffer is refused, not cut.
    EXPECT_FALSE(client.Query(std::wstring(300, L'x').c_str()));
    EXPECT_STREQ(text, L"untouched");
  });
}

// The query succeeds and only the read fails. The size keeps its starting value of -1, so a caller
// must check the result before using it as a length.
TEST(WmiClient, RawSmbiosTablesOnWineCarryNoSize) {
  OnFreshThread([] {
    WmiClient client;
    ASSERT_TRUE(client.Connect(L"ROOT\\WMI"));
    ASSERT_TRUE(client.Query(L"MSSmBios_RawSMBiosTables"));
    LONG size = -1;
    EXPECT_FALSE(client.ReadProperty(L"Size", &size, 0));
    EXPECT_EQ(size, -1);
  });
}

// -- COM balance ---------------------------------------------------------------

TEST(WmiClientCom, FailedConnectEndsComOnceAndTheDestructorNotAgain) {
  // The thread's own call brings the COM count to 1 and the client to 2, and the failed Connect
  // takes it back to 1. If the destructor ended COM again, the count would be 0 and the first
  // check after the scope would fail.
  OnFreshThread([] {
    // The thread's own initialisation must survive the client.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      WmiClient client;
      EXPECT_FALSE(client.Connect(L"ROOT\\NoSuchNamespace"));
      EXPECT_EQ(client.LastErrorCode(), WmiClient::kErrorInit);
      EXPECT_STREQ(client.LastErrorText(), L"An error occurred initializing the COM environment.");
      // The locator is gone: nothing works any more.
      EXPECT_FALSE(client.Connect(L"ROOT\\CIMV2"));
      EXPECT_FALSE(client.Query(L"Win32_ComputerSystem"));
    }
    EXPECT_TRUE(ThreadHasCom());
    // This gives back the thread's own share. If the client had kept one, the thread would still
    // have COM and the next check would fail.
    CoUninitialize();
    EXPECT_FALSE(ThreadHasCom());
  });
  // Here the client's share is the only one, so the failed Connect must bring the count from 1 to
  // 0.
  OnFreshThread([] {
    {
      WmiClient client;
      EXPECT_FALSE(client.Connect(L"ROOT\\NoSuchNamespace"));
    }
    EXPECT_FALSE(ThreadHasCom());
  });
}

// After a successful Connect it is the destructor that ends COM. The count goes from 1 to 2 and
// back to 1 when the scope closes, then to 0 with the thread's own call.
TEST(WmiClientCom, SuccessfulRunEndsComOnce) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      WmiClient client;
      ASSERT_TRUE(client.Connect(L"ROOT\\CIMV2"));
      ASSERT_TRUE(client.Query(L"Win32_ComputerSystem"));
      wchar_t text[WmiClient::kTextChars] = {};
      EXPECT_TRUE(client.ReadProperty(L"Manufacturer", text, 0));
    }
    EXPECT_TRUE(ThreadHasCom());
    CoUninitialize();
    EXPECT_FALSE(ThreadHasCom());
  });
}

TEST(WmiClientCom, SingleThreadedApartmentCannotJoin) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
      WmiClient client;
      // The constructor can't return a failure, so it leaves the error code behind and the later
      // Connect answers false.
      EXPECT_EQ(client.LastErrorCode(), WmiClient::kErrorInit);
      EXPECT_FALSE(client.Connect(L"ROOT\\CIMV2"));
    }
    // The client never joined, so it left the apartment alone.
    EXPECT_TRUE(ThreadHasCom(COINIT_APARTMENTTHREADED));
    CoUninitialize();
    EXPECT_FALSE(ThreadHasCom(COINIT_APARTMENTTHREADED));
  });
}

// -- Storing values ------------------------------------------------------------

class OwnedVariant {
 public:
  // VariantInit makes the value empty, so the VariantClear in the destructor has a valid type to
  // act on even if nothing is ever stored. VariantClear also frees a string or array placed in the
  // value, so the tests don't free those themselves.
  OwnedVariant() { VariantInit(&value); }
  ~OwnedVariant() { VariantClear(&value); }
  VARIANT value;
};

// The gtest ASSERT macros return without a value, so the function has to be void and hands its
// array over through v, which then owns it.
void MakeByteArray(OwnedVariant& v, int count) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, count);
  ASSERT_NE(array, nullptr);
  for (LONG i = 0; i < count; ++i) {
    // The values run from 0x10 to 0x19 for ten elements, so none can be mistaken for the 0xEE fill
    // used below.
    BYTE b = static_cast<BYTE>(0x10 + i);
    ASSERT_EQ(SafeArrayPutElement(array, &i, &b), S_OK);
  }
  v.value.vt = VT_ARRAY | VT_UI1;
  v.value.parray = array;
}

// The number of bytes written is the smaller of array length and capacity. With 10 and 4, bytes 0
// to 3 become 0x10 to 0x13 and the rest keep 0xEE. The output is larger than the largest capacity,
// 8, so a write past the limit shows.
TEST(StoreValue, ByteArrayStopsAtCapacityOrArrayEnd) {
  struct Case {
    int arrayLength;
    DWORD capacity;
    int expectWritten;
  } cases[] = {{10, 4, 4}, {3, 8, 3}, {5, 5, 5}, {5, 0, 0}, {0, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "array " << c.arrayLength << " capacity " << c.capacity);
    OwnedVariant v;
    MakeByteArray(v, c.arrayLength);
    BYTE out[16];
    memset(out, 0xEE, sizeof(out));
    probes::StoreValue(v.value, out, c.capacity);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(out[i], i < c.expectWritten ? 0x10 + i : 0xEE) << "byte " << i;
    }
  }
}

TEST(StoreValue, TextIntegerAndOtherTypes) {
  {
    OwnedVariant v;
    v.value.vt = VT_BSTR;
    v.value.bstrVal = SysAllocString(std::wstring(300, L'm').c_str());
    // One character more than the store may use stands as a guard behind the buffer.
    wchar_t out[WmiClient::kTextChars + 1];
    wmemset(out, L'#', WmiClient::kTextChars + 1);
    // The capacity of 0 does not hold back the text. It limits byte arrays, while text has its own
    // fixed limit.
    probes::StoreValue(v.value, out, 0);
    // Cut to 255 characters and a terminator; the buffer's end stays put.
    EXPECT_EQ(wcslen(out), 255u);
    EXPECT_EQ(out[WmiClient::kTextChars], L'#');
  }
  {
    OwnedVariant v;
    v.value.vt = VT_I4;
    v.value.lVal = 7005;
    // The second element shows that exactly one LONG is written.
    LONG out[2] = {-1, -1};
    probes::StoreValue(v.value, out, 0);
    EXPECT_EQ(out[0], 7005);
    EXPECT_EQ(out[1], -1);
  }
  // Of the integer types, a 16-bit or an unsigned 32-bit value is skipped as well, even with a
  // capacity that would hold it. A caller that expects such a property keeps its starting value.
  for (VARTYPE type : {VT_NULL, VT_BOOL, VT_I2, VT_UI4}) {
    OwnedVariant v;
    v.value.vt = type;
    v.value.lVal = 1;
    LONG out = 0x5A5A5A5A;
    probes::StoreValue(v.value, &out, 4);
    EXPECT_EQ(out, 0x5A5A5A5A) << "type " << type;
  }
}

}  // namespace
