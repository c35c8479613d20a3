/*
 * Builds the text of the two settings files and the banner, and the folders that tests run in. The
 * builders nest: RoleFile goes through RoleFileOf to RoleFileWith, and both NetworkFile overloads
 * end in NetworkFileWith, so each file's XML frame is written in one place. Values go in
 * unescaped, so markup in an argument reaches the file as it is. WorkDir adds to InstanceFolder
 * the move into the folder and back.
 */
#include "instance_folder.h"

#include <filesystem>
#include <system_error>

#include "linkSettings.h"

namespace cltest {

namespace {
// These own the characters that the public pointers refer to, and must stay defined above them:
// initialisation within a file follows the order of definition.
const std::string kRolePathText = std::string("data/") + cllink::kRoleFile;
const std::string kNetworkPathText = std::string("data/") + cllink::kNetworkFile;
}  // namespace

const char* const kRolePath = kRolePathText.c_str();
const char* const kNetworkPath = kNetworkPathText.c_str();

std::string RoleFileWith(const std::string& elements) {
  return "<?xml version=\"1.0\" ?>\n<params>\n    " + elements + "\n</params>\n";
}

std::string NetworkFileWith(const std::string& elements) {
  // Unlike in RoleFileWith, the elements bring their own indentation and final newline.
  return "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n" + elements + "    </network>\n</params>\n";
}

std::string RoleFileOf(const std::string& amServerText) {
  return RoleFileWith("<amServer>" + amServerText + "</amServer>");
}

std::string RoleFile(bool server) { return RoleFileOf(server ? "1" : "0"); }

std::string NetworkFile(const std::string& group, const std::string& port, const std::string& interfaceAddress) {
  std::string elements = "        <ip>" + group + "</ip>\n        <port>" + port + "</port>\n";
  if (!interfaceAddress.empty()) elements += "        <interface>" + interfaceAddress + "</interface>\n";
  return NetworkFileWith(elements);
}

std::string NetworkFile(const std::string& group, int port, const std::string& interfaceAddress) {
  return NetworkFile(group, std::to_string(port), interfaceAddress);
}

std::string Banner(const std::string& group, unsigned port, bool server, const std::string& interfaceAddress) {
  const std::string rule(50, '-');
  std::string banner = rule + "\nloaded multicast network settings:\nmulticast IP address:\n" + group +
                       "\nportNum:\n" + std::to_string(port) + "\n";
  // Without an interface address both lines are left out, heading included.
  if (!interfaceAddress.empty()) banner += "multicast interface:\n" + interfaceAddress + "\n";
  return banner + (server ? "I am the SERVER\n" : "I am the CLIENT\n") + rule + "\n";
}

InstanceFolder::InstanceFolder() {
  std::error_code error;
  std::filesystem::create_directories(path() + "/data/configuration", error);
}

void InstanceFolder::configure(bool server, const std::string& group, int port,
                               const std::string& interfaceAddress) const {
  writeRole(RoleFile(server));
  writeNetwork(NetworkFile(group, port, interfaceAddress));
}

WorkDir::WorkDir() {
  std::error_code error;
  // Saved before the move. If the folder could not be created, nothing changes and ok_ stays
  // false.
  previous_ = std::filesystem::current_path(error).string();
  if (path().empty()) return;
  std::filesystem::current_path(path(), error);
  ok_ = !error;
}

// Runs before the base class removes the folder, so the process is not left in a deleted
// directory.
WorkDir::~WorkDir() {
  // With nothing to go back to, the folder is removed all the same.
  std::error_code error;
  if (!previous_.empty()) std::filesystem::current_path(previous_, error);
}

}  // namespace cltest
