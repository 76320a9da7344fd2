#include "package_fixture.h"

#include <windows.h>

FixtureFolder::FixtureFolder()
{
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = std::wstring(temp) + L"ryxdef_" + std::to_wstring(GetCurrentProcessId()) +
                                 L"_" + std::to_wstring(GetTickCount() + attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path = candidate;
            return;
        }
    }
}

FixtureFolder::~FixtureFolder()
{
    for (const std::wstring& file : files)
        DeleteFileW(file.c_str());
    if (!path.empty())
        RemoveDirectoryW(path.c_str());
}

std::wstring FixtureFolder::WritePackage(const wchar_t* fileName, std::vector<ryxpack::PackEntry> entries)
{
    if (path.empty())
        return L"";
    ryxpack::PackOptions options;
    // Any bytes stand in for the program image: the archive is found from the end.
    const std::string image = "MZ fixture image, not a program";
    options.stub.assign(image.begin(), image.end());
    const std::wstring file = path + L"\\" + fileName;
    std::string error;
    if (!ryxpack::BuildPackageFile(std::move(entries), options, file.c_str(), nullptr, &error))
        return L"";
    files.push_back(file);
    return file;
}

std::wstring FixtureFolder::WriteFile(const wchar_t* fileName, const std::string& bytes)
{
    const std::wstring file = path + L"\\" + fileName;
    if (path.empty() || !ryxpack::WriteWholeFile(file.c_str(), ryxpack::Bytes(bytes.begin(), bytes.end())))
        return L"";
    files.push_back(file);
    return file;
}

ryxpack::PackEntry TextEntry(const std::string& name, const std::string& text)
{
    ryxpack::PackEntry entry;
    entry.name = name;
    entry.data.assign(text.begin(), text.end());
    return entry;
}

std::string Definition(const std::string& inner, const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_package version=\"" + version + "\">\n" + inner +
           "\n</ryx_package>\n";
}

std::string PackageData(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ryx_pkg_data>\n" + inner + "\n</ryx_pkg_data>\n";
}
