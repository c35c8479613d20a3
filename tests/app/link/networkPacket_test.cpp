// The colour record's wire form: four little-endian 32-bit fields, the server's frame
// counter in the reserved one, whatever the machine's own byte order; and what a client
// makes of a datagram of each length.
#include "networkPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the record's conversion between bytes and fields in both directions, with the expected
// bytes written out by hand so that an error made alike in encoding and decoding still shows.
// Decoding a full record, judging a datagram by its length and overwriting the counter in encoded
// bytes are tested apart from one another.
struct DecodeCase {
  Bytes bytes;
  networkPacket expected;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsLittleEndianFieldsOfSixteenBytes) {
  // DecodeRecord gets a bare pointer and no length, so the caller has to make sure that a whole
  // record is there.
  ASSERT_EQ(GetParam().bytes.size(), clrecord::kRecordSize);
  const networkPacket got = clrecord::DecodeRecord(GetParam().bytes.data());
  const networkPacket& want = GetParam().expected;
  EXPECT_EQ(got.red, want.red);
  EXPECT_EQ(got.green, want.green);
  EXPECT_EQ(got.blue, want.blue);
  EXPECT_EQ(clrecord::Counter(got), clrecord::Counter(want));
}

// In the second case 0xFFFFFFFD is -3, and the bytes 0, 1, 0, 0 are 256; read from the other end
// they would be 65536. A top byte of 0x80 alone gives INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Records, Decode,
    testing::Values(
        DecodeCase{{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, {1, 2, 3, 4}},
        // Counter 4294967295: all bits set.
        DecodeCase{{0xfd, 0xff, 0xff, 0xff, 0, 1, 0, 0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff},
                   {-3, 256, INT32_MIN, -1}}));

// What a client applies of a datagram of each length; the monitor counts by the same rule.
struct DatagramCase {
  const char* name;
  Bytes bytes;
  bool isRecord;
  networkPacket expected;
};
void PrintTo(const DatagramCase& c, std::ostream* os) { *os << c.name; }

class Datagram : public testing::TestWithParam<DatagramCase> {};

TEST_P(Datagram, ShortDatagramsAreRecordsWithTheMissingBytesZero) {
  // A value that no case expects, so a refused datagram can be seen to leave the caller's record
  // as it was.
  networkPacket got{1234, 0, 0, 0};
  const Bytes& bytes = GetParam().bytes;
  ASSERT_EQ(clrecord::RecordFromDatagram(bytes.data(), static_cast<long>(bytes.size()), &got), GetParam().isRecord);
  const networkPacket want = GetParam().isRecord ? GetParam().expected : networkPacket{1234, 0, 0, 0};
  EXPECT_EQ(got.red, want.red);
  EXPECT_EQ(got.green, want.green);
  EXPECT_EQ(got.blue, want.blue);
  EXPECT_EQ(got.reserved, want.reserved);
}

// One to sixteen bytes make a record. Fifteen bytes of 0xFF fill three fields and the low three
// bytes of the last, whose top byte stays zero: 0x00FFFFFF. Longer datagrams are refused whole,
// not cut to sixteen.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Datagram,
    testing::Values(DatagramCase{"Sixteen", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, true, {1, 2, 3, 4}},
                    DatagramCase{"Four", {0xC8, 0, 0, 0}, true, {200, 0, 0, 0}},
                    DatagramCase{"One", {0xFF}, true, {255, 0, 0, 0}},
                    DatagramCase{"Fifteen", Bytes(15, 0xFF), true, {-1, -1, -1, 0x00FFFFFF}},
                    DatagramCase{"Empty", {}, false, {}}, DatagramCase{"Seventeen", Bytes(17, 1), false, {}},
                    DatagramCase{"Twenty", Bytes(20, 0), false, {}}),
    [](const testing::TestParamInfo<DatagramCase>& info) { return info.param.name; });

TEST(Datagram, AFailedReceiveIsNoRecord) {
  const Bytes bytes(16, 1);
  networkPacket got{1234, 0, 0, 0};
  // The buffer holds sixteen good bytes, so the negative length alone has to cause the refusal.
  EXPECT_FALSE(clrecord::RecordFromDatagram(bytes.data(), -1, &got));
  EXPECT_EQ(got.red, 1234);
}

TEST(RecordCounter, ReadsTheReservedFieldUnsigned) {
  const Bytes bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(clrecord::Counter(clrecord::DecodeRecord(bytes.data())), 4294967295u);
}

struct EncodeCase {
  networkPacket record;
  Bytes bytes;
};

class Encode : public testing::TestWithParam<EncodeCase> {};

// The bytes are compared before decoding back, since a round trip alone would also pass with the
// wrong byte order.
TEST_P(Encode, WritesEachFieldLittleEndianAndDecodesBack) {
  const clrecord::RecordBytes got = clrecord::EncodeRecord(GetParam().record);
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

// The counter starts at 99 and becomes 0x01020304, stored lowest byte first as 4, 3, 2, 1; the
// twelve bytes before it have to stay the same.
TEST(RecordCounter, StoreOverwritesOnlyTheReservedField) {
  clrecord::RecordBytes bytes = clrecord::EncodeRecord({10, 20, 30, 99});
  clrecord::StoreCounter(bytes.data(), 0x01020304u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
            (Bytes{10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 4, 3, 2, 1}));
}

}  // namespace
