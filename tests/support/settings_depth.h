// The settings reader's tree seen from a test: how deep its elements nest, to hold a
// loaded file against the nesting bound.
#pragma once

#include "ofxXmlSettings.h"

namespace cltest {

class SettingsDepth : public ofxXmlSettings {
 public:
  // The longest chain of elements below the document; 0 for an empty tree.
  int depth() const { return below(&document); }

 private:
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
