// UTF-8 / UTF-16 conversions.
#include "util/util.h"

size_t utf8_cut(const char* text, size_t bytes, size_t max) {
  if (bytes <= max) return bytes;
  size_t n = max;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}
