#include "ofxUDPManager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kNoLimit = 65535;

void Say(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

}  // namespace

bool ofxUDPManager::m_bWinsockInit = false;

ofxUDPManager::ofxUDPManager()
    : m_sock(clnet::kInvalidSocket),
      m_iRecvTimeout(kNoLimit),
      m_iSendTimeout(kNoLimit),
      m_bNonBlockMode(false),
      m_localAddr{},
      m_remoteAddr{},
      m_bRemoteAddrKnown(false),
      m_bMulticastIfSet(false),
      m_bMulticastIfValid(false),
      m_multicastIf{},
      m_bSourceSet(false),
      m_source{},
      m_bSourceJoined(false) {
  if (!m_bWinsockInit) {
    // A failed start-up goes unnoticed: every socket call fails afterwards anyway.
    clnet::StartSocketLibrary();
    m_bWinsockInit = true;
  }
}

ofxUDPManager::~ofxUDPManager() {
  if (HasSocket()) Close();
}

bool ofxUDPManager::Create() {
  if (HasSocket()) return false;
  m_sock = clnet::OpenUdpSocket();
  if (!HasSocket()) return false;
  clnet::SetReuseAddress(m_sock, true);
  // Every room on the machine binds the same port on every local address; without this a
  // socket would take in the records of groups that only its neighbours joined.
  clnet::ReceiveOnlyJoinedGroups(m_sock);
  return true;
}

bool ofxUDPManager::Close() {
  if (!HasSocket()) return false;
  if (!clnet::CloseSocket(m_sock)) return false;
  m_sock = clnet::kInvalidSocket;
  return true;
}

bool ofxUDPManager::Bind(unsigned short port) {
  m_localAddr = clnet::Endpoint{clnet::Ipv4Address::Any(), port};
  // Without a socket the platform's bind fails on the invalid handle.
  return clnet::BindSocket(m_sock, m_localAddr);
}

bool ofxUDPManager::BindMcast(const char* group, unsigned short port) {
  return BindMcast(clnet::ParseDottedDecimal(group), port);
}

bool ofxUDPManager::BindMcast(clnet::Ipv4Address group, unsigned short port) {
  if (!Bind(port)) {
    if (m_bSayBindFailure) Say("can't bind to port \n");
    return false;
  }
  m_bSourceJoined = false;
  if (m_bMulticastIfSet && !m_bMulticastIfValid) return false;
  return Join(group, m_bMulticastIfSet ? m_multicastIf : clnet::Ipv4Address::Any());
}

bool ofxUDPManager::Join(clnet::Ipv4Address group, clnet::Ipv4Address card) {
  m_bSourceJoined = m_bSourceSet && clnet::JoinSourceGroup(m_sock, group, m_source, card);
  return m_bSourceJoined || clnet::JoinGroup(m_sock, group, card);
}

bool ofxUDPManager::RenewMembership(const char* group) {
  return RenewMembership(clnet::ParseDottedDecimal(group));
}

bool ofxUDPManager::RenewMembership(clnet::Ipv4Address group) {
  if (!HasSocket() || (m_bMulticastIfSet && !m_bMulticastIfValid)) return false;
  const clnet::Ipv4Address card = m_bMulticastIfSet ? m_multicastIf : clnet::Ipv4Address::Any();
  // The old membership may be gone with its interface; then only the join matters.
  if (m_bSourceJoined) {
    clnet::LeaveSourceGroup(m_sock, group, m_source, card);
  } else {
    clnet::LeaveGroup(m_sock, group, card);
  }
  return Join(group, card);
}

bool ofxUDPManager::SetSourceFilter(const char* address) {
  m_bSourceSet = address && *address && clnet::ParseIPv4(address, &m_source);
  if (!m_bSourceSet) m_source = clnet::Ipv4Address::Any();
  return m_bSourceSet || !address || !*address;
}

bool ofxUDPManager::Connect(const char* address, unsigned short port) {
  m_remoteAddr = clnet::Endpoint{};
  if (!HasSocket()) return false;
  if (!clnet::ResolvesToIPv4(address)) return false;
  m_remoteAddr = clnet::Endpoint{clnet::ParseDottedDecimal(address), port};
  return true;
}

bool ofxUDPManager::Connect(clnet::Ipv4Address address, unsigned short port) {
  m_remoteAddr = clnet::Endpoint{};
  if (!HasSocket()) return false;
  m_remoteAddr = clnet::Endpoint{address, port};
  return true;
}

bool ofxUDPManager::PrepareMulticastSend(unsigned short port) {
  if (!Bind(port)) return false;
  // TTL 1 keeps the datagrams on the local segment.
  SetTTL(1);
  return !m_bMulticastIfSet ||
         (m_bMulticastIfValid && clnet::SetMulticastInterface(m_sock, m_multicastIf));
}

bool ofxUDPManager::ConnectMcast(const char* group, unsigned short port) {
  return PrepareMulticastSend(port) && Connect(group, port);
}

bool ofxUDPManager::ConnectMcast(clnet::Ipv4Address group, unsigned short port) {
  if (!PrepareMulticastSend(port)) return false;
  m_remoteAddr = clnet::Endpoint{group, port};
  return true;
}

bool ofxUDPManager::SetMulticastInterface(const char* address) {
  if (!address || !*address) {
    m_bMulticastIfSet = false;
    m_bMulticastIfValid = false;
    m_multicastIf = clnet::Ipv4Address::Any();
    // A socket that followed an earlier choice goes back to the system's.
    return !HasSocket() || clnet::SetMulticastInterface(m_sock, m_multicastIf);
  }
  m_bMulticastIfSet = true;
  m_bMulticastIfValid = clnet::ParseIPv4(address, &m_multicastIf);
  if (!m_bMulticastIfValid) return false;
  return !HasSocket() || clnet::SetMulticastInterface(m_sock, m_multicastIf);
}

bool ofxUDPManager::KeepSendQueueShort() {
  if (!HasSocket()) return false;
  const bool shorter = clnet::UseSmallestSendBuffer(m_sock);
  return clnet::AskForLocalErrors(m_sock) && shorter;
}

int ofxUDPManager::Send(const char* data, int length) {
  if (!HasSocket()) return -1;
  // A zero limit is a test for room; a send that does not wait gives the same answer in
  // one system call, and cannot block between the test and the send.
  const bool poll = m_iSendTimeout == 0;
  if (!poll && m_iSendTimeout != kNoLimit &&
      clnet::WaitWritable(m_sock, m_iSendTimeout) == clnet::Readiness::kTimedOut) {
    return -2;
  }
  const int sent = clnet::SendTo(m_sock, data, length, m_remoteAddr, poll);
  return sent == clnet::kSendQueueFull ? -2 : sent;
}

int ofxUDPManager::SendAll(const char* data, int length) {
  // A datagram socket never sends part of a buffer, so one send is the whole of it.
  return Send(data, length);
}

int ofxUDPManager::ReceiveOther(char* buffer, int length) {
  m_bTooLong = false;
  if (!HasSocket()) {
    Say("INVALID_SOCKET");
    return -1;
  }
  if (length < 0) return -1;
  // A failed wait goes on to the receive, which then reports what is wrong.
  if (m_iRecvTimeout != kNoLimit &&
      clnet::WaitReadable(m_sock, m_iRecvTimeout) == clnet::Readiness::kTimedOut) {
    return -2;
  }
  // The sender goes straight to m_remoteAddr: the platform writes it only when a datagram
  // was taken, so a failed receive leaves it as it was.
  return Settle(buffer, length, clnet::ReceiveFrom(m_sock, buffer, length, &m_remoteAddr));
}

int ofxUDPManager::Settle(char* buffer, int length, int got) {
  m_bTooLong = got == clnet::kDatagramTooLong;
  switch (got) {
    case clnet::kReceiveFailed:
      std::memset(buffer, 0, static_cast<size_t>(length));
      m_bRemoteAddrKnown = false;
      return -1;
    case clnet::kDatagramTooLong:  // the buffer is full of its first bytes
      m_bRemoteAddrKnown = false;
      return -1;
    default:
      // Received straight into the caller's buffer; only the bytes after it are cleared.
      std::memset(buffer + got, 0, static_cast<size_t>(length - got));
      m_bRemoteAddrKnown = got > 0;
      return got;
  }
}

bool ofxUDPManager::GetRemoteAddr(char* out) const {
  if (!HasSocket() || !m_bRemoteAddrKnown) return false;
  clnet::FormatDottedDecimal(m_remoteAddr.address, out);
  return true;
}

int ofxUDPManager::GetMaxMsgSize() const {
  return HasSocket() ? clnet::MaxMessageSize(m_sock) : 0;
}

int ofxUDPManager::GetReceiveBufferSize() const {
  int size = 0;
  if (!HasSocket() || !clnet::GetReceiveBufferSize(m_sock, &size)) return 0;
  return size;
}

int ofxUDPManager::GetSendBufferSize() const {
  int size = 0;
  if (!HasSocket() || !clnet::GetSendBufferSize(m_sock, &size)) return 0;
  return size;
}

bool ofxUDPManager::SetReceiveBufferSize(int size) {
  return HasSocket() && clnet::SetReceiveBufferSize(m_sock, size);
}

bool ofxUDPManager::SetSendBufferSize(int size) {
  return HasSocket() && clnet::SetSendBufferSize(m_sock, size);
}

bool ofxUDPManager::SetReuseAddress(bool on) {
  return HasSocket() && clnet::SetReuseAddress(m_sock, on);
}

bool ofxUDPManager::SetEnableBroadcast(bool on) {
  // No test for a missing socket: the call fails on the invalid handle.
  return clnet::SetBroadcast(m_sock, on);
}

bool ofxUDPManager::SetNonBlocking(bool on) {
  m_bNonBlockMode = on;
  return clnet::SetNonBlocking(m_sock, on);
}

int ofxUDPManager::GetTTL() const {
  if (!HasSocket()) return 0;
  int ttl = 0;
  if (!clnet::GetMulticastTtl(m_sock, &ttl)) return -1;
  return ttl;
}

bool ofxUDPManager::SetTTL(int ttl) {
  return HasSocket() && clnet::SetMulticastTtl(m_sock, ttl);
}
