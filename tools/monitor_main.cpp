// colourlink-monitor: joins the colour group and shows, once a second and per sender, what
// arrives. It only listens; it never sends.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor_stats.h"
#include "ofxUDPManager.h"
#include "ofxXmlSettings.h"
#include "socket_platform.h"

namespace {

const char kProgram[] = "colourlink-monitor";
const char kNetworkFile[] = "configuration/networkSettings.xml";

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Options {
  std::string group;
  long port = -1;  // -1: not given
  std::string interfaceAddress;
  bool interfaceGiven = false;
  long seconds = 0;  // 0: until a signal
  bool help = false;
};

void PrintUsage() {
  std::printf(
      "Usage: %s [--group ADDRESS] [--port PORT] [--interface ADDRESS] [--seconds N]\n"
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
      "  --seconds N          stop after N seconds (default: at Ctrl-C)\n"
      "  -h, --help           show this help and exit\n"
      "\n"
      "Without --group or --port the values come from\n"
      "data/configuration/networkSettings.xml in the working directory\n"
      "(params:network:ip, params:network:port, params:network:interface).\n",
      kProgram);
}

// Prints one line on stderr and gives the status to exit with.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 2;
}

bool ParseNumber(const std::string& text, long low, long high, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// Empty on success, else the error line.
std::string ParseOptions(int argc, char** argv, Options* options) {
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
    if (name != "--group" && name != "--port" && name != "--interface" && name != "--seconds") {
      return "unknown option '" + arg + "' (see --help)";
    }
    if (!hasValue) {
      if (i + 1 >= argc) return "option " + name + " needs a value (see --help)";
      value = argv[++i];
    }
    if (name == "--group") {
      options->group = value;
    } else if (name == "--interface") {
      options->interfaceAddress = value;
      options->interfaceGiven = true;
    } else if (name == "--port") {
      if (!ParseNumber(value, 1, 65535, &options->port)) {
        return "bad port '" + value + "': give a number from 1 to 65535";
      }
    } else if (!ParseNumber(value, 1, 24L * 3600 * 365, &options->seconds)) {
      return "bad --seconds '" + value + "': give a whole number of seconds above 0";
    }
  }
  return "";
}

// Fills what the command line left open from the network file, as the program reads it.
std::string ReadNetworkFile(Options* options) {
  ofxXmlSettings settings;
  if (!settings.loadFile(kNetworkFile)) {
    return std::string("cannot read data/") + kNetworkFile +
           " in this folder; give --group and --port";
  }
  if (options->group.empty()) options->group = settings.getValue("params:network:ip", std::string("0.0.0.0"), 0);
  if (options->port < 0) {
    // The program keeps the low 16 bits of the number; so does the monitor, to listen
    // where the program sends.
    options->port = static_cast<unsigned short>(settings.getValue("params:network:port", 0, 0));
    if (options->port == 0) return std::string("no usable port in data/") + kNetworkFile;
  }
  if (!options->interfaceGiven) {
    options->interfaceAddress = settings.getValue("params:network:interface", std::string(""), 0);
  }
  return "";
}

bool IsMulticastGroup(const std::string& text) {
  clnet::Ipv4Address address;
  return clnet::ParseIPv4(text.c_str(), &address) && address.IsMulticast();
}

// True when the socket holds a local port, i.e. BindMcast failed after its bind step.
bool IsBound(clnet::SocketHandle sock) {
  clnet::Endpoint local;
  return clnet::LocalEndpoint(sock, &local) && local.port != 0;
}

double SecondsBetween(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string optionError = ParseOptions(argc, argv, &options);
  if (!optionError.empty()) return Fail(optionError);
  if (options.help) {
    PrintUsage();
    return 0;
  }
  if (options.group.empty() || options.port < 0) {
    const std::string fileError = ReadNetworkFile(&options);
    if (!fileError.empty()) return Fail(fileError);
  }
  if (!IsMulticastGroup(options.group)) {
    return Fail("'" + options.group + "' is no IPv4 multicast group (224.0.0.0 to 239.255.255.255)");
  }
  const unsigned short port = static_cast<unsigned short>(options.port);
  const std::string where = options.group + ":" + std::to_string(port);

  ofxUDPManager udp;
  if (!udp.Create()) return Fail("cannot open a UDP socket");
  clnet::Ipv4Address parsed;
  if (!options.interfaceAddress.empty() &&
      !clnet::ParseIPv4(options.interfaceAddress.c_str(), &parsed)) {
    return Fail("'" + options.interfaceAddress + "' is no IPv4 interface address");
  }
  if (!options.interfaceAddress.empty() &&
      !udp.SetMulticastInterface(options.interfaceAddress.c_str())) {
    return Fail("no local interface has the address '" + options.interfaceAddress + "'");
  }
  if (!udp.BindMcast(options.group.c_str(), port)) {
    if (!IsBound(udp.m_sock)) return Fail("cannot bind UDP port " + std::to_string(port));
    return Fail("cannot join group " + options.group +
                (options.interfaceAddress.empty() ? std::string(" (no multicast route?)")
                                                  : " on interface " + options.interfaceAddress));
  }
  udp.SetTimeoutReceive(0);

#ifdef _WIN32
  // No sigaction here: the C runtime runs the handler on Ctrl-C from a thread of its own,
  // and the bounded wait below sees the flag within a tick.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);  // no SA_RESTART: the wait below wakes up
  sigaction(SIGTERM, &action, nullptr);
#endif

  std::printf("listening on %s, interface %s; Ctrl-C ends\n", where.c_str(),
              options.interfaceAddress.empty() ? "chosen by the system"
                                               : options.interfaceAddress.c_str());
  std::fflush(stdout);

  clmonitor::MonitorStats stats;
  // 65536 bytes hold any UDP datagram, so every size is seen and counted.
  std::vector<char> buffer(65536);
  const auto start = std::chrono::steady_clock::now();
  auto lastTick = start;
  long ticks = 0;
  bool causesShown = false;
  while (!g_stop) {
    const auto now = std::chrono::steady_clock::now();
    const double sinceTick = SecondsBetween(lastTick, now);
    // Tick k falls at start + k s, not a second after the last one, so a late wake-up does not
    // push every later tick, and the run told to last N seconds ends at start + N s.
    const double untilTick = static_cast<double>(ticks + 1) - SecondsBetween(start, now);
    if (untilTick <= 0.0) {
      // After a stall of several seconds the count catches up in one line rather than
      // printing a burst of near-empty seconds.
      ticks = std::max(ticks + 1, static_cast<long>(SecondsBetween(start, now)));
      const std::vector<std::string> lines = stats.tick(sinceTick);
      std::printf("-- %lds %s\n", ticks, where.c_str());
      if (lines.empty() && !stats.anySeen()) {
        std::printf("no datagrams yet\n");
        if (!causesShown) {
          // Once: the same causes hold every second after.
          std::printf(
              "  likely causes: no server is running, or it sends on another network card\n"
              "  (see --interface); a switch that drops multicast (IGMP snooping without a\n"
              "  querier); a firewall dropping UDP port %u; the server's group or port is\n"
              "  not %s (compare its banner)\n",
              static_cast<unsigned>(port), where.c_str());
          causesShown = true;
        }
      } else if (lines.empty()) {
        std::printf("no datagrams for %.0f s\n", stats.quietSeconds());
      }
      for (const std::string& line : lines) std::printf("%s\n", line.c_str());
      if (stats.activeSenders() > 1) {
        std::printf("warning: %d senders of records on the group; one server expected\n",
                    stats.activeSenders());
      }
      std::fflush(stdout);
      lastTick = now;
      if (options.seconds > 0 && ticks >= options.seconds) break;
      continue;
    }
    const int waitMs = static_cast<int>(untilTick * 1000) + 1;
    // Not ready: the time, or a signal.
    if (clnet::WaitReadableMs(udp.m_sock, waitMs) != clnet::Readiness::kReady) continue;
    // Bounded, so a flood cannot hold back the once-a-second table.
    for (int i = 0; i < 10000; ++i) {
      const int got = udp.Receive(buffer.data(), static_cast<int>(buffer.size()));
      if (got < 0) break;
      // Senders are told apart by address and port, so two servers behind one address
      // count as two. A zero-length datagram leaves GetRemoteAddr false, but the field
      // holds its sender.
      char address[clnet::kAddressTextSize] = "";
      clnet::FormatDottedDecimal(udp.m_remoteAddr.address, address);
      const std::string sender = std::string(address) + ":" + std::to_string(udp.m_remoteAddr.port);
      stats.add(sender, reinterpret_cast<const unsigned char*>(buffer.data()), got);
    }
  }
  std::printf("%s\n", stats.summary(SecondsBetween(start, std::chrono::steady_clock::now())).c_str());
  std::fflush(stdout);
  return 0;
}
