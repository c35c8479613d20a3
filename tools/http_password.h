// The web page's password: HTTP basic authentication for a page served on an address other
// than loopback. It keeps out the curious on the room's network, not someone who can read
// its traffic: basic authentication sends the password as readable as the page.
//
// Password file: the password on its first line (a line feed or CR LF after it is not part
// of it), read with the key file's rules: on Linux a regular file of the user the monitor
// runs as (or root) that nobody else can read or write.
#pragma once

#include <string>

namespace clmonitor {

// The challenge a request without the right password is answered with (status 401, this as
// its WWW-Authenticate header).
constexpr const char* kHttpChallenge = "Basic realm=\"colourlink-monitor\", charset=\"UTF-8\"";

// A page on `address` (the --http address: dotted decimal or a name) asks for the password
// unless the address is loopback (127.0.0.0/8, "localhost").
bool HttpNeedsPassword(const std::string& address);

class httpPassword {
 public:
  // Reads the password file at `path`. False, with *why one line naming the file, when it is
  // missing, unreadable, of another user or open to others (Linux), longer than a line of
  // 1024 bytes, or holds no password.
  bool load(const std::string& path, std::string* why);
  bool set() const { return !password_.empty(); }

  // Whether a request's Authorization header value (`value`, empty when the request has
  // none) gives the password: "Basic " and base64 of "USER:PASSWORD", any user name. The
  // comparison takes the same time wherever the two differ.
  bool admits(const std::string& value) const;

  // For tests: the password itself, as load would read it.
  void setForTest(const std::string& password) { password_ = password; }

 private:
  std::string password_;
};

}  // namespace clmonitor
