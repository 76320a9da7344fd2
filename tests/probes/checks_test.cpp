// Text helpers, the virtual-guest table, the probe on Wine's WMI, and the
// real answers behind the probe seam.
#include <gtest/gtest.h>

#include <string>

#include "com_thread.h"
#include "fake_system_probes.h"
#include "probes/probes.h"

using probes_test::OnFreshThread;
using probes_test::ThreadHasCom;

namespace {

// The result is the zero-based offset of the first match, or -1. An empty pattern counts as not
// found, even in an empty text, and so does a null on either side. In "abcabd" the pattern "abd"
// fits two characters at offset 0, fails on the third and must still be found at offset 3.
TEST(FindTextNoCase, Cases) {
  struct Case {
    const wchar_t* text;
    const wchar_t* pattern;
    int expect;
  } cases[] = {
      {L"VMware, Inc.", L"VMWare", 0},
      {L"Hyper vmware guest", L"VMWare", 6},
      {L"firmware:system", L"FIRMWARE:SYSTEM", 0},
      {L"drivers:firmware", L"firmware", 8},
      {L"same", L"same", 0},
      {L"abc", L"", -1},
      {L"", L"", -1},
      {L"", L"a", -1},
      {L"abc", L"abcd", -1},
      {L"abcabd", L"abd", 3},
      {L"Microsoft", L"Microsoft Corporation", -1},
      {nullptr, L"a", -1},
      {L"a", nullptr, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probes::FindTextNoCase(c.text, c.pattern), c.expect)
        << "text '" << (c.text ? c.text : L"(null)") << "' pattern '"
        << (c.pattern ? c.pattern : L"(null)") << "'";
  }
}

// The function trims the caller's buffer in place and returns that same pointer, so each case
// needs a writable copy of its literal. Leading and inner spaces stay, and a text of nothing but
// trimmed characters becomes empty.
TEST(TrimTrailingSpace, Cases) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expect;
  } cases[] = {
      {L"Xen   ", L"Xen"},  {L"Xen\r\n", L"Xen"}, {L"Xen \t\r\n \n", L"Xen"},
      {L"  Xen", L"  Xen"}, {L"a b", L"a b"},     {L" \t\r\n", L""},
      {L"", L""},           {L"Xen\v", L"Xen\v"},  // only space, tab, line feed, carriage return
  };
  for (const Case& c : cases) {
    wchar_t buffer[256] = {};
    // wcsncpy adds no terminator when the source fills the count. The zeroed buffer of 256 with a
    // count of 255 keeps the last element as the terminator.
    wcsncpy(buffer, c.text, 255);
    EXPECT_EQ(probes::TrimTrailingSpace(buffer), buffer);
    EXPECT_STREQ(buffer, c.expect) << "text '" << c.text << "'";
  }
  // The work copy holds 254 characters: a longer text comes back cut to them.
  wchar_t longText[300] = {};
  // The source is 253 a's, two spaces, one b and 40 c's, 296 characters in all. Its first 254
  // characters end in the first space, so trimming leaves the 253 a's and the rest is lost.
  // Trimming the full text would have changed nothing, because it ends in c.
  std::wstring source = std::wstring(253, L'a') + L"  b" + std::wstring(40, L'c');
  wcsncpy(longText, source.c_str(), 299);
  probes::TrimTrailingSpace(longText);
  EXPECT_EQ(std::wstring(longText), std::wstring(253, L'a'));
}

// Three separate signs make a guest: VMware in the computer-system text, Microsoft Corporation
// there together with Virtual Machine in the model, or Xen in the BIOS text. Letter case and
// trailing line breaks don't matter. Empty or null texts never make a guest, so a failed read lets
// the install go on.
TEST(IsVirtualGuest, Table) {
  struct Case {
    const wchar_t* computerSystem;
    const wchar_t* model;
    const wchar_t* bios;
    bool expect;
  } cases[] = {
      {L"VMware, Inc.", L"VMware Virtual Platform", L"Phoenix Technologies LTD", true},
      {L"vmware", L"", L"", true},
      {L"Made by VMWARE labs", nullptr, L"", true},
      // That maker's hypervisor: its model says so.
      {L"Microsoft Corporation", L"Virtual Machine", L"American Megatrends Inc.", true},
      {L"MICROSOFT CORPORATION\r\n", L"virtual machine\r\n", L"", true},
      {L"Microsoft Corporation", L"Hyper-V Virtual Machine Gen 2", L"", true},
      // That maker's own laptops and tablets install.
      {L"Microsoft Corporation", L"Travel Notebook 5", L"Microsoft Corporation", false},
      {L"Microsoft Corporation", L"Slate 9", L"", false},
      {L"Microsoft Corporation", L"", L"", false},
      {L"Microsoft Corporation", nullptr, L"", false},
      {L"Microsoft Corporation", L"Virtual", L"", false},
      // The model alone is not the maker.
      {L"Orrin Computing Ltd.", L"Virtual Machine", L"Orrin Computing Ltd.", false},
      {L"Microsoft", L"Virtual Machine", L"", false},
      {L"Orrin Computing Ltd.", L"", L"Xen", true},
      {L"Orrin Computing Ltd.", L"", L"Xen   ", true},
      {L"Orrin Computing Ltd.", L"", L"xen\r\n", true},
      {L"Orrin Computing Ltd.", L"", L"Orrin Computing Ltd.", false},
      {L"Xen", L"", L"Orrin Computing Ltd.", false},  // Xen counts in the BIOS text only
      {L"Orrin Computing Ltd.", L"", L"VMware",
       false},  // VMware counts in the computer-system text only
      {nullptr, nullptr, nullptr, false},
      // The computer-system read failed, so the BIOS was never asked.
      {L"", L"", L"", false},
      {L"The Wine Project", L"Wine", L"The Wine Project", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probes::IsVirtualGuest(c.computerSystem, c.model, c.bios), c.expect)
        << "computer system '" << (c.computerSystem ? c.computerSystem : L"(null)") << "' model '"
        << (c.model ? c.model : L"(null)") << "' bios '" << (c.bios ? c.bios : L"(null)") << "'";
    // The same row also goes through a probe built from supplied texts, which must agree with the
    // free function.
    probes::VirtualGuestProbe supplied(c.computerSystem, c.model, c.bios);
    EXPECT_EQ(supplied.IsVirtualGuest(), c.expect);
  }
}

// The default constructor does the WMI reads, so the texts are ready before the first question is
// put.
TEST(VirtualGuestProbe, ReadsBothManufacturersFromWmi) {
  OnFreshThread([] {
    probes::VirtualGuestProbe probe;
    EXPECT_STREQ(probe.Texts().computerSystem, L"The Wine Project");
    EXPECT_STREQ(probe.Texts().computerSystemModel, L"Wine");
    EXPECT_STREQ(probe.Texts().bios, L"The Wine Project");
    EXPECT_FALSE(probe.IsVirtualGuest());
    EXPECT_FALSE(probe.IsVirtualGuest());  // only compares; may be asked again
  });
}

TEST(VirtualGuestProbe, NoComLeavesBothTextsEmpty) {
  OnFreshThread([] {
    // A single-threaded apartment cannot join the multithreaded one.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
      // The inner scope destroys the probe before the thread's own CoUninitialize below. Without
      // COM no text is read, and three empty texts count as no guest.
      probes::VirtualGuestProbe probe;
      EXPECT_STREQ(probe.Texts().computerSystem, L"");
      EXPECT_STREQ(probe.Texts().computerSystemModel, L"");
      EXPECT_STREQ(probe.Texts().bios, L"");
      EXPECT_FALSE(probe.IsVirtualGuest());
    }
    CoUninitialize();
  });
}

TEST(WmiSystemProbes, RealAnswersOnWine) {
  OnFreshThread([] {
    probes::WmiSystemProbes probes;
    EXPECT_TRUE(probes.IsWmiServiceRunning());
    probes::ManufacturerTexts texts;
    // The fill leaves no terminator anywhere in these two buffers. The comparisons below pass only
    // if the read ends each text itself, as a missing terminator would let them run on into the #
    // characters.
    wmemset(texts.computerSystem, L'#', 256);
    wmemset(texts.computerSystemModel, L'#', 256);
    probes.ReadManufacturers(texts);
    EXPECT_STREQ(texts.computerSystem, L"The Wine Project");
    EXPECT_STREQ(texts.computerSystemModel, L"Wine");
    EXPECT_STREQ(texts.bios, L"The Wine Project");
    // The guest probe still holds COM for the thread until the table is read.
    EXPECT_TRUE(ThreadHasCom());
    // Three stale bytes go in, and an empty vector must come out when there is no table. Otherwise
    // a caller would walk old bytes as if they were this machine's table.
    std::vector<BYTE> bytes(3, 0xEE);
    probes.ReadSmbiosTable(bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ThreadHasCom());
  });
}

// The order the install sequence follows, on supplied answers: what each
// fake machine leads to.
TEST(SystemProbes, SuppliedAnswersThroughTheDocumentedOrder) {
  enum Outcome { kNoWmi, kGuest, kTpmStop, kTpmWarn, kGoOn };
  // Each step returns as soon as it has decided, so the later probes are not asked. The TPM bypass
  // is fixed at false, which leaves silent to choose between a stop and a warning.
  auto run = [](probes::SystemProbes& probes, bool allowVirtual, const wchar_t* expectedPath,
                bool silent) {
    if (!probes.IsWmiServiceRunning()) return kNoWmi;
    probes::ManufacturerTexts m;
    probes.ReadManufacturers(m);
    // With allowVirtual set the texts are still read, but they no longer end the run.
    if (!allowVirtual && probes::IsVirtualGuest(m.computerSystem, m.computerSystemModel, m.bios)) {
      return kGuest;
    }
    std::vector<BYTE> bytes;
    probes.ReadSmbiosTable(bytes);
    // The pointer found below points into this table's copy, so the table has to live until the
    // state has been read. An empty vector gives a table in which nothing is found, and the run
    // goes on.
    probes::SmbiosTable table(bytes.data(), bytes.size());
    const BYTE* s = table.FindStructure(probes::kTpmStructureType);
    if (!s) return kGoOn;
    probes::TpmDecision d =
        probes::DecideTpmCaution(probes::GetTpmState(s), expectedPath, silent, false);
    if (d.stop) return kTpmStop;
    return d.showMessage ? kTpmWarn : kGoOn;
  };
  probes_test::FakeSystemProbes stopped;
  stopped.wmiRunning = false;
  EXPECT_EQ(run(stopped, false, nullptr, true), kNoWmi);
  // Only the service question was counted. Reading the maker texts as well would have made it 2.
  EXPECT_EQ(stopped.asked, 1);

  probes_test::FakeSystemProbes vmware;
  vmware.computerSystem = L"VMware, Inc.";
  EXPECT_EQ(run(vmware, false, nullptr, true), kGuest);
  EXPECT_EQ(run(vmware, true, nullptr, true), kGoOn);

  probes_test::FakeSystemProbes hyperV;
  hyperV.computerSystem = L"Microsoft Corporation";
  hyperV.model = L"Virtual Machine";
  EXPECT_EQ(run(hyperV, false, nullptr, true), kGuest);
  // The copy keeps the maker and changes just the model, so the model alone turns kGuest into
  // kGoOn.
  probes_test::FakeSystemProbes surface = hyperV;
  surface.model = L"Convertible 3";
  EXPECT_EQ(run(surface, false, nullptr, true), kGoOn);

  probes_test::FakeSystemProbes tpm;
  // State 1 looks for "firmware:system" at the start of the path, whatever its case. The first
  // path has it, so a silent run stops and an interactive one warns; "firmware\rom" lacks the
  // second half and goes on.
  tpm.smbios = probes_test::SmbiosWithTpmState(1);
  EXPECT_EQ(run(tpm, false, L"Firmware:System\\BIOS", true), kTpmStop);
  EXPECT_EQ(run(tpm, false, L"Firmware:System\\BIOS", false), kTpmWarn);
  EXPECT_EQ(run(tpm, false, L"firmware\\rom", true), kGoOn);

  probes_test::FakeSystemProbes plain;  // Wine's own answers: nothing stops
  EXPECT_EQ(run(plain, false, L"firmware:system", true), kGoOn);
}

}  // namespace
