/*
 * Turns the difference between successive flag lists into runs of a shell command. Each update
 * first has check collect or kill earlier runs, which frees places in runs_, then marks flags_
 * from the new list and has spawn start a command for entries whose on and announced differ. An
 * entry in flags_ outlives the flag itself, so its text and last run time are still there when the
 * end is told.
 */
#include "flag_hook.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace clmonitor {

namespace {

constexpr const char kProgram[] = "colourlink-monitor";

}  // namespace

FlagHook::FlagHook(std::string command) : command_(std::move(command)) {}

FlagHook::~FlagHook() {
  for (const Run& run : runs_) {
#ifdef _WIN32
    HANDLE process = reinterpret_cast<HANDLE>(run.process);
    TerminateProcess(process, 1);
    CloseHandle(process);
#else
    // Its own process group: the shell and what it started end together.
    kill(-static_cast<pid_t>(run.process), SIGKILL);
    waitpid(static_cast<pid_t>(run.process), nullptr, 0);
#endif
  }
}

void FlagHook::update(const std::vector<ScreenFlag>& flags, double now) {
  check(now);
  for (auto& entry : flags_) entry.second.on = false;
  for (const ScreenFlag& flag : flags) {
    // A new key gets lastRun = -1e9 and announced = false, so its start passes the gap test at
    // once.
    Flag& f = flags_[flag.key];
    f.on = true;
    f.text = flag.text;
  }
  for (auto it = flags_.begin(); it != flags_.end();) {
    Flag& f = it->second;
    // Start told at 5.0, flag gone at 5.4: 0.4 s is too soon, so the end is told at the first
    // update from 6.0 on. With all places taken, announced stays as it was and a later update
    // tries again.
    if (f.on != f.announced && now - f.lastRun >= kLeastGapSeconds && runs_.size() < kMaxRunning) {
      std::string why;
      if (spawn(f.text, f.on, now, &why)) {
        if (failing_) std::fprintf(stderr, "%s: the --on-flag command starts again\n", kProgram);
        failing_ = false;
      } else if (!failing_) {
        std::fprintf(stderr, "%s: the --on-flag command cannot be started (%s); the monitor goes on\n", kProgram,
                     why.c_str());
        failing_ = true;
      }
      // Told or not, the flag is taken as told: a command that cannot start gets no backlog.
      f.announced = f.on;
      f.lastRun = now;
    }
    // The entry stays until the gap after its last run has passed; erased sooner, a returning flag
    // would get a fresh lastRun and run at once.
    if (!f.on && !f.announced && now - f.lastRun >= kLeastGapSeconds) {
      it = flags_.erase(it);
    } else {
      ++it;
    }
  }
}

void FlagHook::check(double now) {
  for (auto it = runs_.begin(); it != runs_.end();) {
    bool ended = false;
    const bool late = now - it->startedAt >= kMaxRunSeconds;
#ifdef _WIN32
    HANDLE process = reinterpret_cast<HANDLE>(it->process);
    ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (!ended && late) {
      TerminateProcess(process, 1);
      ended = true;
    }
    if (ended) CloseHandle(process);
#else
    const pid_t pid = static_cast<pid_t>(it->process);
    // With WNOHANG, waitpid gives 0 while the shell still runs and its pid once it has ended and
    // been collected.
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended && late) {
      // The negative pid names the process group, whose id is the shell's pid because spawn made
      // it the leader. The waitpid after it collects the killed shell, so no zombie is left.
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ended = true;
    }
#endif
    // overrun_ limits this to one line until a run ends in time again.
    if (ended && late && !overrun_) {
      std::fprintf(stderr, "%s: the --on-flag command ran for %.0f s and was ended; runs are ended after that\n",
                   kProgram, kMaxRunSeconds);
      overrun_ = true;
    } else if (ended && !late && overrun_) {
      std::fprintf(stderr, "%s: the --on-flag command ends in time again\n", kProgram);
      overrun_ = false;
    }
    it = ended ? runs_.erase(it) : it + 1;
  }
}

bool FlagHook::spawn(const std::string& text, bool start, double now, std::string* why) {
  const std::string flagVar = "COLOURLINK_FLAG=" + text;
  const std::string eventVar = std::string("COLOURLINK_FLAG_EVENT=") + (start ? "start" : "end");
#ifdef _WIN32
  // The child takes a copy of the monitor's environment; only this thread changes it.
  _putenv(flagVar.c_str());
  _putenv(eventVar.c_str());
  std::string line = "cmd /c " + command_;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL made = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &info);
  _putenv("COLOURLINK_FLAG=");
  _putenv("COLOURLINK_FLAG_EVENT=");
  if (!made) {
    *why = "error " + std::to_string(GetLastError());
    return false;
  }
  // The process handle stays open in runs_; check or the destructor closes it.
  CloseHandle(info.hThread);
  runs_.push_back({reinterpret_cast<long long>(info.hProcess), now});
#else
  // posix_spawn, not fork: the web page's threads run beside this one.
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    // Inherited values are left out, so the child sees one value for each name. The lengths 16 and
    // 22 include the '=', so the first test does not match COLOURLINK_FLAG_EVENT.
    if (std::strncmp(*e, "COLOURLINK_FLAG=", 16) == 0 || std::strncmp(*e, "COLOURLINK_FLAG_EVENT=", 22) == 0) continue;
    env.push_back(*e);
  }
  env.push_back(const_cast<char*>(flagVar.c_str()));
  env.push_back(const_cast<char*>(eventVar.c_str()));
  env.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, 2, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child leader of a new group, which the kills by negative pid rely on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // Returns the error number rather than setting errno. Only a shell that cannot start counts as
  // failure; a command the shell cannot find still counts as a run.
  const int failed = posix_spawn(&pid, "/bin/sh", &files, &attributes, const_cast<char* const*>(argv), env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    *why = std::strerror(failed);
    return false;
  }
  runs_.push_back({static_cast<long long>(pid), now});
#endif
  ++started_;
  return true;
}

}  // namespace clmonitor
