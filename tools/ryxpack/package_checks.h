// ryxpack build's refusals of what the stub could not install as the author
// meant: the stub image, and the definition and package data as the stub
// reads them. Every finding names its file, and for XML the line and column.
#pragma once

#include <string>
#include <vector>

#include "ryxpack/ryxpack.h"

namespace ryxpack {

struct PackageFindings {
  std::vector<std::string> errors;    // the package is refused
  std::vector<std::string> warnings;  // built anyway
};

// True when the image is a 32-bit Windows GUI program (the PE headers say
// machine i386, PE32, an executable image that is no DLL, subsystem
// "Windows GUI"); otherwise false with what it is instead.
bool CheckStubImage(const Bytes& image, std::string* reason);

// The entries of a package written to outPath, as the stub will read them:
// every XML entry at the top of the package well-formed; the definition
// (named after the package, else every ryx_package document) with its root,
// version "2.0.1.0" and an install command that names a file of the
// package; ryx_data.xml with its root, and the configuration and licence
// files it names present. No definition at all is a warning: a package for
// extraction only.
void CheckPackageContent(const std::vector<PackEntry>& entries, const std::wstring& outPath,
                         PackageFindings* findings);

}  // namespace ryxpack
