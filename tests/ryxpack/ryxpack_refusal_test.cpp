// ryxpack build, run as the real ryxpack.exe, refusing what the stub could
// not install as the author meant: each case is a small folder; the refusal
// exits 1, names the file (and for XML the line and column) and writes no
// package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/package_fixture.h"

namespace {

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Names setup.exe at the top of the package, so a folder that uses this text must hold that file
// too, or the build reports a missing file in place of the problem under test.
const std::string kInstall =
    "  <installation><install><command>setup.exe</command></install></installation>";

// A stand-in image with one header field changed.
std::string PatchedImage(size_t offset, unsigned value) {
  // Writes a 16-bit field in little-endian order, low byte first: 0x8664 becomes 0x64 at the
  // offset and 0x86 after it. The value must fit 16 bits, and offset + 1 must lie within the
  // image.
  std::string image = support::GuiImageStandIn();
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>(value >> 8);
  return image;
}

// One input file of a case. The name may hold a subfolder, as in "docs\broken.xml".
struct File {
  const wchar_t* name;  // below the input folder "in"
  std::string content;
};

// What the checks need after the run. The package path is filled in whether or not a package was
// written, as most tests here look for its absence.
struct BuildRun {
  ProgramRun run;
  std::wstring package;
  std::string in;  // the input folder as given, in the ANSI code page
};

// The folder belongs to the caller and has to outlive the result, because the tests look for the
// package on disk after the call returns.
BuildRun Build(FixtureFolder& folder, const std::vector<File>& files,
               const std::string& stub = support::GuiImageStandIn()) {
  // The stub is placed beside "in" so that it is not collected as an entry of the package.
  folder.WriteFile(L"stub.bin", stub);
  for (const File& f : files) folder.WriteFile((std::wstring(L"in\\") + f.name).c_str(), f.content);
  BuildRun b;
  b.package = folder.Path() + L"\\pkg.exe";
  // Narrowed once here, since the program prints its messages in narrow text and the expected
  // paths are compared with that output.
  b.in = support::Narrow(folder.Path() + L"\\in");
  b.run = RunSibling(L"ryxpack.exe",
                     L"build --stub " + Quoted(folder.Path() + L"\\stub.bin") + L" --out " +
                         Quoted(b.package) + L" " + Quoted(folder.Path() + L"\\in"),
                     folder);
  return b;
}

// One table for XML problems, missing files and unfit stubs. A case fails if the text is right but
// the position is not, so the line breaks and leading blanks inside the literals are part of the
// test.
TEST(RyxpackBuildRefuses, WhatTheStubCannotInstallAsMeant) {
  // The sound definition shared by the cases whose problem lies elsewhere; together with setup it
  // makes a folder that would build.
  const std::string definition = Definition(kInstall);
  const File setup = {L"setup.exe", "MZ utility"};
  const struct {
    const char* title;
    std::vector<File> files;
    std::string stub;   // empty: a Windows GUI stand-in
    // For a file in the folder this starts with a backslash, because it is appended directly to
    // the path of "in". For a stub it starts with the bare name "stub.bin".
    std::string where;  // the file below "in" and its line:column, or the stub's reason
    const char* message;
  } cases[] = {
      {"definition not well-formed",
       {{L"pkg.xml",
         "<?xml version=\"1.0\"?>\n<ryx_package version=\"2.0.1.0\">\n"
         "  <installation>\n</ryx_package>\n"},
        setup},
       "",
       "\\pkg.xml:4:3",
       ": not well-formed XML (mismatched tag)"},
      {"package data not well-formed",
       {{L"pkg.xml", definition},
        setup,
        {L"ryx_data.xml", "<ryx_pkg_data>\n  <map source=\"0\" dest=\"1\">\n</ryx_pkg_data>"}},
       "",
       "\\ryx_data.xml:3:3",
       ": not well-formed XML (mismatched tag)"},
      {"another XML entry not well-formed",
       {{L"pkg.xml", definition}, setup, {L"notes.xml", "<notes>\n\n  a & b</notes>"}},
       "",
       "\\notes.xml:3:6",
       ": not well-formed XML (not well-formed (invalid token))"},
      {"definition with another root",
       {{L"pkg.xml",
         "<?xml version=\"1.0\"?>\n<package version=\"2.0.1.0\">" + kInstall + "</package>"},
        setup},
       "",
       "\\pkg.xml:2:1",
       ": the document element is <package>; the component definition"},
      {"definition of another version",
       {{L"pkg.xml", Definition(kInstall, "2.0.0.9")}, setup},
       "",
       "\\pkg.xml:2:1",
       ": <ryx_package> has version=\"2.0.0.9\": the stub takes only version=\"2.0.1.0\""},
      {"definition without a version",
       {{L"pkg.xml", "<ryx_package>\n" + kInstall + "\n</ryx_package>"}, setup},
       "",
       "\\pkg.xml:1:1",
       ": <ryx_package> has no version attribute"},
      {"definition found by the scan, of another version",
       {{L"component.xml", Definition(kInstall, "2.0.1")}, setup},
       "",
       "\\component.xml:2:1",
       ": <ryx_package> has version=\"2.0.1\""},
      {"no install command",
       {{L"pkg.xml", Definition("  <installation>\n    <install><command_params>/s</command_params>"
                                "</install>\n  </installation>")},
        setup},
       "",
       "\\pkg.xml:4:5",
       ": no install command (<installation><install><command>)"},
      {"install command written on a line of its own",
       {{L"pkg.xml",
         Definition("  <installation><install><command>\n      setup.exe\n    </command>"
                    "</install></installation>")},
        setup},
       "",
       "\\pkg.xml:3:26",
       ": <command> has no text the stub reads: the file name must follow the tag at once"},
      {"install command naming a file the folder lacks",
       {{L"pkg.xml", Definition("  <installation><install>\n    <command>bin\\setup.exe</command>\n"
                                "  </install></installation>")},
        setup},
       "",
       "\\pkg.xml:4:5",
       ": the install command \"bin\\setup.exe\" names a file the package does not hold"},
      {"install command leaving the folder",
       {{L"pkg.xml",
         Definition("  <installation><install><command>..\\..\\windows\\system32\\cmd.exe"
                    "</command></install></installation>")},
        setup},
       "",
       "\\pkg.xml:3:26",
       ": the install command \"..\\..\\windows\\system32\\cmd.exe\" leaves the package's folder: "
       "it has a \"..\" component"},
      {"package data with another root",
       {{L"pkg.xml", definition}, setup, {L"ryx_data.xml", "<?xml version=\"1.0\"?>\n<pkg_data/>"}},
       "",
       "\\ryx_data.xml:2:1",
       ": the document element is <pkg_data>; package data is <ryx_pkg_data>"},
      {"configuration file named but missing",
       {{L"pkg.xml", definition},
        setup,
        {L"ryx_data.xml",
         PackageData("  <configuration>\n    <config_file><filename encrypt=\"0\">site.ini"
                     "</filename></config_file>\n  </configuration>")}},
       "",
       "\\ryx_data.xml:4:18",
       ": the configuration file \"site.ini\" is not in the package"},
      {"licence file named but missing",
       {{L"pkg.xml", definition},
        setup,
        {L"license_en.txt", "terms"},
        {L"ryx_data.xml",
         PackageData("  <license><filename lang=\"en\">license_en.txt</filename>\n"
                     "    <filename lang=\"ja\">license_ja.txt</filename></license>")}},
       "",
       "\\ryx_data.xml:4:5",
       ": the licence file \"license_ja.txt\" (lang=\"ja\") is not in the package"},
      {"stub that is a text file",
       {{L"pkg.xml", definition}, setup},
       "END USER LICENCE AGREEMENT\r\n",
       "stub.bin is not a 32-bit Windows GUI program: ",
       "it is no Windows program (it does not start with an MZ header)"},
      {"stub that is a console program",
       {{L"pkg.xml", definition}, setup},
       PatchedImage(0x98 + 68, 3),
       "stub.bin is not a 32-bit Windows GUI program: ",
       "its subsystem is 3 (a console program), not 2 (Windows GUI)"},
      {"stub for x64",
       {{L"pkg.xml", definition}, setup},
       PatchedImage(0x84, 0x8664),
       "stub.bin is not a 32-bit Windows GUI program: ",
       "it is a program for machine 0x8664 (x64), not for 32-bit x86 (0x14C)"},
      {"stub that is a DLL",
       {{L"pkg.xml", definition}, setup},
       PatchedImage(0x96, 0x2102),
       "stub.bin is not a 32-bit Windows GUI program: ",
       "it is a DLL"},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    // An empty stub text selects Build's default image. It is a marker only: a stub file of zero
    // bytes cannot be expressed in this table.
    const BuildRun b = c.stub.empty() ? Build(folder, c.files) : Build(folder, c.files, c.stub);
    EXPECT_EQ(b.run.exitCode, 1u) << c.title << ": " << b.run.output;
    // Puts together the full text a user would see. For the first case that is the path of "in",
    // then "\pkg.xml:4:3", then the message; for a stub it is the folder above "in", a backslash
    // and the two texts.
    const std::string expected = c.stub.empty()
                                     ? b.in + c.where + c.message
                                     : support::Narrow(folder.Path()) + "\\" + c.where + c.message;
    EXPECT_NE(b.run.output.find(expected), std::string::npos)
        << c.title << ": expected\n  " << expected << "\nin\n"
        << b.run.output;
    // A refusal must leave no package, not even a partial one. The folder is new for each case, so
    // whatever lay here would come from this run.
    EXPECT_EQ(GetFileAttributesW(b.package.c_str()), INVALID_FILE_ATTRIBUTES) << c.title;
  }
}

// Every problem of the folder in one run, so an author fixes them at once.
TEST(RyxpackBuildRefuses, AllProblemsAtOnce) {
  // The three problems sit in two files and are of different kinds: a wrong version, a command
  // naming a missing file, and a missing licence file. The wrong version must not keep the builder
  // from looking at the rest.
  FixtureFolder folder;
  const BuildRun b = Build(
      folder, {{L"pkg.xml", Definition("<installation><install><command>gone.exe</command>"
                                       "</install></installation>",
                                       "1.0")},
               {L"ryx_data.xml", PackageData("<license><filename lang=\"en\">eula.txt</filename>"
                                             "</license>")}});
  EXPECT_EQ(b.run.exitCode, 1u);
  // "3 problem(s): " fixes the count, so a problem reported twice or an extra one fails the test
  // as well.
  for (const char* part : {"has version=\"1.0\"", "\"gone.exe\" names a file the package does not",
                           "\"eula.txt\" (lang=\"en\") is not in the package", "3 problem(s): "})
    EXPECT_NE(b.run.output.find(part), std::string::npos) << part << "\n" << b.run.output;
  EXPECT_EQ(GetFileAttributesW(b.package.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(RyxpackBuildRefuses, NothingAPackageNeedsOnlyWarns) {
  // A definition in a subfolder is found by the stub's scan, a command with
  // the other separator names the file once extracted, letter case aside.
  const struct {
    const char* title;
    // The first folder holds a broken docs\broken.xml and still builds, because without a
    // component definition the package is only good for extraction. With a definition present,
    // broken XML in another entry is refused, as notes.xml shows in the test above.
    std::vector<File> files;
    // Null is a stricter demand than a text: the word "warning" may then appear nowhere in the
    // output.
    const char* warning;  // or none
  } cases[] = {
      {"no definition: extraction only",
       {{L"readme.txt", "x"}, {L"docs\\broken.xml", "<a>"}},
       "warning: no component definition (pkg.xml, or any .xml entry with <ryx_package "
       "version=\"2.0.1.0\">): the package can only be extracted"},
      {"complete package",
       {{L"PKG.XML", Definition("<installation><install><command>Bin/Setup.EXE</command>"
                                "</install></installation>")},
        {L"bin\\setup.exe", "MZ"},
        {L"site.ini", "x=1"},
        {L"ryx_data.xml",
         PackageData("<configuration><config_file><filename>SITE.ini</filename></config_file>"
                     "</configuration><license><filename lang=\"en\">site.ini</filename>"
                     "</license>")}},
       nullptr},
      {"definition found by the scan",
       {{L"defs\\component.xml", Definition(kInstall)}, {L"setup.exe", "MZ"}},
       nullptr},
  };
  for (const auto& c : cases) {
    FixtureFolder folder;
    const BuildRun b = Build(folder, c.files);
    // A warning leaves the exit code of build at 0, so a script cannot tell these cases apart by
    // the code alone.
    EXPECT_EQ(b.run.exitCode, 0u) << c.title << ": " << b.run.output;
    // The counterpart of the refusal check: here the package must exist.
    EXPECT_NE(GetFileAttributesW(b.package.c_str()), INVALID_FILE_ATTRIBUTES) << c.title;
    if (c.warning) {
      EXPECT_NE(b.run.output.find(c.warning), std::string::npos) << c.title << "\n" << b.run.output;
    } else {
      // Shows that differences of letter case and separator, and a definition in a subfolder, are
      // accepted silently and not merely tolerated with a warning.
      EXPECT_EQ(b.run.output.find("warning"), std::string::npos) << c.title << "\n" << b.run.output;
    }
  }
}

}  // namespace
