#include "ofxXmlSettings.h"

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_platform.h"
#include "ofDataPath.h"

std::vector<std::string> tokenize(const std::string& str, const std::string& separators) {
  std::vector<std::string> names;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type sep = str.find_first_of(separators, start);
    if (sep == std::string::npos) {
      names.push_back(str.substr(start));
      return names;
    }
    if (sep > start) names.push_back(str.substr(start, sep - start));
    start = str.find_first_not_of(separators, sep);
    if (start == std::string::npos) return names;
  }
}

namespace {

// getNumTags and pushTag look at one level only: the name before the first ":".
std::string firstName(const std::string& tag) {
  const std::string::size_type colon = tag.find(':');
  if (colon == std::string::npos || colon == 0) return tag;
  return tag.substr(0, colon);
}

std::string formatInt(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%i", value);
  return text;
}

std::string formatDouble(double value) {
  // "%f" of a large double runs to over 300 digits.
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Makes text the only content of element; an empty text leaves it without children, which
// is also what a saved and reloaded empty element looks like.
void replaceContent(TiXmlElement* element, const std::string& text) {
  element->Clear();
  if (!text.empty()) element->LinkEndChild(new TiXmlText(text));
}

// Shape check ahead of the parser, which recurses once per level and is quadratic in the
// attributes of one element. It walks the markup the way TinyXML reads it (comments,
// CDATA, "<!" and "<?" constructs hold no elements; a quoted attribute value may hold '>'
// and "/>"), so that it never counts fewer levels or attributes than the parser reads.
// Wherever the parser would stop at an error, the walk stops too and counts every '<'
// left as one more level and every '=' left as one more attribute, which can only
// overcount.
enum class Shape { kFits, kTooDeep, kTooWide };

class ShapeScan {
 public:
  ShapeScan(const char* text, int maxDepth, int maxAttributes)
      : p_(text), max_(maxDepth), maxAttributes_(maxAttributes) {}

  Shape shape() {
    for (;;) {
      // In UTF-8 the parser steps over a multi-byte character whole, lead byte first, so a
      // stray lead byte in a text can swallow the "</" after it.
      while (*p_ != '\0' && *p_ != '<') {
        if (depth_ > 0 && leadByte(*p_)) {
          if (!wholeCharacter()) return uncertain();
          continue;
        }
        ++p_;
      }
      if (*p_ == '\0') break;
      if (startsWith("<?xml", true)) {
        p_ += 5;
        if (!declaration()) return uncertain();
      } else if (startsWith("<!--")) {
        skipPast(4, "-->");
      } else if (startsWith("<![CDATA[")) {
        skipPast(9, "]]>");
      } else if (depth_ > 0 && startsWith("</")) {
        --depth_;
        skipPast(2, ">");
      } else if (nameStart(p_[1])) {
        if (++depth_ > max_) return Shape::kTooDeep;
        ++p_;
        if (!startTag()) return uncertain();
        if (attributes_ > maxAttributes_) return Shape::kTooWide;
        attributes_ = 0;
      } else {
        skipPast(1, ">");  // "<!DOCTYPE", "<?other", "</" at the top: read up to '>'
      }
    }
    return Shape::kFits;
  }

 private:
  static bool leadByte(char c) { return static_cast<unsigned char>(c) >= 0xC0; }
  static bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  // Steps over a lead byte followed by as many continuation bytes as the longest
  // character it could begin: however many the parser steps, it lands on the same byte.
  // False, not moving, on anything else.
  bool wholeCharacter() {
    const unsigned char lead = static_cast<unsigned char>(*p_);
    if (lead >= 0xF8) return false;
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    for (int i = 1; i < length; ++i) {
      if (!continuation(p_[i])) return false;
    }
    p_ += length;
    return true;
  }
  static bool nameStart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalpha(u) || c == '_';
  }
  static bool nameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':';
  }
  bool startsWith(const char* prefix, bool anyCase = false) const {
    const char* q = p_;
    for (; *prefix != '\0'; ++prefix, ++q) {
      const bool same = anyCase ? std::tolower(static_cast<unsigned char>(*q)) == *prefix : *q == *prefix;
      if (!same) return false;
    }
    return true;
  }
  void skipPast(std::size_t start, const char* end) {
    const char* found = std::strstr(p_ + start, end);
    p_ = found != nullptr ? found + std::strlen(end) : p_ + std::strlen(p_);
  }
  // False on a byte-order-mark lookalike, which the parser may take for white space.
  bool skipSpace() {
    while (std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    return static_cast<unsigned char>(*p_) != 0xEF;
  }
  bool skipName() {
    if (!nameStart(*p_)) return false;
    while (nameChar(*p_)) ++p_;
    return true;
  }
  // name = "value", name = 'value' or name = value; false where the parser would fail.
  bool attribute() {
    if (!skipSpace() || !skipName() || !skipSpace() || *p_ != '=') return false;
    ++p_;
    if (!skipSpace()) return false;
    if (*p_ == '"' || *p_ == '\'') {
      const char quote = *p_;
      for (++p_; *p_ != quote;) {
        if (*p_ == '\0') return false;
        if (!leadByte(*p_)) {
          ++p_;
        } else if (!wholeCharacter()) {
          return false;
        }
      }
      ++p_;
      return true;
    }
    for (; *p_ != '\0' && !std::isspace(static_cast<unsigned char>(*p_)) && *p_ != '/' && *p_ != '>'; ++p_) {
      if (*p_ == '"' || *p_ == '\'') return false;
    }
    return *p_ != '\0';
  }
  // From just after '<': the name, attributes, then "/>" (no level opened) or '>'.
  bool startTag() {
    skipName();
    for (;;) {
      if (!skipSpace()) return false;
      if (*p_ == '>') {
        ++p_;
        return true;
      }
      if (*p_ == '/') {
        if (p_[1] != '>') return false;
        --depth_;
        p_ += 2;
        return true;
      }
      if (!attribute()) return false;
      ++attributes_;
    }
  }
  // From just after "<?xml": version, encoding and standalone are read as attributes,
  // anything else up to white space or '>'.
  bool declaration() {
    while (*p_ != '\0') {
      if (*p_ == '>') {
        ++p_;
        return true;
      }
      if (!skipSpace()) return false;
      if (startsWith("version", true) || startsWith("encoding", true) || startsWith("standalone", true)) {
        if (!attribute()) return false;
      } else {
        while (*p_ != '\0' && *p_ != '>' && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
      }
    }
    return true;
  }
  Shape uncertain() const {
    long levels = 0;
    long attributes = 0;
    for (const char* q = p_; *q != '\0'; ++q) {
      levels += *q == '<';
      attributes += *q == '=';
    }
    if (depth_ + levels > max_) return Shape::kTooDeep;
    if (attributes_ + attributes > maxAttributes_) return Shape::kTooWide;
    return Shape::kFits;
  }

  const char* p_;
  const int max_;
  const int maxAttributes_;
  int depth_ = 0;
  int attributes_ = 0;  // read so far on the start tag being read
};

// The line a person looks at for the parser's fault. An end tag left open ("</ip" and a
// line end) is found by the parser only at the next '<', often a line further on: the
// line of that end tag's "</" is the one to name.
int ErrorLine(const std::string& text, const TiXmlDocument& document) {
  const int row = document.ErrorRow();
  if (document.ErrorId() != TiXmlBase::TIXML_ERROR_READING_END_TAG || document.ErrorCol() < 1) return row;
  std::string::size_type at = 0;
  for (int line = 1; line < row && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return row;
  at += static_cast<std::string::size_type>(document.ErrorCol() - 1);
  if (at >= text.size()) return row;
  const std::string::size_type tag = text.rfind("</", at);
  if (tag == std::string::npos) return row;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(tag), '\n'));
}

// The parsed tree's depth and widest element against the bounds, walked without recursion.
Shape ParsedShape(const TiXmlDocument& document, int maxDepth, int maxAttributes) {
  const TiXmlNode* node = document.FirstChild();
  int depth = 1;
  while (node) {
    if (const TiXmlElement* element = node->ToElement()) {
      if (depth > maxDepth) return Shape::kTooDeep;
      int attributes = 0;
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        if (++attributes > maxAttributes) return Shape::kTooWide;
      }
    }
    if (node->FirstChild()) {
      node = node->FirstChild();
      ++depth;
      continue;
    }
    while (node && !node->NextSibling()) {
      node = node->Parent();
      --depth;
      if (node == &document) node = nullptr;
    }
    if (node) node = node->NextSibling();
  }
  return Shape::kFits;
}

}  // namespace

ofxXmlSettings::ofxXmlSettings() : levelHandle(nullptr), pushLevel(0) {}

ofxXmlSettings::~ofxXmlSettings() = default;

bool ofxXmlSettings::loadFile(std::string fileName) {
  fileName = ofToDataPath(fileName);
  levelHandle = TiXmlHandle(&document);
  // Read here rather than by the parser, and checked before it sees the text: TinyXML
  // takes a directory for a file of LONG_MAX bytes and waits on a FIFO. A file that cannot
  // be read keeps the earlier tree; one that opens but is refused empties it, as the
  // parser does with a file that opens.
  std::string text;
  const clsettings::FileRead read = clsettings::ReadSmallRegularFile(fileName, kMaxFileBytes, &text, &loadError_);
  if (read == clsettings::FileRead::kTooLarge) document.Clear();
  if (read != clsettings::FileRead::kRead) return false;
  // TinyXML reads a file up to its first NUL, with CR LF and lone CR made LF.
  text.resize(std::strlen(text.c_str()));
  std::string::size_type out = 0;
  for (std::string::size_type in = 0; in < text.size(); ++in) {
    if (text[in] == '\r') {
      text[out++] = '\n';
      if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
    } else {
      text[out++] = text[in];
    }
  }
  text.resize(out);
  // In UTF-8 the parser steps over a character's whole length as its lead byte gives it,
  // so a lead byte just before the end would carry it past the terminator into whatever
  // follows: there, NULs.
  text.append(4, '\0');
  document.Clear();
  switch (ShapeScan(text.c_str(), kMaxNesting, kMaxAttributes).shape()) {
    case Shape::kTooDeep:
      loadError_ = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
      return false;
    case Shape::kTooWide:
      loadError_ = "more than " + std::to_string(kMaxAttributes) + " attributes in one element";
      return false;
    case Shape::kFits:
      break;
  }
  document.SetTabSize(1);  // columns in characters, so that a place can be found again
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    loadError_ = std::string("not well-formed XML: ") + document.ErrorDesc();
    // Some faults (a file cut off inside an element) come without a place.
    if (document.ErrorRow() > 0) loadError_ += " (line " + std::to_string(ErrorLine(text, document)) + ")";
    return false;
  }
  // The scan above spares the parser a tree that is too deep or too wide; this walk holds
  // the bounds for what it may have read otherwise (a run of lead bytes in a value, say).
  const Shape parsed = ParsedShape(document, kMaxNesting, kMaxAttributes);
  if (parsed != Shape::kFits) {
    document.Clear();
    loadError_ = parsed == Shape::kTooDeep ? "nested deeper than " + std::to_string(kMaxNesting) + " levels"
                                           : "more than " + std::to_string(kMaxAttributes) + " attributes in one element";
    return false;
  }
  loadError_.clear();
  return true;
}

const std::string& ofxXmlSettings::loadError() const { return loadError_; }

void ofxXmlSettings::saveFile(std::string fileName) {
  document.SaveFile(ofToDataPath(fileName));
}

TiXmlNode* ofxXmlSettings::currentLevel() {
  TiXmlNode* node = levelHandle.ToNode();
  return node != nullptr ? node : &document;
}

bool ofxXmlSettings::readTag(std::string tag, char* buffer, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  TiXmlHandle walk(currentLevel());
  for (std::size_t i = 0; i < names.size(); ++i) {
    walk = i == 0 ? walk.ChildElement(names[i], which) : walk.FirstChildElement(names[i]);
  }
  const TiXmlText* text = walk.Child(0).Text();
  if (text == nullptr) return false;
  std::strncpy(buffer, text->Value(), kValueBufferSize - 1);
  buffer[kValueBufferSize - 1] = '\0';
  return true;
}

int ofxXmlSettings::getValue(std::string tag, int defaultValue, int which) {
  char buffer[kValueBufferSize] = {};
  return readTag(tag, buffer, which) ? std::atoi(buffer) : defaultValue;
}

float ofxXmlSettings::getValue(std::string tag, double defaultValue, int which) {
  char buffer[kValueBufferSize] = {};
  return static_cast<float>(readTag(tag, buffer, which) ? std::atof(buffer) : defaultValue);
}

std::string ofxXmlSettings::getValue(std::string tag, std::string defaultValue, int which) {
  char buffer[kValueBufferSize] = {};
  return readTag(tag, buffer, which) ? std::string(buffer) : defaultValue;
}

TiXmlElement* ofxXmlSettings::find(const std::vector<std::string>& names, int which) {
  TiXmlHandle walk(currentLevel());
  for (std::size_t i = 0; i < names.size(); ++i) {
    walk = i == 0 ? walk.ChildElement(names[i], which) : walk.FirstChildElement(names[i]);
  }
  return walk.ToElement();
}

int ofxXmlSettings::countNamed(const std::string& name) {
  int count = 0;
  for (const TiXmlElement* e = currentLevel()->FirstChildElement(name); e != nullptr;
       e = e->NextSiblingElement(name)) {
    ++count;
  }
  return count;
}

int ofxXmlSettings::writeValue(const std::string& tag, const std::string& text, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  if (names.empty()) return -1;
  TiXmlNode* level = currentLevel();
  TiXmlNode* node = TiXmlHandle(level).ChildElement(names[0], which).ToElement();
  if (node == nullptr) node = level->LinkEndChild(new TiXmlElement(names[0]));
  for (std::size_t i = 1; i < names.size(); ++i) {
    TiXmlNode* child = node->FirstChildElement(names[i]);
    node = child != nullptr ? child : node->LinkEndChild(new TiXmlElement(names[i]));
  }
  replaceContent(node->ToElement(), text);
  return countNamed(names[0]) - 1;
}

int ofxXmlSettings::appendValue(const std::string& tag, const std::string& text) {
  const std::vector<std::string> names = tokenize(tag, ":");
  if (names.empty()) return -1;
  TiXmlNode* node = currentLevel();
  for (const std::string& name : names) node = node->LinkEndChild(new TiXmlElement(name));
  replaceContent(node->ToElement(), text);
  return countNamed(names[0]) - 1;
}

int ofxXmlSettings::setValue(std::string tag, int value, int which) {
  return writeValue(tag, formatInt(value), which);
}

int ofxXmlSettings::setValue(std::string tag, double value, int which) {
  return writeValue(tag, formatDouble(value), which);
}

int ofxXmlSettings::setValue(std::string tag, std::string value, int which) {
  return writeValue(tag, value, which);
}

int ofxXmlSettings::addValue(std::string tag, int value) { return appendValue(tag, formatInt(value)); }

int ofxXmlSettings::addValue(std::string tag, double value) {
  return appendValue(tag, formatDouble(value));
}

int ofxXmlSettings::addValue(std::string tag, std::string value) { return appendValue(tag, value); }

int ofxXmlSettings::addTag(std::string tag) { return appendValue(tag, ""); }

bool ofxXmlSettings::clearTagContents(std::string tag, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  if (names.empty()) return false;
  TiXmlElement* element = find(names, which);
  if (element == nullptr) return false;
  element->Clear();
  return true;
}

bool ofxXmlSettings::removeTag(std::string tag, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  if (names.empty()) return false;
  TiXmlElement* element = find(names, which);
  if (element == nullptr) return false;
  return element->Parent()->RemoveChild(element);
}

bool ofxXmlSettings::tagExists(std::string tag, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  return !names.empty() && find(names, which) != nullptr;
}

std::vector<std::string> ofxXmlSettings::getTagNames(std::string tag, int which) {
  const std::vector<std::string> names = tokenize(tag, ":");
  const bool level = names.empty() || (names.size() == 1 && names[0].empty());
  const TiXmlNode* at = level ? currentLevel() : find(names, which);
  std::vector<std::string> found;
  for (const TiXmlElement* e = at ? at->FirstChildElement() : nullptr; e != nullptr; e = e->NextSiblingElement()) {
    found.emplace_back(e->Value());
  }
  return found;
}

int ofxXmlSettings::getNumTags(std::string tag) { return countNamed(firstName(tag)); }

bool ofxXmlSettings::pushTag(std::string tag, int which) {
  TiXmlElement* element = TiXmlHandle(currentLevel()).ChildElement(firstName(tag), which).ToElement();
  if (element == nullptr) {
    std::printf("pushTag - tag not found\n");
    return false;
  }
  levelHandle = TiXmlHandle(element);
  ++pushLevel;
  return true;
}

int ofxXmlSettings::popTag() {
  if (pushLevel <= 1) {
    levelHandle = TiXmlHandle(&document);
    pushLevel = 0;
  } else {
    levelHandle = TiXmlHandle(currentLevel()->Parent());
    --pushLevel;
  }
  return pushLevel;
}

int ofxXmlSettings::getPushLevel() { return pushLevel; }

void ofxXmlSettings::clear() { currentLevel()->Clear(); }
