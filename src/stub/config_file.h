// Puts the configuration file in place in the working folder: either the
// caller's own file ("/config_file") or the package's prepared content.
#pragma once

#include <cstddef>

class RyxPkg;
namespace ryxzip {
class ZIP_File;
}

// Writes the package's prepared configuration content into the current
// folder under the configuration file's name (the archive is asked whether
// the entry exists). True: written, or nothing to write.
bool WriteConfigurationFileOf(const RyxPkg& package, const ryxzip::ZIP_File& archive);

// True when path names a file whose bytes a copy can take: an existing disk
// file, not a folder, not a device, not a pattern with wildcards. "/config_file"
// with any other value counts as missing.
bool IsUsableConfigFile(const wchar_t* path);

// Copies source into workingFolder under its own file name, replacing a file
// there. target receives the target path (empty when it does not fit
// capacity or 260 characters). True when the file was copied.
bool CopyConfigFileInto(const wchar_t* source, const wchar_t* workingFolder, wchar_t* target,
                        size_t capacity);
