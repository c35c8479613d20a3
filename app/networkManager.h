// The colour link manager: the instance's role, multicast group and port, its one UDP
// socket and the current colour record.
//
// Server: every frame sends `packet` to the group in its wire form (networkPacket.h), with
// the count of records sent so far in the reserved field. Client: every frame drains the
// socket and applies the last record taken in as the background. While the socket is not open, each
// frame makes one new attempt instead.
//
// Its own fields are the link's seven, public: amServer, packet, ip, portNum, udpManager,
// connected, sendBuffer. What came since lives in objects of their own: `options` (what the
// program sets before setup), `choices` (the interface and the chosen server, from
// loadIdSettings), and, private, the opening attempts, the server's sends and the client's
// drains. Status reports and tests read the rest through the const members below, a
// read-only view; nothing outside reaches into udpManager's socket (frameLockHandle).
//
// Console lines, on standard output:
//   the settings banner                            from loadIdSettings
//   "conneted \n"                                  server, when the socket opens
//   "---------- trying to bind --------- \n"       client, every attempt; when options.quiet, only
//                                                  the attempt in setup
//   "bound \n"                                     client, when the socket opens
//   "got a packet ! R G B \n"                      client, once per frame that got records,
//                                                  unless quiet
//
// The two lines of every frame, the trying line and "got a packet", are dropped whole when
// standard output cannot take them at once (a pipe that nobody reads), so that the frame
// loop never waits on the console; standard error tells the drops (diagnostics.h,
// frameLines). The banner, "conneted \n" and "bound \n" come once or on a change of state
// and are always written, waiting if need be.
//
// Diagnostics for people go to standard error (diagnostics.h), each once when its
// condition starts and once when it ends: settings files that cannot be read, elements
// missing or misspelt, values that cannot work, a socket that cannot be opened and why,
// sends that fail or are dropped, a second sender on the group, no record for 2.5 s,
// records ignored as not from the chosen server.
//
// A client with a chosen server (choices.serverAddress) applies records from that address only: it
// asks the system for the group's datagrams from the server alone where the system can
// (ofxUDPManager::SetSourceFilter), and in any case consumes, counts and ignores in its drain
// every record from another sender. Without one, every sender's records apply.
//
// With the room's key (keyedLink.h) the server sends keyed datagrams instead of the bare
// record, and a client applies only those the key admits; without one, nothing changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backupServer.h"
#include "diagnostics.h"
#include "keyedLink.h"
#include "linkSettings.h"
#include "linkSocket.h"
#include "linkWatch.h"
#include "networkPacket.h"
#include "ofxUDPManager.h"
#include "statusReport.h"

class networkManager {
 public:
  // Creates the socket (its result is not examined: a failed Create shows later as
  // attempts that keep failing).
  networkManager();
  ~networkManager() = default;  // udpManager closes the socket
  networkManager(const networkManager&) = delete;
  networkManager& operator=(const networkManager&) = delete;

  // Reads the settings, prints the banner, then makes the first attempt to open the
  // socket for the role. Called once.
  void setup();
  // The frame step: the server sends `packet`; a client drains its socket.
  void update();

  // Reads the role, group, port and interface through the link's reader (linkSettings.h),
  // `overrides` winning over the files, prints the settings banner, eight lines, on
  // standard output and flushes it (a chosen interface adds "multicast interface:\n" and
  // its text before the role line), then tells on standard error, once each, what the
  // reader found wrong with the files and the overrides. Sets
  // choices.serverAddress from options.serverOverride when that is set, else from the network file's
  // <server> when that is an address.
  void loadIdSettings();

  // Server: bind the port and set the group as destination, sending through the chosen
  // interface when there is one; prints "conneted \n" on success, nothing on failure.
  // Both roles open their socket through the link's one opener (linkSocket.h), whose
  // wording the failure line on standard error takes.
  // As bind, every attempt after the first starts from a fresh socket, and a group that is
  // no address fails without any socket call (no name is ever looked up).
  // Once open, sends never wait: a record the socket's queue cannot take is dropped, and
  // the queue is kept short (ofxUDPManager::KeepSendQueueShort), so that behind a slow link
  // the records that do go out are at most a few records old. While sends fail, a chosen
  // interface is chosen again every frame, so that the server follows when its card comes
  // back (deleted and made again with the same address).
  void connect();
  // Client: prints the trying line, binds and joins (on the chosen interface when there is
  // one); prints "bound \n" on success. Sets the receive limit to 0 (poll only) whatever
  // the result. An interface text that is no local IPv4 address fails as a failed join
  // does. Every attempt after the first starts from a fresh socket, so a failed join
  // leaves no bound port behind and "can't bind to port \n" means the port is taken.
  // Once open, a client that has had no record for 2.5 s renews its membership of the
  // group now and then, silently, so that it follows again when its network comes back.
  // With choices.serverAddress set, the membership is for the server's datagrams only where the
  // system allows it; the first attempt that opens the socket says on standard error
  // which of the two it got.
  void bind();
  // Copies `record` into sendBuffer and sends it when the socket is open; otherwise makes a
  // connect attempt instead and sends nothing this time.
  void broadcast(networkPacket record);
  // One receive: true and *out overwritten when the datagram is a record by the datagram
  // rule (networkPacket.h: 1 to 16 bytes, missing trailing bytes read as 0). False, *out
  // untouched, for nothing waiting, an empty or overlong datagram or an error, and for any
  // datagram from a sender other than the chosen server or, with a key, one the key does not
  // admit (consumed and counted); while the
  // socket is not open it makes a bind attempt and returns false.
  // The frame's drain (update) goes on past an empty or overlong datagram and past one
  // from another sender, each counting as a read toward drainLimit(); it ends when nothing
  // is waiting or a receive fails.
  bool receive(networkPacket* out);

  bool amServer = false;      // true for the server; set by loadIdSettings
  networkPacket packet = {};  // the current colour record
  std::string ip;             // multicast group, dotted-decimal; set by loadIdSettings
  uint16_t portNum = 0;       // group's UDP port; set by loadIdSettings
  ofxUDPManager udpManager;   // the instance's one socket
  bool connected = false;     // the socket is open for the role; never goes back to false
  char sendBuffer[clrecord::kRecordSize];        // staging copy of the record that broadcast sends

  // What the program (main) or a test sets before setup; the link only reads it.
  struct linkOptions {
    // No "got a packet" lines, and the trying line (with BindMcast's "can't bind to port")
    // only for the attempt in setup; everything else still prints.
    bool quiet = false;
    cllink::LinkOverrides overrides;  // the command line's values that win over the files
    std::string serverOverride;  // --server-address: wins over the network file's <server>
    // Most receives in one frame; 0: from the receive buffer's size, when the client binds.
    int drainLimit = 0;
    // The clock of the silence and settling times (milliseconds; only differences count).
    int64_t (*clockMs)() = cldiag::SteadyMs;
    // When set, every receive of the drain goes through this instead of udpManager.Receive,
    // so that a test can stand in for a socket that never runs dry or fails.
    int (*receiveThrough)(ofxUDPManager* socket, char* buffer, int length) = nullptr;
    // --backup: a server that stands by while another server sends (backupServer.h); null
    // for every other instance. Its state is what the status reports tell of a backup.
    std::unique_ptr<clbackup::backupServer> backup;
  };
  linkOptions options;

  // The link's values beyond the group and port, set by loadIdSettings (a test may set them
  // before connect or bind); every attempt reads them.
  struct linkChoices {
    std::string multicastInterface;  // local interface's IPv4 address; empty: the system picks
    // The server whose records a client applies, strict dotted-decimal; empty: any sender.
    // Plays no part on the server.
    std::string serverAddress;
    std::vector<std::string> settingsProblems;  // what the reader said of the files, for reports
  };
  linkChoices choices;

  // The room's key, when one is named (keyedLink.h): the server sends keyed datagrams, a
  // client applies only those the key admits. Set by loadIdSettings.
  clapp::keyedLink keyed;

  // The link's counts, read-only: what status reports and tests see of the drain and the
  // sends.
  uint32_t recordsSent() const { return server_.recordsSent; }  // handed to Send; in the reserved field
  uint64_t recordsTaken() const { return client_.recordsTaken; }  // client: taken in by its drains
  // Client: records missing between those of the sender it follows, by their counters.
  // A counter that goes back by more than kReorderedBy starts the count again (a server
  // restarted); one that goes back less is a record that came late, not a loss.
  uint64_t recordsLost() const { return client_.recordsLost; }
  // Most receives in one frame: options.drainLimit, else set when the client binds.
  int drainLimit() const { return options.drainLimit > 0 ? options.drainLimit : client_.drainLimit; }
  int64_t now() const { return options.clockMs(); }       // the link's clock
  static constexpr uint32_t kReorderedBy = 64;

  // What status reports (statusSender.h) tell of the link, whatever the options. Every
  // frame may read them: nothing here allocates but statusDetail.
  // The link's state at `now` (options.clockMs): a server is sending, or send-failing while its
  // socket is not open or its sends fail or are dropped; a client cannot-join while its
  // socket is not open, never-received before its first record, no-record after kSilenceMs
  // without one, following otherwise.
  clstatus::State statusState(int64_t now) const;
  // Why, in the failing states (the system's reason, the card that is missing, the group
  // that is no address); "" in the others.
  std::string statusDetail() const;
  // The group in dotted decimal as the link reads it ("0xefff4c43" is 239.255.76.67); `ip`
  // as written when it is no address.
  std::string groupInEffect() const;
  // Client: seconds since its last record, or since its socket opened before the first;
  // 0 on the server and while the socket is not open.
  double silentSeconds(int64_t now) const;
  // The client's socket, once open, as the runner's frame lock waits on it (ofLockFramesTo);
  // -1 on the server and while it is not open. The socket changes with every attempt until
  // one opens, and stays from then on.
  intptr_t frameLockHandle() const {
    return connected && !amServer ? static_cast<intptr_t>(udpManager.m_sock) : -1;
  }
  // A record applied (client) or handed to Send (server), and its counter.
  bool hasRecord() const { return amServer ? server_.recordsSent > 0 : client_.gotRecords; }
  uint32_t lastCounter() const { return amServer ? server_.recordsSent - 1 : clrecord::Counter(packet); }
  // Senders whose records the client heard lately (0, 1, or 2 for two or more); 0 on the
  // server.
  int sendersHeard(int64_t now) const { return amServer ? 0 : client_.senders.heard(now); }


  // No record for this long is silence: the client says so and renews its membership.
  static constexpr int64_t kSilenceMs = cldiag::kQuietMs;
  // While silent, the membership is renewed at most this often.
  static constexpr int64_t kRenewEveryMs = 2000;

 private:
  friend class clbackup::backupServer;  // counts its sends in the link's counter
  // Reads `ip` into group_; false when it is no address (a host name among them).
  bool readGroup();
  // One attempt to open the socket for the role (linkSocket.h), and what it tells.
  void open(cllink::SocketPlan plan);
  void watchOpen(const cllink::OpenResult& result);
  void watchRecords(bool got);
  void drain();
  // kNone ends the drain: nothing waiting, a failed receive, or the bind attempt.
  enum class Take { kRecord, kIgnored, kDropped, kNone };
  // One receive, as receive() but telling an ignored record from nothing.
  Take take(networkPacket* out);
  void countGaps(const clnet::Endpoint& from, uint32_t counter);

  // Opening the socket: the attempts and what they found.
  struct opening {
    bool attempted = false;    // an attempt to open the socket has been made
    bool bindTried = false;    // bind has run once, and with it the attempt in setup
    clnet::Ipv4Address group;  // `ip` read as an address
    std::string groupText;     // the text group was read from
    bool groupRead = true;     // `ip` could be read as an address
    std::string where;         // "group:port", for the diagnostics
    uint64_t failedAttempts = 0;
    cldiag::Latch failing;
    cllink::OpenResult last;   // the last failed attempt
  };
  // The server's sends.
  struct sending {
    uint32_t recordsSent = 0;
    cldiag::sendWatch sends;
  };
  // The client's drains and what it watches of them.
  struct receiving {
    int drainLimit = 0;
    uint64_t recordsTaken = 0;
    uint64_t recordsLost = 0;
    cldiag::Latch silence;
    bool gotRecords = false;
    int64_t lastRecordMs = 0;  // last record, or the moment the socket opened
    int64_t nextRenewMs = 0;
    cldiag::senderWatch senders;
    bool onlyServer = false;    // choices.serverAddress holds an address, read by the last attempt
    clnet::Ipv4Address server;  // that address
    bool filterTold = false;
    cldiag::ignoredWatch ignored;
    cldiag::frameLines frameLines;
    bool haveCounter = false;     // a counter of the followed sender was seen
    clnet::Endpoint counterFrom;  // its sender
    uint32_t nextCounter = 0;     // the counter expected next from it
  };
  opening opening_;
  sending server_;
  receiving client_;
};
