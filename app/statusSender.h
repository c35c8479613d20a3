// The status reports of an instance started with --status (their form: statusReport.h).
//
// One report a second, and one at once when the link's state changes (not its colour or
// its rates), but never two within kLeastGapMs, so at most 5 a second. They go to the
// status group and port with a time-to-live of 1, out through the link's interface when
// the link names one, from a port of their own that the system picks.
//
// A frame that sends a report costs one send that never waits (a report the socket cannot
// take at once is dropped) and the report's building; now and then it also asks the system
// which local address it sends from (no datagram). A frame that sends none allocates
// nothing and makes no system call.
//
// With the room's key (networkManager::keyed) each report carries its tag (statusReport.h);
// with a key named but refused, none goes out.
//
// Each report names the instance by an id that survives its restarts (InstanceId) and says
// when it started; stop() sends the last one, "stopped".
//
// Prints nothing on standard output. On standard error, once when it starts and once when
// it ends:
//   "status reports cannot go out to GROUP:PORT (WHY); the instance goes on and tries
//    again every second"           the socket cannot be opened, or a report not sent
//   "status reports go out to GROUP:PORT"   the next report that went out after that
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "networkManager.h"
#include "ofxUDPManager.h"
#include "statusReport.h"

namespace clstatus {

struct senderSettings {
  std::string group = kDefaultStatusGroup;  // strict dotted-decimal multicast group
  int port = kDefaultStatusPort;
  std::string name;  // the instance's name in its reports (InstanceName)
  std::string id;    // the instance's id in its reports (InstanceId)
};

// The id a report gives the instance: 16 hex digits of a hash of the machine's id and the
// data folder's full path, so that a restart keeps it and two folders on one machine are
// two instances. Cloned machines that share a machine id share it too; the monitor tells
// them apart by their source address.
std::string InstanceId(const std::string& machineId, const std::string& dataFolder);
// The same for this machine (MachineId) and `dataFolder` (--data's text; empty: "data"),
// made a full path.
std::string InstanceId(const std::string& dataFolder);
// COLOURLINK_MACHINE_ID when set, else /etc/machine-id or /var/lib/dbus/machine-id, else
// the host name.
std::string MachineId();

// The name a report gives the instance: `name` (--name) when set, else `title` (the window
// title), else the host name and the data folder's last part ("pc-3 data"; the folder alone
// when there is no host name). `dataFolder` is --data's text; empty: "data".
std::string InstanceName(const std::string& name, const std::string& title, const std::string& host,
                         const std::string& dataFolder);
// The same with this machine's host name (clnet::HostName).
std::string InstanceName(const std::string& name, const std::string& title, const std::string& dataFolder);

class statusSender {
 public:
  static constexpr int64_t kEveryMs = 1000;    // a report at least this often
  static constexpr int64_t kLeastGapMs = 200;  // never two reports closer than this
  // The local address is asked for again after this many reports.
  static constexpr uint32_t kAddressEvery = 10;

  explicit statusSender(senderSettings settings);
  statusSender(const statusSender&) = delete;
  statusSender& operator=(const statusSender&) = delete;

  // After the link's setup: opens the socket and sends the first report. The clock is the
  // link's (networkManager::now), so that the report's silence and the link's agree.
  void start(const networkManager& link);
  // After each frame's link step: counts the frame and sends a report when one is due.
  void frame(const networkManager& link);
  bool displayAsleep = false;  // reported as the state asleep, whatever the link's
  // At a clean end: sends the last report, state "stopped", whatever the gap since the last.
  void stop(const networkManager& link);

  uint32_t reportsSent() const { return sequence_; }  // reports built and handed to Send
  const Report& lastReport() const { return report_; }
  bool socketOpen() const { return open_; }

 private:
  bool openSocket(const networkManager& link);
  void send(const networkManager& link, int64_t now, State state);
  void measure(const networkManager& link, int64_t now);
  void fill(const networkManager& link, int64_t now, State state);

  senderSettings settings_;
  std::string where_;  // "group:port"
  clnet::Ipv4Address group_;  // settings_.group, read once
  bool groupRead_ = false;
  ofxUDPManager socket_;
  bool open_ = false;
  bool attempted_ = false;
  cldiag::Latch failing_;

  Report report_;
  uint32_t sequence_ = 0;
  bool reported_ = false;   // a report was due before
  State lastState_ = State::neverReceived;  // the state when the last one was due
  int64_t startMs_ = 0;
  bool stopped_ = false;
  int64_t lastSentMs_ = 0;
  int64_t nextDueMs_ = 0;

  // The rates over the last whole window of about a second.
  int64_t windowStartMs_ = 0;
  uint64_t windowFrames_ = 0;
  uint32_t windowRecordsAtStart_ = 0;
  double framesPerSecond_ = 0;
  double recordsPerSecond_ = 0;
};

}  // namespace clstatus
