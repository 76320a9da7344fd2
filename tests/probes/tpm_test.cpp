// The SMBIOS structure walk on crafted tables, the table on Wine's WMI, and
// the TPM decision.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "com_thread.h"
#include "probes/probes.h"

using probes::SmbiosTable;
using Bytes = std::vector<BYTE>;

namespace {

// One structure: type, formatted data after the 4-byte header, then the
// string set as given (a well-formed set ends with two zero bytes).
Bytes Structure(BYTE type, const Bytes& data, const Bytes& strings = {0, 0}) {
  // The length byte counts the header and the data but not the strings, so three data bytes give
  // 7. The two bytes after it are the handle, low byte first. The cast holds for up to 251 data
  // bytes.
  Bytes out = {type, static_cast<BYTE>(4 + data.size()), 0x34, 0x12};
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

// The parts are laid end to end with nothing between them, so a structure's offset is the sum of
// the sizes before it.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// This takes 16 bytes: 4 of header, 3 of data and 9 of strings with their closing zeros. A
// structure joined after it therefore starts at offset 16.
const Bytes kBios = Structure(0, {1, 2, 3}, {'A', 'M', 'I', 0, '1', '.', '0', 0, 0});
const Bytes kEnd = Structure(probes::kSmbiosEndOfTable, {});

// Offset of the found structure, -1 for none.
long Find(const Bytes& table, BYTE type) {
  // The found pointer points into this local copy and is dead once the function returns, so
  // callers get an offset measured from the copy's own start.
  SmbiosTable copy(table.data(), table.size());
  const BYTE* found = copy.FindStructure(type);
  return found ? static_cast<long>(found - copy.Data()) : -1;
}

// A missing type and a broken table both give -1. A structure is matched only if its declared
// length fits: type 224 with length 40 but 5 bytes present is not found. Its strings need not be
// complete, so type 1 with an open string set is found at 0, while the walk can't go past it to a
// later type. In the case with 'x' and one zero, the copy's added zero supplies the second.
TEST(SmbiosTable, FindStructureCases) {
  struct Case {
    const char* name;
    Bytes table;
    BYTE type;
    long expect;
  } cases[] = {
      {"first structure ends the table", Join({kEnd, Structure(224, {1})}), 224, -1},
      {"end structure itself is never found", Join({kEnd}), probes::kSmbiosEndOfTable, -1},
      {"no type 224", Join({kBios, Structure(1, {9}), kEnd}), 224, -1},
      {"type 1 after the bios strings", Join({kBios, Structure(1, {9}), kEnd}), 1,
       static_cast<long>(kBios.size())},
      {"224 after the end structure", Join({kBios, kEnd, Structure(224, {1})}), 224, -1},
      {"224 last, strings ended by the extra zero", Join({kBios, Structure(224, {1}, {'x', 0})}),
       224, static_cast<long>(kBios.size())},
      {"length runs past the end", Join({kBios, Bytes{224, 40, 0, 0, 1}}), 224, -1},
      {"earlier length runs past the end", Join({Bytes{1, 200, 0, 0}, Structure(224, {1})}), 224,
       -1},
      // A single zero does not end a string set: the walk must not stop at
      // "a\0" and take the bytes after it for a type-224 structure.
      {"string set without its two zero bytes",
       Join({Structure(1, {}, {'a', 0}), Bytes{224, 5, 0, 0, 3}}), 224, -1},
      {"string set runs to the end", Join({Structure(1, {}, {'a', 'b', 'c'})}), 1, 0},
      {"string set runs to the end, later type", Join({Structure(1, {}, {'a', 'b', 'c'})}), 224,
       -1},
      {"length below the header", Join({Bytes{1, 2, 0, 0, 0, 0}, Structure(224, {1})}), 224, -1},
      {"header cut short", Bytes{224, 5}, 224, -1},
      {"size 0", Bytes{}, 224, -1},
      {"size 0, type 0", Bytes{}, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.table, c.type), c.expect) << c.name;
  }
}

TEST(SmbiosTable, TpmStateFromEachValue) {
  // State 3 is stored as 0xFB and must come back as 3, so the upper five bits have to be masked
  // off. The 0x77 after it must not be taken for the state.
  for (BYTE state = 0; state < 8; ++state) {
    // Only the low three bits carry the state.
    Bytes table = Join({kBios, Structure(224, {static_cast<BYTE>(0xF8 | state), 0x77}), kEnd});
    SmbiosTable copy(table.data(), table.size());
    const BYTE* found = copy.FindStructure(probes::kTpmStructureType);
    ASSERT_NE(found, nullptr) << int(state);
    EXPECT_EQ(probes::GetTpmState(found), state);
  }
  // A missing structure reads as state 0, which has no marker and so leads to no caution.
  EXPECT_EQ(probes::GetTpmState(nullptr), 0);
}

// The added zero lies outside Size(), so callers still see the table's true length. It lets a
// string set that ends with a single zero at the very end of the table close properly. A supplied
// table of size 0 still gets a buffer, which holds just that zero.
TEST(SmbiosTable, CopyHasOneZeroByteMore) {
  const Bytes table = Join({kBios, kEnd});
  SmbiosTable copy(table.data(), table.size());
  ASSERT_NE(copy.Data(), nullptr);
  EXPECT_EQ(copy.Size(), table.size());
  EXPECT_EQ(Bytes(copy.Data(), copy.Data() + copy.Size()), table);
  EXPECT_EQ(copy.Data()[copy.Size()], 0);
  SmbiosTable empty(nullptr, 0);
  ASSERT_NE(empty.Data(), nullptr);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.Data()[0], 0);
}

// Seeded corruption of well-formed tables: whatever FindStructure returns
// must be a structure whose formatted area and state byte lie in the copy.
TEST(SmbiosTable, WalkStaysInsideCorruptedTables) {
  // The fixed seed gives the same tables on each run, so a failing round can be repeated.
  std::mt19937 random(20261218);
  const Bytes base =
      Join({kBios, Structure(1, {1, 2, 3, 4}, {'s', 0, 0}), Structure(224, {5}), kEnd});
  for (int round = 0; round < 20000; ++round) {
    Bytes table = base;
    // The base table has 40 bytes. The remainder by 41 gives lengths from 0 to 40, so both the
    // empty and the uncut table can come up.
    table.resize(random() % (base.size() + 1));
    const int flips = 1 + random() % 4;
    // The check for an empty table also keeps the remainder below from dividing by zero. About a
    // third of the overwritten bytes are forced to zero, because zeros decide where string sets
    // end.
    for (int i = 0; i < flips && !table.empty(); ++i) {
      table[random() % table.size()] = static_cast<BYTE>(random() % 3 == 0 ? 0 : random());
    }
    SmbiosTable copy(table.data(), table.size());
    const BYTE* begin = copy.Data();
    // The end takes in the added zero byte, since a structure may use it.
    const BYTE* end = begin + copy.Size() + 1;
    for (BYTE type : {BYTE{0}, BYTE{1}, probes::kTpmStructureType, BYTE(random())}) {
      const BYTE* found = copy.FindStructure(type);
      if (!found) continue;
      // The distance check comes first, so the length byte is read only when at least five bytes
      // are left: the four of the header and the state byte that GetTpmState reads.
      const bool inside = found >= begin && end - found >= 5 && found[1] >= 4 &&
                          found[1] <= end - found && found[0] == type;
      if (!inside) {
        std::string hex;
        // Two hex digits, a space and the terminator fill the four characters exactly.
        char digits[4];
        for (BYTE b : table) {
          snprintf(digits, sizeof(digits), "%02x ", b);
          hex += digits;
        }
        FAIL() << "round " << round << " type " << int(type) << " offset " << (found - begin)
               << " table " << hex;
      }
    }
  }
}

// The default constructor asks WMI for the table. When there is none, Data() is null, unlike a
// supplied table of size 0, and FindStructure has to cope with that null.
TEST(SmbiosTable, WineGivesNoTable) {
  probes_test::OnFreshThread([] {
    SmbiosTable table;
    EXPECT_EQ(table.Data(), nullptr);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.FindStructure(probes::kTpmStructureType), nullptr);
    EXPECT_EQ(table.FindStructure(0), nullptr);
  });
  EXPECT_FALSE(probes_test::ThreadHasCom());
}

// -- The decision ----------------------------------------------------------------

TEST(TpmDecision, MarkerByState) {
  // The marker of state 5 is the start of the marker of state 1, so state 5 cautions on each path
  // that state 1 does and on others such as "firmware\option rom".
  EXPECT_STREQ(probes::TpmMarker(1), L"firmware:system");
  EXPECT_STREQ(probes::TpmMarker(5), L"firmware");
  for (BYTE state : {0, 2, 3, 4, 6, 7}) EXPECT_EQ(probes::TpmMarker(state), nullptr) << int(state);
}

// Each of the 13 paths is tried in each of the 4 modes, 52 decisions in all. The marker counts
// only at the start of the path: "drivers:firmware:system" contains it at offset 8 and still gives
// no caution.
TEST(TpmDecision, Table) {
  struct PathCase {
    BYTE state;
    const wchar_t* expectedPath;
    bool caution;
  } paths[] = {
      {1, L"FIRMWARE:SYSTEM\\BIOS", true},
      {1, L"Firmware:System", true},
      {1, L"firmware\\option rom", false},
      {1, L"drivers:firmware:system", false},
      {1, nullptr, false},
      {1, L"", false},
      {5, L"FIRMWARE:SYSTEM\\BIOS", true},
      {5, L"firmware\\option rom", true},
      {5, L"drivers:firmware", false},
      {5, nullptr, false},
      {0, L"firmware:system", false},
      {3, L"firmware:system", false},
      {7, L"firmware", false},
  };
  // The bypass changes the outcome only in a silent run, where it turns a stop with an error entry
  // into going on with no entry. An interactive run shows the message either way.
  struct ModeCase {
    const char* name;
    bool silent;
    bool bypass;
    bool report;
    probes::TpmReportLevel level;
    bool show;
    bool stop;
  } modes[] = {
      // an interactive run asks first; the answer decides the rest (below)
      {"interactive", false, false, false, probes::TpmReportLevel::kNone, true, false},
      {"interactive, bypass given", false, true, false, probes::TpmReportLevel::kNone, true, false},
      {"silent with bypass", true, true, false, probes::TpmReportLevel::kNone, false, false},
      {"silent without bypass", true, false, true, probes::TpmReportLevel::kError, false, true},
  };
  for (const PathCase& p : paths) {
    for (const ModeCase& m : modes) {
      SCOPED_TRACE(testing::Message()
                   << "state " << int(p.state) << " path '"
                   << (p.expectedPath ? p.expectedPath : L"(none)") << "' " << m.name);
      const probes::TpmDecision d =
          probes::DecideTpmCaution(p.state, p.expectedPath, m.silent, m.bypass);
      EXPECT_EQ(d.caution, p.caution);
      // Without a caution the mode makes no difference. The announce text is the same for a state
      // without a marker, a path that doesn't match and no path at all.
      if (!p.caution) {
        EXPECT_STREQ(d.announce, L"    - TPM is not installed or has been disabled.\r\n");
        EXPECT_FALSE(d.reportCaution);
        EXPECT_FALSE(d.showMessage);
        EXPECT_FALSE(d.stop);
        continue;
      }
      EXPECT_EQ(d.announce, nullptr);
      EXPECT_EQ(d.reportCaution, m.report);
      EXPECT_EQ(d.reportLevel, m.level);
      EXPECT_EQ(d.showMessage, m.show);
      EXPECT_EQ(d.stop, m.stop);
    }
  }
}

// OK goes on with a warning entry; Cancel (or no answer) stops with the
// error entry of a silent stop. A decision that asked nothing stays as it is.
TEST(TpmDecision, AnswerToTheCaution) {
  const probes::TpmDecision asked = probes::DecideTpmCaution(1, L"firmware:system", false, false);
  // ApplyTpmAnswer changes only a decision that asks for the message, so the checks below would
  // mean nothing if this one did not.
  ASSERT_TRUE(asked.showMessage);
  const struct {
    bool goOn;
    probes::TpmReportLevel level;
    bool stop;
  } answers[] = {{true, probes::TpmReportLevel::kWarning, false},
                 {false, probes::TpmReportLevel::kError, true}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.goOn ? "OK" : "Cancel");
    // Both answers start from the same const decision, so the function has to return its result
    // and leave its input alone. The result no longer asks for the message.
    const probes::TpmDecision d = probes::ApplyTpmAnswer(asked, a.goOn);
    EXPECT_TRUE(d.caution);
    EXPECT_FALSE(d.showMessage);
    EXPECT_TRUE(d.reportCaution);
    EXPECT_EQ(d.reportLevel, a.level);
    EXPECT_EQ(d.stop, a.stop);
    EXPECT_EQ(d.announce, nullptr);
  }
  const probes::TpmDecision silentStop =
      probes::DecideTpmCaution(1, L"firmware:system", true, false);
  const probes::TpmDecision silentBypass = probes::DecideTpmCaution(5, L"firmware", true, true);
  const probes::TpmDecision none = probes::DecideTpmCaution(3, L"firmware", false, false);
  // These are a silent stop, a silent bypass and a decision without caution. Both answers are
  // tried on each, so goOn = true must not lift the silent stop.
  for (const probes::TpmDecision& unasked : {silentStop, silentBypass, none}) {
    for (bool goOn : {true, false}) {
      const probes::TpmDecision d = probes::ApplyTpmAnswer(unasked, goOn);
      EXPECT_EQ(d.reportCaution, unasked.reportCaution);
      EXPECT_EQ(d.reportLevel, unasked.reportLevel);
      EXPECT_EQ(d.stop, unasked.stop);
      EXPECT_EQ(d.announce, unasked.announce);
    }
  }
}

}  // namespace
