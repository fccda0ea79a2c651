/*
 * Builds two network namespaces joined by a veth pair, one for the program under test and one for
 * its clients, by running the ip command. The constructor stops at the first step that fails and
 * leaves the reason in why_; ready_ is set only after the last. OnProgramSide then runs code in
 * the first namespace, OnClientSide prefixes a command so it runs in the second, and the
 * destructor deletes both.
 */
#include "tests/support/PrivateNetwork.h"

#include "tests/support/Clients.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace testenv {
namespace {
// Tells apart several networks made by one process; the pid in the name tells processes apart.
std::atomic<int> counter{0};
}

PrivateNetwork::PrivateNetwork() {
  const std::string id = std::to_string(::getpid()) + "x" + std::to_string(counter++);
  program_ = "orvik-p" + id;
  clients_ = "orvik-c" + id;
  // Interface names have at most 15 characters.
  const std::string programLink = "op" + id, clientLink = "oc" + id;
  // unavailable_ marks a machine that cannot do this at all. Failures after the first namespace
  // exists set only why_.
  if (!HaveProgram("ip")) {
    unavailable_ = true;
    why_ = "no network namespaces: there is no ip program (iproute2)";
    return;
  }
  if (!Run({"ip", "netns", "add", program_})) {
    unavailable_ = true;
    why_ = "no network namespaces: \"ip netns add\" failed (they need root)";
    // Cleared so that the destructor does not try to delete a namespace that was not made.
    program_.clear();
    return;
  }
  if (!Run({"ip", "netns", "add", clients_})) {
    why_ = "a second network namespace cannot be created";
    clients_.clear();
    return;
  }
  // The order matters: the link must exist before it gets addresses, and must be up before a route
  // can use it. The /32 route lets the program side reach kOutsider directly over the link,
  // without a gateway.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "add", programLink, "netns", program_, "type", "veth", "peer", "name", clientLink, "netns",
       clients_},
      {"ip", "-n", program_, "link", "set", "lo", "up"},
      {"ip", "-n", program_, "addr", "add", std::string(kProgram) + "/24", "dev", programLink},
      {"ip", "-n", program_, "link", "set", programLink, "up"},
      {"ip", "-n", program_, "route", "add", std::string(kOutsider) + "/32", "dev", programLink},
      {"ip", "-n", clients_, "link", "set", "lo", "up"},
      {"ip", "-n", clients_, "addr", "add", std::string(kPhone) + "/24", "dev", clientLink},
      {"ip", "-n", clients_, "addr", "add", std::string(kOutsider) + "/32", "dev", clientLink},
      {"ip", "-n", clients_, "link", "set", clientLink, "up"},
  };
  for (const auto& step : steps) {
    if (!Run(step)) {
      // Words 3 and 4 name the action, such as "addr add", so a step needs at least five words.
      why_ = "setting up the link failed at: " + step[3] + " " + step[4];
      return;
    }
  }
  for (const char* neighbour : kNeighbours) {
    if (!Run({"ip", "-n", clients_, "addr", "add", std::string(neighbour) + "/24", "dev", clientLink})) {
      why_ = "the neighbours' addresses could not be added";
      return;
    }
  }
  ready_ = true;
}

PrivateNetwork::~PrivateNetwork() {
  if (!clients_.empty()) Run({"ip", "netns", "delete", clients_});
  if (!program_.empty()) Run({"ip", "netns", "delete", program_});
}

// A command killed at the 30 second limit has exit code -1 and so counts as failed.
bool PrivateNetwork::Run(const std::vector<std::string>& argv) { return RunProgram(argv, 30).exitCode == 0; }

bool PrivateNetwork::OnProgramSide(const std::function<void()>& fn) const {
  bool entered = false;
  // setns moves only the calling thread, so a thread of its own leaves the caller's network
  // untouched. Sockets fn opens stay in the namespace after the thread ends, and threads it starts
  // inherit it. fn does not run when entering fails.
  std::thread([&] {
    const int ns = ::open(("/run/netns/" + program_).c_str(), O_RDONLY | O_CLOEXEC);
    entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
    if (entered) fn();
  }).join();
  return entered;
}

std::vector<std::string> PrivateNetwork::OnClientSide(std::vector<std::string> argv) const {
  // {"curl", url} becomes ip netns exec, the namespace's name, curl, url. argv is a copy, so the
  // caller's vector is unchanged.
  argv.insert(argv.begin(), {"ip", "netns", "exec", clients_});
  return argv;
}

}  // namespace testenv
