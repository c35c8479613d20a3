// The command line: what each argument list asks for, and the one-line error for each
// kind of mistake.
#include "commandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The options in a compact form, so a table row can say all of them at once.
std::string Describe(const launchOptions& o) {
  // Each part is written with a leading space and in the fixed order below, not in the order of
  // the arguments. So {"--display-hours=22:00-06:00", "--kiosk"} reads "kiosk hours=1320-360". A
  // new part changes the expected text of each row that sets it, and must be put where those rows
  // expect it.
  std::ostringstream out;
  // An empty text counts as not given, here and for the title, server address, name and key file
  // to make. That is why "--title=" and "--name=" are expected to read "defaults".
  if (!o.dataDir.empty()) out << " data=" << o.dataDir;
  if (o.fullscreen) out << " fullscreen";
  // The flag decides, not the numbers: 0,0 is a position one can ask for, and negative ones such
  // as -5,-7 are valid too, so no value is left over to mean "not given".
  if (o.positionSet) out << " position=" << o.positionX << "," << o.positionY;
  if (!o.title.empty()) out << " title=" << o.title;
  if (o.quiet) out << " quiet";
  // Zero means no cap and prints nothing, so "--fps 0" reads "defaults", just like an empty
  // command line.
  if (o.frameRate != 0) out << " fps=" << o.frameRate;
  if (o.frameLock) out << " frame-lock";
  if (o.sendOnInput) out << " send-on-input";
  if (!o.serverAddress.empty()) out << " server=" << o.serverAddress;
  if (o.status) out << " status=" << o.statusGroup << ":" << o.statusPort;
  if (!o.name.empty()) out << " name=" << o.name;
  // Two questions in one line: the outer test asks whether a role was given at all, the inner one
  // which role. With neither --server nor --client the part is left out, so "no role given" stays
  // distinct from "client".
  if (o.link.amServer) out << (*o.link.amServer ? " role=server" : " role=client");
  if (o.link.ip) out << " group=" << *o.link.ip;
  if (o.link.port) out << " port=" << *o.link.port;
  // Presence is tested here, not emptiness, unlike the title above: "--interface=" gives a value
  // that is present but empty, and the row for it expects "interface=" with nothing after it.
  if (o.link.interfaceText) out << " interface=" << *o.link.interfaceText;
  if (o.link.keyPath) out << " key=" << *o.link.keyPath;
  if (!o.makeKey.empty()) out << " make-key=" << o.makeKey;
  if (o.kiosk) out << " kiosk";
  if (o.check) out << " check";
  // The hold is printed only with the flag, in milliseconds; a bare --backup is expected to show
  // 250.
  if (o.backup) out << " backup=" << o.backupHoldMs;
  // Both ends are minutes since midnight: 08:00-22:30 prints as 480-1350, since 8 * 60 = 480 and
  // 22 * 60 + 30 = 1350. The end may be the smaller number, as in 1320-360 for hours across
  // midnight.
  if (o.hours.set) out << " hours=" << o.hours.startMinute << "-" << o.hours.endMinute;
  // substr(1) drops the leading space of the first part. The test for empty must come first,
  // because substr(1) on an empty string throws std::out_of_range; it also gives option-free rows
  // a readable name.
  return out.str().empty() ? "defaults" : out.str().substr(1);
}

// One row: a command line and what must come of it. It stays a plain aggregate so that the tables
// can write rows as nested braces, and both parameterized suites and the --send-on-input test
// share it.
struct Case {
  // An argument such as "my screens/screen 3/" is one element, as a shell would pass it after
  // removing the quotes.
  std::vector<std::string> args;  // after the program name
  commandLineAction action;
  std::string expected;  // Describe() for run, the error line for fail, "" otherwise
};

// GoogleTest finds this overload through the namespace of Case, so it must stay in the same
// namespace as the struct. Without it a failing row would be shown as raw bytes instead of a
// command line.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "colourlink";
  // The quotes make blanks and empty arguments visible: {"--fps", " 5"} prints as colourlink
  // '--fps' ' 5', and an empty value as ''.
  for (const std::string& a : c.args) *os << " '" << a << "'";
}

// It holds no state of its own; it ties the Case rows to the one test body below, which the
// Arguments and Backup tables both run.
class CommandLine : public ::testing::TestWithParam<Case> {};

// Runs once for each row of each table, so one failing row does not keep the others from running.
TEST_P(CommandLine, ParsesAsExpected) {
  // A reference, not a copy: the pointers gathered below point into the strings of this row, which
  // outlives the call to the parser.
  const Case& c = GetParam();
  // The first element stands for the program name, as in main. Unlike main's argv, the array has
  // no null pointer after its last argument, so the parser must go by the count.
  std::vector<const char*> argv = {"colourlink"};
  // The loop variable has to be a reference. With a copy, c_str() would point into a string
  // destroyed at the end of each pass, and the parser would read freed memory.
  for (const std::string& a : c.args) argv.push_back(a.c_str());
  // The count is taken after the last push_back, so it includes the program name: a row without
  // arguments passes 1.
  const commandLineResult result = parseCommandLine(static_cast<int>(argv.size()), argv.data());

  // Compared as int so that a failure prints plain numbers, with the parser's error beside them
  // when it refused a line that should run. This is an ASSERT because the branches below choose
  // what to compare by the expected action, which means little if the actual one differs.
  ASSERT_EQ(static_cast<int>(result.action), static_cast<int>(c.action)) << result.error;
  // The help and version rows match neither branch: for them the action is the whole check, and
  // their empty text is not compared.
  if (c.action == commandLineAction::run) {
    // The whole text is compared, so an option that was set without being asked for fails the row
    // just as a missing one does.
    EXPECT_EQ(Describe(result.options), c.expected);
  } else if (c.action == commandLineAction::fail) {
    // The exact wording counts, including the quoted value, so a change to a message in the parser
    // needs the same change in these rows.
    EXPECT_EQ(result.error, c.expected);
  }
}

using A = commandLineAction;
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        Case{{}, A::run, "defaults"},
        Case{{"--data", "/etc/colourlink/screen-3"}, A::run, "data=/etc/colourlink/screen-3"},
        Case{{"--data=screens/a"}, A::run, "data=screens/a"},
        Case{{"--data", "screens/a"}, A::run, "data=screens/a"},
        Case{{"--data", "my screens/screen 3/"}, A::run, "data=my screens/screen 3/"},
        Case{{"--data=x"}, A::run, "data=x"},
        Case{{"--data=a=b"}, A::run, "data=a=b"},
        Case{{"--data", "a", "--data", "b"}, A::run, "data=b"},
        Case{{"--fullscreen", "--position", "1920,0"}, A::run, "fullscreen position=1920,0"},
        Case{{"--position=-5,-7"}, A::run, "position=-5,-7"},
        Case{{"--position", "32767,-32768"}, A::run, "position=32767,-32768"},
        Case{{"--title", "colourlink client 1"}, A::run, "title=colourlink client 1"},
        Case{{"--title", "--quiet"}, A::run, "title=--quiet"},  // a value may look like an option
        Case{{"--title="}, A::run, "defaults"},
        Case{{"--quiet", "--fps", "30"}, A::run, "quiet fps=30"},
        Case{{"--fps", "30", "--fps=60"}, A::run, "fps=60"},  // the last one wins
        Case{{"--fps", "0"}, A::run, "defaults"},
        Case{{"--fps", "1000"}, A::run, "fps=1000"},
        Case{{"--server-address", "192.168.1.10"}, A::run, "server=192.168.1.10"},
        Case{{"--frame-lock", "--fps", "60"}, A::run, "fps=60 frame-lock"},
        Case{{"--kiosk", "--display-hours", "08:00-22:30"}, A::run, "kiosk hours=480-1350"},
        Case{{"--display-hours=22:00-06:00", "--kiosk"}, A::run, "kiosk hours=1320-360"},
        Case{{"--display-hours", "08:00-22:00"}, A::fail, "option --display-hours needs --kiosk (see --help)"},
        Case{{"--kiosk", "--display-hours", "8:00-22:00"}, A::fail,
             "bad --display-hours '8:00-22:00': give HH:MM-HH:MM in local time, e.g. 08:00-22:00 or 22:00-06:00"},
        Case{{"--fps=30", "--frame-lock"}, A::run, "fps=30 frame-lock"},
        Case{{"--server-address=10.0.0.1", "--server-address", "10.0.0.2"}, A::run, "server=10.0.0.2"},
        Case{{"--server"}, A::run, "role=server"},
        Case{{"--server", "--client"}, A::run, "role=client"},  // the last one wins
        Case{{"--client", "--server"}, A::run, "role=server"},
        // The link's reader checks the values as it checks the files': the form is theirs.
        Case{{"--group", "239.4.5.6", "--port=20002", "--interface", "10.9.0.3"}, A::run,
             "group=239.4.5.6 port=20002 interface=10.9.0.3"},
        Case{{"--group", "colours.local", "--port", "70000"}, A::run, "group=colours.local port=70000"},
        Case{{"--port", "-1"}, A::run, "port=-1"},
        Case{{"--interface="}, A::run, "interface="},
        Case{{"--kiosk"}, A::run, "kiosk"},
        Case{{"--check", "--data", "screens/a", "--server"}, A::run, "data=screens/a role=server check"},

        Case{{"--status"}, A::run, "status=239.255.76.68:20300"},
        Case{{"--status=239.255.1.2:4000"}, A::run, "status=239.255.1.2:4000"},
        Case{{"--status=239.255.1.2:1", "--status"}, A::run, "status=239.255.1.2:1"},
        Case{{"--status=224.0.0.251:65535"}, A::run, "status=224.0.0.251:65535"},
        // A bare --status takes no value: what follows is an argument of its own.
        Case{{"--status", "--quiet"}, A::run, "quiet status=239.255.76.68:20300"},
        Case{{"--status", "239.255.1.2:4000"}, A::fail, "unexpected argument '239.255.1.2:4000' (see --help)"},
        Case{{"--name", "screen-3"}, A::run, "name=screen-3"},
        Case{{"--name=lobby left", "--status"}, A::run, "status=239.255.76.68:20300 name=lobby left"},
        Case{{"--name="}, A::run, "defaults"},

        Case{{"--help"}, A::help, ""},
        Case{{"-h"}, A::help, ""},
        Case{{"--version"}, A::version, ""},
        Case{{"--version", "--help"}, A::help, ""},
        Case{{"--quiet", "--version"}, A::version, ""},

        Case{{"--bogus"}, A::fail, "unknown option '--bogus' (see --help)"},
        Case{{"--help", "--bogus"}, A::fail, "unknown option '--bogus' (see --help)"},
        Case{{"--fullscreen=yes"}, A::fail, "unknown option '--fullscreen=yes' (see --help)"},
        Case{{"-q"}, A::fail, "unexpected argument '-q' (see --help)"},
        Case{{"data/"}, A::fail, "unexpected argument 'data/' (see --help)"},
        Case{{"--data"}, A::fail, "option --data needs a value (see --help)"},
        Case{{"--data="}, A::fail, "option --data needs a folder"},
        Case{{"--fps"}, A::fail, "option --fps needs a value (see --help)"},
        Case{{"--fps", "-1"}, A::fail, "bad --fps '-1': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--fps", "1001"}, A::fail, "bad --fps '1001': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--fps", "30x"}, A::fail, "bad --fps '30x': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--fps", ""}, A::fail, "bad --fps '': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--position", "100"}, A::fail, "bad --position '100': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        Case{{"--position", "1,2,3"}, A::fail, "bad --position '1,2,3': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        Case{{"--position", ",2"}, A::fail, "bad --position ',2': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        Case{{"--position", "99999999999,0"}, A::fail,
             "bad --position '99999999999,0': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        // X holds a position in 16 signed bits; beyond, it would wrap (65636 lands at 100).
        Case{{"--position", "65636,65636"}, A::fail,
             "bad --position '65636,65636': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        Case{{"--position", "32768,0"}, A::fail, "bad --position '32768,0': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        // Numbers are digits alone, with nothing around them.
        Case{{"--fps", " 5"}, A::fail, "bad --fps ' 5': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--fps", "5 "}, A::fail, "bad --fps '5 ': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--fps", "+5"}, A::fail, "bad --fps '+5': give frames a second from 1 to 1000, or 0 for no cap"},
        Case{{"--position", "1, 2"}, A::fail, "bad --position '1, 2': give X,Y in pixels, e.g. 0,0 or 1920,0"},
        Case{{"--server-address"}, A::fail, "option --server-address needs a value (see --help)"},
        Case{{"--group"}, A::fail, "option --group needs a value (see --help)"},
        Case{{"--port"}, A::fail, "option --port needs a value (see --help)"},
        Case{{"--port", " 80"}, A::fail, "bad --port ' 80': give the UDP port, a number from 1 to 65535"},
        Case{{"--port=20290x"}, A::fail, "bad --port '20290x': give the UDP port, a number from 1 to 65535"},
        Case{{"--port", "twenty"}, A::fail, "bad --port 'twenty': give the UDP port, a number from 1 to 65535"},
        Case{{"--port", ""}, A::fail, "bad --port '': give the UDP port, a number from 1 to 65535"},
        Case{{"--port", "99999999999"}, A::fail, "bad --port '99999999999': give the UDP port, a number from 1 to 65535"},
        Case{{"--interface"}, A::fail, "option --interface needs a value (see --help)"},
        Case{{"--kiosk=yes"}, A::fail, "unknown option '--kiosk=yes' (see --help)"},
        Case{{"--check", "--bogus"}, A::fail, "unknown option '--bogus' (see --help)"},
        // A lock without a cap would have no allowance to keep frames to.
        Case{{"--frame-lock"}, A::fail,
             "option --frame-lock needs --fps N, the most frames a second it may follow (see --help)"},
        Case{{"--frame-lock", "--fps", "60", "--fps", "0"}, A::fail,
             "option --frame-lock needs --fps N, the most frames a second it may follow (see --help)"},
        Case{{"--frame-lock", "--help"}, A::fail,
             "option --frame-lock needs --fps N, the most frames a second it may follow (see --help)"},
        Case{{"--frame-lock=yes", "--fps", "60"}, A::fail, "unknown option '--frame-lock=yes' (see --help)"},
        // Four decimal parts and nothing else: a name, a shortened or padded form is refused.
        Case{{"--server-address", "colour-server"}, A::fail,
             "bad --server-address 'colour-server': give the server's IPv4 address, e.g. 192.168.1.10"},
        Case{{"--server-address", "192.168.1"}, A::fail,
             "bad --server-address '192.168.1': give the server's IPv4 address, e.g. 192.168.1.10"},
        Case{{"--server-address", "192.168.1.256"}, A::fail,
             "bad --server-address '192.168.1.256': give the server's IPv4 address, e.g. 192.168.1.10"},
        Case{{"--server-address", "0x7f.0.0.1"}, A::fail,
             "bad --server-address '0x7f.0.0.1': give the server's IPv4 address, e.g. 192.168.1.10"},
        Case{{"--server-address="}, A::fail,
             "bad --server-address '': give the server's IPv4 address, e.g. 192.168.1.10"},
        Case{{"--name"}, A::fail, "option --name needs a value (see --help)"},
        Case{{"--status="}, A::fail,
             "bad --status '': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=239.255.76.68"}, A::fail,
             "bad --status '239.255.76.68': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=10.0.0.1:20300"}, A::fail,
             "bad --status '10.0.0.1:20300': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=239.255.1.2:0"}, A::fail,
             "bad --status '239.255.1.2:0': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=239.255.1.2:65536"}, A::fail,
             "bad --status '239.255.1.2:65536': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=239.1:20300"}, A::fail,
             "bad --status '239.1:20300': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=status-group:20300"}, A::fail,
             "bad --status 'status-group:20300': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--status=:20300"}, A::fail,
             "bad --status ':20300': give GROUP:PORT, a multicast group and a port, e.g. 239.255.76.68:20300"},
        Case{{"--key", "/etc/colourlink/room.key"}, A::run, "key=/etc/colourlink/room.key"},
        Case{{"--key=a.key", "--key", "b.key"}, A::run, "key=b.key"},
        Case{{"--key"}, A::fail, "option --key needs a value (see --help)"},
        Case{{"--key="}, A::fail, "option --key needs a key file (see --make-key)"},
        Case{{"--make-key", "room.key"}, A::run, "make-key=room.key"},
        Case{{"--make-key="}, A::fail, "option --make-key needs the name of the file to write"}));

// --backup takes its hold only after "=", as --status takes its place.
INSTANTIATE_TEST_SUITE_P(
    Backup, CommandLine,
    ::testing::Values(
        Case{{}, commandLineAction::run, "defaults"},
        Case{{"--backup"}, commandLineAction::run, "backup=250"},
        Case{{"--backup=1000"}, commandLineAction::run, "backup=1000"},
        Case{{"--backup=10"}, commandLineAction::run, "backup=10"},
        Case{{"--backup=60000", "--server"}, commandLineAction::run, "role=server backup=60000"},
        Case{{"--backup=700", "--backup"}, commandLineAction::run, "backup=700"},
        Case{{"--backup", "--quiet"}, commandLineAction::run, "quiet backup=250"},
        Case{{"--backup", "500"}, commandLineAction::fail, "unexpected argument '500' (see --help)"},
        Case{{"--backup="}, commandLineAction::fail,
             "bad --backup '': give the hold in milliseconds from 10 to 60000, e.g. --backup=250"},
        Case{{"--backup=9"}, commandLineAction::fail,
             "bad --backup '9': give the hold in milliseconds from 10 to 60000, e.g. --backup=250"},
        Case{{"--backup=60001"}, commandLineAction::fail,
             "bad --backup '60001': give the hold in milliseconds from 10 to 60000, e.g. --backup=250"},
        Case{{"--backup=0.5s"}, commandLineAction::fail,
             "bad --backup '0.5s': give the hold in milliseconds from 10 to 60000, e.g. --backup=250"}));

// The bare form and the form with a value are looked for separately, since the help must show
// both.
TEST(CommandLineText, HelpNamesTheBackup) {
  const std::string help = commandLineHelp();
  // The blank after the name matters: "--backup=MS" alone does not contain "--backup ", so it
  // cannot satisfy this check. The two blanks in front ask for the name set apart from the text
  // before it, not merely mentioned in a sentence.
  EXPECT_NE(help.find("  --backup "), std::string::npos);
  EXPECT_NE(help.find("  --backup=MS "), std::string::npos);
}

// The wait that watches the pointer is the X connection's: elsewhere the option is refused
// before anything opens.
TEST(CommandLineSendOnInput, NeedsTheCapAndTheXConnection) {
#ifdef _WIN32
  // The platform is settled when the test is compiled, and the same rows then expect either the
  // option's effect or its refusal.
  const bool available = false;
#else
  const bool available = true;
#endif
  // Where the option is not available this text is expected even when --fps is missing or zero, so
  // that refusal comes before the one about the cap.
  const std::string elsewhere =
      "option --send-on-input is not available on this system: it watches the X display's connection during the "
      "frame's wait, on Linux only";
  // Expected only where the option is available. A cap of 0 counts as none, so "--fps 60 --fps 0"
  // ends here too, the last value being the one that counts.
  const std::string noCap = "option --send-on-input needs --fps N, the frame rate whose wait it watches (see --help)";
  using A = commandLineAction;
  // The table is local because its expectations depend on the platform. Adding --help does not
  // rescue a line without a cap, and "--send-on-input=yes" is an unknown option on either
  // platform, whether or not a cap is given.
  const Case cases[] = {
      {{"--send-on-input", "--fps", "60"}, available ? A::run : A::fail,
       available ? "fps=60 send-on-input" : elsewhere},
      {{"--fps=60", "--send-on-input", "--frame-lock"}, available ? A::run : A::fail,
       available ? "fps=60 frame-lock send-on-input" : elsewhere},
      {{"--send-on-input"}, A::fail, available ? noCap : elsewhere},
      {{"--send-on-input", "--fps", "60", "--fps", "0"}, A::fail, available ? noCap : elsewhere},
      {{"--send-on-input", "--help"}, A::fail, available ? noCap : elsewhere},
      {{"--send-on-input=yes", "--fps", "60"}, A::fail, "unknown option '--send-on-input=yes' (see --help)"},
  };
  for (const Case& c : cases) {
    // These rows share one test, so the trace names the command line at fault, printed through
    // PrintTo above.
    SCOPED_TRACE(::testing::PrintToString(c));
    // Built anew for each row, so that no argument carries over from the row before.
    std::vector<const char*> argv = {"colourlink"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const commandLineResult result = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // A wrong action ends the whole test here, and the rows after it do not run, unlike in the
    // parameterized suites.
    ASSERT_EQ(static_cast<int>(result.action), static_cast<int>(c.action)) << result.error;
    // Two outcomes are enough because this table holds only run and fail rows; a help or version
    // row would be compared with the error text.
    EXPECT_EQ(c.action == A::run ? Describe(result.options) : result.error, c.expected);
  }
}

TEST(CommandLineText, HelpNamesEveryOptionAndVersionIsOneLine) {
  const std::string help = commandLineHelp();
  // rfind with position 0 can match only at the very start, so this asks that the help begins with
  // the usage line, without searching the rest.
  EXPECT_EQ(help.rfind("Usage: colourlink", 0), 0u);
  // The list is kept by hand, with each placeholder spelled as in the help. A new option has to be
  // added here to be checked; --backup has its own test above.
  for (const char* option : {"--data DIR", "--fullscreen", "--position X,Y", "--title TEXT", "--fps N", "--quiet",
                             "--frame-lock", "--send-on-input", "--server-address ADDRESS", "--status", "--status=GROUP:PORT", "--name TEXT",
                             "--server", "--client", "--group ADDRESS", "--port N",
                             "--interface ADDRESS", "--key FILE", "--make-key FILE", "--kiosk", "--check", "--help", "--version"}) {
    // The name is added to the message because a failed search alone would not tell which entry is
    // missing.
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The pieces are joined by the compiler, so COLOURLINK_VERSION has to be a string literal.
  // Comparing the whole text also fixes the single newline at the end.
  EXPECT_EQ(commandLineVersion(), "colourlink " COLOURLINK_VERSION "\n");
}

}  // namespace
