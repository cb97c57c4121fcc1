/*
 * Loads a library with its symbols resolved at once, so a missing one fails here, not at a later
 * call.
 */
#include "common/shared_library.h"

namespace quorvel {

void* OpenSharedLibrary(const std::string& soname, std::string& why) {
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    why = error ? error : "it cannot be loaded";
  }
  return library;
}

}  // namespace quorvel
