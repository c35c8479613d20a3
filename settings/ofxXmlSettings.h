// Values read out of small XML files by tag paths ("params:network:ip"), each read with a
// default that it returns whenever the path or its text is missing. Reads never fail and
// never print; the one message of the class is pushTag's.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>
#include <vector>

// Splits str at every character of separators. Runs of separators count as one, leading and
// trailing ones are dropped ("a::b:" and ":a:b" give a, b); a string of separators only gives
// no names, and an empty string gives one empty name.
std::vector<std::string> tokenize(const std::string& str, const std::string& separators);

class ofxXmlSettings {
 public:
  // Size of the buffer that every read copies its text into; a longer text is cut to
  // kValueBufferSize - 1 characters.
  static constexpr int kValueBufferSize = 1024;

  ofxXmlSettings();
  ~ofxXmlSettings();
  ofxXmlSettings(const ofxXmlSettings&) = delete;
  ofxXmlSettings& operator=(const ofxXmlSettings&) = delete;

  // Bounds on a file loadFile accepts, far past anything written by hand, and each checked
  // before the parser sees the file. TinyXML looks up every attribute among those already
  // read on its element, which is quadratic in the attributes of one element (a 3.5 MB
  // element of attributes parses for minutes); the worst file within the bounds parses
  // in well under a second. The parser recurses once per level, some 250 bytes of stack
  // each.
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
  static constexpr int kMaxNesting = 256;
  static constexpr int kMaxAttributes = 256;  // on one element

  // Loads ofToDataPath(fileName) and moves the current level to the document; pushLevel is
  // left as it was. True when the file opened and parsed. A file that cannot be opened or
  // read (missing, unreadable, not a regular file such as a directory or a FIFO, which is
  // never waited on) keeps the tree loaded before. One larger than kMaxFileBytes, nesting
  // elements deeper than kMaxNesting or with more than kMaxAttributes attributes on one
  // element leaves an empty tree, as a file that fails to parse at its first byte does;
  // one that does not parse replaces the tree with what the parser built before the
  // fault. Prints nothing: loadError says why it failed.
  bool loadFile(std::string fileName);

  // Empty after a load that succeeded (and before any load); otherwise why the last one
  // failed, in a few words: the system's text ("No such file or directory"), "not a
  // regular file", "larger than 1048576 bytes", "nested deeper than 256 levels",
  // "more than 256 attributes in one element" or
  // "not well-formed XML: <the parser's message> (line N)".
  const std::string& loadError() const;

  // Writes the tree to ofToDataPath(fileName). Prints nothing; a file that cannot be
  // written is left alone.
  void saveFile(std::string fileName);

  // Reads the text at tag, from the current level. The element index picks among elements
  // named by the path's first name only (0 the first in document order, negative as 0);
  // deeper names take their first element. The value is the element's first child when that
  // is text (CDATA included). Missing value: the default. Present but no number: what
  // atoi/atof give (0 for "abc", 12 for "12abc").
  int getValue(std::string tag, int defaultValue, int which = 0);
  float getValue(std::string tag, double defaultValue, int which = 0);
  std::string getValue(std::string tag, std::string defaultValue, int which = 0);

  // Makes value the sole content of the element at tag (the which-th of the first name),
  // creating the elements of the path that are missing. Ints are written with "%i", doubles
  // with "%f"; an empty string leaves the element empty. Returns the number of elements
  // named by the first name at the current level, minus one (-1 for a path with no names,
  // which writes nothing).
  int setValue(std::string tag, int value, int which = 0);
  int setValue(std::string tag, double value, int which = 0);
  int setValue(std::string tag, std::string value, int which = 0);

  // As setValue, but always appends a new chain of elements for the whole path at the
  // current level. Returns the index of the new first-level element (count minus one).
  int addValue(std::string tag, int value);
  int addValue(std::string tag, double value);
  int addValue(std::string tag, std::string value);

  // addValue with an empty text: a new empty element chain.
  int addTag(std::string tag);

  // Empties the element at tag when it exists. True when it existed.
  bool clearTagContents(std::string tag, int which = 0);

  // Removes the element at tag with everything below it. True when it existed.
  bool removeTag(std::string tag, int which = 0);

  // True when every name of the path is found; a path with no names gives false.
  bool tagExists(std::string tag, int which = 0);

  // The names of the child elements of the element at tag, walked as the reads walk it
  // (an empty tag or one of separators only: the current level), in document order; none
  // when the path is not there. For callers that say what a file lacks.
  std::vector<std::string> getTagNames(std::string tag, int which = 0);

  // Child elements of the current level named by the part of tag before its first ":"
  // (the whole string when there is none or it comes first).
  int getNumTags(std::string tag);

  // Moves the current level down to the which-th child element named by the part of tag
  // before its first ":" (as getNumTags) and adds 1 to the push level. When there is none,
  // prints "pushTag - tag not found\n" and returns false; nothing moves.
  bool pushTag(std::string tag, int which = 0);

  // Moves the current level up one step; at a push level of 1 or less, back to the
  // document with push level 0. Returns the new push level.
  int popTag();

  int getPushLevel();

  // Removes every node below the current level.
  void clear();

 protected:
  // Walks tag from a copy of the current level and, when the element reached has a text as
  // its first child, copies it into buffer (at most kValueBufferSize - 1 characters, then a
  // zero byte) and returns true. Without a value the buffer is untouched and false returned.
  bool readTag(std::string tag, char* buffer, int which = 0);

  TiXmlDocument document;  // tree of the last file loaded; empty at construction
  TiXmlHandle levelHandle; // current level; no node until the first loadFile
  int pushLevel;           // pushTag steps below the document

 private:
  // The node that paths start from: levelHandle's, or the document before any load, so that
  // a fresh object can be written to.
  TiXmlNode* currentLevel();
  // The element at the path, or null. names must not be empty.
  TiXmlElement* find(const std::vector<std::string>& names, int which);
  int countNamed(const std::string& name);
  int writeValue(const std::string& tag, const std::string& text, int which);
  int appendValue(const std::string& tag, const std::string& text);

  std::string loadError_;  // why the last loadFile failed; empty after a success
};
