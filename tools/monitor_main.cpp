// colourlink-monitor: joins the colour group and shows, once a second and per sender, what
// arrives; joins the status group too and shows the screens that report. It only listens;
// it never sends (its web page answers only those who ask).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <sys/stat.h>

#include "flag_hook.h"
#include "http_password.h"
#include "linkKey.h"
#include "linkSettings.h"
#include "linkSocket.h"
#include "linkText.h"
#include "report_gate.h"
#include "monitor_stats.h"
#include "ofDataPath.h"
#include "ofxUDPManager.h"
#include "report_key.h"
#include "room_file.h"
#include "screen_table.h"
#include "screen_web.h"
#include "socket_platform.h"
#include "statusReport.h"
#include "stop_platform.h"

namespace {

const char kProgram[] = "colourlink-monitor";

struct Options {
  std::string group;
  long port = -1;  // -1: not given
  std::string interfaceAddress;
  bool interfaceGiven = false;
  std::string dataDir;  // empty: data/ in the working directory
  long seconds = 0;     // 0: until a signal
  std::string statusGroup = clstatus::kDefaultStatusGroup;
  long statusPort = clstatus::kDefaultStatusPort;
  std::string httpAddress = "127.0.0.1";
  long httpPort = 0;  // 0: no web page
  std::string roomPath;  // --room: the screens the room should have
  std::string onFlag;    // --on-flag: a command run when a flag starts and when it ends
  bool quiet = false;    // --quiet: no table on standard output
  std::string keyPath;   // --key: only reports with the room's key are believed
  bool keyGiven = false;
  std::string httpPasswordPath;  // --http-password: the page asks for it off loopback
  bool httpPasswordGiven = false;
  bool help = false;
};

// The shipped network file's group and port, for a monitor started with neither --data
// nor a data folder of its own.
constexpr const char* kShippedGroup = "239.255.76.67";
constexpr long kShippedPort = 20290;

void PrintUsage() {
  std::printf(
      "Usage: %s [OPTION]...\n"
      "Listens to the colour group and shows once a second, per sender (address and\n"
      "port): records per second, the last colour, records lost and reordered (from\n"
      "the frame counter, for senders that count), and datagrams that are no record\n"
      "(empty, or over 16 bytes). Never sends.\n"
      "Once an instance started with --status reports, it also shows once a second one\n"
      "row per instance: colour, role, state, rates, loss, last heard, and flags.\n"
      "\n"
      "Options:\n"
      "  --group ADDRESS      multicast group, e.g. 239.255.76.67\n"
      "  --port PORT          UDP port, e.g. 20290\n"
      "  --interface ADDRESS  IPv4 address of the local interface to join on,\n"
      "                       e.g. 192.168.1.20 (default: the system's choice)\n"
      "  --data DIR           read the configuration from DIR instead of data/ in the\n"
      "                       working directory, as colourlink --data DIR does\n"
      "  --seconds N          stop after N seconds (default: at Ctrl-C)\n"
      "  --status=GROUP:PORT  status group and port to listen to\n"
      "                       (default: %s:%d, as colourlink --status)\n"
      "  --http [ADDRESS:]PORT  serve a live web page of the screens, and their data\n"
      "                       as JSON at /api/screens (default address: 127.0.0.1)\n"
      "  --room FILE          the screens the room should have, one a line: a name,\n"
      "                       then its role (server, client or backup); an optional\n"
      "                       line 'link GROUP:PORT' gives the room's group and port\n"
      "  --on-flag COMMAND    run COMMAND through the shell when a flag starts and when\n"
      "                       it ends, with COLOURLINK_FLAG (its text) and\n"
      "                       COLOURLINK_FLAG_EVENT (start or end) in its environment;\n"
      "                       never waited for, ended after 10 s\n"
      "  --quiet              keep the once-a-second table off standard output\n"
      "  --key FILE           the room's key, as colourlink --key: only reports that\n"
      "                       carry its tag are shown; the rest are counted as\n"
      "                       unauthenticated\n"
      "  --http-password FILE\n"
      "                       the web page asks for the password on FILE's first line\n"
      "                       when --http is on an address other than loopback\n"
      "  -h, --help           show this help and exit\n"
      "\n"
      "Without --group or --port the values come from --room's link line, else from\n"
      "configuration/networkSettings.xml in the data folder, read as colourlink reads\n"
      "it (params:network:ip, params:network:port, params:network:interface); without\n"
      "--data and without that file, from the shipped file (%s:%ld).\n",
      kProgram, clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort, kShippedGroup, kShippedPort);
}

// Prints one line on stderr and gives the status to exit with.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 2;
}

// "GROUP:PORT", read as the program reads its --status (cllink::ParseStatusPlace).
bool ParseGroupPort(const std::string& text, std::string* group, long* port) {
  clnet::Ipv4Address address;
  if (!cllink::ParseStatusPlace(text, &address, port)) return false;
  *group = cllink::DottedDecimal(address);
  return true;
}

// "PORT" or "ADDRESS:PORT" with an IPv4 address.
bool ParseHttp(const std::string& text, std::string* address, long* port) {
  const size_t colon = text.rfind(':');
  std::string a = *address;
  if (colon != std::string::npos) {
    a = text.substr(0, colon);
    clnet::Ipv4Address parsed;
    if (!clnet::ParseIPv4(a.c_str(), &parsed)) return false;
  }
  long p = 0;
  if (!cllink::ParseWhole(colon == std::string::npos ? text : text.substr(colon + 1), 1, 65535, &p)) return false;
  *address = a;
  *port = p;
  return true;
}

// False with *why set on a bad option.
bool ParseOptions(int argc, char** argv, Options* options, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    if (arg == "--quiet") {
      options->quiet = true;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (name != "--group" && name != "--port" && name != "--interface" && name != "--seconds" &&
        name != "--data" && name != "--status" && name != "--http" && name != "--room" && name != "--on-flag" &&
        name != "--key" && name != "--http-password") {
      *why = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (name == "--status") {
      // A value only after '=', so the word after a bare --status stays an argument.
      if (hasValue && !ParseGroupPort(value, &options->statusGroup, &options->statusPort)) {
        *why = "bad --status '" + value + "': give GROUP:PORT, e.g. " + clstatus::kDefaultStatusGroup + ":" +
               std::to_string(clstatus::kDefaultStatusPort);
        return false;
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *why = "option " + name + " needs a value (see --help)";
        return false;
      }
      value = argv[++i];
    }
    if (name == "--key" || name == "--http-password") {
      if (value.empty()) {
        *why = "option " + name + " needs a file";
        return false;
      }
      (name == "--key" ? options->keyPath : options->httpPasswordPath) = value;
      (name == "--key" ? options->keyGiven : options->httpPasswordGiven) = true;
    } else if (name == "--group") {
      options->group = value;
    } else if (name == "--room" || name == "--on-flag") {
      if (value.empty()) {
        *why = "option " + name + (name == "--room" ? " needs a file" : " needs a command");
        return false;
      }
      (name == "--room" ? options->roomPath : options->onFlag) = value;
    } else if (name == "--http") {
      if (!ParseHttp(value, &options->httpAddress, &options->httpPort)) {
        *why = "bad --http '" + value + "': give PORT or ADDRESS:PORT, e.g. 8080 or 0.0.0.0:8080";
        return false;
      }
    } else if (name == "--interface") {
      options->interfaceAddress = value;
      options->interfaceGiven = true;
    } else if (name == "--data") {
      if (value.empty()) {
        *why = "option --data needs a folder";
        return false;
      }
      options->dataDir = value;
    } else if (name == "--port") {
      if (!cllink::ParseWhole(value, 1, 65535, &options->port)) {
        *why = "bad port '" + value + "': give a number from 1 to 65535";
        return false;
      }
    } else if (!cllink::ParseWhole(value, 1, 24L * 3600 * 365, &options->seconds)) {
      *why = "bad --seconds '" + value + "': give a whole number of seconds above 0";
      return false;
    }
  }
  return true;
}

// Fills what the command line left open from the network file, read as the program reads
// it. False with *why set when the file gives nothing to listen to.
bool ReadNetworkFile(Options* options, std::string* why) {
  const std::string path = ofToDataPath(cllink::kNetworkFile);
  struct stat info;
  if (options->dataDir.empty() && stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    // A laptop with only the package: the room most likely runs as shipped.
    if (options->group.empty()) options->group = kShippedGroup;
    if (options->port < 0) options->port = kShippedPort;
    return true;
  }
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  if (!reading.networkRead) {
    *why = "cannot read " + path + " (" + reading.networkFailure + "); give --group and --port";
    return false;
  }
  const cllink::LinkSettings& link = reading.settings;
  if (options->group.empty()) options->group = link.ip;
  if (options->port < 0) {
    // The program keeps the low 16 bits of the number; so does the monitor, to listen
    // where the program sends.
    options->port = link.portNum;
    if (options->port == 0) {
      *why = "no usable port in " + path;
      return false;
    }
  }
  if (!options->interfaceGiven) options->interfaceAddress = link.interfaceText;
  return true;
}

// Joins `group` on `port` (and the card of `interfaceAddress`, when given) as a client
// does (linkSocket.h); false with *why set.
bool Join(ofxUDPManager* udp, const std::string& group, long portNumber, const std::string& interfaceAddress,
          std::string* why) {
  clnet::Ipv4Address address;
  if (!clnet::ParseIPv4Classic(group.c_str(), &address) || !address.IsMulticast()) {
    *why = "'" + group + "' is no IPv4 multicast group (224.0.0.0 to 239.255.255.255)";
    return false;
  }
  clnet::Ipv4Address parsed;
  if (!interfaceAddress.empty() && !clnet::ParseIPv4(interfaceAddress.c_str(), &parsed)) {
    *why = "'" + interfaceAddress + "' is no IPv4 interface address";
    return false;
  }
  cllink::SocketPlan plan;
  plan.group = address;
  plan.port = static_cast<uint16_t>(portNumber);
  plan.card = interfaceAddress.c_str();
  const cllink::OpenResult result = cllink::OpenLinkSocket(udp, plan);
  if (!result.open) {
    *why = "the monitor " + cllink::CannotOpen(result, group + ":" + std::to_string(portNumber), interfaceAddress);
    return false;
  }
  udp->SetTimeoutReceive(0);
  return true;
}

double SecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The once-a-second table and the receiving between two of them.
class Watch {
 public:
  // `status` (may be null) receives the status reports; `web` (may be null) gets the table.
  Watch(ofxUDPManager* udp, ofxUDPManager* status, clmonitor::ScreenWeb* web, const Options& options)
      : udp_(udp),
        status_(status),
        web_(web),
        trueColour_(clmonitor::TerminalHasTrueColour(std::getenv("COLORTERM"), isatty(fileno(stdout)) != 0)),
        port_(static_cast<unsigned>(options.port)),
        where_(options.group + ":" + std::to_string(options.port)),
        seconds_(options.seconds),
        quiet_(options.quiet),
        buffer_(65536) {  // holds any UDP datagram, so every size is seen and counted
    if (!options.onFlag.empty()) hook_.reset(new clmonitor::FlagHook(options.onFlag));
  }

  // The room the flags are about: its group and port, and the screens it should have.
  void room(const std::string& group, int port, std::vector<clmonitor::RoomScreen> expected) {
    screens_.setRoom(group, port, std::move(expected));
  }

  // With the room's key: only the reports it admits reach the table, and keyed records
  // count as records.
  void keyed(const clkey::Key& key) {
    reportKey_.reset(new clmonitor::reportKey(key));
    recordKey_ = key;
    screens_.setKeyed();
  }

  const std::string& where() const { return where_; }

  void run() {
    start_ = lastTick_ = std::chrono::steady_clock::now();
    while (!clmonitor::StopRequested()) {
      const auto now = std::chrono::steady_clock::now();
      // Tick k falls at start + k s, not a second after the last one, so a late wake-up does
      // not push every later tick, and the run told to last N seconds ends at start + N s.
      const double untilTick = static_cast<double>(ticks_ + 1) - SecondsBetween(start_, now);
      if (untilTick <= 0.0) {
        tick(now);
        if (seconds_ > 0 && ticks_ >= seconds_) break;
        continue;
      }
      // One wait for both sockets, so that a flood on either is read as it comes and holds
      // up neither the other nor the tick. Reports are read in batches at most kStatusGapMs
      // apart, which the status socket's buffer holds many times over, rather than with a
      // wake-up each. Nothing ready: the time, or a signal.
      int waitMs = static_cast<int>(untilTick * 1000) + 1;
      const double untilStatus = SecondsBetween(now, nextStatus_);
      const bool statusDue = status_ && untilStatus <= 0;
      if (status_ && !statusDue) waitMs = std::min(waitMs, static_cast<int>(untilStatus * 1000) + 1);
      const int ready =
          clmonitor::WaitEitherReadableMs(udp_->m_sock, statusDue ? status_->m_sock : clnet::kInvalidSocket, waitMs);
      if (ready & 1) drain();
      if (ready & 2) {
        const auto at = std::chrono::steady_clock::now();
        drainStatus(at);
        nextStatus_ = at + std::chrono::milliseconds(kStatusGapMs);
      }
    }
    std::printf("%s\n", stats_.summary(SecondsBetween(start_, std::chrono::steady_clock::now())).c_str());
    std::fflush(stdout);
  }

 private:
  void tick(std::chrono::steady_clock::time_point now) {
    // After a stall of several seconds the count catches up in one line rather than
    // printing a burst of near-empty seconds.
    ticks_ = std::max(ticks_ + 1, static_cast<long>(SecondsBetween(start_, now)));
    const std::vector<std::string> lines = stats_.tick(SecondsBetween(lastTick_, now));
    const double clock = SecondsBetween(start_, now);
    screens_.expire(clock);
    if (hook_) hook_->update(screens_.flags(clock), clock);
    if (quiet_) {
      publish(now);
      lastTick_ = now;
      return;
    }
    std::printf("-- %lds %s\n", ticks_, where_.c_str());
    if (lines.empty() && !stats_.anySeen()) {
      std::printf("no datagrams yet\n");
      if (!causesShown_) {
        // Once: the same causes hold every second after.
        std::printf(
            "  likely causes: no server is running, or it sends on another network card\n"
            "  (see --interface); a switch that drops multicast (IGMP snooping without a\n"
            "  querier); a firewall dropping UDP port %u; the server's group or port is\n"
            "  not %s (compare its banner)\n",
            port_, where_.c_str());
        causesShown_ = true;
      }
    } else if (lines.empty()) {
      std::printf("no datagrams for %.0f s\n", stats_.quietSeconds());
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (stats_.activeSenders() > 1) {
      std::printf("warning: %d senders of records on the group; one server expected\n", stats_.activeSenders());
    }
    for (const std::string& line : screens_.lines(clock, trueColour_)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    publish(now);
    lastTick_ = now;
  }

  // Reports are few: each one read is taken into the table at once, and the web page is
  // given the table at most kMaxEventsPerSecond a second.
  void drainStatus(std::chrono::steady_clock::time_point now) {
    bool changed = false;
    const double clock = SecondsBetween(start_, now);
    for (int i = 0; i < 10000; ++i) {
      const int got = status_->Receive(buffer_.data(), static_cast<int>(buffer_.size()));
      if (got < 0) break;
      char address[clnet::kAddressTextSize] = "";
      clnet::FormatDottedDecimal(status_->m_remoteAddr.address, address);
      // A source past its share is a flood: dropped before it costs a decode.
      if (!gate_.admit(address, status_->m_remoteAddr.port, clock)) continue;
      take(address, status_->m_remoteAddr.port, static_cast<size_t>(got), SecondsBetween(start_, now));
      changed = true;
    }
    if (changed && SecondsBetween(lastPublish_, now) >= 1.0 / clmonitor::ScreenWeb::kMaxEventsPerSecond) {
      publish(now);
    }
  }

  // One status datagram, in buffer_: to the table, or with a key, only once the key admits it.
  void take(const char* address, int port, size_t length, double now) {
    if (reportKey_) {
      size_t text = 0;
      if (reportKey_->admit(buffer_.data(), length, &text) != clmonitor::reportKey::Verdict::taken) {
        screens_.addUnauthenticated();
        return;
      }
      length = text;
    }
    screens_.add(address, port, buffer_.data(), length, now);
  }

  void publish(std::chrono::steady_clock::time_point now) {
    if (!web_) return;
    web_->publish(screens_.json(SecondsBetween(start_, now)));
    lastPublish_ = now;
  }

  void drain() {
    const double clock = SecondsBetween(start_, std::chrono::steady_clock::now());
    // Bounded, so a flood cannot hold back the once-a-second table.
    for (int i = 0; i < 10000; ++i) {
      int got = udp_->Receive(buffer_.data(), static_cast<int>(buffer_.size()));
      if (got < 0) break;
      // Senders are told apart by address and port, so two servers behind one address
      // count as two. A zero-length datagram leaves GetRemoteAddr false, but the field
      // holds its sender.
      char address[clnet::kAddressTextSize] = "";
      clnet::FormatDottedDecimal(udp_->m_remoteAddr.address, address);
      const std::string sender = std::string(address) + ":" + std::to_string(udp_->m_remoteAddr.port);
      // With the room's key, a keyed record whose tag is right counts as its record, and
      // only those are the room's records that bear out a server's report.
      const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
      bool authentic = !reportKey_;
      if (reportKey_ && got == static_cast<int>(clkey::kKeyedSize) && clkey::TagRight(recordKey_, bytes)) {
        got = static_cast<int>(clkey::kRecordBytes);
        authentic = true;
      }
      stats_.add(sender, bytes, got);
      if (authentic && got >= 1 && got <= static_cast<int>(sizeof(networkPacket))) screens_.heardRecords(address, clock);
    }
  }

  ofxUDPManager* udp_;
  ofxUDPManager* status_;
  clmonitor::ScreenWeb* web_;
  bool trueColour_;
  clmonitor::ScreenTable screens_;
  clmonitor::ReportGate gate_;
  static constexpr int kStatusGapMs = 10;
  std::chrono::steady_clock::time_point nextStatus_{};
  std::chrono::steady_clock::time_point lastPublish_{};
  unsigned port_;
  std::string where_;
  long seconds_;
  bool quiet_;
  std::unique_ptr<clmonitor::FlagHook> hook_;
  std::vector<char> buffer_;
  clmonitor::MonitorStats stats_;
  std::unique_ptr<clmonitor::reportKey> reportKey_;
  clkey::Key recordKey_;  // set with reportKey_
  std::chrono::steady_clock::time_point start_, lastTick_;
  long ticks_ = 0;
  bool causesShown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string why;
  if (!ParseOptions(argc, argv, &options, &why)) return Fail(why);
  if (options.help) {
    PrintUsage();
    return 0;
  }
  if (!options.dataDir.empty()) {
    if (!cllink::UsableDataFolder(options.dataDir, &why)) return Fail(why);
    ofSetDataPathRoot(options.dataDir);
  }
  clkey::Key key;
  if (options.keyGiven && !clkey::LoadKey(options.keyPath, &key, &why)) return Fail(why);
  // Read here so that a bad file stops the monitor before it listens; the web page asks
  // for it only off loopback.
  clmonitor::httpPassword httpPassword;
  if (options.httpPasswordGiven && !httpPassword.load(options.httpPasswordPath, &why)) return Fail(why);
  clmonitor::RoomFile room;
  if (!options.roomPath.empty() && !clmonitor::ReadRoomFile(options.roomPath, &room, &why)) return Fail(why);
  if (!room.group.empty()) {
    if (options.group.empty()) options.group = room.group;
    if (options.port < 0) options.port = room.port;
  }
  if ((options.group.empty() || options.port < 0) && !ReadNetworkFile(&options, &why)) return Fail(why);

  ofxUDPManager udp;
  if (!Join(&udp, options.group, options.port, options.interfaceAddress, &why)) return Fail(why);
  // Without the status group the monitor still does its first job; it says so once.
  std::unique_ptr<ofxUDPManager> status(new ofxUDPManager);
  if (!Join(status.get(), options.statusGroup, options.statusPort, options.interfaceAddress, &why)) {
    std::fprintf(stderr, "%s: no screen table: %s\n", kProgram, why.c_str());
    status.reset();
  }
  // A second of reports from 1000 screens (each at most 1 KB, counted by the system at
  // about twice that) waits for the monitor while it prints or a flood comes.
  constexpr int kStatusBufferBytes = 2 * 1024 * 1024;
  const int statusBuffer = status ? clmonitor::AskForReceiveBuffer(status->m_sock, kStatusBufferBytes) : 0;
  std::unique_ptr<clmonitor::ScreenWeb> web;
  if (options.httpPort > 0) {
    // Tighter bounds for tests (and for a small board): e.g. "connections=16,streams=4".
    clmonitor::ScreenWeb::Limits limits;
    if (!limits.read(std::getenv("COLOURLINK_MONITOR_WEB_LIMITS"))) return Fail("bad COLOURLINK_MONITOR_WEB_LIMITS");
    web.reset(new clmonitor::ScreenWeb(limits));
    if (httpPassword.set() && clmonitor::HttpNeedsPassword(options.httpAddress)) {
      web->requireAuthorization([&httpPassword](const std::string& given) { return httpPassword.admits(given); },
                                clmonitor::kHttpChallenge);
    }
    if (!web->start(options.httpAddress, static_cast<int>(options.httpPort), &why)) return Fail(why);
  }
  clmonitor::WatchStopRequests();
  if (status && statusBuffer < kStatusBufferBytes) {
    std::fprintf(stderr, "%s: the status socket's receive buffer is %d bytes, not %d; raise net.core.rmem_max\n",
                 kProgram, statusBuffer, kStatusBufferBytes);
  }

  Watch watch(&udp, status.get(), web.get(), options);
  // The room is where the monitor listens: --group and --port win over the room file's link.
  watch.room(options.group, static_cast<int>(options.port), room.screens);
  if (options.keyGiven) watch.keyed(key);
  std::printf("listening on %s, interface %s; Ctrl-C ends\n", watch.where().c_str(),
              options.interfaceAddress.empty() ? "chosen by the system" : options.interfaceAddress.c_str());
  if (web) std::printf("web page on http://%s:%d/\n", options.httpAddress.c_str(), web->port());
  std::fflush(stdout);
  watch.run();
  if (web) web->stop();
  return 0;
}
