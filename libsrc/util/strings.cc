// String helpers shared by every layer (narrow text is UTF-8).
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "util/util.h"

const char* get_process_name(void) {
  static std::once_flag once;
  static std::string name;
  std::call_once(once, [] { name = plat_exe_name(); });
  return name.c_str();
}

const char* error_text(int code) {
  thread_local char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? text : "";
}
