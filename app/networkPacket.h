// The colour record: four 32-bit signed integers, 16 bytes with nothing between or after
// them. It travels as the whole datagram payload, in the machine's own (little-endian) byte
// order, and is always copied as one 16-byte block.
#pragma once

#include <cstdint>
#include <type_traits>

struct networkPacket {
  int32_t red;       // 0 to 255 scale, never clamped
  int32_t green;
  int32_t blue;
  int32_t reserved;  // receivers never read it
};

static_assert(sizeof(networkPacket) == 16, "networkPacket must be 16 bytes without padding");
static_assert(std::is_trivially_copyable<networkPacket>::value, "networkPacket is copied as bytes");
