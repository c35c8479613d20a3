// colourlink-monitor: joins the colour group and shows, once a second and per sender, what
// arrives. It only listens; it never sends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "linkSettings.h"
#include "linkText.h"
#include "monitor_stats.h"
#include "ofDataPath.h"
#include "ofxUDPManager.h"
#include "socket_platform.h"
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
  bool help = false;
};

void PrintUsage() {
  std::printf(
      "Usage: %s [--group ADDRESS] [--port PORT] [--interface ADDRESS] [--data DIR] [--seconds N]\n"
      "Listens to the colour group and shows once a second, per sender (address and\n"
      "port): records per second, the last colour, records lost and reordered (from\n"
      "the frame counter, for senders that count), and datagrams that are no record\n"
      "(empty, or over 16 bytes). Never sends.\n"
      "\n"
      "Options:\n"
      "  --group ADDRESS      multicast group, e.g. 239.255.76.67\n"
      "  --port PORT          UDP port, e.g. 20290\n"
      "  --interface ADDRESS  IPv4 address of the local interface to join on,\n"
      "                       e.g. 192.168.1.20 (default: the system's choice)\n"
      "  --data DIR           read the configuration from DIR instead of data/ in the\n"
      "                       working directory, as colourlink --data DIR does\n"
      "  --seconds N          stop after N seconds (default: at Ctrl-C)\n"
      "  -h, --help           show this help and exit\n"
      "\n"
      "Without --group or --port the values come from\n"
      "configuration/networkSettings.xml in the data folder, read as colourlink reads\n"
      "it (params:network:ip, params:network:port, params:network:interface).\n",
      kProgram);
}

// Prints one line on stderr and gives the status to exit with.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 2;
}

// False with *why set on a bad option.
bool ParseOptions(int argc, char** argv, Options* options, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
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
        name != "--data") {
      *why = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *why = "option " + name + " needs a value (see --help)";
        return false;
      }
      value = argv[++i];
    }
    if (name == "--group") {
      options->group = value;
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
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  const std::string path = ofToDataPath(cllink::kNetworkFile);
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

// True when the socket holds a local port, i.e. BindMcast failed after its bind step.
bool IsBound(clnet::SocketHandle sock) {
  clnet::Endpoint local;
  return clnet::LocalEndpoint(sock, &local) && local.port != 0;
}

// Joins the group; false with *why set.
bool Listen(ofxUDPManager* udp, const Options& options, std::string* why) {
  if (!cllink::IsMulticastGroup(options.group)) {
    *why = "'" + options.group + "' is no IPv4 multicast group (224.0.0.0 to 239.255.255.255)";
    return false;
  }
  const unsigned short port = static_cast<unsigned short>(options.port);
  if (!udp->Create()) {
    *why = "cannot open a UDP socket";
    return false;
  }
  clnet::Ipv4Address parsed;
  if (!options.interfaceAddress.empty() && !clnet::ParseIPv4(options.interfaceAddress.c_str(), &parsed)) {
    *why = "'" + options.interfaceAddress + "' is no IPv4 interface address";
    return false;
  }
  if (!options.interfaceAddress.empty() && !udp->SetMulticastInterface(options.interfaceAddress.c_str())) {
    *why = "no local interface has the address '" + options.interfaceAddress + "'";
    return false;
  }
  // The text form reads the group in the same grammar as the check above.
  if (!udp->BindMcast(options.group.c_str(), port)) {
    *why = !IsBound(udp->m_sock) ? "cannot bind UDP port " + std::to_string(port)
                                 : "cannot join group " + options.group +
                                       (options.interfaceAddress.empty() ? std::string(" (no multicast route?)")
                                                                         : " on interface " + options.interfaceAddress);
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
  Watch(ofxUDPManager* udp, const Options& options)
      : udp_(udp),
        port_(static_cast<unsigned>(options.port)),
        where_(options.group + ":" + std::to_string(options.port)),
        seconds_(options.seconds),
        buffer_(65536) {}  // holds any UDP datagram, so every size is seen and counted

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
      const int waitMs = static_cast<int>(untilTick * 1000) + 1;
      // Not ready: the time, or a signal.
      if (clnet::WaitReadableMs(udp_->m_sock, waitMs) == clnet::Readiness::kReady) drain();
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
    std::fflush(stdout);
    lastTick_ = now;
  }

  void drain() {
    // Bounded, so a flood cannot hold back the once-a-second table.
    for (int i = 0; i < 10000; ++i) {
      const int got = udp_->Receive(buffer_.data(), static_cast<int>(buffer_.size()));
      if (got < 0) break;
      // Senders are told apart by address and port, so two servers behind one address
      // count as two. A zero-length datagram leaves GetRemoteAddr false, but the field
      // holds its sender.
      char address[clnet::kAddressTextSize] = "";
      clnet::FormatDottedDecimal(udp_->m_remoteAddr.address, address);
      const std::string sender = std::string(address) + ":" + std::to_string(udp_->m_remoteAddr.port);
      stats_.add(sender, reinterpret_cast<const unsigned char*>(buffer_.data()), got);
    }
  }

  ofxUDPManager* udp_;
  unsigned port_;
  std::string where_;
  long seconds_;
  std::vector<char> buffer_;
  clmonitor::MonitorStats stats_;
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
  if ((options.group.empty() || options.port < 0) && !ReadNetworkFile(&options, &why)) return Fail(why);

  ofxUDPManager udp;
  if (!Listen(&udp, options, &why)) return Fail(why);
  clmonitor::WatchStopRequests();

  Watch watch(&udp, options);
  std::printf("listening on %s, interface %s; Ctrl-C ends\n", watch.where().c_str(),
              options.interfaceAddress.empty() ? "chosen by the system" : options.interfaceAddress.c_str());
  std::fflush(stdout);
  watch.run();
  return 0;
}
