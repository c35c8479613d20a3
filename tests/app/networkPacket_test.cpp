// The colour record's wire form: four little-endian 32-bit fields, the server's frame
// counter in the reserved one, whatever the machine's own byte order.
#include "networkPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// `expected` matters only when `isRecord` is true; the rejected cases leave it empty.
struct DecodeCase {
  Bytes bytes;
  bool isRecord;
  networkPacket expected;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsLittleEndianFieldsOfExactlySixteenBytes) {
  networkPacket got{};
  // A nonzero marker, so that a rejected decode which still wrote or cleared the output would show
  // up.
  got.red = 1234;
  ASSERT_EQ(clrecord::DecodeRecord(GetParam().bytes.data(), GetParam().bytes.size(), &got),
            GetParam().isRecord);
  // After a rejection the output must be exactly as it was before the call: 1234 in red and zeros
  // elsewhere.
  const networkPacket want = GetParam().isRecord ? GetParam().expected : networkPacket{1234, 0, 0, 0};
  EXPECT_EQ(got.red, want.red);
  EXPECT_EQ(got.green, want.green);
  EXPECT_EQ(got.blue, want.blue);
  EXPECT_EQ(clrecord::Counter(got), clrecord::Counter(want));
}

// The low byte comes first: fd ff ff ff is 0xfffffffd, so -3, and 0 1 0 0 is 1 * 256. Lengths 15
// and 17 sit just either side of a record; 20 shows that a whole number of four-byte fields is not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Records, Decode,
    testing::Values(
        DecodeCase{{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, true, {1, 2, 3, 4}},
        // Counter 4294967295: all bits set.
        DecodeCase{{0xfd, 0xff, 0xff, 0xff, 0, 1, 0, 0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff},
                   true,
                   {-3, 256, INT32_MIN, -1}},
        DecodeCase{Bytes(15, 1), false, {}}, DecodeCase{Bytes(17, 1), false, {}},
        DecodeCase{Bytes(20, 0), false, {}}));

TEST(RecordCounter, ReadsTheReservedFieldUnsigned) {
  const Bytes bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  // This overload takes no length, so the buffer must hold all 16 bytes.
  EXPECT_EQ(clrecord::Counter(clrecord::DecodeRecord(bytes.data())), 4294967295u);
}

struct EncodeCase {
  networkPacket record;
  Bytes bytes;
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesEachFieldLittleEndianAndDecodesBack) {
  const clrecord::RecordBytes got = clrecord::EncodeRecord(GetParam().record);
  // The literal bytes are needed because a round trip alone would still pass if both directions
  // shared the same wrong order.
  EXPECT_EQ(Bytes(got.begin(), got.end()), GetParam().bytes);
  const networkPacket back = clrecord::DecodeRecord(got.data());
  EXPECT_EQ(back.red, GetParam().record.red);
  EXPECT_EQ(back.green, GetParam().record.green);
  EXPECT_EQ(back.blue, GetParam().record.blue);
  EXPECT_EQ(back.reserved, GetParam().record.reserved);
}

INSTANTIATE_TEST_SUITE_P(
    Records, Encode,
    testing::Values(
        EncodeCase{{0, 0, 0, 0}, Bytes(16, 0)},
        EncodeCase{{1, 2, 3, 4}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        EncodeCase{{-3, 256, INT32_MIN, INT32_MAX},
                   {0xfd, 0xff, 0xff, 0xff, 0, 1, 0, 0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0x7f}}));

TEST(RecordCounter, StoreOverwritesOnlyTheReservedField) {
  clrecord::RecordBytes bytes = clrecord::EncodeRecord({10, 20, 30, 99});
  // The pointer is to the record's start, not to the field. The counter's four bytes all differ,
  // so any swap shows: 0x01020304 lands as 4, 3, 2, 1 over the old 99.
  clrecord::StoreCounter(bytes.data(), 0x01020304u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
            (Bytes{10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 4, 3, 2, 1}));
}

}  // namespace
