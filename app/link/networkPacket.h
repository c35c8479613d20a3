// The colour record, its wire form and what a client makes of a datagram: the one
// definition the program, the tools and the tests share.
//
// On the wire a record is the whole payload of one UDP datagram: 16 bytes, the four
// fields below in order, each a little-endian 32-bit integer, nothing between or after
// them. The server puts its count of records sent (from 0, unsigned) into the reserved
// field; receivers of the colour never read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct networkPacket {
  int32_t red;       // 0 to 255 scale, never clamped
  int32_t green;
  int32_t blue;
  int32_t reserved;  // the server's frame counter
};

static_assert(sizeof(networkPacket) == 16, "networkPacket must be 16 bytes without padding");
static_assert(std::is_trivially_copyable<networkPacket>::value, "networkPacket is copied as bytes");

namespace clrecord {

constexpr std::size_t kRecordSize = sizeof(networkPacket);
constexpr std::size_t kCounterOffset = offsetof(networkPacket, reserved);

using RecordBytes = std::array<unsigned char, kRecordSize>;

inline void StoreLittleEndian32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t LoadLittleEndian32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Writes the kRecordSize wire bytes of `record` to `out`.
inline void EncodeRecord(const networkPacket& record, unsigned char* out) {
  StoreLittleEndian32(out + offsetof(networkPacket, red), static_cast<uint32_t>(record.red));
  StoreLittleEndian32(out + offsetof(networkPacket, green), static_cast<uint32_t>(record.green));
  StoreLittleEndian32(out + offsetof(networkPacket, blue), static_cast<uint32_t>(record.blue));
  StoreLittleEndian32(out + kCounterOffset, static_cast<uint32_t>(record.reserved));
}

inline RecordBytes EncodeRecord(const networkPacket& record) {
  RecordBytes bytes;
  EncodeRecord(record, bytes.data());
  return bytes;
}

// Reads kRecordSize wire bytes. The casts keep the bits: two's complement on every
// platform this builds for.
inline networkPacket DecodeRecord(const unsigned char* in) {
  networkPacket record;
  record.red = static_cast<int32_t>(LoadLittleEndian32(in + offsetof(networkPacket, red)));
  record.green = static_cast<int32_t>(LoadLittleEndian32(in + offsetof(networkPacket, green)));
  record.blue = static_cast<int32_t>(LoadLittleEndian32(in + offsetof(networkPacket, blue)));
  record.reserved = static_cast<int32_t>(LoadLittleEndian32(in + kCounterOffset));
  return record;
}

// The one rule for what a datagram means to a client, which the client, the monitor and
// the tests share: a datagram of 1 to kRecordSize bytes is a record, the bytes it lacks read
// as zero (4 bytes C8 00 00 00 are red 200, green 0, blue 0); true and *out set. An empty
// datagram, a longer one, or a negative length (a failed receive) is no record: false,
// *out untouched.
inline bool RecordFromDatagram(const unsigned char* data, long length, networkPacket* out) {
  if (length < 1 || length > static_cast<long>(kRecordSize)) return false;
  // A whole record, what every server sends, is read where it lies.
  if (length == static_cast<long>(kRecordSize)) {
    *out = DecodeRecord(data);
    return true;
  }
  unsigned char bytes[kRecordSize] = {};
  for (long i = 0; i < length; ++i) bytes[i] = data[i];
  *out = DecodeRecord(bytes);
  return true;
}

// The server's frame counter in wire bytes already encoded, and in a decoded record.
inline void StoreCounter(unsigned char* record, uint32_t counter) {
  StoreLittleEndian32(record + kCounterOffset, counter);
}
inline uint32_t Counter(const networkPacket& record) {
  return static_cast<uint32_t>(record.reserved);
}

}  // namespace clrecord
