/*
 * Holds the packed files as Brotli streams, keyed by path, and decompresses one afresh on every
 * lookup. hashes puts the list for every page ahead of the page's own list. brotli_decompress
 * streams the data through a 16 KiB buffer and accepts only one complete stream with nothing after
 * it.
 */
#include "pages/content_store.h"

#include <memory>
#include <utility>

#include <brotli/decode.h>

namespace shell::pages {

namespace {

// Lets the unique_ptr free the decoder on every return path of brotli_decompress.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

ContentStore::ContentStore(std::vector<StoredFile> files, std::vector<PageHashes> page_hashes,
                           std::vector<HashSource> every_page_hashes)
    : every_page_hashes_(std::move(every_page_hashes)) {
  // insert_or_assign means that a later entry with a duplicate key replaces the earlier one.
  for (auto& file : files) files_.insert_or_assign(std::move(file.key), std::move(file.brotli_data));
  for (auto& page : page_hashes) page_hashes_.insert_or_assign(std::move(page.key), std::move(page.hashes));
}

std::optional<std::string> ContentStore::lookup(std::string_view key) const {
  const auto found = files_.find(std::string(key));
  if (found == files_.end()) return std::nullopt;
  return brotli_decompress(found->second);
}

std::optional<std::vector<HashSource>> ContentStore::hashes(std::string_view key) const {
  const auto found = page_hashes_.find(std::string(key));
  if (found == page_hashes_.end()) return std::nullopt;
  // Works on a copy so the stored lists stay unchanged; for example, two shared sources and one
  // page source give three, with the shared ones first.
  std::vector<HashSource> all = every_page_hashes_;
  all.insert(all.end(), found->second.begin(), found->second.end());
  return all;
}

std::optional<std::string> brotli_decompress(std::string_view data) {
  const DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  char chunk[16384];
  size_t available_in = data.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(data.data());
  for (;;) {
    size_t available_out = sizeof chunk;
    auto* next_out = reinterpret_cast<uint8_t*>(chunk);
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    // Appends only what this round wrote: the chunk size minus the space the decoder left free.
    out.append(chunk, sizeof chunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not the one stream it should be.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The chunk was full; loop again with a fresh chunk while the input position stays where
        // the decoder left it.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

}  // namespace shell::pages
