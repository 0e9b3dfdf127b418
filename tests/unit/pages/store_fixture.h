#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "pages/content_store.h"

namespace shell::pages::testing {

// One whole Brotli stream of `data`, as the packer stores it.
inline std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A nonce source counting 1, 2, 3, ... so a test sees which placeholder got which nonce.
struct CountingNonces {
  std::uint64_t next = 0;
  std::uint64_t operator()() { return ++next; }
};

}  // namespace shell::pages::testing
