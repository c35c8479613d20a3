// Arbitrary datagrams on the status port, as the monitor reads them: the decoder takes a
// report or refuses the datagram and says why, never anything between. A refused datagram
// leaves the caller's report untouched. A report it takes is at most kMaxReportBytes, and
// written again it reads back as a report that writes the same text, within the size, and
// so does it written with a key. No datagram opens as a keyed report without being one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linkKey.h"
#include "statusReport.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_status: %s: %s\n", what, text.c_str());
  std::abort();
}

// Values no decoded report of this format holds all at once.
clstatus::Report Sentinel() {
  clstatus::Report r;
  r.format = -7;
  r.name = "untouched";
  r.port = -1;
  r.sequence = 4242;
  return r;
}

const clkey::Key& RoomKey() {
  static const clkey::Key key = [] {
    unsigned char secret[clkey::kKeyBytes] = {0x5a, 0x01};
    return clkey::Key(secret);
  }();
  return key;
}

bool IsSentinel(const clstatus::Report& r) {
  return r.format == -7 && r.name == "untouched" && r.port == -1 && r.sequence == 4242 && r.address.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  clstatus::Report report = Sentinel();
  clstatus::Refusal why = clstatus::Refusal::none;
  const bool taken = clstatus::DecodeReport(bytes, size, &report, &why);
  const std::string input(bytes, size);
  std::size_t text = 0;
  if (clstatus::OpenKeyedReport(RoomKey(), bytes, size, &text) == clstatus::KeyedRefusal::none) {
    Fail("a datagram not made with the key opened with it", input);
  }
  if (!taken) {
    if (why == clstatus::Refusal::none) Fail("refused without a reason", input);
    if (!IsSentinel(report)) Fail("a refused datagram changed the report", input);
    if (size > clstatus::kMaxReportBytes && why != clstatus::Refusal::tooLong) Fail("oversized, other reason", input);
    return 0;
  }
  if (why != clstatus::Refusal::none) Fail("taken with a reason", input);
  if (size > clstatus::kMaxReportBytes) Fail("an oversized datagram was taken", input);
  const std::string once = clstatus::EncodeReport(report);
  if (once.size() > clstatus::kMaxReportBytes) Fail("written again, over the size", input);
  clstatus::Report again;
  if (!clstatus::DecodeReport(once.data(), once.size(), &again)) Fail("written again, refused", once);
  if (clstatus::EncodeReport(again) != once) Fail("written again, reads back otherwise", once);
  const std::string keyed = clstatus::EncodeKeyedReport(report, RoomKey());
  if (keyed.size() > clstatus::kMaxReportBytes) Fail("written with the key, over the size", input);
  if (clstatus::OpenKeyedReport(RoomKey(), keyed.data(), keyed.size(), &text) != clstatus::KeyedRefusal::none ||
      !clstatus::DecodeReport(keyed.data(), text, &again)) {
    Fail("written with the key, refused", keyed.substr(0, text));
  }
  return 0;
}
