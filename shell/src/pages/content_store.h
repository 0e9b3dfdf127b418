#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell::pages {

// Which directive a hash source admits: an inline script or an inline style element.
enum class HashKind { Script, Style };

// One hash source, "'sha256-<Base64 of the digest>'", and the kind of element it admits.
struct HashSource {
  HashKind kind = HashKind::Script;
  std::string source;
  bool operator==(const HashSource&) const = default;
};

// One stored file: its key ("/assets/brand.css") and the whole file as one Brotli stream.
struct StoredFile {
  std::string key;
  std::string brotli_data;
};

// The hash sources of the inline elements of one page, in document order.
struct PageHashes {
  std::string key;
  std::vector<HashSource> hashes;
};

// The local files carried inside the executable, compressed, with the hash lists of the pages.
// Read-only after construction, so any thread may use it without a lock.
class ContentStore {
 public:
  ContentStore() = default;
  ContentStore(std::vector<StoredFile> files, std::vector<PageHashes> page_hashes,
               std::vector<HashSource> every_page_hashes);

  // The file's bytes, decompressed afresh on every call; nothing when no entry has the key or its
  // data is not one complete Brotli stream.
  std::optional<std::string> lookup(std::string_view key) const;

  // The hash sources that apply to a page: first those applied to every page, then the page's own;
  // nothing for a key without a list.
  std::optional<std::vector<HashSource>> hashes(std::string_view key) const;

 private:
  std::unordered_map<std::string, std::string> files_;
  std::unordered_map<std::string, std::vector<HashSource>> page_hashes_;
  std::vector<HashSource> every_page_hashes_;
};

// The store packed from the project's pages when the executable was built. Defined by the generated
// object library that kv_pack_pages() makes, so each executable links exactly one store.
const ContentStore& compiled_content_store();

// Decompresses one whole Brotli stream; nothing when the data is corrupt, truncated or followed by
// anything after the end of the stream.
std::optional<std::string> brotli_decompress(std::string_view data);

}  // namespace shell::pages
