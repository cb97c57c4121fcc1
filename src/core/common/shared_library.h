#pragma once

#include <dlfcn.h>

#include <string>

namespace quorvel {

// Libraries Debian ships that only some commands need are loaded on first use rather than at
// every start: a command that never needs one neither loads nor relocates it, and reaches the
// unit that much sooner. The package names them in its dependencies.

// Loads `soname` for good (what it hands out may live as long as the program). Null, with the
// loader's reason in `why`, when it cannot be loaded.
void* OpenSharedLibrary(const std::string& soname, std::string& why);

// Sets `function` to the library's `name`; false when the library lacks it.
template <typename Function>
bool ResolveSymbol(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace quorvel
