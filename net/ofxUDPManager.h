// One UDP socket over IPv4: bind a port with address reuse, join a multicast group or fix
// a destination, move single datagrams with an optional time limit in whole seconds.
//
// Results are the only report: bool, or for the transfers a byte count, -1 (no socket or
// the platform call failed) or -2 (the time limit passed). No platform error code leaves
// the class. It prints in two places only, on standard output:
//   "can't bind to port \n"  when the bind step of BindMcast fails (unless
//                            SetBindFailureLine(false));
//   "INVALID_SOCKET"         (no line end) when Receive is called without a socket.
//
// Time limits: 65535 means no limit (no readiness wait; the socket's mode decides whether
// the transfer blocks), 0 tests readiness once without waiting, any other value waits that
// many whole seconds.
//
// A socket can be bound once. Once a bind step has succeeded, every later Bind, BindMcast
// or ConnectMcast on that socket fails at its bind step; retrying needs Close and Create.
//
// Not thread-safe; one object is used by one thread at a time, and objects are not
// constructed on two threads at once.
#pragma once

#include "socket_platform.h"

class ofxUDPManager {
 public:
  // The negative results of Send and Receive.
  static constexpr int kFailed = -1;
  static constexpr int kTimeLimitPassed = -2;  // with a limit of 0: nothing waiting, or no room

  ofxUDPManager();
  virtual ~ofxUDPManager();  // closes the socket when one is held
  // One object owns one socket; a copy would close it twice.
  ofxUDPManager(const ofxUDPManager&) = delete;
  ofxUDPManager& operator=(const ofxUDPManager&) = delete;

  // Opens a new socket and asks for address reuse, so that several sockets on one host
  // can bind the same port, and for the multicast of the groups it joins itself only
  // (clnet::ReceiveOnlyJoinedGroups), so that each of them hears its own group. False when a socket is already held (it stays open) or none
  // can be opened.
  bool Create();

  // Closes the socket. False without a socket, or when closing fails (the handle stays).
  // The addresses and m_bRemoteAddrKnown are left as they were.
  bool Close();

  // Binds the socket to `port` (host byte order) on every local address. False without a
  // socket, when it is already bound, or when the port is held in a way reuse does not
  // allow.
  bool Bind(unsigned short port);

  // Binds `port`, then joins the dotted-decimal multicast group on the interface that the
  // system picks, or on the one chosen with SetMulticastInterface. The bind comes first so that the join applies to a socket that already
  // receives on the port. Bind failure: prints "can't bind to port \n", false. Join
  // failure (the text is no multicast group, the chosen interface is not local or was no
  // address): false, prints nothing, and the socket stays bound.
  bool BindMcast(const char* group, unsigned short port);
  // As above, for a group already read as an address.
  bool BindMcast(clnet::Ipv4Address group, unsigned short port);
  // Whether BindMcast prints "can't bind to port \n" when its bind step fails (it does
  // until told otherwise), for a caller that keeps its console quiet while it retries.
  void SetBindFailureLine(bool print) { m_bSayBindFailure = print; }

  // Leaves `group` and joins it again, on the interface BindMcast joins on, for a receiver
  // whose membership may have gone with its network (an interface deleted and made again,
  // a link that went down). A membership for one sender (SetSourceFilter) is renewed as
  // one. True when the join succeeded. Prints nothing.
  bool RenewMembership(const char* group);
  bool RenewMembership(clnet::Ipv4Address group);

  // Sets the destination of Send/SendAll to `address`:`port`. m_remoteAddr is cleared
  // first. False without a socket or when the text does not resolve; a dotted-decimal
  // text resolves to itself without a lookup. The socket itself stays unconnected.
  bool Connect(const char* address, unsigned short port);
  // As above, for an address already read: nothing is looked up. False without a socket.
  bool Connect(clnet::Ipv4Address address, unsigned short port);

  // Binds `port`, sets the multicast time-to-live to 1 (its result ignored), then
  // Connect(group, port). With an interface chosen by SetMulticastInterface it applies it
  // between the two. False on a bind failure, an unresolved text, or a chosen interface
  // that is not local or was no address (the socket stays bound); prints nothing.
  bool ConnectMcast(const char* group, unsigned short port);
  // As above, for a group already read as an address: nothing is looked up.
  bool ConnectMcast(clnet::Ipv4Address group, unsigned short port);

  // Chooses the local interface for multicast by the dotted-decimal IPv4 address it holds,
  // for hosts with more than one network card. From then on BindMcast joins on it and
  // ConnectMcast sends through it; a socket already held also sends through it at once
  // (IP_MULTICAST_IF), so a bound sender follows. A group already joined stays joined where
  // it was. A null or empty text goes back to the system's choice. Until the first call,
  // nothing here changes what the other operations do.
  // False when the text is no dotted-decimal address, or when the held socket refuses it
  // (no local interface holds it). An unparsable text is still remembered: later BindMcast
  // and ConnectMcast fail after their bind step, as a failed join does, so a caller that
  // retries sees the same failures as with a wrong group. Prints nothing.
  bool SetMulticastInterface(const char* address);

  // Chooses the one sender whose datagrams to the group the receiver wants, by its
  // dotted-decimal IPv4 address. From then on BindMcast and RenewMembership ask the system
  // for the group's datagrams from that sender only (a source-specific membership); where
  // the system refuses or has none, they join for every sender as without it, and
  // SourceJoined() says so. Datagrams sent straight to the port are not filtered: a caller
  // that must ignore other senders still checks m_remoteAddr. A null or empty text goes
  // back to every sender, for the next BindMcast. False, and no sender chosen, when the
  // text is no dotted-decimal address. Prints nothing.
  bool SetSourceFilter(const char* address);
  // Whether the membership of the last BindMcast or RenewMembership is for the chosen
  // sender only.
  bool SourceJoined() const { return m_bSourceJoined; }

  // For a sender behind links that may be slower than its datagrams: the smallest send
  // buffer and local errors (clnet::UseSmallestSendBuffer, AskForLocalErrors), so that with a
  // send limit of 0 a datagram that cannot go out soon gives -2 instead of waiting in a long
  // queue or vanishing in the interface's. False without a socket or when the system refuses.
  bool KeepSendQueueShort();

  // Sends one datagram of `length` bytes to m_remoteAddr, after the send time-limit wait.
  // Bytes sent, -1 (no socket, negative length, send failed) or -2. With a limit of 0 the
  // test for room and the send are one call that never blocks: -2 when the socket's queue
  // cannot take the datagram at once. Prints nothing.
  int Send(const char* data, int length);
  // As Send; one send carries a whole datagram.
  int SendAll(const char* data, int length);

  // Takes one datagram into `buffer`, after the receive time-limit wait:
  //   n > 0  a datagram of n bytes, followed by zeros up to `length`;
  //   0      a zero-length datagram;
  //   -1     no socket (prints "INVALID_SOCKET"), negative length, the receive failed, or
  //          the datagram was longer than `length` (its first `length` bytes are in the
  //          buffer);
  //   -2     the limit passed with nothing waiting: buffer and sender left as they were.
  // Every call that takes a datagram consumes it whatever the result, and leaves all
  // `length` bytes of the buffer defined (datagram, then zeros; zeros after a failed
  // receive). The sender's address goes to m_remoteAddr, so a later Send goes to it.
  // With a limit of 0 the test and the receive are one non-blocking system call.
  // Inline, so that a client draining its socket pays one call per poll, not two.
  // ReceiveWasTooLong() tells the two kinds of -1 apart.
  int Receive(char* buffer, int length) {
    if (m_iRecvTimeout != 0 || !HasSocket() || length < 0) return ReceiveOther(buffer, length);
    const int got = clnet::ReceiveFrom(m_sock, buffer, length, &m_remoteAddr, true);
    if (got == clnet::kNothingWaiting) {
      m_bTooLong = false;
      return kTimeLimitPassed;
    }
    return Settle(buffer, length, got);
  }

  // Whether the last Receive's -1 was a datagram longer than its buffer, taken and
  // dropped (its sender is in m_remoteAddr), rather than a failure. False after any other
  // result.
  bool ReceiveWasTooLong() const { return m_bTooLong; }

  void SetTimeoutSend(int seconds) { m_iSendTimeout = seconds; }  // stored as given
  void SetTimeoutReceive(int seconds) { m_iRecvTimeout = seconds; }
  int GetTimeoutSend() const { return m_iSendTimeout; }
  int GetTimeoutReceive() const { return m_iRecvTimeout; }

  // Writes the last datagram's sender as dotted-decimal text into `out` (at least 16
  // bytes). False without a socket or when the last Receive did not return a positive
  // count.
  bool GetRemoteAddr(char* out) const;

  // 0 without a socket or when the query fails; otherwise the largest datagram the socket
  // can send (65507, the IPv4 UDP limit, on BSD sockets).
  int GetMaxMsgSize() const;
  // 0 without a socket or when the query fails.
  int GetReceiveBufferSize() const;
  int GetSendBufferSize() const;
  // False without a socket or when the system refuses.
  bool SetReceiveBufferSize(int size);
  bool SetSendBufferSize(int size);
  bool SetReuseAddress(bool on);
  bool SetEnableBroadcast(bool on);
  // Stores the wish in m_bNonBlockMode even when switching the socket fails (false).
  bool SetNonBlocking(bool on);
  // Multicast time-to-live: 0 without a socket, -1 when the query fails.
  int GetTTL() const;
  bool SetTTL(int ttl);

  clnet::SocketHandle m_sock;  // clnet::kInvalidSocket while none is held
  int m_iRecvTimeout;          // whole seconds; 65535 means never wait
  int m_iSendTimeout;          // whole seconds; 65535 means never wait
  bool m_bNonBlockMode;        // last SetNonBlocking wish; a new socket blocks
  clnet::Endpoint m_localAddr;   // what the last bind step bound to
  clnet::Endpoint m_remoteAddr;  // destination of sends; every receive writes the sender here
  bool m_bRemoteAddrKnown;     // the last Receive returned > 0, so m_remoteAddr is its sender
  bool m_bSayBindFailure = true;  // BindMcast prints "can't bind to port \n" on a failed bind
  bool m_bMulticastIfSet;      // SetMulticastInterface chose an interface (or gave no address)
  bool m_bMulticastIfValid;    // that text was an address; false makes the multicast binds fail
  clnet::Ipv4Address m_multicastIf;  // the chosen interface's address
  bool m_bSourceSet;           // SetSourceFilter chose a sender
  clnet::Ipv4Address m_source; // that sender's address
  bool m_bSourceJoined;        // the membership is for m_source only
  bool m_bTooLong = false;     // the last Receive's -1 was an overlong datagram

  static bool m_bWinsockInit;  // the socket library has been started in this process

 private:
  bool HasSocket() const { return m_sock != clnet::kInvalidSocket; }
  // ConnectMcast's steps before the destination: bind, time-to-live, chosen interface.
  bool PrepareMulticastSend(unsigned short port);
  // The membership for the chosen sender, or, where that is refused, for every sender.
  bool Join(clnet::Ipv4Address group, clnet::Ipv4Address card);
  // Receive without a socket, with a bad length, or with a limit other than 0.
  int ReceiveOther(char* buffer, int length);
  // The rest of a receive that took a datagram or failed: the buffer's tail and the
  // sender flag, and the result.
  int Settle(char* buffer, int length, int got);
};
