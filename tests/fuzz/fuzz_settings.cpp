// Arbitrary bytes as a settings file: loadFile, then reads by tag paths taken from the
// input itself (names that occur in it, joined into paths of every depth), with every
// getValue form, pushTag/popTag, and indices that run past the elements present. The
// sanitizers catch any read past the 1024-byte value buffer, however long the text; a
// tree deeper than the nesting bound, or an element with more attributes than their bound,
// means the check ahead of the parser let one through.
//
// Each input goes into one memory file made at start and is loaded through its
// /proc/self/fd name, the path loadFile takes for any file: no file is created per input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofxXmlSettings.h"
#include "settings_depth.h"

namespace {

// Enough names for paths of every depth the bounds allow to be walked in part, few enough
// that an input costs well under a millisecond.
constexpr size_t kMaxNames = 12;
constexpr size_t kPairedNames = 2;

// Names the input might use as tags: runs of characters after '<', plus a few fixed ones.
std::vector<std::string> NamesIn(const std::string& text) {
  std::vector<std::string> names = {"params", "network", "ip", "port", "amServer", ""};
  for (size_t i = 0; i < text.size() && names.size() < kMaxNames; ++i) {
    if (text[i] != '<') continue;
    size_t j = i + 1;
    while (j < text.size() && j - i < 200 && text[j] != '>' && text[j] != ' ' && text[j] != '/' && text[j] != '<') ++j;
    if (j > i + 1) names.push_back(text.substr(i + 1, j - i - 1));
  }
  return names;
}

void ReadAll(ofxXmlSettings& s, const std::string& path, int which) {
  const int i = s.getValue(path, -7, which);
  const float f = s.getValue(path, 2.5, which);
  const std::string t = s.getValue(path, std::string("default"), which);
  // A read never hands back more than the buffer holds.
  if (t.size() >= static_cast<size_t>(ofxXmlSettings::kValueBufferSize)) std::abort();
  (void)i;
  (void)f;
  (void)s.tagExists(path, which);
  (void)s.getNumTags(path);
}

struct MemoryFile {
  MemoryFile() {
    fd = memfd_create("fuzz_settings.xml", 0);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
    // pushTag's "not found" line, thousands of times a second, goes nowhere.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
  void hold(const uint8_t* data, size_t size) const {
    if (ftruncate(fd, 0) != 0) std::abort();
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }
  int fd = -1;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  file.hold(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);

  cltest::SettingsDepth s;
  s.loadFile(file.path);
  if (s.loadError() != "nested deeper than 256 levels" && s.depth() > ofxXmlSettings::kMaxNesting) std::abort();
  if (s.loadError() != "more than 256 attributes in one element" && s.widest() > ofxXmlSettings::kMaxAttributes) {
    std::abort();
  }
  const std::vector<std::string> names = NamesIn(text);

  // Paths of growing depth: the first k names joined, then every name alone and in pairs.
  std::string deep;
  for (size_t k = 0; k < names.size(); ++k) {
    deep += (k ? ":" : "") + names[k];
    ReadAll(s, deep, static_cast<int>(k % 3) - 1);
  }
  for (size_t a = 0; a < names.size(); ++a) {
    ReadAll(s, names[a], 0);
    ReadAll(s, names[a], 1000);
    for (size_t b = 0; b < kPairedNames; ++b) ReadAll(s, names[a] + ":" + names[b + names.size() - kPairedNames], 0);
  }

  // Walk down as far as the names lead, reading at every level, then back up past the top.
  int pushed = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    if (!s.pushTag(names[k], 0)) continue;
    ++pushed;
    for (size_t b = 0; b < kPairedNames; ++b) ReadAll(s, names[b + names.size() - kPairedNames], 0);
  }
  for (int k = 0; k <= pushed + 1; ++k) s.popTag();

  // A second load through the same object replaces or keeps the tree without leaking.
  s.loadFile(file.path);
  ReadAll(s, deep, 0);
  return 0;
}
