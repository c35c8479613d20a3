// The settings reader's tree seen from a test: how deep its elements nest and how many
// attributes the widest one holds, to hold a loaded file against the reader's bounds.
#pragma once

#include <algorithm>

#include "ofxXmlSettings.h"

namespace cltest {

class SettingsDepth : public ofxXmlSettings {
 public:
  // The longest chain of elements below the document; 0 for an empty tree.
  int depth() const { return below(&document); }
  // The most attributes on one element; 0 for an empty tree.
  int widest() const { return widestBelow(&document); }

 private:
  static int widestBelow(const TiXmlNode* node) {
    int widest = 0;
    for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
      int here = 0;
      for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) ++here;
      const int w = std::max(here, widestBelow(e));
      if (w > widest) widest = w;
    }
    return widest;
  }
  static int below(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
      const int d = 1 + below(e);
      if (d > deepest) deepest = d;
    }
    return deepest;
  }
};

}  // namespace cltest
