#include "ofxXmlSettings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofUtils.h"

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

}  // namespace

ofxXmlSettings::ofxXmlSettings() : levelHandle(nullptr), pushLevel(0) {}

ofxXmlSettings::~ofxXmlSettings() = default;

bool ofxXmlSettings::loadFile(std::string fileName) {
  fileName = ofToDataPath(fileName);
  levelHandle = TiXmlHandle(&document);
  // Opened here rather than by the parser: TinyXML takes a directory for a file of
  // LONG_MAX bytes and dies allocating for it, after it has already dropped the old tree.
  FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return false;
  }
  const bool loaded = document.LoadFile(file, TIXML_DEFAULT_ENCODING);
  std::fclose(file);
  return loaded;
}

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
