// Arbitrary bytes as a settings file: loadFile, then reads by tag paths taken from the
// input itself (names that occur in it, joined into paths of every depth), with every
// getValue form, pushTag/popTag, and indices that run past the elements present. The
// sanitizers catch any read past the 1024-byte value buffer, however long the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofxXmlSettings.h"

namespace {

// Names the input might use as tags: runs of characters after '<', plus a few fixed ones.
std::vector<std::string> NamesIn(const std::string& text) {
  std::vector<std::string> names = {"params", "network", "ip", "port", "amServer", ""};
  for (size_t i = 0; i < text.size() && names.size() < 64; ++i) {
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

struct InTempDir {
  InTempDir() {
    char tmpl[] = "/tmp/fuzz_settings.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr || chdir(dir) != 0) std::abort();
    root = dir;
    if (mkdir_data() != 0) std::abort();
  }
  int mkdir_data() { return std::system(("mkdir -p '" + root + "/data'").c_str()); }
  std::string root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InTempDir dir;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    FILE* f = std::fopen("data/fuzz.xml", "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }

  ofxXmlSettings s;
  s.loadFile("fuzz.xml");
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
    for (size_t b = 0; b < names.size() && b < 8; ++b) ReadAll(s, names[a] + ":" + names[b], 0);
  }

  // Walk down as far as the names lead, reading at every level, then back up past the top.
  int pushed = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    if (!s.pushTag(names[k], 0)) continue;
    ++pushed;
    for (const std::string& n : names) ReadAll(s, n, 0);
  }
  for (int k = 0; k <= pushed + 1; ++k) s.popTag();

  // A second load through the same object replaces or keeps the tree without leaking.
  s.loadFile("fuzz.xml");
  ReadAll(s, deep, 0);
  return 0;
}
