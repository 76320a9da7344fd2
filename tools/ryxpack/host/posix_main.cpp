// The native build's entry point: the commands take wide arguments, as
// Windows hands them to wmain.
#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"

int wmain(int argc, wchar_t** argv);

int main(int argc, char** argv) {
  std::vector<std::wstring> wide(static_cast<size_t>(argc));
  std::vector<wchar_t*> pointers;
  for (int i = 0; i < argc; ++i) {
    host::Decode(argv[i], std::strlen(argv[i]), 65001, false, &wide[static_cast<size_t>(i)]);
    pointers.push_back(wide[static_cast<size_t>(i)].data());
  }
  pointers.push_back(nullptr);
  return wmain(argc, pointers.data());
}
