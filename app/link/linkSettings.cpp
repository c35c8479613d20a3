/*
 * Turns the two configuration files and the command-line values into one LinkReading.
 * ReadLinkSettings first settles each value, an option before the file's element, and then hands
 * the filled settings to the Check functions, which compare them with the text and add lines to
 * problems or notes without altering a value. Both files pass through a single settings object, so
 * whatever concerns the role has to be finished before the network file is loaded. The remaining
 * functions vet a data folder and format addresses for messages.
 */
#include "linkSettings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include "ofDataPath.h"
#include "ofxXmlSettings.h"

namespace cllink {

// The extern declarations in the header give these two names external linkage; a const at
// namespace scope would otherwise be local to this file.
const char kRoleFile[] = "configuration/networkId.xml";
const char kNetworkFile[] = "configuration/networkSettings.xml";

namespace {

using Problems = std::vector<std::string>;

// Folds the letters A to Z and nothing else, so the result does not depend on the locale. Both
// texts must end together: "port" matches "Port" but not "ports".
bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Whether the element at the path is there, as the settings reads find it; when it is not,
// *why says what is wrong: a name written in another case, or the element missing.
bool Find(ofxXmlSettings& settings, std::initializer_list<const char*> names, std::string* why) {
  // Grows by one name a round: "params", then "params:network", then "params:network:ip". The
  // search stops at the first level that is absent, so the message names the outermost fault and
  // not the leaf.
  std::string path;
  const char* parent = nullptr;
  for (const char* name : names) {
    const std::string parentPath = path;
    path += path.empty() ? name : std::string(":") + name;
    if (!settings.tagExists(path)) {
      // The exact name was not found at this level, so a sibling that matches here differs in case
      // alone.
      for (const std::string& other : settings.getTagNames(parentPath)) {
        if (SameIgnoringCase(other, name)) {
          *why = "<" + other + "> is not read (names are case-sensitive): write <" + name + ">";
          return false;
        }
      }
      *why = parent ? std::string("has no <") + name + "> in <" + parent + ">"
                    : std::string("has no <") + name + "> root element";
      return false;
    }
    // Still null in the first round, which is how the message for a missing root element is
    // chosen.
    parent = name;
  }
  return true;
}

// A whole decimal number, perhaps signed, perhaps with white space around it.
bool IsInteger(const std::string& text) {
  // Checks form, not range: " +12\n" passes and so does 70000, while "-" fails for want of digits,
  // and "12a" and "1 2" fail on what follows them. Callers that need a range test it themselves.
  std::size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  return text.find_first_not_of(" \t\r\n", i) == std::string::npos;
}

// The error_code form does not throw when the folder cannot be determined, for example because it
// was deleted; a diagnostic should not end the program.
std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string("(unknown)") : here.string();
}

#if defined(__GNUC__)
// Lets the compiler check the arguments from the third on against the format, the second
// parameter. A std::string must be passed through c_str().
__attribute__((format(printf, 2, 3)))
#endif
void Note(Problems* found, const char* format, ...) {
  // A longer line is cut to 399 characters and still terminated, so a very long path costs the end
  // of the message and nothing else.
  char line[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  found->emplace_back(line);
}

void NoteCannotRead(Problems* found, const char* file, const std::string& why, const char* consequence) {
  Note(found, "cannot read \"%s\" (%s; working directory %s); %s", ofToDataPath(file).c_str(),
       why.c_str(), WorkingDirectory().c_str(), consequence);
}

// Reports on a role that ReadLinkSettings has already taken from the same tree; the caller skips
// it when an option sets the role. It must run before the network file is loaded, because
// loadError() and the element both belong to the latest load.
void CheckRole(ofxXmlSettings& settings, bool loaded, bool amServer, Problems* found) {
  // A file that does not parse keeps what stands before the fault, so a role file cut short
  // after its element still makes a server.
  const char* consequence = amServer ? "this instance runs as the server" : "this instance runs as a client";
  if (!loaded) {
    NoteCannotRead(found, kRoleFile, settings.loadError(), consequence);
    return;
  }
  std::string why;
  if (!Find(settings, {"params", "amServer"}, &why)) {
    Note(found, "\"%s\" %s; %s", ofToDataPath(kRoleFile).c_str(), why.c_str(), consequence);
    return;
  }
  const std::string text = settings.getValue("params:amServer", std::string());
  if (!IsInteger(text)) {
    // atoi stops at the first character that is no digit: "yes" is shown as 0 and "1x" as 1.
    Note(found, "<amServer> in \"%s\" is \"%s\", not a whole number (1: the server, 0: a client); read as %d",
         ofToDataPath(kRoleFile).c_str(), text.c_str(), std::atoi(text.c_str()));
  }
}

// `subject` names where the value came from: `<ip> in "file"`, or the option. What works but
// may not be what was meant goes to `notes`.
void CheckGroup(const LinkSettings& link, const std::string& subject, Problems* found, Problems* notes) {
  if (!link.groupIsAddress) {
    const bool name = link.ip.find_first_not_of("0123456789. \t\r\n") != std::string::npos;
    Note(found,
         name ? "%s is \"%s\", a name: write the group as four numbers, "
                "e.g. 239.255.76.67 (names are never looked up); no socket is opened"
              : "%s is \"%s\", not an IPv4 address (four numbers 0 to 255, "
                "e.g. 239.255.76.67); no socket is opened",
         subject.c_str(), link.ip.c_str());
    // Without a parsed address link.group holds nothing to judge, so the checks below are skipped.
    return;
  }
  const std::string dotted = DottedDecimal(link.group);
  if (!link.groupIsPlain) {
    // Example of a short form: 239.255.19523 has three parts, so the last fills two bytes; 19523
    // is 76 * 256 + 67, giving 239.255.76.67.
    Note(notes,
         "%s is \"%s\", which is read as %s (a part that starts with 0 is octal, one with 0x "
         "hexadecimal, and the last of fewer than four parts fills the rest); write %s if that is "
         "the group meant",
         subject.c_str(), link.ip.c_str(), dotted.c_str(), dotted.c_str());
  }
  // Runs for unusual spellings too, so one value can yield both a note and a problem.
  if (!link.group.IsMulticast()) {
    Note(found, "%s is %s, not a multicast group (224.0.0.0 to 239.255.255.255)", subject.c_str(), link.ip.c_str());
  } else if (clnet::InLocalControlBlock(link.group)) {
    Note(notes,
         "%s is %s, in 224.0.0.0/24, which carries the local network's own control traffic "
         "(224.0.0.1 reaches every host); choose a group such as 239.255.76.67",
         subject.c_str(), dotted.c_str());
  }
}

// `port` is the value already reduced to 16 bits, quoted as what is in use: for "70000" the line
// ends in "using 4464". IsInteger is needed besides the range, since atol would take "80x" as 80.
void CheckPort(const std::string& text, const std::string& subject, uint16_t port, Problems* found) {
  const long value = std::atol(text.c_str());
  if (!IsInteger(text) || value < 1 || value > 65535) {
    Note(found, "%s is \"%s\", not a port from 1 to 65535; using %u", subject.c_str(), text.c_str(),
         static_cast<unsigned>(port));
  }
}

// Empty text is valid and means that the system picks. The parsed address is discarded; the text
// itself is what the settings keep.
void CheckInterface(const std::string& text, const std::string& subject, Problems* found) {
  clnet::Ipv4Address card;
  if (!text.empty() && !clnet::ParseIPv4(text.c_str(), &card)) {
    Note(found,
         "%s is \"%s\", not an IPv4 address: give the address of the "
         "network card (see ip -4 addr)",
         subject.c_str(), text.c_str());
  }
}

std::string InFile(const char* element, const std::string& path) {
  return std::string("<") + element + "> in \"" + path + "\"";
}

// An optional element of <network> that is not there: only a misspelt one is worth a word.
void NoteMisspelt(ofxXmlSettings& settings, const std::string& path, const char* name, const char* consequence,
                  Problems* found) {
  // An element written correctly is passed over, so a present but empty one draws no line. Unlike
  // Find, this goes on after a match and reports each misspelling.
  for (const std::string& other : settings.getTagNames("params:network")) {
    if (other != name && SameIgnoringCase(other, name)) {
      Note(found, "\"%s\" <%s> is not read (names are case-sensitive): write <%s>; %s", path.c_str(), other.c_str(),
           name, consequence);
    }
  }
}

// The network values come from the network file, or from the role file's tree when the
// network file does not exist. Values that an option replaces are not checked here.
bool CheckNetwork(ofxXmlSettings& settings, bool loaded, bool roleLoaded, const LinkSettings& link,
                  const LinkOverrides& given, Problems* found, Problems* notes, std::string* failure) {
  const std::string networkPath = ofToDataPath(kNetworkFile);
  std::string why;
  // The role file stands in when the network file does not exist and the role file has a
  // <network>. A network file that exists but fails to load does not qualify, so its fault is
  // reported instead of being hidden by the other file's values.
  const bool fallback = !loaded && roleLoaded && !std::filesystem::exists(networkPath) &&
                        Find(settings, {"params", "network"}, &why);
  if (!loaded && !fallback) {
    *failure = settings.loadError();
    // This one line covers the failure; checking the elements as well would add a complaint for
    // each one the unread file could not supply.
    NoteCannotRead(found, kNetworkFile, settings.loadError(),
                   ("using group " + link.ip + " and port " + std::to_string(link.portNum)).c_str());
    return false;
  }
  // Past the return above, a network file that did not load means the fallback, so this names the
  // file the values really came from.
  const std::string path = ofToDataPath(loaded ? kNetworkFile : kRoleFile);
  if (fallback) {
    Note(found, "there is no \"%s\"; the group, port and interface come from the <network> in \"%s\"",
         networkPath.c_str(), path.c_str());
  }
  if (!given.ip) {
    if (!Find(settings, {"params", "network", "ip"}, &why)) {
      Note(found, "\"%s\" %s; using group %s", path.c_str(), why.c_str(), link.ip.c_str());
    } else {
      CheckGroup(link, InFile("ip", path), found, notes);
    }
  }
  if (!given.port) {
    if (!Find(settings, {"params", "network", "port"}, &why)) {
      Note(found, "\"%s\" %s; using port %u", path.c_str(), why.c_str(), static_cast<unsigned>(link.portNum));
    } else {
      CheckPort(settings.getValue("params:network:port", std::string()), InFile("port", path), link.portNum,
                found);
    }
  }
  if (!given.interfaceText) {
    // Empty covers both an absent element and one without text; NoteMisspelt speaks up when a
    // differently cased name is found.
    if (link.interfaceText.empty()) {
      NoteMisspelt(settings, path, "interface", "the system picks the network card", found);
    } else {
      CheckInterface(link.interfaceText, InFile("interface", path), found);
    }
  }
  if (!given.keyPath && !link.keyNamed) {
    NoteMisspelt(settings, path, "key", "records are sent and applied without a key", found);
  }
  // No option replaces the server address, so it is checked without consulting `given`.
  if (link.serverText.empty()) {
    NoteMisspelt(settings, path, "server", "records from any sender are applied", found);
  } else if (!link.serverIsAddress) {
    Note(found,
         "<server> in \"%s\" is \"%s\", not an IPv4 address: give the server's address "
         "(see ip -4 addr on the server); records from any sender are applied",
         path.c_str(), link.serverText.c_str());
  }
  return true;
}

// A key named but empty is kept as named: it is refused, never read as no key.
void ReadKeyPath(ofxXmlSettings& settings, const LinkOverrides& given, LinkSettings* link) {
  // The option's path is taken unchanged, while a relative path from the file is placed under the
  // data folder.
  if (given.keyPath) {
    link->keyNamed = true;
    link->keyPath = *given.keyPath;
    return;
  }
  // Presence is recorded apart from the text, so an empty <key> leaves keyNamed true with an empty
  // keyPath.
  link->keyNamed = settings.tagExists("params:network:key");
  const std::string text = settings.getValue("params:network:key", std::string(""), 0);
  if (!text.empty()) link->keyPath = std::filesystem::path(text).is_absolute() ? text : ofToDataPath(text);
}

// The options' values, checked as the files' are, in the order of the banner.
void CheckOverrides(const LinkSettings& link, const LinkOverrides& given, Problems* found, Problems* notes) {
  // Runs even when the network file could not be read, so a bad option is reported in that case
  // too.
  if (given.ip) CheckGroup(link, "--group", found, notes);
  if (given.port) CheckPort(*given.port, "--port", link.portNum, found);
  if (given.interfaceText) CheckInterface(*given.interfaceText, "--interface", found);
}

}  // namespace

LinkReading ReadLinkSettings(const LinkOverrides& overrides) {
  LinkReading reading;
  LinkSettings& link = reading.settings;
  ofxXmlSettings settings;
  const bool roleLoaded = settings.loadFile(kRoleFile);
  // Has to be read before the second loadFile, which replaces the role file's tree when it
  // succeeds.
  link.amServer = settings.getValue("params:amServer", 0, 0) != 0;
  if (overrides.amServer) {
    link.amServer = *overrides.amServer;
  } else {
    CheckRole(settings, roleLoaded, link.amServer, &reading.problems);
  }

  const bool networkLoaded = settings.loadFile(kNetworkFile);
  link.ip = overrides.ip ? *overrides.ip : settings.getValue("params:network:ip", std::string("0.0.0.0"), 0);
  // Out-of-range ports wrap: 70000 becomes 4464, -1 becomes 65535. An option is read as
  // the settings reader reads the element's text.
  link.portNum = static_cast<uint16_t>(overrides.port ? std::atoi(overrides.port->c_str())
                                                      : settings.getValue("params:network:port", 0, 0));
  link.interfaceText = overrides.interfaceText ? *overrides.interfaceText
                                               : settings.getValue("params:network:interface", std::string(""), 0);
  link.serverText = settings.getValue("params:network:server", std::string(""), 0);
  link.serverIsAddress = clnet::ParseIPv4(link.serverText.c_str(), &link.server);
  ReadKeyPath(settings, overrides, &link);
  // The group accepts the classic grammar, unlike the server address above; groupIsPlain records
  // whether CheckGroup should explain how the text was read.
  link.groupIsAddress = clnet::ParseIPv4Classic(link.ip.c_str(), &link.group, &link.groupIsPlain);
  // Comes after all values are set, since its messages quote the group and port in use.
  reading.networkRead = CheckNetwork(settings, networkLoaded, roleLoaded, link, overrides, &reading.problems,
                                     &reading.notes, &reading.networkFailure);
  CheckOverrides(link, overrides, &reading.problems, &reading.notes);
  return reading;
}

bool UsableDataFolder(const std::string& folder, std::string* why) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (error || !std::filesystem::is_directory(status)) {
    // A missing folder may arrive as an error or as a status of "not found" without one; either
    // way a reason is given.
    const std::string reason = error ? error.message()
                               : std::filesystem::exists(status) ? std::string("not a folder")
                                                                  : std::string("No such file or directory");
    *why = "no folder '" + folder + "' for --data (" + reason + ")";
    return false;
  }
  // A folder can exist and still refuse to be listed, which the status does not show; opening the
  // listing is the actual test, and no entry is read from it here.
  std::filesystem::directory_iterator listing(folder, error);
  if (error) {
    *why = "cannot read the folder '" + folder + "' given with --data (" + error.message() + ")";
    return false;
  }
  return true;
}

std::string DottedDecimal(clnet::Ipv4Address address) {
  // The array is local, but the return builds a std::string from it, so the caller gets its own
  // copy.
  char text[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(address, text);
  return text;
}

std::string Where(const LinkSettings& settings) {
  return settings.ip + ":" + std::to_string(settings.portNum);
}

}  // namespace cllink
